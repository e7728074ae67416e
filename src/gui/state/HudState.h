#pragma once

#include <atomic>
#include <mutex>
#include <string>

// The values the heads-up display shows that game code writes during the frame: the removal
// progress, the lift and connect tools' flags and the alert line. The world task writes some of
// them while the main thread writes others, so each is an atomic (the alert text, a string,
// is held under a lock). Once a frame, after the frame's tasks finished, endFrame copies them
// into the shown values, which only the main thread reads while drawing.
//
// The program-wide instance (shared()) is what the tools and the network client write into;
// the heads-up display reads it.
class HudState {
public:
    static constexpr int RingFrames = 360;

    struct Shown {
        float progress = 0.0f;
        std::string alertText;
        float alertSeconds = 0.0f;
    };

    static HudState& shared();

    // Any thread.
    void setProgress(float value) { progress.store(value, std::memory_order_relaxed); }
    float getProgress() const { return progress.load(std::memory_order_relaxed); }
    void setLiftInHand(bool value) { liftInHand.store(value, std::memory_order_relaxed); }
    bool isLiftInHand() const { return liftInHand.load(std::memory_order_relaxed); }
    void setLiftCarriesCreation(bool value) { liftCarriesCreation.store(value, std::memory_order_relaxed); }
    bool liftCarriesACreation() const { return liftCarriesCreation.load(std::memory_order_relaxed); }
    void setReverseHint(bool value) { reverseHint.store(value, std::memory_order_relaxed); }
    bool hasReverseHint() const { return reverseHint.load(std::memory_order_relaxed); }
    void showMessage(const std::string& text, float seconds);
    std::string getAlertText() const;
    float getAlertSeconds() const;

    // Main thread: counts the alert's time down by dt, to 0.
    void countDown(float dt);
    // Main thread, after the frame's tasks: the current values become the shown ones and the
    // progress starts again from 0.
    void endFrame();
    const Shown& getShown() const { return shown; }
    // Back to the values at construction (a new game).
    void reset();

    // The ring's image for a progress: 0 (no ring) at 0 or below and for a value that is not a
    // number, else floor(progress x 359) + 1 kept within 1 to RingFrames.
    static int ringFrame(float progress);
    // The alert's opacity: its seconds left, 1 at most (it fades during its last second).
    static float alertAlpha(float seconds);

private:
    std::atomic<float> progress{0.0f};
    std::atomic<bool> liftInHand{false};
    std::atomic<bool> liftCarriesCreation{false};
    std::atomic<bool> reverseHint{false};
    mutable std::mutex alertLock;
    std::string alertText;
    float alertSeconds = 0.0f;
    Shown shown;
};
