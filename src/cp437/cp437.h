// Code page 437, the character set of the banner and the intro screen:
// the glyphs both draw with, and their Unicode for terminals that show
// UTF-8.
#ifndef QUILLMTX_CP437_H
#define QUILLMTX_CP437_H

// Block glyphs of the frames, and the angle quotes of the banner.
enum {
	CP437_LOWER = 0xDC,	// lower half block
	CP437_UPPER = 0xDF,	// upper half block
	CP437_FULL = 0xDB,	// full block
	CP437_RIGHT = 0xAF,	// right-pointing double angle quotation mark
	CP437_LEFT = 0xAE,	// left-pointing double angle quotation mark
};

// The UTF-8 form of code page 437 byte c in buf (4 bytes); its length.
int cp437_utf8(int c, char *buf);

#endif
