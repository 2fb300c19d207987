// Runs a command RUNS times in DIR and prints the median wall time in
// seconds and the largest peak resident memory in KiB:
//   timeit RUNS DIR OUTFILE COMMAND [ARGS...]
// Standard output of the command goes to OUTFILE.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int
main(int argc, char **argv)
{
	if (argc < 5) {
		fprintf(stderr, "usage: timeit RUNS DIR OUTFILE COMMAND [ARGS...]\n");
		return 2;
	}
	int runs = atoi(argv[1]);
	std::vector<double> times;
	long maxrss = 0;

	for (int r = 0; r < runs; r++) {
		auto t0 = std::chrono::steady_clock::now();
		pid_t pid = fork();
		if (pid == 0) {
			int o = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
			if (o < 0 || chdir(argv[2]) != 0)
				_exit(127);
			dup2(o, 1);
			execvp(argv[4], argv + 4);
			_exit(127);
		}
		int status;
		struct rusage ru;
		if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
			fprintf(stderr, "timeit: %s failed\n", argv[4]);
			return 1;
		}
		times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
		maxrss = std::max(maxrss, ru.ru_maxrss);
	}
	std::sort(times.begin(), times.end());
	printf("%.4f %ld\n", times[times.size() / 2], maxrss);
	return 0;
}
