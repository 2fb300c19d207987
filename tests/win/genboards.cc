// Writes COUNT boards, each a folder DIR/NNN holding a quillmtx.cfg and the
// listings it names, for running two builds on the same inputs:
//   genboards SEED COUNT DIR
// The same arguments always give the same bytes. Each board is drawn
// from the shapes that take different ways through the run: listings
// with CR LF, LF, lone CR, byte 2, NUL, 0xFF and Ctrl-Z; empty listings,
// ones without a last line end, long lines; configurations with
// comments, empty lines, a byte-order mark, a byte 255, a title past 39
// characters, a last line without a line end, a listing named twice or
// missing, more than 256 lines, none at all; a combined listing that is
// new, old, empty, a folder, in a missing folder or named as a listing.
// Names are plain ASCII in one case, so that they mean one file on
// either system.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

static uint64_t seed;

static uint32_t
rnd(uint32_t n)
{
	seed ^= seed << 13;
	seed ^= seed >> 7;
	seed ^= seed << 17;
	return static_cast<uint32_t>(seed % n);
}

static bool
chance(uint32_t percent)
{
	return rnd(100) < percent;
}

static const char *const words[] = {"door", "game", "ansi", "utility", "for", "the", "sysop",
    "archive", "viewer", "QWK", "offline", "nodelist", "update", "new", "version", "shareware",
    "demo", "VGA", "text", "chess", "modem", "terminal", "packer", "fix", "%s", "&", "(c)"};
static const char *const exts[] = {"ZIP", "ARJ", "LZH", "ARC", "EXE", "TXT", "GIF"};

static void
phrase(std::string &s, size_t len)
{
	size_t want = s.size() + len;

	while (s.size() < want) {
		if (!s.empty() && s.back() != ' ')
			s += ' ';
		s += words[rnd(sizeof words / sizeof *words)];
	}
}

// One line of a listing, without its end: a file entry (its size field in
// one of the forms the counter reads differently), a heading, a
// continuation line, a line of dashes, an empty line or a long line.
static std::string
line()
{
	std::string s;
	char buf[64];

	switch (rnd(10)) {
	case 0:
		return s;
	case 1:
		return std::string(1 + rnd(78), '-');
	case 2:
		s = std::string(1 + rnd(30), ' ');
		phrase(s, 10 + rnd(40));
		return s;
	case 3:
		phrase(s, 2000 + rnd(3000));
		return s;
	case 4:
		phrase(s, 5 + rnd(60));
		return s;
	default:
		break;
	}
	snprintf(buf, sizeof buf, "%.*s.%s", 1 + static_cast<int>(rnd(8)), "ABCDEFGHQW",
	    exts[rnd(sizeof exts / sizeof *exts)]);
	s = buf;
	s.resize(13, ' ');
	switch (rnd(6)) {
	case 0:
		snprintf(buf, sizeof buf, "%9u", rnd(1000000000));
		break;
	case 1:
		snprintf(buf, sizeof buf, "%-9u", rnd(100000));
		break;
	case 2:
		snprintf(buf, sizeof buf, "%9s", "");
		break;
	case 3:
		snprintf(buf, sizeof buf, "%5u,%03u", rnd(1000), rnd(1000));
		break;
	case 4:
		snprintf(buf, sizeof buf, "%u", 4000000000u - rnd(1000));
		break;
	default:
		snprintf(buf, sizeof buf, "%9u", rnd(1000));
		break;
	}
	s += buf;
	snprintf(buf, sizeof buf, " %02u-%02u-%02u ", 1 + rnd(12), 1 + rnd(28), 80 + rnd(20));
	s += buf;
	phrase(s, rnd(45));
	return s;
}

// A listing's bytes in one of its shapes.
static std::string
listing()
{
	std::string out;
	uint32_t shape = rnd(9), lines = shape == 0 ? 0 : rnd(shape == 8 ? 4000 : 120);

	for (uint32_t i = 0; i < lines; i++) {
		out += line();
		switch (shape) {
		case 1:	// LF
			out += '\n';
			break;
		case 2:	// line ends of every kind
			out += rnd(3) == 0 ? "\n" : rnd(2) ? "\r\n" : "\r";
			break;
		case 3:	// byte 2 breaking continuation lines
			out += rnd(4) == 0 ? "\x02" : "\r\n";
			break;
		case 4:	// odd bytes here and there
			if (rnd(5) == 0)
				out += "\0\xff\r\x02\x7f"[rnd(5)];
			out += "\r\n";
			break;
		default:
			out += "\r\n";
			break;
		}
	}
	if (shape == 5 && !out.empty())	// a Ctrl-Z ends it early
		out.insert(rnd(static_cast<uint32_t>(out.size())), 1, '\x1a');
	if (shape == 6)			// no last line end
		out += "LAST.ZIP       100 no line end";
	return out;
}

static void
put(const std::string &path, const std::string &bytes)
{
	FILE *f = fopen(path.c_str(), "wb");

	if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
		fprintf(stderr, "genboards: %s: %s\n", path.c_str(), strerror(errno));
		exit(1);
	}
}

static void
board(const std::string &dir)
{
	std::vector<std::string> names;
	std::string cfg, end = chance(50) ? "\r\n" : "\n";
	std::string out;
	uint32_t r = rnd(100);
	out = r < 70 ? "ALL.TXT" : r < 78 ? "AREA/ALL FILES.TXT" : r < 83 ? "OUT.LST" : r < 87 ? "" :
	    r < 91 ? "NODIR/ALL.TXT" : r < 95 ? "AREA" : "LIST0.BBS";

	if (mkdir(dir.c_str(), 0755) != 0 || mkdir((dir + "/AREA").c_str(), 0755) != 0) {
		fprintf(stderr, "genboards: %s: %s\n", dir.c_str(), strerror(errno));
		exit(1);
	}
	uint32_t n = rnd(7);
	for (uint32_t i = 0; i < n; i++) {
		char name[32];
		snprintf(name, sizeof name, "%sLIST%u.BBS", chance(40) ? "AREA/" : "", i);
		names.push_back(name);
		put(dir + "/" + name, listing());
	}
	if (out.find(".TXT") != std::string::npos && out.find("NODIR") == std::string::npos && chance(40)) {
		std::string old;
		phrase(old, rnd(3000));
		put(dir + "/" + out, old + "\r\n");
	}
	if (chance(10))
		cfg += "\xef\xbb\xbf";
	if (chance(30))
		cfg += "// the board's listings" + end;
	cfg += out + end;
	std::string title;
	phrase(title, chance(80) ? rnd(39) : 40 + rnd(chance(10) ? 500 : 60));
	cfg += title + end;
	uint32_t lines = n + rnd(3);
	if (chance(3))
		lines = 260 + rnd(20);
	for (uint32_t i = 0; i < lines; i++) {
		uint32_t r = rnd(20);
		if (r == 0)
			cfg += "/comment" + end;
		else if (r == 1)
			cfg += end;
		else if (r == 2)
			cfg += "MISSING.BBS" + end;
		else if (!names.empty())
			cfg += names[i < n && r > 4 ? i : rnd(static_cast<uint32_t>(names.size()))] + end;
	}
	if (chance(10))
		cfg += chance(50) ? "\xff" "AREA/LIST0.BBS" + end : "TAIL.BBS";
	if (!chance(3))
		put(dir + "/quillmtx.cfg", cfg);
}

int
main(int argc, char **argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: genboards SEED COUNT DIR\n");
		return 2;
	}
	seed = 88172645463325252ULL ^ strtoull(argv[1], nullptr, 10);
	if (seed == 0)
		seed = 1;
	long count = strtol(argv[2], nullptr, 10);
	for (long i = 0; i < count; i++) {
		char name[32];
		snprintf(name, sizeof name, "/%03ld", i);
		board(argv[3] + std::string(name));
	}
	return 0;
}
