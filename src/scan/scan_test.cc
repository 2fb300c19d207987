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

		ASSERT_EQ(crlfbad(p, n), crlfbad_bytes(p, n)) << "round " << round;

		std::vector<size_t> fast, slow;
		eachlf(p, n, [&](const unsigned char *q) { fast.push_back(static_cast<size_t>(q - p)); });
		for (size_t i = 0; i < n; i++)
			if (p[i] == '\n')
				slow.push_back(i);
		ASSERT_EQ(fast, slow);
		ASSERT_EQ(linestart(p, n), slow.empty() ? 0 : slow.back() + 1);
	}
}

// CR LF text a few kilobytes long with one fault in it, at every place
// from the first byte to past the scans' kilobyte blocks: each form of
// the scan must find that very byte.
TEST(bytescan, crlf_fault_found_where_it_stands)
{
	static const char *const faults[] = {"\r", "\n", "\x1a", "\r\x1a", "\r\r\n", "\n\r"};
	std::mt19937 rng(11);
	std::string clean;

	while (clean.size() < 3000)
		clean += std::string(rng() % 70, 'x') + "\r\n";
	for (const char *f : faults)
		for (size_t place = 0; place < 2600; place += 1 + rng() % 7) {
			// The fault replaces plain bytes only, so the text
			// around it stays whole.
			if (clean.find_first_of("\r\n", place) < place + strlen(f) + 1 || (place > 0 && clean[place - 1] == '\r'))
				continue;
			std::string s = clean;
			s.replace(place, strlen(f), f);
			for (size_t n : {place + strlen(f), place + strlen(f) + 1, s.size()}) {
				std::vector<unsigned char> v(s.data(), s.data() + n);
				v.resize(n + SCANSLACK);
				size_t want = crlfbad_bytes(v.data(), n);
				ASSERT_LE(want, place) << f << " at " << place;
				ASSERT_EQ(crlfbad(v.data(), n), want) << f << " at " << place << " of " << n;
#if QUILLMTX_SCAN != SCAN_BYTES
				ASSERT_EQ(crlfbad_sse2(v.data(), n), want) << f << " at " << place << " of " << n;
				if (hasavx2) {
					ASSERT_EQ(crlfbad_avx2(v.data(), n), want) << f << " at " << place << " of " << n;
				}
				if (hasavx512) {
					ASSERT_EQ(crlfbad_avx512(v.data(), n), want) << f << " at " << place << " of " << n;
				}
#endif
			}
		}
}

}	// namespace
