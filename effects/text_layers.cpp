// The two text renderers: each built-in text laid out once into its surface,
// one whole glyph cell per character.
#include "effects/text_layers.h"

#include "display/surface_set.h"
#include "effects/texts.h"

bool CopyFontCell(Surface* target, int32_t x, int32_t y, Surface* font, char code)
{
    // Bytes 128..255 count as negative and land left of column 0, codes 91..127
    // past the last cell: BltFast refuses both rather than clipping.
    const int32_t c = static_cast<int8_t>(code);
    const int32_t left = (c - 32) * GLYPH_WIDTH;
    const Rect cell{left, 0, left + GLYPH_WIDTH, GLYPH_HEIGHT};
    return BltFast(target, x, y, font, &cell, DDBLTFAST_WAIT) == DD_OK;
}

bool RenderScrollPage()
{
    for (int32_t r = 0; r < SCROLL_LINE_COUNT; ++r)
        for (int32_t k = 0; k < SCROLL_LINE_LENGTH; ++k)
            if (!CopyFontCell(surfaces.fontbuf, GLYPH_WIDTH * k, SCROLL_LINE_HEIGHT * r, surfaces.font,
                              scrollText[SCROLL_LINE_LENGTH * r + k]))
                return false;
    return true;
}

bool RenderTopicLine()
{
    for (int32_t k = 0; k < TOPIC_TEXT_LENGTH; ++k)
        if (!CopyFontCell(surfaces.topic, GLYPH_WIDTH * k, 0, surfaces.fontneg, topicText[k]))
            return false;
    return true;
}

const char* PrepareTextLayers()
{
    if (!RenderScrollPage())
        return "FONT->FONTBUF copy error!";
    if (!RenderTopicLine())
        return "TOPIC->TOPICBUF copy error!";
    return nullptr;
}
