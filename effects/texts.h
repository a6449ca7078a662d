#pragma once
// The two built-in texts: the scroll text of 36 lines of 40 characters, shown
// six lines a page, and the 44-character topic line. Neither has a terminating zero.
#include <cstdint>

constexpr int32_t SCROLL_LINE_LENGTH = 40;
constexpr int32_t SCROLL_LINE_COUNT = 36;
constexpr int32_t SCROLL_TEXT_LENGTH = SCROLL_LINE_LENGTH * SCROLL_LINE_COUNT;
constexpr int32_t TOPIC_TEXT_LENGTH = 44;
extern const char scrollText[SCROLL_TEXT_LENGTH];
extern const char topicText[TOPIC_TEXT_LENGTH];
