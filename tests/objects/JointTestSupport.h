#pragma once

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/Joint.h"
#include "platform/peer/BitStream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ControllerBase;

namespace jointtest {

// A stand-in for an interactive part. The object library only ever sees it as the opaque
// ControllerBase that the seam below turns back into this record.
struct FakeController {
    std::vector<std::string> calls;
    int32_t revision = 0;
    // Weak, as a controller's link to its part must be: the part holds the controller.
    std::weak_ptr<ChildShape> shape;
    std::vector<std::shared_ptr<ControllerBase>> inputs;
    std::vector<std::shared_ptr<Joint>> joints;
};

inline std::shared_ptr<ControllerBase> asController(const std::shared_ptr<FakeController>& fake) {
    return std::shared_ptr<ControllerBase>(fake, reinterpret_cast<ControllerBase*>(fake.get()));
}

inline FakeController& fakeOf(ControllerBase& controller) {
    return *reinterpret_cast<FakeController*>(&controller);
}

// Records every call of the object model on the fake controllers; installed while it lives.
class FakeSeam : public ControllerSeam {
public:
    FakeSeam() { ControllerSeam::install(this); }
    ~FakeSeam() override { ControllerSeam::install(nullptr); }
    FakeSeam(const FakeSeam&) = delete;
    FakeSeam& operator=(const FakeSeam&) = delete;

    void setShape(ControllerBase& c, const std::shared_ptr<ChildShape>& part) override {
        fakeOf(c).calls.push_back(part ? "setShape(part)" : "setShape(empty)");
        fakeOf(c).shape = part;
    }
    void releaseOccupant(ControllerBase& c) override { fakeOf(c).calls.push_back("releaseOccupant"); }
    void disconnectAllOutputs(ControllerBase& c) override {
        fakeOf(c).calls.push_back("disconnectAllOutputs");
    }
    void disconnectAllJoints(ControllerBase& c) override { fakeOf(c).calls.push_back("disconnectAllJoints"); }
    std::shared_ptr<ControllerBase> getFirstInput(ControllerBase& c) override {
        FakeController& fake = fakeOf(c);
        return fake.inputs.empty() ? nullptr : fake.inputs.front();
    }
    bool disconnectOutput(ControllerBase& c, const std::shared_ptr<ControllerBase>&) override {
        fakeOf(c).calls.push_back("disconnectOutput");
        return true;
    }
    bool removeInput(ControllerBase& c, const std::shared_ptr<ControllerBase>& input) override {
        FakeController& fake = fakeOf(c);
        fake.calls.push_back("removeInput");
        for (auto it = fake.inputs.begin(); it != fake.inputs.end(); ++it) {
            if (*it == input) {
                fake.inputs.erase(it);
                return true;
            }
        }
        return false;
    }
    bool disconnectJoint(ControllerBase& c, const std::shared_ptr<Joint>& joint) override {
        fakeOf(c).calls.push_back("disconnectJoint");
        joint->setController(nullptr);
        return true;
    }
    void deactivate(ControllerBase& c) override { fakeOf(c).calls.push_back("deactivate"); }
    void incrementRevision(ControllerBase& c) override { ++fakeOf(c).revision; }
    void markRemoved(ControllerBase& c) override { fakeOf(c).revision = -1; }
};

// A sound event that records the requests made on it.
class RecordingEvent : public AudioEventInterface {
public:
    void start() override {
        calls.push_back("start");
        active = true;
    }
    void stop(bool immediate) override {
        calls.push_back(immediate ? "stop(now)" : "stop(fade)");
        active = false;
    }
    bool isPlaying() const override { return active; }
    void release() override { calls.push_back("release"); }
    // A cue request: recorded apart from the calls; like the audio system's events, the event
    // does not count as playing while the request is pending.
    void triggerCue(int cue, bool endsPlayback) override {
        cues.push_back({cue, endsPlayback});
        active = false;
    }
    void addParameter(const std::string& name, int window) override { declared[name] = window; }
    void setParameter(const std::string& name, float value) override {
        parameterName = name;
        parameterValue = value;
        parameters[name] = value;
    }
    void set3DAttributes(const Vector& p, const Vector& v, const Vector& f, const Vector& u) override {
        position = p;
        velocity = v;
        forward = f;
        up = u;
    }

    std::vector<std::string> calls;
    std::vector<std::pair<int, bool>> cues;
    // Declared parameters and their smoothing windows; the last value set of each parameter.
    std::map<std::string, int> declared;
    std::map<std::string, float> parameters;
    bool active = false;
    std::string parameterName;
    float parameterValue = 0.0f;
    Vector position{};
    Vector velocity{};
    Vector forward{};
    Vector up{};
};

// Installs a create-audio-event hook that hands out recording events and keeps them.
class AudioHook {
public:
    AudioHook() {
        createAudioEventHook = [this](const char* name) {
            names.emplace_back(name);
            events.push_back(std::make_shared<RecordingEvent>());
            return std::static_pointer_cast<AudioEventInterface>(events.back());
        };
    }
    ~AudioHook() { resetGlobalHooks(); }
    AudioHook(const AudioHook&) = delete;
    AudioHook& operator=(const AudioHook&) = delete;

    std::vector<std::string> names;
    std::vector<std::shared_ptr<RecordingEvent>> events;
};

// The bytes written so far.
inline std::vector<uint8_t> bytesOf(const BitStream& stream) {
    const uint8_t* data = stream.getData();
    return std::vector<uint8_t>(data, data + stream.getNumberOfBytesUsed());
}

inline BitStream streamOf(const std::vector<uint8_t>& bytes) {
    return BitStream(bytes.data(), bytes.size(), true);
}

} // namespace jointtest
