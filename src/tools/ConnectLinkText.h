#pragma once

#include <cstdint>
#include <string>

// The words of the game log's lines about links, shared by the connect tool (what it refuses
// before anything is sent) and the host (what it makes, breaks, turns or refuses), one line
// each, naming both ends by kind and id:
//   "Link made: steering seat 12 -> gas engine 15"
//   "Link removed: gas engine 15 -> bearing 20"
//   "Link reversed: gas engine 15 -> bearing 20"
//   "Link mode changed: button 12 -> gas engine 15"
//   "Link refused: steering seat 14 -> gas engine 15: the gas engine is already driven by
//    steering seat 12"
//   "Link not started: gas engine 15: the drag began on the gas engine, not on its marker"
class ConnectLinkText {
public:
    // The kind of an interactive part by its controller type ("gas engine"); "part" for a type
    // without a name.
    static const char* partKind(int32_t controllerType);
    // The kind of a joint ("bearing", "spring"); "joint" for another kind.
    static const char* jointKind(int32_t kind);
    // "gas engine 15".
    static std::string part(int32_t controllerType, int32_t id);
    static std::string joint(int32_t kind, int32_t id);

    static std::string made(const std::string& from, const std::string& to);
    static std::string removed(const std::string& from, const std::string& to);
    static std::string reversed(const std::string& from, const std::string& to);
    static std::string modeChanged(const std::string& from, const std::string& to);
    static std::string refused(const std::string& from, const std::string& to, const std::string& reason);
    // A drag the connect tool did not take up (it began on no marker).
    static std::string notStarted(const std::string& from, const std::string& reason);
    // The reason as the heads-up display tells it to the player: a sentence.
    static std::string alert(const std::string& reason);

    // Reasons.
    static std::string cannotDrive(const char* sourceKind, const char* targetKind);
    static std::string alreadyDriven(const char* targetKind, const std::string& driver);
    static std::string noRoom(const char* sourceKind);
    static std::string drivesBack(const char* targetKind, const char* sourceKind);
    // A drag begun or let go near a marker but not on it, or begun on the part it marks.
    static std::string beganBeside(const char* kind);
    static std::string beganOn(const char* kind);
    static std::string endedBeside(const char* kind);
    static constexpr const char* NotOneCreation = "the parts are not on one creation";
    static constexpr const char* AlreadyLinked = "they are linked already";
    static constexpr const char* NotLinked = "they are not linked";
    static constexpr const char* NoSuchPart = "no such part";
    static constexpr const char* Itself = "a part cannot drive itself";
    static constexpr const char* NoOtherMode = "the link has no other mode";
};
