// Writes a deterministic corpus of file listings for the benchmark:
//   gencorpus DIR TOTAL_MB [LISTINGS]
// Each listing has a heading, file entries (name padded to 13 columns, size
// right-aligned in columns 14 to 22, a date, a description), continuation
// lines and blank lines, with CR LF line ends as BBS listings have them.
// DIR/quillmtx.cfg names them all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

static uint64_t seed = 88172645463325252ULL;

static uint32_t
rnd(uint32_t n)
{
	seed ^= seed << 13;
	seed ^= seed >> 7;
	seed ^= seed << 17;
	return static_cast<uint32_t>(seed % n);
}

static const char *const words[] = {"door", "game", "ansi", "utility", "for", "the", "sysop",
    "archive", "viewer", "editor", "mail", "reader", "QWK", "offline", "nodelist", "update",
    "fast", "new", "version", "with", "source", "shareware", "demo", "sound", "card", "driver",
    "VGA", "text", "adventure", "chess", "modem", "terminal", "script", "packer", "fix"};
static const char *const exts[] = {"ZIP", "ARJ", "LZH", "ARC", "EXE", "TXT", "GIF", "ZOO"};

static std::string
phrase(int minlen, int maxlen)
{
	std::string s;
	int want = minlen + static_cast<int>(rnd(static_cast<uint32_t>(maxlen - minlen + 1)));

	while (static_cast<int>(s.size()) < want) {
		if (!s.empty())
			s += ' ';
		s += words[rnd(sizeof words / sizeof *words)];
	}
	return s;
}

int
main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: gencorpus DIR TOTAL_MB [LISTINGS]\n");
		return 2;
	}
	std::string dir = argv[1];
	uint64_t total = strtoull(argv[2], nullptr, 10) * 1000 * 1000;
	int listings = argc > 3 ? atoi(argv[3]) : 20;
	FILE *cfg = fopen((dir + "/quillmtx.cfg").c_str(), "wb");
	char line[256];

	if (cfg == nullptr) {
		perror(dir.c_str());
		return 1;
	}
	fprintf(cfg, "// benchmark corpus\nALL.TXT\nBenchmark Board\n");
	for (int l = 0; l < listings; l++) {
		std::string name = "area" + std::to_string(l + 1) + ".lst";
		FILE *f = fopen((dir + "/" + name).c_str(), "wb");
		uint64_t size = 0, each = total / static_cast<uint64_t>(listings);
		int n;

		if (f == nullptr) {
			perror(name.c_str());
			return 1;
		}
		fprintf(cfg, "%s\n", name.c_str());
		size += static_cast<uint64_t>(fprintf(f, "Area %d - %s\r\n\r\n", l + 1, phrase(10, 30).c_str()));
		while (size < each) {
			uint32_t kind = rnd(100);
			if (kind < 20)
				n = snprintf(line, sizeof line, "%33s| %s\r\n", "", phrase(20, 44).c_str());
			else if (kind < 25)
				n = snprintf(line, sizeof line, "\r\n");
			else {
				std::string fname = std::string(1, static_cast<char>('A' + rnd(26))) +
				                    phrase(1, 7).substr(0, 7);
				for (char &c : fname)
					c = c == ' ' ? '_' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
				fname += std::string(".") + exts[rnd(8)];
				n = snprintf(line, sizeof line, "%-13s%9u %02u-%02u-%02u  %s\r\n", fname.c_str(),
				    rnd(rnd(50) == 0 ? 99999999 : 999999), 1 + rnd(12), 1 + rnd(28), 88 + rnd(12),
				    phrase(20, 44).c_str());
			}
			fwrite(line, 1, static_cast<size_t>(n), f);
			size += static_cast<uint64_t>(n);
		}
		if (fclose(f) != 0) {
			perror(name.c_str());
			return 1;
		}
	}
	return fclose(cfg) == 0 ? 0 : 1;
}
