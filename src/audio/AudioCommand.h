#pragma once

#include "app/Vec3f.h"
#include "audio/AudioCommandKind.h"

#include <map>
#include <memory>
#include <string>

class AudioEventInterface;

// A queued sound request: made on any thread, carried out on the audio thread. Each
// constructor fills what its kind uses; the other fields keep their defaults.
struct AudioCommand {
    AudioCommandKind kind = PlayOneShot;
    Vec3f position;
    Vec3f velocity;
    // An event name (game or audio event) for the sound kinds, an asset name for the asset kinds.
    std::string eventName;
    std::map<std::string, float> parameters;
    // CreateInstance only: the event whose instance is made.
    std::shared_ptr<AudioEventInterface> event;

    AudioCommand() = default;
    // A one-shot near the player.
    explicit AudioCommand(std::string name) : kind(PlayOneShot), eventName(std::move(name)) {}
    // A one-shot at a position.
    AudioCommand(std::string name, const Vec3f& at, const Vec3f& speed)
        : kind(PlayOneShotAt), position(at), velocity(speed), eventName(std::move(name)) {}
    AudioCommand(std::string name, std::map<std::string, float> values, const Vec3f& at, const Vec3f& speed)
        : kind(PlayOneShotAt), position(at), velocity(speed), eventName(std::move(name)),
          parameters(std::move(values)) {}
    // The instance of an event.
    AudioCommand(std::string name, std::shared_ptr<AudioEventInterface> target)
        : kind(CreateInstance), eventName(std::move(name)), event(std::move(target)) {}
    // An asset position (AddAssetPosition or RemoveAssetPosition).
    AudioCommand(AudioCommandKind commandKind, std::string assetName, const Vec3f& at)
        : kind(commandKind), position(at), eventName(std::move(assetName)) {}
};
