#include "run.h"
#include "usage.h"

int
main(int argc, char *argv[])
{
	int status;

	// Asking for help or the version must never rewrite the combined
	// listing, read the configuration or clear the screen.
	if (usage(argc, argv, &status))
		return status;
	return run();
}
