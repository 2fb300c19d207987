/*
 * Reads the clock in seconds and converts such times to local fields.
 */
#include "platform/clock.h"

#include <time.h>

int64_t
sys_now()
{
	return static_cast<int64_t>(_time64(nullptr));
}

bool
sys_localtime(int64_t t, std::tm *out)
{
	__time64_t tt = t;

	_tzset();
	// The runtime rejects a negative t, giving false.
	return _localtime64_s(out, &tt) == 0;
}
