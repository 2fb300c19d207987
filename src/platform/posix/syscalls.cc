#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

// open and fcntl take their last argument as C variadic functions do: a
// row needs one type, so they take it always. (Given to a call that
// reads none, it is not looked at.)
static int
openmode(const char *path, int flags, mode_t mode)
{
	return open(path, flags, mode);
}

static int
fcntlint(int fd, int cmd, int arg)
{
	return fcntl(fd, cmd, arg);
}

// ioctl's argument too: the calls made here all take a pointer.
static int
ioctlptr(int fd, unsigned long request, void *arg)
{
	return ioctl(fd, request, arg);
}

systable os = {
#define QUILLMTX_ROW(name, type, real) {#name, real, real},
	QUILLMTX_SYSCALLS(QUILLMTX_ROW)
#undef QUILLMTX_ROW
};
