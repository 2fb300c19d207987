#include "platform/win/names.h"

#include <windows.h>

#include <cstring>

// Whether s is valid UTF-8 with at least one byte past ASCII: no stray
// continuation byte, no sequence cut short, no overlong form, no
// surrogate, nothing past U+10FFFF.
static bool
utf8beyondascii(const char *s)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
	bool beyond = false;

	while (*p != 0) {
		unsigned c = *p, n;
		unsigned long cp;
		if (c < 0x80) {
			p++;
			continue;
		}
		beyond = true;
		if (c >= 0xc2 && c <= 0xdf)
			n = 1, cp = c & 0x1f;
		else if (c >= 0xe0 && c <= 0xef)
			n = 2, cp = c & 0x0f;
		else if (c >= 0xf0 && c <= 0xf4)
			n = 3, cp = c & 0x07;
		else
			return false;
		for (unsigned i = 1; i <= n; i++) {
			if ((p[i] & 0xc0) != 0x80)
				return false;
			cp = cp << 6 | (p[i] & 0x3f);
		}
		if ((n == 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
		    (n == 3 && (cp < 0x10000 || cp > 0x10ffff)))
			return false;
		p += n + 1;
	}
	return beyond;
}

static std::wstring
widen(const char *path, UINT cp)
{
	int n = MultiByteToWideChar(cp, cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, path, -1, nullptr, 0);
	std::wstring w;

	if (n <= 0)
		return w;
	w.resize(static_cast<size_t>(n));
	if (MultiByteToWideChar(cp, cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, path, -1, &w[0], n) != n)
		return std::wstring();
	w.resize(static_cast<size_t>(n - 1));
	return w;
}

// The long form of a name whose full path is too long for the plain one:
// the full path as the system makes it of the plain name (separators,
// dots and a last part's trailing blanks as the plain calls take them),
// after \\?\ (or \\?\UNC\ for a share). Short names stay as written.
static std::wstring
longform(const std::wstring &w)
{
	DWORD n;
	std::wstring full;

	if (w.empty() || w.compare(0, 4, L"\\\\?\\") == 0 || w.compare(0, 4, L"\\\\.\\") == 0)
		return w;
	if ((n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr)) == 0)
		return w;
	// n counts the null: a plain name takes MAX_PATH with it.
	if (n <= MAX_PATH)
		return w;
	full.resize(n);
	if ((n = GetFullPathNameW(w.c_str(), n, &full[0], nullptr)) == 0 || n >= full.size())
		return w;
	full.resize(n);
	if (full.compare(0, 2, L"\\\\") == 0)
		return L"\\\\?\\UNC\\" + full.substr(2);
	return L"\\\\?\\" + full;
}

std::wstring
winname(const char *path)
{
	return longform(widen(path, utf8beyondascii(path) ? CP_UTF8 : CP_ACP));
}

std::wstring
winname_ansi(const char *path)
{
	return longform(widen(path, CP_ACP));
}

bool
winname_two(const char *path)
{
	return utf8beyondascii(path) && widen(path, CP_UTF8) != widen(path, CP_ACP);
}

std::string
narrowname(const std::wstring &name)
{
	bool ascii = true;
	UINT cp;
	int n;
	std::string s;

	for (wchar_t c : name)
		if (c >= 0x80)
			ascii = false;
	cp = ascii ? CP_ACP : CP_UTF8;
	if ((n = WideCharToMultiByte(cp, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr)) <= 0)
		return s;
	s.resize(static_cast<size_t>(n));
	if (WideCharToMultiByte(cp, 0, name.c_str(), -1, &s[0], n, nullptr, nullptr) != n)
		return std::string();
	s.resize(static_cast<size_t>(n - 1));
	return s;
}
