// The two built-in texts: the scroll text of 36 lines of 40 characters, shown
// six lines a page, and the 44-character topic line.
#include "effects/texts.h"

#include <cstddef>

namespace {

// The texts carry no terminating zero, for which a string literal would need
// room, so each one is spelt out cell by cell from a literal of exactly its
// length. A character without a font cell (outside 32..90) stops the build.
template <std::size_t N>
consteval char Cell(const char (&text)[N], std::size_t i)
{
    // A throw reached while a consteval function is evaluated leaves no constant expression, so
    // compilation stops here. 'Z' (90) passes, 'a' (97) and a literal's closing zero do not.
    if (text[i] < 32 || text[i] > 90)
        throw "character without a font cell";
    return text[i];
}
// The parameter type is the length check: it binds only to an array of 41 chars, a literal of 40
// characters and its closing zero, so a line one space short does not compile.
consteval char LineCell(const char (&line)[SCROLL_LINE_LENGTH + 1], std::size_t i)
{
    return Cell(line, i);
}
// The same length check for the topic line: 44 characters plus the closing zero.
consteval char TopicCell(const char (&line)[TOPIC_TEXT_LENGTH + 1], std::size_t i)
{
    return Cell(line, i);
}

}  // namespace

// Ten initialisers from index b on. The calls are consteval and need constant arguments, so the
// indices are written out.
#define CELLS10(cell, text, b)                                                                               \
    cell(text, b + 0), cell(text, b + 1), cell(text, b + 2), cell(text, b + 3), cell(text, b + 4),           \
        cell(text, b + 5), cell(text, b + 6), cell(text, b + 7), cell(text, b + 8), cell(text, b + 9)
// The runs from 0, 10, 20 and 30 cover indices 0 to 39; index 40, the closing zero, is not asked
// for.
#define LINE(text)                                                                                           \
    CELLS10(LineCell, text, 0), CELLS10(LineCell, text, 10), CELLS10(LineCell, text, 20),                    \
        CELLS10(LineCell, text, 30)

// 36 LINEs of 40 cells fill the 1440. One too many would not compile, but one too few would: the
// rest becomes zeros, and code 0 makes CopyFontCell ask for column (0 - 32) * 14 = -448, which
// fails the copy.
const char scrollText[SCROLL_TEXT_LENGTH] = {
    LINE("                                        "),  // page 1
    LINE("          VELDTRONIX PRESENTS           "), LINE("                                        "),
    LINE("            STARFALL HARBOUR            "), LINE("          THE COMPLETE EDITION          "),
    LINE("      RELEASED ON 24 OCTOBER 2026       "),
    LINE("              - CREDITS -               "),  // page 2
    LINE("                                        "), LINE("            CODE: BYTEWARDEN            "),
    LINE("          GRAPHICS: PIXELHAVEN          "), LINE("           MUSIC: TIDECALLER            "),
    LINE("                                        "),
    LINE("          GREETINGS FLY OUT TO          "),  // page 3
    LINE("    KELPWORKS - ZINNOBAR - MOSSLIGHT    "), LINE("   FROSTQUILL - ONYXTIDE - RUSTPETAL    "),
    LINE("   GLIMMERDOCK - VOLTMARSH - QUIXLANE   "), LINE("     CANDLEWICK - OXBLOOM - SEAFERN     "),
    LINE("     AND EVERYONE WE FORGOT TO NAME     "),
    LINE("     WANT TO JOIN OR SWAP RELEASES?     "),  // page 4
    LINE("                                        "), LINE("             WRITE TO US AT             "),
    LINE("       CONTACT@VELDTRONIX.EXAMPLE       "), LINE("      OR CALL THE LANTERN COVE BBS      "),
    LINE("  NODE 2 - 14400 BAUD - OPEN ALL NIGHT  "),
    LINE("         IF YOU ENJOY THIS GAME         "),  // page 5
    LINE("        PLEASE BUY THE ORIGINAL!        "), LINE("       ITS MAKERS HAVE EARNED IT.       "),
    LINE("                                        "), LINE("      SIGNING OFF: VELDTRONIX 2026      "),
    LINE("                                        "),
    LINE("      EVERY NOTE IS MIXED LIVE BY       "),  // page 6
    LINE("    OUR OWN XM REPLAYER AT 44100 HZ     "), LINE("                                        "),
    LINE("    DEDICATED TO ALL THE NIGHT OWLS     "), LINE("        WHO KEEP THE SCENE ALIVE        "),
    LINE("      SEE YOU IN THE NEXT RELEASE!      "),
};

// A macro rather than a pointer, since TopicCell needs the literal's array type to check its
// length.
#define TOPIC_LINE "      ;;; VELDTRONIX STRIKES AGAIN ;;;      "
const char topicText[TOPIC_TEXT_LENGTH] = {
    CELLS10(TopicCell, TOPIC_LINE, 0),  CELLS10(TopicCell, TOPIC_LINE, 10),
    CELLS10(TopicCell, TOPIC_LINE, 20), CELLS10(TopicCell, TOPIC_LINE, 30),
    TopicCell(TOPIC_LINE, 40),          TopicCell(TOPIC_LINE, 41),
    TopicCell(TOPIC_LINE, 42),          TopicCell(TOPIC_LINE, 43),
};

#undef TOPIC_LINE
#undef LINE
#undef CELLS10
