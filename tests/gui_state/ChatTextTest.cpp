/*
 * Runs tables of raw strings through the ChatText functions that clean received text, names,
 * alerts and time stamps, and through those that handle colour codes, compose a chat line and wrap
 * it. A colour code is a hash with six hex digits, and a doubled hash stands for a written one;
 * many of the cases turn on that difference. Limits count characters, not bytes. The functions are
 * called without any shared state, so the tests can run in any order.
 */
#include "gui/state/ChatText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The name goes into the failure message only. Input and expected text are std::string so that a
// case can hold a NUL byte.
struct CleanCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Eight pixels a character, as a fixed-width font would measure.
int fixedWidth(std::string_view text) {
    // Counting characters instead of bytes makes an accented letter 8 wide, not 16, so the widths
    // below can be worked out by hand.
    return static_cast<int>(ChatText::countCharacters(text)) * 8;
}

std::string withoutBreaks(const std::string& wrapped) {
    std::string out;
    for (char c : wrapped) {
        if (c != '\n') {
            out += c;
        }
    }
    return out;
}

} // namespace

TEST(ChatText, ReceivedTextBecomesOneBoundedLine) {
    const std::string accented = "\xC3\xA9"; // é, two bytes
    // Each control character becomes one blank and runs are not merged, so "\r\t" gives two. Each
    // byte that is not valid UTF-8 becomes one question mark. The literal with 7F is split because
    // a hex escape takes in every hex digit after it, and "\x7Fb" would be read as one escape. The
    // explicit length 3 keeps the text after the NUL.
    const std::vector<CleanCase> cases = {
        {"plain", "hello", "hello"},
        {"line breaks and tabs", "a\nb\r\tc", "a b  c"},
        {"delete and C1 controls",
         "a\x7F"
         "b\xC2\x85"
         "c",
         "a b c"},
        {"a NUL inside", std::string("a\0b", 3), "a b"},
        {"colour codes stay live", "#ff0000red", "#ff0000red"},
        {"bytes that are not UTF-8", "a\xFF\xC3", "a??"},
        {"an overlong encoding", "\xC0\xAF", "??"},
        {"2047 bytes", std::string(2047, 'x'), std::string(511, 'x')},
        {"511 two-byte characters stay whole",
         [&] {
             // 600 letters are 1200 bytes; the expected 511 letters are 1022 bytes, which shows
             // that the limit of 511 is in characters.
             std::string s;
             for (int i = 0; i < 600; ++i) {
                 s += accented;
             }
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 511; ++i) {
                 s += accented;
             }
             return s;
         }()},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(ChatText::cleanText(c.input), c.expected) << c.name;
    }
}

TEST(ChatText, ANameShowsAsWrittenAndNeverStartsAColour) {
    // Hashes are read in pairs from the left: a pair stays and a single one is doubled, so "###"
    // becomes a pair plus a doubled hash, "####". A pair counts as one character towards the limit
    // of 32, so 80 hashes (40 pairs) are cut to 32 pairs, or 64 hashes.
    const std::vector<CleanCase> cases = {
        {"plain", "Ada", "Ada"},
        {"a colour code", "#ff0000Ada", "##ff0000Ada"},
        {"already escaped stays so", "##ff0000Ada", "##ff0000Ada"},
        {"a lone hash at the end", "Ada#", "Ada##"},
        {"three hashes", "###", "####"},
        {"line breaks", "SYSTEM\nSYSTEM", "SYSTEM SYSTEM"},
        {"cut to 32", std::string(127, 'M'), std::string(32, 'M')},
        {"an escaped pair counts once", std::string(80, '#'), std::string(64, '#')},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(ChatText::cleanName(c.input), c.expected) << c.name;
        EXPECT_EQ(ChatText::cleanName(ChatText::cleanName(c.input)), ChatText::cleanName(c.input))
            << c.name << ": cleaning twice changes nothing";
    }
    // A received sender keeps the server's colour in front, the rest is a name.
    EXPECT_EQ(ChatText::cleanSender("#a0b0c0##ff0000Ada"), "#a0b0c0##ff0000Ada");
    // The leading colour code is kept as it is, and the single hash after it is doubled like one
    // in a name.
    EXPECT_EQ(ChatText::cleanSender("#a0b0c0#ff0000Ada"), "#a0b0c0##ff0000Ada");
    EXPECT_EQ(ChatText::cleanSender("SYSTEM"), "SYSTEM");
    // The z digits are not hex, so there is no colour to keep and the first hash is doubled too.
    EXPECT_EQ(ChatText::cleanSender("#ff00zzAda"), "##ff00zzAda") << "not a colour code";
}

// A server's alert reaches the caption, which reads colour codes: it shows as written, on one
// line, at most as long as a chat line.
TEST(ChatText, AnAlertShowsAsWrittenOnOneLine) {
    // A control character at the end turns into a blank that is not trimmed, hence the space after
    // "three".
    const std::vector<CleanCase> cases = {
        {"plain", "World saved", "World saved"},
        {"a colour code", "#ff0000Red", "##ff0000Red"},
        {"already escaped stays so", "##ff0000Red", "##ff0000Red"},
        {"controls", "one\ntwo\tthree\x7f", "one two three "},
        {"cut to 511", std::string(700, 'A'), std::string(511, 'A')},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(ChatText::cleanAlert(c.input), c.expected) << c.name;
        EXPECT_EQ(ChatText::cleanAlert(ChatText::cleanAlert(c.input)), ChatText::cleanAlert(c.input))
            << c.name;
    }
}

TEST(ChatText, AStampIsATimeOrNothing) {
    // Only the exact form of two digits, colon, two digits, colon, two digits within the range of
    // a clock passes. Anything else gives an empty string; a longer text is not cut down to the
    // time at its start.
    const std::vector<CleanCase> cases = {
        {"a time", "09:05:30", "09:05:30"},
        {"midnight", "00:00:00", "00:00:00"},
        {"last second", "23:59:59", "23:59:59"},
        {"hour 24", "24:00:00", ""},
        {"minute 60", "12:60:00", ""},
        {"no seconds", "12:00", ""},
        {"a longer text", "12:00:00 and more", ""},
        {"127 bytes", std::string(127, '9'), ""},
        {"letters", "ab:cd:ef", ""},
        {"empty", "", ""},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(ChatText::cleanStamp(c.input), c.expected) << c.name;
    }
    EXPECT_EQ(ChatText::formatTime(9, 5, 30), "09:05:30");
    // One reading of the clock: two may fall either side of a second's turn.
    const std::string now = ChatText::localTime();
    EXPECT_EQ(ChatText::cleanStamp(now), now);
}

TEST(ChatText, SetNameCutsAndUpperCasesWholeCharacters) {
    // Up to 18 characters stay whole; from 19 on the first 19 are kept and three dots added. A
    // name of exactly 19 therefore loses nothing and still gets the dots.
    const std::vector<CleanCase> cases = {
        {"the alphabet", "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRS..."},
        {"18 characters stay whole", "abcdefghijklmnopqr", "ABCDEFGHIJKLMNOPQR"},
        {"19 characters get dots", "abcdefghijklmnopqrs", "ABCDEFGHIJKLMNOPQRS..."},
        // Twenty two-byte letters: the cut falls between characters, never inside one.
        {"accented letters",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89"
         "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89..."},
        {"digits and signs", "a1-b", "A1-B"},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(ChatText::chatName(c.input), c.expected) << c.name;
    }
}

TEST(ChatText, TypedColourCodesComeAliveOtherHashesStayDoubled) {
    // One of the two hashes goes only if six hex digits of either case follow. No more than six
    // are taken: in "##000000a" the last a is text, although it is a hex digit too.
    const std::vector<CleanCase> cases = {
        {"a typed colour", "##ff8000orange", "#ff8000orange"},
        {"a doubled hash before text", "##hello", "##hello"},
        {"too few digits", "##ff80", "##ff80"},
        {"two codes", "##000000a##FFFFFFb", "#000000a#FFFFFFb"},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(ChatText::unescapeColourCodes(c.input), c.expected) << c.name;
    }
}

TEST(ChatText, PlainTextLeavesOutColourCodesAndKeepsEscapedHashes) {
    // A doubled hash has to be read before a colour code is looked for. Otherwise the second hash
    // of "A##1234567" would start the code #123456 and leave only "A#7 says".
    const CleanCase cases[] = {
        {"welcome", "#7edddeWelcome to the world", "Welcome to the world"},
        {"composed line", "#ffffff12:00:01 #ff0000Ann#ffffff:hi", "12:00:01 Ann:hi"},
        {"escaped name", "A##1234567 says", "A#1234567 says"},
        {"short code stays", "#12345", "#12345"},
        {"not hex", "#12345g text", "#12345g text"},
        {"trailing hash", "score #", "score #"},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(ChatText::plainText(c.input), c.expected) << c.name;
    }
}

// The sender is followed by #ffffff so that its own colour ends before the text. With the last
// argument true the line starts with #ffffff, the stamp and a blank, even when the stamp is empty,
// which gives "#ffffff SYSTEM".
TEST(ChatText, ComposedLines) {
    EXPECT_EQ(ChatText::compose("", "SYSTEM", "Command not recognized", false),
              "SYSTEM#ffffff:Command not recognized");
    EXPECT_EQ(ChatText::compose("12:00:01", "", "hi", true), "#ffffff12:00:01 hi");
    EXPECT_EQ(ChatText::compose("", "", "just text", false), "just text");
    EXPECT_EQ(ChatText::compose("", "SYSTEM", "Time display activated", true),
              "#ffffff SYSTEM#ffffff:Time display activated");
}

TEST(ChatText, WrappingBreaksAtBlanksAndInsideLongWords) {
    struct WrapCase {
        const char* name;
        std::string line;
        int width;
        std::string expected;
    };
    // A piece must measure less than the width. At 40, "abcde" reaches it with the e, and the
    // break goes before the d, so pieces have three letters although four (32) would fit. At 8
    // even one letter reaches the width, yet each line still takes one, so the wrapping moves on.
    const std::vector<WrapCase> cases = {
        {"fits", "short", 80, "short"},
        // Ten characters wide: the eleventh reaches the width.
        {"at the last blank", "hello there world", 80, "hello\nthere\nworld"},
        // One long word: broken before the character that precedes the overflowing one.
        {"a long word", "abcdefghijkl", 40, "abc\ndef\nghi\njkl"},
        {"narrower than two characters", "abc", 8, "a\nb\nc"},
        {"a line break ends a line", "ab\ncd", 80, "ab\ncd"},
        {"empty", "", 80, ""},
    };
    for (const WrapCase& c : cases) {
        EXPECT_EQ(ChatText::wrap(c.line, c.width, fixedWidth), c.expected) << c.name;
    }
}

TEST(ChatText, WrappedLinesJoinBackLessOneBlankAtEachBreak) {
    const std::string line = "SYSTEM#ffffff:the quick brown fox jumps over a dog that does not care at all "
                             "aVeryLongWordWithoutBlanksThatCannotFitAnywhere \xC3\xA9\xC3\xA9\xC3\xA9 end";
    for (int width : {8, 16, 40, 100, 333}) {
        const std::string wrapped = ChatText::wrap(line, width, fixedWidth);
        size_t from = 0;
        size_t blanksDropped = 0;
        // The bound includes the size itself, so a break at the very end would yield an empty last
        // piece and fail the check below.
        while (from <= wrapped.size()) {
            const size_t end = std::min(wrapped.find('\n', from), wrapped.size());
            const std::string piece = wrapped.substr(from, end - from);
            EXPECT_FALSE(piece.empty()) << width;
            // At width 8 one character is already as wide as the limit, so the strict comparison
            // holds only for the wider cases.
            EXPECT_TRUE(width <= 8 || fixedWidth(piece) < width) << width << " " << piece;
            from = end + 1;
        }
        const std::string joined = withoutBreaks(wrapped);
        // Count the blanks lost: the joined text is the line with some blanks removed.
        size_t i = 0;
        // Walks the original and the joined text side by side: a character missing from the joined
        // text must be a blank. Reaching the end of the joined text shows that nothing was added
        // or reordered.
        for (char c : line) {
            if (i < joined.size() && joined[i] == c) {
                ++i;
            } else {
                EXPECT_EQ(c, ' ') << width;
                ++blanksDropped;
            }
        }
        EXPECT_EQ(i, joined.size()) << width;
        // A break inside a long word drops no blank, so there may be fewer lost blanks than
        // breaks, but not more.
        EXPECT_LE(blanksDropped, static_cast<size_t>(std::count(wrapped.begin(), wrapped.end(), '\n')));
    }
}
