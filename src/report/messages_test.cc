#include "report/messages.h"

#include <gtest/gtest.h>

#include "testutil.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

	for (size_t i = 0; i < nmessages; i++)
		for (const std::string &part : fixedparts(messages[i].text)) {
			EXPECT_NE(readme.find(part), std::string::npos) << "README.md lacks: " << part;
			EXPECT_NE(manual.find(part), std::string::npos) << "quillmtx.1 lacks: " << part;
		}
}

// The table is the list: every text under its own name, none twice
// (two names for one text would let one of them drift from the docs
// unseen), the messages of standard output first, as the list has them.
TEST(messages, the_table_holds_each_text_once_under_its_name)
{
	std::set<std::string> names, texts;

	ASSERT_GE(nmessages, 4u);
	EXPECT_STREQ(messages[0].name, "MSG_PROCESSING");
	EXPECT_EQ(messages[0].text, std::string(MSG_PROCESSING));
	EXPECT_EQ(messages[nmessages - 1].text, std::string(JNL_KEPT));
	for (size_t i = 0; i < nmessages; i++) {
		const message &m = messages[i];
		EXPECT_TRUE(names.insert(m.name).second) << m.name;
		EXPECT_TRUE(texts.insert(m.text).second) << m.name << ": " << m.text;
		EXPECT_EQ(m.output, std::string(m.name).compare(0, 4, "MSG_") == 0) << m.name;
		if (i > 0) {
			EXPECT_LE(m.output, messages[i - 1].output) << m.name;
		}
	}
}

// Filled in, the texts are the bytes the docs show; a count past 32 bits
// stays whole on every build.
TEST(messages, conversions_are_filled_as_printf_fills_them)
{
	EXPECT_EQ(msgformat(WHY_ALSOLISTING, "quillmtx.cfg", 4L), "also named as a listing in quillmtx.cfg:4; left as it was");
	EXPECT_EQ(msgformat(WHY_BUSY, 10),
	    "locked by another program (another run, or a reader); tried for 10 s");
	EXPECT_EQ(msgformat(HINT_TWOCOPIES, 5368709120LL) + msgformat(HINT_FREE, 434176LL),
	    "replacing it needs room for two copies at once: yesterday's listing (5368709120 bytes) "
	    "stays until today's is whole; 434176 bytes were free when the run began");
	EXPECT_EQ(msgformat(HINT_NEWFILE, "ends with a space"), "made as a new file (ends with a space)");
	EXPECT_EQ(msgformat("%s", ""), "");
}

// What the build holds each text to, on texts it must refuse.
TEST(messages, conversions_a_writer_does_not_take_are_told)
{
	static_assert(msgconversions("Error opening %s\n", true) == 1, "");
	static_assert(msgconversions("%-39s%c%%", true) == 2, "");
	static_assert(msgconversions("line %ld\n", true) == -1, "wputf has no %ld");
	static_assert(msgconversions("%s:%ld, %lld, %d", false) == 4, "");
	static_assert(msgconversions("%lu bytes", false) == -1, "");
	static_assert(msgconversions("%llld", false) == -1, "");
	static_assert(msgconversions("100%", false) == -1, "");
	static_assert(msgline("Proccessing:  %s\n") && !msgline("is a directory") && !msgline(""), "");
	SUCCEED();
}

}	// namespace
