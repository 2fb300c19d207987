// The screen over standard output when that is a real terminal (a pseudo-
// terminal made here): text is not held back in a buffer, so that it
// reaches the terminal in order with the cursor moves, which go to it
// directly, and shows while the run goes on.
#include "console/console.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(terminal, text_and_cursor_moves_reach_it_in_order)
{
	int m = posix_openpt(O_RDWR | O_NOCTTY);

	// A plain chroot has no /dev/pts, so no pseudo-terminal.
	if (m < 0)
		GTEST_SKIP() << "no pseudo-terminal can be made here: " << strerror(errno);
	ASSERT_EQ(grantpt(m), 0);
	ASSERT_EQ(unlockpt(m), 0);
	const std::string slave = ptsname(m);
	int go[2];
	ASSERT_EQ(pipe(go), 0);

	pid_t pid = fork();
	if (pid == 0) {
		// A session whose controlling terminal it is, in the
		// foreground, as a program started from a shell.
		struct termios tio;
		if (setsid() == -1)
			_exit(2);
		int s = open(slave.c_str(), O_RDWR);
		if (s < 0 || tcgetattr(s, &tio) != 0)
			_exit(2);
		cfmakeraw(&tio);	// the bytes as written
		if (tcsetattr(s, TCSANOW, &tio) != 0 || dup2(s, 1) != 1)
			_exit(2);
		(void)close(m);
		setenv("TERM", "xterm", 1);
		setenv("LC_ALL", "C", 1);
		writer *w = wstdout();
		if (w == nullptr)
			_exit(3);
		screen *sc = screen_open(w);
		put_text(sc, "one");
		// Held until the terminal has shown it.
		char c;
		(void)close(go[1]);
		if (read(go[0], &c, 1) != 1)
			_exit(5);
		move_cursor(sc, 5, 7);
		put_text(sc, "two");
		clear_screen(sc);
		put_text(sc, "three");
		screen_close(sc);
		_exit(wclose(w) == 0 ? 0 : 4);
	}
	ASSERT_GT(pid, 0);
	(void)close(go[0]);
	std::string got;
	char buf[256];
	ssize_t n;
	// The first text while the run holds: nothing waits in a buffer. A
	// writer that buffered it would show nothing until it is let go.
	struct pollfd pf = {m, POLLIN, 0};
	while (got.find("one") == std::string::npos && poll(&pf, 1, 20000) == 1 &&
	       (n = read(m, buf, sizeof buf)) > 0)
		got.append(buf, static_cast<size_t>(n));
	EXPECT_EQ(got, "one") << "held back while the run went on";
	EXPECT_EQ(write(go[1], "g", 1), 1);
	(void)close(go[1]);
	// Until the child has gone and the terminal reads as closed.
	while ((n = read(m, buf, sizeof buf)) > 0)
		got.append(buf, static_cast<size_t>(n));
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	close(m);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
	EXPECT_EQ(got, "one\033[7;5Htwo\033[H\033[2Jthree");
}

}	// namespace
