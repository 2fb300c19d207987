// Writes a deterministic corpus of file listings for the benchmark, in one
// of the shapes that the copy treats differently:
//   gencorpus SHAPE DIR [MB]
// MB (default 400) sets the size; the same arguments always give the same
// bytes. DIR/quillmtx.cfg names the listings, and DIR/lists.txt names them
// too, one a line, for the programs it is timed against.
//
//   lf     20 listings with LF line ends
//   crlf   20 listings with CR LF line ends, as BBS listings have them
//   mixed  CR LF listings with a byte 2, a lone CR, a NUL or a 0xFF in
//          about one line in 64
//   cont   CR LF listings whose long descriptions go on after a byte 2,
//          as boards store continuation lines
//   small  MB * 50 listings of 2 KB each (20,000 for the default size)
//   empty  MB / 2 megabytes of empty LF lines in 20 listings
//   long   one listing that is a single line of MB / 2 megabytes
//   sparse 20 LF listings of entries far apart: each entry after 60 empty
//          lines and before 30 lines of one dash
//   dense  CR LF listings with a byte 2, a lone CR, a NUL or a 0xFF in
//          about one line in four, each odd byte as often as the others
//   short  CR LF listings of short lines, 17 bytes on average: entries
//          with a size and nothing after it, a word under an entry,
//          blank lines, where what a line costs is most of the work
//
// A listing has a heading, file entries (name padded to 13 columns, size
// right-aligned in columns 14 to 22, a date, a description), continuation
// lines and blank lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

static void
phrase(std::string &s, int minlen, int maxlen)
{
	size_t want = s.size() + minlen + rnd(static_cast<uint32_t>(maxlen - minlen + 1));
	bool first = true;

	while (s.size() < want) {
		if (!first)
			s += ' ';
		s += words[rnd(sizeof words / sizeof *words)];
		first = false;
	}
}

// One file entry without its line end.
static void
entry(std::string &s)
{
	char head[64];
	std::string name(1, static_cast<char>('A' + rnd(26)));

	phrase(name, 1, 7);
	name.resize(name.size() < 8 ? name.size() : 8);
	for (char &c : name)
		c = c == ' ' ? '_' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
	name += '.';
	name += exts[rnd(8)];
	snprintf(head, sizeof head, "%-13s%9u %02u-%02u-%02u  ", name.c_str(),
	    rnd(rnd(50) == 0 ? 99999999 : 999999), 1 + rnd(12), 1 + rnd(28), 88 + rnd(12));
	s += head;
	phrase(s, 20, 44);
}

enum shape { LF, CRLF, MIXED, CONT, SMALL, EMPTY, LONG, SPARSE, DENSE, SHORT };

// Appends one line of the shape, line end included.
static void
line(std::string &s, shape sh)
{
	const char *eol = sh == LF ? "\n" : "\r\n";
	uint32_t kind = rnd(100);
	size_t from = s.size();

	if (sh == SHORT) {
		char head[32];

		if (kind < 30)
			s += words[rnd(sizeof words / sizeof *words)];
		else if (kind >= 40) {
			snprintf(head, sizeof head, "%c%c.ZIP       %9u", 'A' + rnd(26), 'A' + rnd(26), rnd(999999));
			s += head;
		}
		s += eol;
		return;
	}
	if (kind < 20 && sh != CONT) {
		s.append(33, ' ');
		s += "| ";
		phrase(s, 20, 44);
	} else if (kind < 25)
		;	// a blank line
	else {
		entry(s);
		// Four entries in ten go on over one to three more lines.
		if (sh == CONT && rnd(10) < 4)
			for (uint32_t i = 0, n = 1 + rnd(3); i < n; i++) {
				s += '\2';
				phrase(s, 20, 44);
			}
	}
	if ((sh == MIXED || sh == DENSE) && s.size() > from && rnd(sh == MIXED ? 64 : 4) == 0) {
		static const char odd[] = {'\2', '\r', '\0', '\xff'};
		s[from + rnd(static_cast<uint32_t>(s.size() - from))] = odd[rnd(4)];
	}
	s += eol;
}

static bool
writeall(FILE *f, std::string &s)
{
	bool ok = fwrite(s.data(), 1, s.size(), f) == s.size();

	s.clear();
	return ok;
}

// Writes one listing of about `size` bytes.
static bool
listing(FILE *f, shape sh, int number, uint64_t size)
{
	std::string s;
	uint64_t done = 0;

	if (sh == EMPTY) {
		s.assign(1 << 20, '\n');
		for (; done + s.size() <= size; done += s.size())
			if (fwrite(s.data(), 1, s.size(), f) != s.size())
				return false;
		s.resize(size - done);
		return writeall(f, s);
	}
	if (sh == SPARSE) {
		// One piece, a few kilobytes, written over and over.
		for (int i = 0; i < 40; i++) {
			s.append(60, '\n');
			s += "A.ZIP        12345 x\n";
			for (int j = 0; j < 30; j++)
				s += "-\n";
		}
		std::string piece = s;
		s.clear();
		for (; done + piece.size() <= size; done += piece.size())
			if (fwrite(piece.data(), 1, piece.size(), f) != piece.size())
				return false;
		s = piece.substr(0, static_cast<size_t>(size - done));
		return writeall(f, s);
	}
	if (sh == LONG) {
		// Words without a line end, the first a letter: a heading.
		while (done < size) {
			phrase(s, 200, 300);
			s += ' ';
			if (done + s.size() > size)
				s.resize(size - done);
			if (s.size() >= 1 << 20 || done + s.size() == size) {
				done += s.size();
				if (!writeall(f, s))
					return false;
			}
		}
		return true;
	}
	s = "Area " + std::to_string(number) + " - ";
	phrase(s, 10, 30);
	s += sh == LF ? "\n\n" : "\r\n\r\n";
	while (done + s.size() < size) {
		line(s, sh);
		if (s.size() >= 1 << 20) {
			done += s.size();
			if (!writeall(f, s))
				return false;
		}
	}
	return writeall(f, s);
}

int
main(int argc, char **argv)
{
	static const char *const names[] = {"lf", "crlf", "mixed", "cont", "small", "empty", "long", "sparse", "dense",
	    "short"};
	int sh = -1;

	for (int i = 0; argc >= 3 && i < 10; i++)
		if (strcmp(argv[1], names[i]) == 0)
			sh = i;
	if (sh < 0) {
		fprintf(stderr, "usage: gencorpus lf|crlf|mixed|cont|small|empty|long|sparse|dense|short DIR [MB]\n");
		return 2;
	}
	std::string dir = argv[2];
	uint64_t mb = argc > 3 ? strtoull(argv[3], nullptr, 10) : 400;
	uint64_t total = mb * 1000 * 1000, each;
	int count = 20;

	if (sh == SMALL) {
		count = static_cast<int>(mb * 50);
		each = 2048;
	} else if (sh == EMPTY || sh == LONG) {
		count = sh == LONG ? 1 : 20;
		each = total / 2 / count;
	} else
		each = total / count;
	FILE *cfg = fopen((dir + "/quillmtx.cfg").c_str(), "wb");
	FILE *lists = fopen((dir + "/lists.txt").c_str(), "wb");
	if (cfg == nullptr || lists == nullptr) {
		perror(dir.c_str());
		return 1;
	}
	fprintf(cfg, "// benchmark corpus: %s, %llu MB\nALL.TXT\nBenchmark Board\n", names[sh],
	    static_cast<unsigned long long>(mb));
	for (int l = 0; l < count; l++) {
		std::string name = "area" + std::to_string(l + 1) + ".lst";
		FILE *f = fopen((dir + "/" + name).c_str(), "wb");

		if (f == nullptr || !listing(f, static_cast<shape>(sh), l + 1, each) || fclose(f) != 0) {
			perror(name.c_str());
			return 1;
		}
		fprintf(cfg, "%s\n", name.c_str());
		fprintf(lists, "%s\n", name.c_str());
	}
	return fclose(cfg) == 0 && fclose(lists) == 0 ? 0 : 1;
}
