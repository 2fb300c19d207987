/*
 * Reads wall-clock seconds and splits them into local time.
 */
#include "platform/clock.h"

#include <time.h>

int64_t
sys_now()
{
	return static_cast<int64_t>(time(nullptr));
}

bool
sys_localtime(int64_t t, std::tm *out)
{
	time_t tt = static_cast<time_t>(t);

	// localtime_r alone need not read TZ.
	tzset();
	return localtime_r(&tt, out) != nullptr;
}
