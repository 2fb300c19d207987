// Reads a configuration of arbitrary bytes line by line: the lines joined
// again must give back exactly the text, and no line holds a line feed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "memfile.h"
#include "refmodel.h"
#include "config/config.h"
#include "config/hints.h"
#include "testutil.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static memfile cfg;
	std::string line, joined;
	bool any = false;

	// The first byte picks the buffer size, to put lines across edges.
	size_t buf = size > 0 ? 1 + data[0] % 64 : 1;
	cfg.set(data, size);
	reader *r = openreader(cfg.path.c_str(), buf);
	if (r == nullptr)
		abort();
	while (next_line(r, line)) {
		if (line.find('\n') != std::string::npos)
			abort();
		joined += line + "\n";
		any = true;
	}
	closereader(r);
	std::string text = textread(std::string(reinterpret_cast<const char *>(data), size));
	// The last line may lack its line feed.
	if (any && (text.empty() || text.back() != '\n'))
		joined.pop_back();
	if (joined != text)
		abort();
	return 0;
}
