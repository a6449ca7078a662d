#pragma once
// The bitmap font renderers: the scroll page into FONTBUF, the topic line into TOPIC.
#include <cstdint>

constexpr int32_t SCROLL_TEXT_LENGTH = 1440;
constexpr int32_t TOPIC_TEXT_LENGTH = 44;
extern const char scrollText[SCROLL_TEXT_LENGTH];
extern const char topicText[TOPIC_TEXT_LENGTH];

bool RenderScrollPage();
bool RenderTopicLine();
