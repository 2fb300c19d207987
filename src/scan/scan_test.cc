#include "scan/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Random bytes weighted towards the ones the scans look for, at every
// length up to a few blocks and at unaligned starts.
std::vector<unsigned char>
sample(std::mt19937 &rng, size_t n)
{
	static const unsigned char pick[] = {'\r', '\n', 'a', ' ', '0', '9', 26, 2, 0xff, 0};
	std::vector<unsigned char> v(n + SCANSLACK + 16);
	bool crlf = rng() % 2 == 0;

	for (size_t i = 0; i < n; i++) {
		v[i] = pick[rng() % sizeof pick];
		// Half the samples are proper CR LF text.
		if (crlf && (v[i] == '\r' || v[i] == '\n' || v[i] == 26))
			v[i] = 'x';
		if (crlf && rng() % 20 == 0 && i + 1 < n) {
			v[i++] = '\r';
			v[i] = '\n';
		}
	}
	return v;
}

// The first n bytes of v, as text to compare and show.
static std::string
prefix(const std::vector<unsigned char> &v, size_t n)
{
	return std::string(reinterpret_cast<const char *>(v.data()), n);
}

TEST(bytescan, block_scans_agree_with_byte_by_byte)
{
	std::mt19937 rng(7);

	for (int round = 0; round < rounds(20000); round++) {
		size_t n = rng() % 300, off = rng() % 16;
		std::vector<unsigned char> v = sample(rng, n + off);
		const unsigned char *p = v.data() + off;
		std::vector<unsigned char> a(2 * n + SCANSLACK), b(9 * n + SCANSLACK);

		size_t na = dropcr(a.data(), p, n), nb = dropcr_bytes(b.data(), p, n);
		ASSERT_EQ(prefix(a, na), prefix(b, nb));

		na = expandlf(a.data(), p, n);
		nb = expandlf_bytes(b.data(), p, n);
		ASSERT_EQ(prefix(a, na), prefix(b, nb));

		std::vector<size_t> fast, slow;
		eachlf(p, n, [&](const unsigned char *q) { fast.push_back(static_cast<size_t>(q - p)); });
		for (size_t i = 0; i < n; i++)
			if (p[i] == '\n')
				slow.push_back(i);
		ASSERT_EQ(fast, slow);
	}
}

}	// namespace
