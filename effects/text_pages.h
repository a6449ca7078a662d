#pragma once
// The bitmap font renderers: the scroll page into FONTBUF, the topic line into TOPIC.
#include "platform/display.h"
#include <cstdint>

constexpr int32_t SCROLL_TEXT_LENGTH = 1440;
constexpr int32_t TOPIC_TEXT_LENGTH = 44;
extern const char scrollText[SCROLL_TEXT_LENGTH];
extern const char topicText[TOPIC_TEXT_LENGTH];

constexpr int32_t GLYPH_WIDTH = 14;
constexpr int32_t GLYPH_HEIGHT = 26;
constexpr int32_t SCROLL_LINE_LENGTH = 40;
constexpr int32_t SCROLL_LINE_COUNT = 36;
constexpr int32_t SCROLL_LINE_HEIGHT = 30;  // 26 glyph rows and 4 black ones

bool RenderScrollPage();
bool RenderTopicLine();
// Copies the whole glyph cell of `code` from `font` (FONT or FONTNEG) to (x, y) of
// `target`. A code outside 32..90 has no cell: its rectangle misses the font and
// the copy fails.
bool CopyFontCell(Surface* target, int32_t x, int32_t y, Surface* font, char code);
