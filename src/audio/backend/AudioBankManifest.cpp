/*
 * Turns the JSON text of a sound bank into event definitions and refuses the whole text at the
 * first fault, with a message that says where it is. parse walks the bank name, the buses and the
 * events, and within an event the parameters before the sounds, because a sound's "when" refers to
 * a parameter by name. The Reader helpers check type and limits of single members and leave the
 * target untouched when an optional member is absent, so the defaults of the definitions stand.
 */
#include "audio/backend/AudioBankManifest.h"

#include "app/settings/JsonFile.h"

#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <set>

// Returns the index in the list, or -1 for an unknown name. parse relies on this both to refuse
// repeated parameters and to resolve "when".
int AudioEventDefinition::findParameter(const std::string& parameterName) const {
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].name == parameterName)
            return int(i);
    }
    return -1;
}

bool AudioEventDefinition::hasLoop() const {
    return std::any_of(sounds.begin(), sounds.end(), [](const AudioSoundDefinition& s) { return s.loop; });
}

// The longest sound sets the length: sounds of 0.25 s and 1.5 s give 1500, and an event without
// sounds gives 0. parse does not fill in the seconds.
int AudioEventDefinition::lengthMs() const {
    float longest = 0.0f;
    for (const AudioSoundDefinition& sound : sounds)
        longest = std::max(longest, sound.seconds);
    return int(std::lround(longest * 1000.0f));
}

namespace {

// Reads an optional member of one JSON type; a member of another type is refused.
class Reader {
public:
    explicit Reader(std::string& error_) : error(error_) {}

    // The constant false lets callers report and leave in one return statement. The error string
    // belongs to the caller of parse.
    bool fail(const std::string& where, const std::string& what) {
        error = where + ": " + what;
        return false;
    }

    // An absent member and an explicit null look the same here. A name that is present must have 1
    // to maxNameLength bytes, even where the member is optional.
    bool name(const Json::Value& object, const char* key, const std::string& where, std::string& out,
              bool required) {
        const Json::Value& v = object[key];
        if (v.isNull())
            return required ? fail(where, std::string("\"") + key + "\" missing") : true;
        if (!v.isString())
            return fail(where, std::string("\"") + key + "\" is not a string");
        out = v.asString();
        if (out.empty() || out.size() > AudioBankManifest::maxNameLength)
            return fail(where, std::string("\"") + key + "\" empty or too long");
        return true;
    }

    bool number(const Json::Value& object, const char* key, const std::string& where, float& out, float low,
                float high) {
        const Json::Value& v = object[key];
        if (v.isNull())
            return true;
        if (!v.isNumeric())
            return fail(where, std::string("\"") + key + "\" is not a number");
        const double d = v.asDouble();
        // The limits are inclusive and are checked on the double, before it is narrowed to float.
        if (!std::isfinite(d) || d < low || d > high)
            return fail(where, std::string("\"") + key + "\" out of range");
        out = float(d);
        return true;
    }

    bool flag(const Json::Value& object, const char* key, const std::string& where, bool& out) {
        const Json::Value& v = object[key];
        if (v.isNull())
            return true;
        if (!v.isBool())
            return fail(where, std::string("\"") + key + "\" is not true or false");
        out = v.asBool();
        return true;
    }

    // A pair [from, to] of factors.
    bool range(const Json::Value& object, const char* key, const std::string& where, bool& present,
               float& from, float& to, float low, float high) {
        const Json::Value& v = object[key];
        if (v.isNull())
            return true;
        // The order matters: the elements are looked at once the value is known to be an array of
        // two.
        if (!v.isArray() || v.size() != 2 || !v[0].isNumeric() || !v[1].isNumeric())
            return fail(where, std::string("\"") + key + "\" is not a pair of numbers");
        const double a = v[0].asDouble();
        const double b = v[1].asDouble();
        // Each factor is checked on its own and the order is free, so a pitch pair [2.0, 0.5] is
        // accepted and falls as the parameter rises.
        if (!std::isfinite(a) || !std::isfinite(b) || a < low || a > high || b < low || b > high)
            return fail(where, std::string("\"") + key + "\" out of range");
        present = true;
        from = float(a);
        to = float(b);
        return true;
    }

    // A file path below the manifest's folder: relative, no "..".
    bool file(const Json::Value& object, const char* key, const std::string& where, std::string& out,
              bool required) {
        if (!name(object, key, where, out, required))
            return false;
        // Still empty after name() succeeded means the optional member is absent, since name()
        // refuses an empty string that is present.
        if (out.empty())
            return true;
        // The test for ".." covers the whole string, so a name such as "a..b.wav" is refused too.
        // The colon rule catches drive prefixes like "C:".
        if (out.front() == '/' || out.front() == '\\' || out.find("..") != std::string::npos ||
            out.find(':') != std::string::npos)
            return fail(where, std::string("\"") + key + "\" must stay below the bank's folder");
        return true;
    }

private:
    std::string& error;
};

} // namespace

// The manifest is reset at the start and filled as the text is read, so after a false result it
// may hold a part of the bank and must not be used. The error text is written on failure and left
// alone on success.
bool AudioBankManifest::parse(const std::string& text, AudioBankManifest& manifest, std::string& error) {
    manifest = AudioBankManifest();
    if (text.size() > maxFileBytes) {
        error = "larger than " + std::to_string(maxFileBytes) + " bytes";
        return false;
    }
    const JsonFileResult parsed = parseJsonText(text, Json::objectValue);
    if (!parsed.ok()) {
        error = parsed.status == JsonFileStatus::Missing ? "empty" : "not a JSON object";
        return false;
    }
    const Json::Value& root = parsed.root;
    Reader read(error);
    if (!read.name(root, "bank", "bank", manifest.name, true))
        return false;

    const Json::Value& buses = root["buses"];
    if (!buses.isNull()) {
        if (!buses.isArray() || buses.size() > maxBuses)
            return read.fail("buses", "not a list of at most " + std::to_string(maxBuses));
        for (const Json::Value& bus : buses) {
            // rfind with position 0 can match at the start alone, which makes it a prefix test.
            if (!bus.isString() || bus.asString().rfind("bus:/", 0) != 0 ||
                bus.asString().size() > maxNameLength)
                return read.fail("buses", "a bus is not a string \"bus:/...\"");
            manifest.buses.push_back(bus.asString());
        }
    }

    const Json::Value& events = root["events"];
    // Unlike the buses, the events are required: a missing member is null, not an array, and fails
    // here. An empty list passes.
    if (!events.isArray() || events.size() > maxEvents)
        return read.fail("events", "not a list of at most " + std::to_string(maxEvents));
    std::set<std::string> names;
    for (Json::ArrayIndex e = 0; e < events.size(); ++e) {
        const Json::Value& entry = events[e];
        // Messages use the index until the event's name has been read, and the name from then on.
        std::string where = "event " + std::to_string(e);
        // JsonCpp's lookup by key is meant for objects, so the type is checked before the first
        // member is read.
        if (!entry.isObject())
            return read.fail(where, "not an object");
        auto event = std::make_shared<AudioEventDefinition>();
        event->bank = manifest.name;
        if (!read.name(entry, "name", where, event->path, true))
            return false;
        where = "event \"" + event->path + "\"";
        if (!names.insert(event->path).second)
            return read.fail(where, "named twice");
        if (!read.name(entry, "bus", where, event->bus, false))
            return false;
        // Also covers the default bus when the member is absent. Only the form of the path is
        // tested; it is not looked up among the manifest's buses.
        if (event->bus.rfind("bus:/", 0) != 0)
            return read.fail(where, "bus \"" + event->bus + "\" is not a path \"bus:/...\"");
        // The chain stops at the first failure, so the error names the first bad member and is not
        // overwritten by a later one.
        if (!read.flag(entry, "is3D", where, event->is3D) ||
            !read.number(entry, "minDistance", where, event->minDistance, 0.0f, maxDistanceLimit) ||
            !read.number(entry, "maxDistance", where, event->maxDistance, 0.0f, maxDistanceLimit) ||
            !read.number(entry, "fadeOut", where, event->fadeOutSeconds, 0.0f, 30.0f))
            return false;
        // Compared after both reads, so an event that gives only one of the distances is held
        // against the default of the other.
        if (event->minDistance > event->maxDistance)
            return read.fail(where, "\"minDistance\" above \"maxDistance\"");

        const Json::Value& parameters = entry["parameters"];
        if (!parameters.isNull() && (!parameters.isArray() || parameters.size() > maxParametersPerEvent))
            return read.fail(where, "\"parameters\" is not a list of at most " +
                                        std::to_string(maxParametersPerEvent));
        // An absent list is a null value, which JsonCpp iterates as empty.
        for (const Json::Value& p : parameters) {
            if (!p.isObject())
                return read.fail(where, "a parameter is not an object");
            AudioParameterDefinition parameter;
            if (!read.name(p, "name", where, parameter.name, true))
                return false;
            if (event->findParameter(parameter.name) >= 0)
                return read.fail(where, "parameter \"" + parameter.name + "\" named twice");
            const float limit = 1.0e6f;
            if (!read.number(p, "min", where, parameter.minimum, -limit, limit) ||
                !read.number(p, "max", where, parameter.maximum, -limit, limit))
                return false;
            // Equal limits are refused as well, so a stored parameter has a range wider than zero.
            if (!(parameter.minimum < parameter.maximum))
                return read.fail(where, "parameter \"" + parameter.name + "\" has an empty range");
            // The minimum stands in when "initial" is absent. A given value must lie within the
            // range just read: for 0 to 10, an initial of 12 is refused.
            parameter.initial = parameter.minimum;
            if (!read.number(p, "initial", where, parameter.initial, parameter.minimum, parameter.maximum) ||
                !read.range(p, "pitch", where, parameter.drivesPitch, parameter.pitchFrom, parameter.pitchTo,
                            0.05f, 8.0f) ||
                !read.range(p, "volume", where, parameter.drivesVolume, parameter.volumeFrom,
                            parameter.volumeTo, 0.0f, 4.0f))
                return false;
            event->parameters.push_back(parameter);
        }

        const Json::Value& sounds = entry["sounds"];
        if (!sounds.isArray() || sounds.empty() || sounds.size() > maxSoundsPerEvent)
            return read.fail(where, "\"sounds\" is not a list of 1 to " + std::to_string(maxSoundsPerEvent));
        for (const Json::Value& s : sounds) {
            if (!s.isObject())
                return read.fail(where, "a sound is not an object");
            AudioSoundDefinition sound;
            if (!read.file(s, "file", where, sound.file, true) || !read.flag(s, "loop", where, sound.loop) ||
                !read.file(s, "tail", where, sound.tailFile, false) ||
                !read.number(s, "volume", where, sound.volume, 0.0f, 4.0f) ||
                !read.number(s, "pitch", where, sound.pitch, 0.05f, 8.0f))
                return false;
            // An absent "loop" leaves the default in place, and the tail is judged against that.
            if (!sound.tailFile.empty() && !sound.loop)
                return read.fail(where, "a tail on a sound that does not loop");
            const Json::Value& when = s["when"];
            if (!when.isNull()) {
                if (!when.isObject())
                    return read.fail(where, "\"when\" is not an object");
                if (!read.name(when, "parameter", where, sound.whenParameter, true))
                    return false;
                // Looks among this event's own parameters, which are complete by now; a parameter
                // of another event is not found.
                const int index = event->findParameter(sound.whenParameter);
                if (index < 0)
                    return read.fail(where, "\"when\" names an unknown parameter");
                const AudioParameterDefinition& p = event->parameters[size_t(index)];
                // Starts from the parameter's full range, so one bound may be left out: for a
                // parameter from 0 to 10, a "min" of 4 alone gives 4 to 10. A "min" of 10 alone
                // leaves nothing and is refused below.
                sound.whenMin = p.minimum;
                sound.whenMax = p.maximum;
                if (!read.number(when, "min", where, sound.whenMin, p.minimum, p.maximum) ||
                    !read.number(when, "max", where, sound.whenMax, p.minimum, p.maximum))
                    return false;
                if (!(sound.whenMin < sound.whenMax))
                    return read.fail(where, "\"when\" has an empty range");
            }
            event->sounds.push_back(sound);
        }
        // Added once its parameters and sounds have all passed, so the list never holds a
        // half-read event.
        manifest.events.push_back(std::move(event));
    }
    return true;
}
