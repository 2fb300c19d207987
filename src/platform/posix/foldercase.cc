#include "platform/posix/foldercase.h"

#include <dirent.h>

#include "platform/posix/syscalls.h"

#include <algorithm>
#include <list>
#include <utility>
#include <vector>

namespace {

// A folder's names, sorted by their lower-case form; among equals, in
// the order the folder lists them, so that the first is the one the old
// scan found.
struct folder {
	std::string dir;
	std::vector<std::pair<std::string, std::string>> names;	// lower, as stored
	size_t bytes = 0;
};

size_t budget = 16u << 20;
size_t held = 0;
// The folders kept, the one asked last in front: the listings of a
// configuration come folder by folder, so the one asked longest ago goes
// first.
std::list<folder> kept;

std::string
lower(const char *s)
{
	std::string l(s);

	for (char &c : l)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	return l;
}

// What a string takes beyond its own size: its letters, when they do not
// fit in it.
size_t
heap(const std::string &s)
{
	return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

bool
readfolder(const std::string &dir, folder *f)
{
	DIR *d = os.opendir(dir.empty() ? "." : dir.c_str());
	const struct dirent *e;

	if (d == nullptr)
		return false;
	f->dir = dir;
	while ((e = os.readdir(d)) != nullptr) {
		f->names.emplace_back(lower(e->d_name), e->d_name);
		f->bytes += sizeof f->names.back() + heap(f->names.back().first) + heap(f->names.back().second);
	}
	(void)os.closedir(d);
	f->names.shrink_to_fit();
	std::stable_sort(f->names.begin(), f->names.end(),
	    [](const std::pair<std::string, std::string> &a, const std::pair<std::string, std::string> &b) {
		    return a.first < b.first;
	    });
	f->bytes += sizeof *f + dir.size();
	return true;
}

bool
lookup(const folder &f, const std::string &name, std::string *found)
{
	const std::string l = lower(name.c_str());
	auto at = std::lower_bound(f.names.begin(), f.names.end(), l,
	    [](const std::pair<std::string, std::string> &a, const std::string &b) { return a.first < b; });

	if (at == f.names.end() || at->first != l)
		return false;
	*found = at->second;
	return true;
}

}	// namespace

bool
foldercase(const std::string &dir, const std::string &name, std::string *found)
{
	folder f;

	for (auto i = kept.begin(); i != kept.end(); ++i)
		if (i->dir == dir) {
			kept.splice(kept.begin(), kept, i);
			return lookup(kept.front(), name, found);
		}
	if (!readfolder(dir, &f))
		return false;
	if (!lookup(f, name, found))
		found->clear();
	if (f.bytes <= budget) {
		while (held + f.bytes > budget) {
			held -= kept.back().bytes;
			kept.pop_back();
		}
		held += f.bytes;
		kept.push_front(std::move(f));
	}
	return !found->empty();
}

void
foldercase_budget(size_t bytes)
{
	budget = bytes;
	while (held > budget) {
		held -= kept.back().bytes;
		kept.pop_back();
	}
}
