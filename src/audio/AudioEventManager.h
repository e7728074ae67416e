#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class AudioEvent;

// The live events of the audio manager, in the order they joined. Its pointer is one owner of
// each event; game code holds the others. An event leaves when it is released or when game
// code dropped its last reference: its instance is then stopped at once and released.
class AudioEventManager {
public:
    void add(std::shared_ptr<AudioEvent> event);
    // The hand-over of every event (main thread, while no task runs).
    void synchronize();
    // Applies the handed-over requests to the instances and drops the events that ended
    // (audio thread). clockSeconds places the timelines of events synchronised to the clock.
    void update(float clockSeconds);
    // Places every instance and reads whether it still plays (audio thread, after the audio
    // system's update).
    void pollStates();
    // Stops and releases every instance and forgets every event (shutdown).
    void releaseAll();

    const std::vector<std::shared_ptr<AudioEvent>>& getEvents() const { return events; }

    // Where a timeline of lengthMs stands on the clock: the clock's whole milliseconds modulo
    // the length. -1 (the position stays) for an event without a timeline (length 0) and for a
    // clock that gives no whole millisecond count.
    static int64_t timelinePosition(float clockSeconds, int64_t lengthMs);

private:
    std::vector<std::shared_ptr<AudioEvent>> events;
};
