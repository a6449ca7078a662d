#pragma once
// The two text layers drawn with the bitmap font: the scroll text into FONTBUF,
// the topic line into TOPIC, one whole glyph cell per character.
#include "platform/display.h"
#include <cstdint>

constexpr int32_t GLYPH_WIDTH = 14;
constexpr int32_t GLYPH_HEIGHT = 26;
constexpr int32_t SCROLL_LINE_HEIGHT = 30;  // 26 glyph rows and 4 black ones

bool RenderScrollPage();
bool RenderTopicLine();
// Both layers drawn into the built surface set: none, or the message of the one that failed.
const char* PrepareTextLayers();
// Copies the whole glyph cell of `code` from `font` (FONT or FONTNEG) to (x, y) of
// `target`. A code outside 32..90 has no cell: its rectangle misses the font and
// the copy fails.
bool CopyFontCell(Surface* target, int32_t x, int32_t y, Surface* font, char code);
