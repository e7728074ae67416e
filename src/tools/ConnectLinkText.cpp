/*
 * Builds the English text for link events and for the reasons a link is turned down. part and
 * joint name an end by kind and number, the reason methods make a lower-case clause, and the line
 * methods join these into one log line. The same clause can go through alert to become a sentence
 * for the display. Nothing is stored, so each call depends on its arguments alone.
 */
#include "tools/ConnectLinkText.h"

#include <array>
#include <cctype>

// The position in the table is the controller type, so a new name must go at its type's index: 2
// gives "gas engine". Zero, negative types and those from 15 up fall back to "part".
const char* ConnectLinkText::partKind(int32_t controllerType) {
    static constexpr std::array<const char*, 15> kinds = {
        "part",   "electric engine", "gas engine", "steering seat", "seat",  "sequence controller",
        "button", "switch",          "sensor",     "thruster",      "radio", "horn",
        "tone",   "logic gate",      "timer",
    };
    return controllerType > 0 && controllerType < static_cast<int32_t>(kinds.size())
               ? kinds[static_cast<size_t>(controllerType)]
               : kinds[0];
}

const char* ConnectLinkText::jointKind(int32_t kind) {
    return kind == 1 ? "bearing" : kind == 2 ? "spring" : "joint";
}

std::string ConnectLinkText::part(int32_t controllerType, int32_t id) {
    return std::string(partKind(controllerType)) + " " + std::to_string(id);
}

std::string ConnectLinkText::joint(int32_t kind, int32_t id) {
    return std::string(jointKind(kind)) + " " + std::to_string(id);
}

std::string ConnectLinkText::made(const std::string& from, const std::string& to) {
    return "Link made: " + from + " -> " + to;
}

std::string ConnectLinkText::removed(const std::string& from, const std::string& to) {
    return "Link removed: " + from + " -> " + to;
}

std::string ConnectLinkText::reversed(const std::string& from, const std::string& to) {
    return "Link reversed: " + from + " -> " + to;
}

std::string ConnectLinkText::modeChanged(const std::string& from, const std::string& to) {
    return "Link mode changed: " + from + " -> " + to;
}

std::string ConnectLinkText::refused(const std::string& from, const std::string& to,
                                     const std::string& reason) {
    return "Link refused: " + from + " -> " + to + ": " + reason;
}

// Takes one end only, since a drag that was not taken up has no second one to name.
std::string ConnectLinkText::notStarted(const std::string& from, const std::string& reason) {
    return "Link not started: " + from + ": " + reason;
}

std::string ConnectLinkText::alert(const std::string& reason) {
    std::string text = reason;
    if (!text.empty()) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which a plain char may hold. The check above keeps an empty reason
        // empty.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

namespace {

// "a gas engine", "an electric engine".
std::string withArticle(const char* kind) {
    const char first = kind[0];
    // Goes by the first letter, not the sound, and knows lower-case vowels only, which suits the
    // names in partKind and jointKind.
    const bool vowel = first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u';
    return std::string(vowel ? "an " : "a ") + kind;
}

} // namespace

// Takes bare kinds without ids, as partKind returns them: "button" and "electric engine" give "a
// button cannot drive an electric engine".
std::string ConnectLinkText::cannotDrive(const char* sourceKind, const char* targetKind) {
    return withArticle(sourceKind) + " cannot drive " + withArticle(targetKind);
}

// The driver is put in as it stands, without an article, so it suits a name with its id from part,
// while the target is a bare kind.
std::string ConnectLinkText::alreadyDriven(const char* targetKind, const std::string& driver) {
    return std::string("the ") + targetKind + " is already driven by " + driver;
}

std::string ConnectLinkText::noRoom(const char* sourceKind) {
    return std::string("the ") + sourceKind + " has no room for more links";
}

// The target comes first here, the reverse of cannotDrive, because it is the one that drives
// already.
std::string ConnectLinkText::drivesBack(const char* targetKind, const char* sourceKind) {
    return std::string("the ") + targetKind + " already drives the " + sourceKind;
}

// For a drag that started near the marker; beganOn is for one that started on the part itself.
std::string ConnectLinkText::beganBeside(const char* kind) {
    return std::string("the drag began beside the ") + kind + "'s marker, not on it";
}

std::string ConnectLinkText::beganOn(const char* kind) {
    return std::string("the drag began on the ") + kind + ", not on its marker";
}

std::string ConnectLinkText::endedBeside(const char* kind) {
    return std::string("the drag ended beside the ") + kind + "'s marker, not on it";
}
