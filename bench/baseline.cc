// The straightforward way to write this program, kept as the benchmark's
// baseline: every byte through the C library's getc and putc, the DOS
// text-mode rules done by hand around them. Reads quillmtx.cfg like
// quillmtx (no banner); prints the totals on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

static long long total_files, total_bytes;

static int
dosgetc(FILE *f)
{
	int c;

	do
		c = getc(f);
	while (c == '\r');
	return c == 26 ? EOF : c;
}

static void
dosputc(int c, FILE *f)
{
	if (c == '\n')
		putc('\r', f);
	putc(c, f);
}

static void
conv(FILE *in, FILE *out)
{
	char file_size[16];
	int ch, digit = 0, num = 0, count_files = 0;

	for (;;) {
		ch = dosgetc(in);
		digit++;
		if (count_files > 0) {
			if (digit >= 14 && digit <= 22 && ch >= '0' && ch <= '9' && num < 9)
				file_size[num++] = static_cast<char>(ch);
			if (digit == 22 && num > 0) {
				file_size[num] = '\0';
				total_bytes += atol(file_size);
			}
		}
		if (ch == '\n') {
			dosputc(ch, out);
			ch = dosgetc(in);
			digit = 1;
			num = 0;
			if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
				total_files++;
				count_files++;
			}
		}
		if (ch == 2) {
			dosputc('\n', out);
			for (int i = 0; i < 33; i++)
				dosputc(' ', out);
		} else if (ch == EOF) {
			for (int i = 0; i < 4; i++)
				dosputc('\n', out);
			return;
		} else
			dosputc(ch, out);
	}
}

int
main(int argc, char **)
{
	FILE *cfg = fopen("quillmtx.cfg", "rb"), *out = nullptr, *in;
	char line[4096];
	int paths = 0;

	if (cfg == nullptr)
		return 1;
	while (fgets(line, sizeof line, cfg) != nullptr) {
		line[strcspn(line, "\r\n")] = '\0';
		if (line[0] == '/')
			continue;
		if (paths == 0 && (out = fopen(line, "wb")) == nullptr)
			return 1;
		if (paths >= 2 && (in = fopen(line, "rb")) != nullptr) {
			conv(in, out);
			fclose(in);
		}
		paths++;
	}
	if (argc > 1)
		fprintf(stderr, "%lld files, %lld bytes\n", total_files, total_bytes);
	return out != nullptr && fclose(out) == 0 ? 0 : 1;
}
