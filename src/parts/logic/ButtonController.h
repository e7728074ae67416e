#pragma once

#include "parts/logic/LeverController.h"

// The button: on while a player holds the use key on it, off when the key is let go. A press
// and a release each travel to the host as a change request carrying one bit (set for a
// release). The host's new state is not (state or release): a press flips the state (a press
// that reaches an already pressed button turns it off), a release always leaves it off. It
// clicks "Button on" / "Button off" when the state changes on the host and on every copy when
// update data arrives.
class ButtonController : public LeverController {
public:
    ButtonController();

    uint8_t getTypeId() const override { return ControllerNetTypeButton; }
    // The use key was let go: asks the host for a release.
    bool release(const std::shared_ptr<Character>& character) override;
    bool isReleaseRequested() const { return releaseRequested != 0; }

    void clearPendingRequest() override;
    // One bit: the pending request is a release.
    void serializeRequest(BitStream& stream) override;
    // Host: new state := not (state or release bit); a request without its bit is refused.
    void deserializeRequest(BitStream& stream) override;

protected:
    const char* partName() const override { return "Button"; }
    const char* clickName() const override;

private:
    uint8_t releaseRequested = 0;
};
