// The engine alone, on data in memory: what the copy and the count of
// the listings cost the processor, with no system call in the way. Each
// listing is read into memory once; then the program's own copier
// (append_listing) runs over all of them into a writer whose writes are
// let go, PASSES times, on one processor's worth of work (no writer's
// thread). The reads are served from memory by a memcpy, as the page
// cache serves them; the same memcpys alone are timed too, and taken off,
// so that what is printed is the engine's own work, which a real run adds
// to the floor's reading and writing:
//   engine DIR [PASSES]
// DIR holds lists.txt (as gencorpus writes it). Prints the engine's
// seconds of processor time per pass (the least of the passes), then
// those of the reads from memory alone.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "listing/listing.h"
#include "platform/posix/syscalls.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace {

struct image {
	const std::string *bytes;
	size_t at;
};

std::map<std::string, std::string> files;	// each listing's bytes
std::map<int, image *> open;			// what each descriptor reads
std::vector<image> images;
int sink = -1;					// the writer's descriptor

int
memopen(const char *path, int flags, mode_t mode)
{
	int fd = os.open.real(path, flags, mode);
	auto f = files.find(path);

	if (fd != -1 && f != files.end()) {
		images.push_back(image{&f->second, 0});
		open[fd] = &images.back();
	}
	return fd;
}

ssize_t
memread(int fd, void *d, size_t n)
{
	auto i = open.find(fd);

	if (i == open.end())
		return os.read.real(fd, d, n);
	image *m = i->second;
	size_t k = m->bytes->size() - m->at < n ? m->bytes->size() - m->at : n;
	memcpy(d, m->bytes->data() + m->at, k);
	m->at += k;
	return static_cast<ssize_t>(k);
}

ssize_t
memwrite(int fd, const void *p, size_t n)
{
	if (fd == sink)
		return static_cast<ssize_t>(n);
	return os.write.real(fd, p, n);
}

int
nowriteback(int, off_t, off_t, unsigned)
{
	return 0;
}

int
memclose(int fd)
{
	open.erase(fd);
	return os.close.real(fd);
}

double
cpu()
{
	struct timespec ts;

	(void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int
main(int argc, char **argv)
{
	if (argc < 2 || argc > 3) {
		fprintf(stderr, "usage: engine DIR [PASSES]\n");
		return 2;
	}
	const std::string dir = argv[1];
	const int passes = argc == 3 ? atoi(argv[2]) : 3;
	std::vector<std::string> names;
	std::ifstream lists(dir + "/lists.txt");

	for (std::string l; std::getline(lists, l);)
		if (!l.empty()) {
			std::ifstream f(dir + "/" + l, std::ios::binary);
			std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
			if (!f.good() && !f.eof()) {
				fprintf(stderr, "engine: cannot read %s\n", l.c_str());
				return 1;
			}
			names.push_back(dir + "/" + l);
			files[names.back()] = std::move(b);
		}
	if (names.empty()) {
		fprintf(stderr, "engine: no listings in %s/lists.txt\n", dir.c_str());
		return 1;
	}
	// Room for every open of a pass, so that no image moves under its
	// descriptor.
	images.reserve(names.size() * 2 + 1);
	os.open.now = memopen;
	os.read.now = memread;
	os.write.now = memwrite;
	os.close.now = memclose;
	os.sync_file_range.now = nowriteback;

	reader *r = rnew();
	unsigned char *scratch = static_cast<unsigned char *>(malloc(BUFSIZE));
	double best = 0, bestread = 0;
	if (r == nullptr || scratch == nullptr)
		return 1;
	for (int pass = 0; pass < passes; pass++) {
		wtuning one;
		one.cpus = 1;
		sink = os.open.real("/dev/null", O_WRONLY | O_CLOEXEC, 0);
		writer *w = wattach(sink, BUFSIZE, one);
		totals t;
		if (w == nullptr)
			return 1;
		double t0 = cpu();
		for (const std::string &n : names) {
			if (!ropen(r, n.c_str()))
				return 1;
			append_listing(r, w, t);
			rclose(r);
		}
		if (wclose(w) != 0)
			return 1;
		double t1 = cpu();
		// The reads alone, as the reader makes them.
		for (const std::string &n : names) {
			int fd = memopen(n.c_str(), O_RDONLY | O_CLOEXEC, 0);
			if (fd == -1)
				return 1;
			while (memread(fd, scratch, BUFSIZE) > 0)
				;
			(void)memclose(fd);
		}
		double t2 = cpu();
		images.clear();
		if (pass == 0 || t1 - t0 < best)
			best = t1 - t0;
		if (pass == 0 || t2 - t1 < bestread)
			bestread = t2 - t1;
	}
	rfree(r);
	free(scratch);
	printf("%.4f %.4f\n", best - bestread > 0 ? best - bestread : 0, bestread);
	return 0;
}
