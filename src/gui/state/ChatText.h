#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The rules for chat text, shared by the server's relay and the chat window. Everything that
// arrives from another machine passes the cleaning functions before it is shown or relayed:
// one line of at most MaxTextCharacters characters, a sender name that cannot carry a colour
// code, and a stamp that is either hh:mm:ss or empty.
//
// Characters are UTF-8 code points; a byte that does not start or continue a valid sequence
// counts as one character and is replaced by '?'.
class ChatText {
public:
    static constexpr size_t MaxTextCharacters = 511;
    static constexpr size_t MaxNameCharacters = 32;
    // A line shorter than the display's colour reset ("#ffffff").
    static constexpr const char* White = "#ffffff";

    // Control characters (below 32, 127 and 128 to 159) become blanks, invalid bytes '?'.
    static std::string blankControls(std::string_view text);
    // A received or typed line: controls blanked, cut to MaxTextCharacters characters.
    static std::string cleanText(std::string_view text);
    // A player's name as others see it: controls blanked, cut to MaxNameCharacters characters
    // ("##" counting as one), and every '#' that is not already doubled doubled, so that the
    // name shows as written and never starts a colour.
    static std::string cleanName(std::string_view name);
    // A heads-up alert from the server: controls blanked, cut to MaxTextCharacters characters
    // ("##" counting as one), every '#' doubled as in a name, so that no colour code or control
    // character reaches the caption.
    static std::string cleanAlert(std::string_view text);
    // A received sender: a leading colour code (the server's player colour) is kept, the rest
    // is cleaned as a name.
    static std::string cleanSender(std::string_view sender);
    // "hh:mm:ss" with hours below 24 and minutes and seconds below 60; anything else is empty.
    static std::string cleanStamp(std::string_view stamp);

    static size_t countCharacters(std::string_view text);
    // Controls blanked, cut to `maxCharacters` characters ("##" counting as one), and every '#'
    // that is not already doubled doubled.
    static std::string escapeColours(std::string_view text, size_t maxCharacters);
    // The first `count` characters.
    static std::string cutCharacters(std::string_view text, size_t count);
    // Upper-cases whole characters (ASCII and what the C library's wide upper-casing knows).
    static std::string upperCase(std::string_view text);
    // The name "/setname" gives: longer than 18 characters keeps the first 19 and "...", then
    // upper-cased.
    static std::string chatName(std::string_view requested);
    // A typed line: each "##" that precedes six hexadecimal digits becomes "#".
    static std::string unescapeColourCodes(std::string_view typed);
    // The text as it reads on screen, for the game log: every colour code "#rrggbb" left out and
    // every "##" a single '#'.
    static std::string plainText(std::string_view shown);
    // Two digits each, joined by ':'.
    static std::string formatTime(int hours, int minutes, int seconds);
    // The local time of day as formatTime writes it.
    static std::string localTime();

    // One displayed line: with the time display on "#ffffff", the stamp and a blank; then the
    // sender and "#ffffff:" when there is a sender; then the text.
    static std::string compose(std::string_view stamp, std::string_view sender, std::string_view text,
                               bool timeDisplay);

    // Breaks `line` into lines whose measured width stays below `width`, at the last blank
    // where there is one (the blank is dropped; a blank that overflows at the very end is
    // dropped without a break), else before the character that precedes the one that
    // overflowed; each line keeps at least one character. A '\n' in the line ends a line.
    // `measure` gives the width of a piece of text.
    using Measure = std::function<int(std::string_view)>;
    static std::string wrap(std::string_view line, int width, const Measure& measure);
};
