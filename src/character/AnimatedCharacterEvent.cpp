/*
 * Plays one tool-use or interaction animation at a time, driven by a fixed table of records.
 * onEvent starts a record at once when none plays and otherwise queues it; update advances the
 * playing one, ends it and returns its fade weight; endFrame starts what was queued. All of them
 * work on current, the index of the playing record or -1, and on stopTime, the elapsed time at
 * which a fade-out was asked for. endFrame has to close each frame, since update advances time
 * only for a record that endFrame has already seen.
 */
#include "character/AnimatedCharacterEvent.h"

#include "objects/database/ToolItemUuids.h"

#include <algorithm>

namespace {

// One table row, from which init makes a Record. The row's position becomes the record's index, so
// rows can be reordered freely but startEvent has to stay unique: a second row with the same one
// would replace the first in startEvents.
struct RecordRow {
    std::vector<std::string> names;
    ItemUuid item;
    bool loop;
    const char* model;
    float chainTime;
    int32_t startEvent;
    std::vector<int32_t> stopEvents;
};

std::vector<RecordRow> recordRows() {
    const ItemUuid nil{};
    return {
        {{"char_ani_connecttoolidle01"},
         connectToolUuid,
         true,
         "",
         0.0f,
         CE_CONNECT_DRAG_STARTED,
         {CE_CONNECT_DRAG_ENDED}},
        {{"char_ani_hammerattack01", "char_ani_hammerattack02"},
         sledgehammerUuid,
         false,
         "",
         1.0f,
         CE_HAMMER_SWING,
         {}},
        {{"char_ani_hammerblock01"},
         sledgehammerUuid,
         false,
         "",
         0.0f,
         CE_HAMMER_RAISED,
         {CE_HAMMER_LOWERED}},
        {{"char_ani_smallhammeruse01"}, paintToolUuid, false, "", 0.0f, CE_PAINT_APPLIED, {}},
        {{"char_ani_weldtooluseidle02"},
         weldToolUuid,
         true,
         "",
         0.0f,
         CE_WELD_MERGE_STARTED,
         {CE_WELD_MERGED, CE_WELD_HOLD_DROPPED}},
        {{"char_ani_weldtooluseidle02"},
         weldToolUuid,
         true,
         "",
         0.0f,
         CE_WELD_CARRY_STARTED,
         {CE_WELD_CARRIED_WELDED, CE_WELD_HOLD_DROPPED}},
        {{"char_ani_smallhammeruse01", "char_ani_smallhammeruse02"},
         nil,
         false,
         "tool_lp_smallhammer.mesh",
         0.0f,
         CE_PART_PLACED,
         {}},
        {{"char_ani_impactdriveruse01"},
         nil,
         false,
         "tool_lp_impactdriver.mesh",
         0.0f,
         CE_PART_PLACED_ON_BEARING,
         {}},
        {{"char_ani_crowbaruse01"}, nil, false, "tool_lp_crowbar.mesh", 0.0f, CE_PART_REMOVED, {}},
        {{"char_ani_tinker01"}, nil, true, "", 0.0f, CE_TINKER_STARTED, {CE_TINKER_STOPPED}},
        {{"char_ani_buttonpush01"}, nil, false, "", 0.0f, CE_BUTTON_PUSH, {}},
    };
}

} // namespace

AnimatedCharacterEvent::AnimatedCharacterEvent(std::shared_ptr<AnimatedCharacterShared> sharedValue)
    : shared(std::move(sharedValue)) {}

void AnimatedCharacterEvent::init() {
    records.clear();
    startEvents.clear();
    stopEvents.clear();
    for (const RecordRow& row : recordRows()) {
        Record record;
        record.item = row.item;
        record.names = row.names;
        record.loop = row.loop;
        record.model = row.model;
        record.chainTime = row.chainTime;
        // Taken before the push, so the size is the index this record is about to get. stopEvents
        // is filled in the same order and shares that index.
        startEvents[row.startEvent] = static_cast<int32_t>(records.size());
        stopEvents.push_back(row.stopEvents);
        records.push_back(std::move(record));
    }
    current = -1;
    stopTime = NotStopped;
    previous = -1;
    queued = -1;
    variant = 0;
    attachedModel.clear();
}

// Rows share animations (both weld rows use the same one), so each name is added once, in table
// order.
std::vector<std::string> AnimatedCharacterEvent::animationNames() {
    std::vector<std::string> names;
    for (const RecordRow& row : recordRows()) {
        for (const std::string& name : row.names) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
    }
    return names;
}

std::string AnimatedCharacterEvent::currentName() const {
    if (current < 0) {
        return {};
    }
    const Record& record = records[static_cast<size_t>(current)];
    return record.names[static_cast<size_t>(variant) % record.names.size()];
}

AnimationStateInterface* AnimatedCharacterEvent::currentState() const {
    return current < 0 ? nullptr : shared->findAnimation(currentName().c_str());
}

// Rewinds and enables the animation of the current variant, so variant has to be set before the
// call. The weight is left to applyWeight.
void AnimatedCharacterEvent::start(int32_t record) {
    current = record;
    stopTime = NotStopped;
    records[static_cast<size_t>(record)].elapsed = 0.0f;
    if (AnimationStateInterface* state = currentState()) {
        state->setTimePosition(0.0f);
        state->setLoop(records[static_cast<size_t>(record)].loop);
        state->setEnabled(true);
    }
}

void AnimatedCharacterEvent::onEvent(int32_t event) {
    if (const auto found = startEvents.find(event); found != startEvents.end()) {
        if (current < 0) {
            variant = 0;
            start(found->second);
        } else {
            // One slot only: a later start replaces the one waiting.
            queued = found->second;
        }
    }
    if (current >= 0) {
        // Stopping only notes the time; update fades the animation out from there and then clears
        // current.
        const std::vector<int32_t>& stops = stopEvents[static_cast<size_t>(current)];
        if (std::find(stops.begin(), stops.end(), event) != stops.end()) {
            stopTime = records[static_cast<size_t>(current)].elapsed;
        }
    }
}

float AnimatedCharacterEvent::update(float dt) {
    if (current < 0) {
        return 0.0f;
    }
    Record& record = records[static_cast<size_t>(current)];
    AnimationStateInterface* state = currentState();
    // A record started by onEvent since the last endFrame shows its first pose for one update
    // before time moves. One started by endFrame already equals previous and advances at the next
    // update.
    if (current == previous) {
        if (state != nullptr) {
            state->addTime(dt);
        }
        record.elapsed += dt;
    }
    const float t = record.elapsed;
    // A missing animation has no length: it ends like a non-looping one of length 0.
    const bool ended = state == nullptr ? !record.loop : state->hasEnded();
    // Stopped at 0.5 s, a record ends at 0.6 s. NotStopped is the largest float, which adding 0.1
    // leaves unchanged, so without a stop this test does not end it.
    if (ended || t >= stopTime + 0.1f) {
        current = -1;
        if (state != nullptr) {
            state->setEnabled(false);
        }
        return 0.0f;
    }
    float end = stopTime;
    // state is not null inside this branch: a missing animation that does not loop has ended
    // above. A 1 s animation starts fading at 0.9 s, or at stopTime if that comes first.
    if (!record.loop) {
        end = std::min(state->getLength() - 0.1f, stopTime);
    }
    const float fadeIn = t < 0.1f ? 10.0f * t : 1.0f;
    // With end at 0.9, t = 0.95 gives 1 - 10 * 0.05 = 0.5. The smaller of both fades counts, so a
    // stop during the fade-in does not make the weight jump up.
    const float fadeOut = t > end ? 1.0f - std::min(10.0f * (t - end), 1.0f) : 1.0f;
    return std::min(fadeIn, fadeOut);
}

// Needs the weights of both layers, so it comes after this layer's update and the movement
// layer's, which takes eventWeight and returns movementWeight.
void AnimatedCharacterEvent::applyWeight(float movementWeight, float eventWeight) {
    if (current < 0) {
        return;
    }
    shared->mixMasks(shared->eventMask, 1.0f - movementWeight, 1.0f);
    if (AnimationStateInterface* state = currentState()) {
        state->setWeight(eventWeight);
        state->setBlendMask(shared->eventMask);
    }
}

bool AnimatedCharacterEvent::updateToolEntity(const ItemUuid& heldItem) {
    const std::string model = current < 0 ? std::string() : records[static_cast<size_t>(current)].model;
    if (attachedModel != model) {
        attachedModel = model;
    }
    if (current >= 0) {
        const Record& record = records[static_cast<size_t>(current)];
        // Only the first mismatch sets the time. Renewed each frame, stopTime would keep up with
        // elapsed and the fade would never finish.
        if (record.item != ItemUuid{} && record.item != heldItem && stopTime == NotStopped) {
            stopTime = record.elapsed;
        }
    }
    return current >= 0 && !model.empty();
}

void AnimatedCharacterEvent::endFrame() {
    if (queued >= 0) {
        if (current == -1) {
            variant = 0;
            const int32_t next = queued;
            queued = -1;
            // The same record again may cut itself short once chainTime is reached: a hammer swing
            // queued at 0.4 s starts at the first endFrame with elapsed at 1 s or more. A
            // different record waits until current is -1.
            start(next);
        } else if (current == queued) {
            const Record& record = records[static_cast<size_t>(current)];
            if (record.chainTime > 0.0f && record.chainTime <= record.elapsed) {
                // Disabled while variant still names the old animation; after the change
                // currentState would find the new one and the old would stay enabled. Further
                // chained swings repeat variant 1, and a start from idle goes back to 0.
                if (AnimationStateInterface* state = currentState()) {
                    state->setEnabled(false);
                }
                variant = 1;
                const int32_t next = queued;
                queued = -1;
                start(next);
            }
        }
    }
    previous = current;
}

void AnimatedCharacterEvent::disableAll() {
    current = -1;
    for (const char* name :
         {"char_ani_connecttoolidle01", "char_ani_hammerattack01", "char_ani_hammerattack02",
          "char_ani_hammerblock01", "char_ani_smallhammeruse01", "char_ani_smallhammeruse02",
          "char_ani_impactdriveruse01", "char_ani_crowbaruse01"}) {
        if (AnimationStateInterface* state = shared->findAnimation(name)) {
            state->setEnabled(false);
        }
    }
}
