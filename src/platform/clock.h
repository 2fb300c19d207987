// The platform's clock: the local time of the run, for the banner.
// posix/clock.cc, win/clock.cc.
#ifndef QUILLMTX_PLATFORM_CLOCK_H
#define QUILLMTX_PLATFORM_CLOCK_H

#include <cstdint>
#include <ctime>

// Seconds since 1970 now.
int64_t sys_now();
// Local time of `t` (seconds since 1970), following the TZ setting.
bool sys_localtime(int64_t t, std::tm *out);

#endif
