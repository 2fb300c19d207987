// A plain restatement of how a listing is counted and copied, line by
// line, to check the streaming copier against.
#ifndef QUILLMTX_REFMODEL_H
#define QUILLMTX_REFMODEL_H

#include <cstdint>
#include <string>

struct recounted {
	int64_t files = 0, bytes = 0;
	std::string stored;	// the bytes the combined listing receives
};

// `text` is the listing as read, with carriage returns dropped and
// nothing after a Ctrl-Z.
inline recounted
recount(const std::string &text)
{
	recounted r;
	bool counting = false;
	size_t start = 0, end;
	int line = 0;

	while (start <= text.size()) {
		end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string s = text.substr(start, end - start);
		unsigned char c0 = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
		if (line > 0 && ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) {
			r.files++;
			counting = true;
		}
		if (counting) {
			std::string digits;
			for (size_t i = 13; i < 22 && i < s.size(); i++)
				if (s[i] >= '0' && s[i] <= '9')
					digits += s[i];
			if (!digits.empty())
				r.bytes += std::stoll(digits);
		}
		line++;
		start = end + 1;
	}
	for (char ch : text) {
		unsigned char c = static_cast<unsigned char>(ch);
		if (c == 2)
			r.stored += "\r\n" + std::string(33, ' ');
		else if (c == '\n')
			r.stored += "\r\n";
		else
			r.stored += static_cast<char>(c);
	}
	r.stored += "\r\n\r\n\r\n\r\n";
	return r;
}

// What the text-mode reading rules deliver from stored bytes.
inline std::string
textread(const std::string &stored)
{
	std::string t;

	for (char c : stored) {
		if (c == 26)
			break;
		if (c != '\r')
			t += c;
	}
	return t;
}

#endif
