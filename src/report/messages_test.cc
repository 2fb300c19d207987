#include "report/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string
slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::ostringstream s;

	s << f.rdbuf();
	return s.str();
}

// Runs of blanks as one space, so that a text wrapped in the docs is
// found whole.
std::string
onespace(const std::string &s)
{
	std::string t;

	for (char c : s) {
		bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
		if (blank && (t.empty() || t.back() == ' '))
			continue;
		t += blank ? ' ' : c;
	}
	return t;
}

// The manual as its reader sees the words: without the font changes,
// escapes, quotes and requests.
std::string
manwords(const std::string &roff)
{
	std::string t, line;
	std::istringstream in(roff);

	while (std::getline(in, line)) {
		if (!line.empty() && line[0] == '.') {
			size_t sp = line.find(' ');
			line = sp == std::string::npos ? "" : line.substr(sp + 1);
		}
		t += line + "\n";
	}
	const std::pair<std::string, std::string> escapes[] = {{"\\fI", ""}, {"\\fB", ""}, {"\\fP", ""},
	    {"\\fR", ""}, {"\\&", ""}, {"\\-", "-"}, {"\\(aq", "'"}, {"\\(lq", ""}, {"\\(rq", ""},
	    {"\\e", "\\"}, {"\"", ""}, {"\\(dq", "\""}};
	for (const auto &e : escapes)
		for (size_t at; (at = t.find(e.first)) != std::string::npos;)
			t.replace(at, e.first.size(), e.second);
	return onespace(t);
}

// The words of a message between its conversions, as the docs must show
// them: a name or a number stands in each conversion's place.
std::vector<std::string>
fixedparts(const char *msg)
{
	std::vector<std::string> parts;
	std::string s = msg, part;

	for (size_t i = 0; i <= s.size(); i++) {
		if (i == s.size() || s[i] == '%') {
			size_t a = part.find_first_not_of(" ();:,\n"), b = part.find_last_not_of(" ();:,\n");
			if (a != std::string::npos && b - a + 1 >= 6)
				parts.push_back(part.substr(a, b - a + 1));
			part.clear();
			while (i < s.size() && s[i] != 's' && s[i] != 'd')
				i++;
			continue;
		}
		part += s[i];
	}
	return parts;
}

// Every text the program shows is in the README's tables and in the
// manual's DIAGNOSTICS, so that a new one cannot go undocumented.
TEST(messages, every_text_is_in_the_readme_and_the_manual)
{
	const std::string readme = onespace(slurp(SOURCES "/README.md"));
	const std::string manual = manwords(slurp(SOURCES "/src/quillmtx.1"));
	ASSERT_FALSE(readme.empty());
	ASSERT_NE(manual.find("Proccessing:"), std::string::npos);

	for (const char *const *m = messages; *m != nullptr; m++)
		for (const std::string &part : fixedparts(*m)) {
			EXPECT_NE(readme.find(part), std::string::npos) << "README.md lacks: " << part;
			EXPECT_NE(manual.find(part), std::string::npos) << "quillmtx.1 lacks: " << part;
		}
}

}	// namespace
