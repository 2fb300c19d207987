// Runs a command RUNS times in DIR and prints the median wall time in
// seconds, the largest peak resident memory in KiB, and the user and
// system seconds of the run with the median wall time:
//   timeit RUNS DIR OUTFILE COMMAND [ARGS...]
// Standard output of the command goes to OUTFILE, opened (created or
// truncated) by the child as a shell's redirection would, inside the time.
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
	struct run {
		double wall, user, sys;
	};
	std::vector<run> times;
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
		times.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
		    ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6, ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6});
		maxrss = std::max(maxrss, ru.ru_maxrss);
	}
	std::sort(times.begin(), times.end(), [](const run &a, const run &b) { return a.wall < b.wall; });
	const run &m = times[times.size() / 2];
	printf("%.4f %ld %.4f %.4f\n", m.wall, maxrss, m.user, m.sys);
	return 0;
}
