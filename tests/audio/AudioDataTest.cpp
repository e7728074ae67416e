/*
 * Checks the built audio data against the game's sources. The fixture reads the audio database,
 * starts an AudioSystem, loads the listed banks and keeps the table from game event names to audio
 * event names. The tests then gather event names by scanning C++ text and the part database, and
 * look them up in the loaded banks. Others compare the build's file list with the generator's, or
 * start events to see that their parameters, playback states and cues respond. Loading has to come
 * first, since event and bus lookups are answered from the banks.
 */
#include "audio/backend/AudioBank.h"
#include "audio/backend/AudioBus.h"
#include "audio/backend/AudioEventDescription.h"
#include "audio/backend/AudioEventInstance.h"
#include "audio/backend/AudioSystem.h"

#include "app/settings/JsonFile.h"

#include "AudioBackendSupport.h"
#include "BrasswickPaths.h"
#include "Sounds.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

using namespace audiotest;

// The built data: the audio database's banks load without a complaint, and every event name
// that the game's code and data ask for is an event of those banks.

namespace {

// Output of the build, as opposed to sourceDir below, which is the checked-in tree. Several tests
// read one file from each and compare them.
const fs::path dataDir = fs::path(BRASSWICK_RUN_DIR) / "Data";
const fs::path sourceDir = BRASSWICK_SOURCE_DIR;

// A file that cannot be opened gives an empty string rather than an error, so callers have to
// notice missing content themselves.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A parse problem is recorded as a failure but does not stop the test; the caller goes on with
// whatever root the parser returned.
Json::Value readJson(const fs::path& path) {
    JsonFileResult result = parseJsonText(readAll(path), Json::objectValue);
    EXPECT_TRUE(result.ok()) << path << ": " << result.problem;
    return result.root;
}

// The string literals of one argument of every call of `function` in the text.
void literalsOfCalls(const std::string& text, const std::string& function, size_t argument,
                     std::set<std::string>& names) {
    // At least one character is needed between the quotes, so "" is not taken as a name.
    const std::regex literal("\"([^\"]+)\"");
    // Works on plain text, without a real parser. For playSound(on ? "A" : "B", pos) and argument
    // 0, the inner loop collects everything up to the comma, and the regex then finds both A and
    // B. A call that passes a variable contributes nothing here.
    for (size_t at = text.find(function + "("); at != std::string::npos;
         at = text.find(function + "(", at + 1)) {
        // Skips hits inside a longer identifier: "createEvent(" also occurs in "recreateEvent(".
        // The cast is needed because isalnum is undefined for negative char values.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
            continue;
        size_t i = at + function.size() + 1;
        int depth = 0;
        size_t index = 0;
        std::string arg;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '(' || c == '{' || c == '[')
                ++depth;
            // The depth is lowered for a closing bracket alone, and the test uses the value before
            // that. In f(g(1), 2) the inner bracket takes depth from 1 to 0 and the scan goes on;
            // the last one finds 0, which makes it the end of the call itself.
            if ((c == ')' || c == '}' || c == ']') && depth-- == 0)
                break;
            if (c == ',' && depth == 0) {
                // A comma at depth 0 ends an argument. If it was the wanted one the scan is done,
                // otherwise the next index begins and the comma itself is dropped.
                if (index++ == argument)
                    break;
                continue;
            }
            // Ends the scan at a statement's end, so text whose brackets never balance cannot drag
            // in literals from the rest of the file.
            if (c == ';')
                break;
            if (index == argument)
                arg += c;
        }
        for (std::sregex_iterator m(arg.begin(), arg.end(), literal), end; m != end; ++m)
            names.insert((*m)[1]);
    }
}

// Every sound event name in the game's source: constants named ...SoundName, the first
// argument of the sound calls, the click names of the switches, the collision events.
std::set<std::string> namesInCode() {
    std::set<std::string> names;
    // Takes a literal that directly follows the equals sign, with line breaks allowed between
    // them.
    const std::regex constant(R"(\w*SoundName\s*=\s*"([^"]+)\")");
    // Captures the body up to its first closing brace; the literals inside are picked out in a
    // second pass, because one body may choose between several names.
    const std::regex click(R"(clickName\(\) const[^{]*\{([^}]*)\})");
    const std::regex literal("\"([^\"]+)\"");
    // Collision names are matched wherever they stand, since they need not be an argument of one
    // of the calls listed below.
    const std::regex collision("\"(Collision - [^\"]+)\"");
    for (const auto& entry : fs::recursive_directory_iterator(sourceDir / "src")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        // Has to stay a named variable: the regex iterators below keep pointing into it.
        const std::string text = readAll(entry.path());
        for (std::sregex_iterator m(text.begin(), text.end(), constant), end; m != end; ++m)
            names.insert((*m)[1]);
        for (std::sregex_iterator m(text.begin(), text.end(), click), end; m != end; ++m) {
            const std::string body = (*m)[1];
            for (std::sregex_iterator l(body.begin(), body.end(), literal); l != end; ++l)
                names.insert((*l)[1]);
        }
        for (std::sregex_iterator m(text.begin(), text.end(), collision), end; m != end; ++m)
            names.insert((*m)[1]);
        for (const char* call :
             {"playSound", "playSoundAt", "playSoundWithParameters", "playSoundWithParametersUnlocked",
              "createEvent", "createAudioEvent", "createEventUnlocked", "playAudioAt"})
            literalsOfCalls(text, call, 0, names);
        // The click name is the second argument of this call, hence index 1.
        literalsOfCalls(text, "playControllerClick", 1, names);
    }
    return names;
}

// Names in the part database: "enterAudio", "exitAudio" and the tones' "audio" lists.
std::set<std::string> namesInData() {
    std::set<std::string> names;
    for (const auto& entry :
         fs::directory_iterator(sourceDir / "data" / "Objects" / "Database" / "ShapeSets")) {
        // Each entry of the folder is parsed, so a file there that is not JSON fails the test.
        const Json::Value root = readJson(entry.path());
        // A std::function, so that the lambda can call itself through the captured reference. The
        // value is const, which makes looking up an absent key yield null instead of adding a
        // member.
        std::function<void(const Json::Value&)> walk = [&](const Json::Value& v) {
            if (v.isObject()) {
                for (const char* key : {"enterAudio", "exitAudio"}) {
                    if (v[key].isString())
                        names.insert(v[key].asString());
                }
                if (v["audio"].isArray()) {
                    for (const Json::Value& sound : v["audio"])
                        names.insert(sound["event"].asString());
                }
                // Descends into each member, including those just handled, so names are found at
                // whatever depth a part set nests them.
                for (const std::string& member : v.getMemberNames())
                    walk(v[member]);
            } else if (v.isArray()) {
                for (const Json::Value& e : v)
                    walk(e);
            }
        };
        walk(root);
    }
    return names;
}

// Gives each test its own AudioSystem with the banks loaded, so parameters and playback states do
// not carry over between tests.
class AudioDataTest : public testing::Test {
protected:
    void SetUp() override {
        useNullOutput();
        database = readJson(dataDir / "Audio" / "Database" / "audio_database.json");
        // A failed ASSERT in SetUp keeps the test body from running on a system that never
        // started.
        ASSERT_TRUE(
            system.initialise(database["systemsettings"]["virtual_voices"].asInt(), AudioSystem::InitNormal));
        // Created after initialise, so the check below concerns messages logged while the banks
        // load.
        LogCapture log;
        for (const Json::Value& bank : database["banks"])
            EXPECT_TRUE(system.loadBankFile(dataDir / "Audio" / "Banks" / bank["file"].asString()))
                << bank["file"].asString();
        // The front line is read just when the check fails, and then the list is not empty.
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        for (const Json::Value& e : database["events"])
            gameEvents[e["game event"].asString()] = e["audio event"].asString();
    }

    // Translates a game event name through the database; a name without an entry is taken as the
    // audio event's own name.
    bool exists(const std::string& name) {
        const auto mapped = gameEvents.find(name);
        return system.getEvent(mapped == gameEvents.end() ? name : mapped->second) != nullptr;
    }

    Json::Value database;
    AudioSystem system;
    std::map<std::string, std::string> gameEvents;
};

// The fixed list of known names guards the scan itself. If a regex or a call name stopped
// matching, the set would shrink and the loop at the end would pass while checking little or
// nothing.
TEST_F(AudioDataTest, EveryEventNameOfTheCodeAndDataExists) {
    std::set<std::string> names = namesInCode();
    const std::set<std::string> data = namesInData();
    names.insert(data.begin(), data.end());
    // The scan finds the names it is meant to find.
    for (const char* known : {"GasEngine",
                              "ElectricEngine",
                              "Brake",
                              "Thruster",
                              "Horn",
                              "Radio",
                              "SequenceController",
                              "Suspension",
                              "Lift usage",
                              "Lift placed",
                              "Button on",
                              "Lever off",
                              "Sensor on",
                              "Collision - Single",
                              "Construction - Block placed",
                              "Destruction - Block destroyed",
                              "PaintTool - Paint",
                              "Seat - Enter",
                              "Seat - Exit",
                              "Tone - Synth",
                              "Drum - Kick",
                              "SequenceController change rotation"})
        EXPECT_TRUE(names.count(known)) << known;
    for (const std::string& name : names)
        EXPECT_TRUE(exists(name)) << "no event for \"" << name << "\"";
}

TEST_F(AudioDataTest, DatabaseEntriesNameLoadedEventsAndBuses) {
    std::set<int> ids;
    for (const Json::Value& e : database["events"]) {
        // Looked up directly and not through exists(), because these are already the names on the
        // audio side of the table.
        EXPECT_TRUE(system.getEvent(e["audio event"].asString())) << e["audio event"].asString();
        ASSERT_TRUE(e["network id"].isInt());
        EXPECT_GT(e["network id"].asInt(), 0);
        // insert reports false in second when the id is already present, which is how a duplicate
        // shows.
        EXPECT_TRUE(ids.insert(e["network id"].asInt()).second)
            << "network id twice: " << e["network id"].asInt();
    }
    // The groups the options page shows, each on a bus of the banks.
    std::set<std::string> groups;
    for (const Json::Value& group : database["audiogroups"]) {
        groups.insert(group["name"].asString());
        EXPECT_TRUE(system.getBus(group["bus"].asString())) << group["bus"].asString();
    }
    // Comparing whole sets catches a group too many as well as one missing.
    EXPECT_EQ(groups, (std::set<std::string>{"Ambient", "Effect", "GUI", "Music"}));
    const Json::Value objects = readJson(dataDir / "Audio" / "Database" / "audio_objects.json");
    for (const char* list : {"asset events", "attached events"}) {
        // Without this check a missing list would read as empty and the loop over it would pass.
        ASSERT_TRUE(objects[list].isArray()) << list;
        for (const Json::Value& e : objects[list])
            EXPECT_TRUE(exists(e["event"].asString())) << e["event"].asString();
    }
    for (const Json::Value& e : objects["asset events"]) {
        for (const char* key : {"max distance", "min distance", "stop distance", "max events"})
            EXPECT_TRUE(e[key].isNumeric()) << key;
        // Both comparisons are strict, so equal distances fail: stop < min < max.
        EXPECT_LT(e["stop distance"].asFloat(), e["min distance"].asFloat());
        EXPECT_LT(e["min distance"].asFloat(), e["max distance"].asFloat());
    }
}

// The generator's files are the ones the build lists as its outputs, and all were written.
TEST(AudioGeneratedFiles, AreListedForTheBuildAndWritten) {
    const std::string cmake = readAll(sourceDir / "tools" / "datagen" / "CMakeLists.txt");
    std::smatch block;
    // The capture runs to the first closing parenthesis after the variable's name; without the
    // block there is nothing to compare, so the test ends.
    ASSERT_TRUE(std::regex_search(cmake, block, std::regex(R"(set\(_sound_stems([^)]*)\))")));
    std::set<std::string> listed;
    // Copied into a string because the iterator below needs text that outlives the loop.
    const std::string stems = block[1];
    // Stems are lower case, digits and underscores; another character would split or shorten one.
    // A stem such as horn_end becomes Audio/Banks/Sounds/horn_end.wav.
    const std::regex word(R"([a-z0-9_]+)");
    for (std::sregex_iterator m(stems.begin(), stems.end(), word), end; m != end; ++m)
        listed.insert("Audio/Banks/Sounds/" + m->str() + ".wav");
    std::set<std::string> written;
    for (const std::string& file : Sounds::soundFiles())
        written.insert(file);
    // Has to come before the bank files are added to written, as listed holds sounds alone.
    EXPECT_EQ(listed, written);
    for (const std::string& file : Sounds::bankFiles()) {
        EXPECT_NE(cmake.find(file), std::string::npos) << file;
        written.insert(file);
    }
    for (const std::string& file : written)
        EXPECT_TRUE(fs::is_regular_file(dataDir / file)) << file;
}

// Every material of the part database has a collision layer: its audio id picks a sound.
TEST_F(AudioDataTest, EveryPhysicsMaterialHasAnImpactSound) {
    const Json::Value physics =
        readJson(sourceDir / "data" / "Objects" / "Database" / "physicsmaterials.json");
    const Json::Value audio = readJson(dataDir / "Audio" / "Database" / "materials.json");
    // Compared as exact floats, which works because equal numbers in the two JSON files convert to
    // the same value.
    std::set<float> ids;
    for (const Json::Value& m : audio["materials"])
        ids.insert(m["audio id"].asFloat());
    ids.insert(2.0f); // the default material's id
    ids.insert(7.0f); // the sledgehammer's own
    for (const Json::Value& m : physics["materials"])
        EXPECT_TRUE(ids.count(m["audio id"].asFloat())) << m["name"].asString();
    for (const float id : ids) {
        const auto impact = system.getEvent("Collision - Single")->createInstance();
        // Set before start, so the id is in place when the event chooses its sound.
        ASSERT_EQ(impact->setParameterValue("Material", id), AudioResult::Ok);
        ASSERT_EQ(impact->start(), AudioResult::Ok);
        // Starts as Stopped, so a state query that fails to fill it in makes the next check fail.
        AudioPlaybackState state = AudioPlaybackState::Stopped;
        impact->getPlaybackState(state);
        EXPECT_EQ(state, AudioPlaybackState::Playing) << "audio id " << id;
        impact->stop(AudioStopMode::Immediate);
    }
}

} // namespace

namespace {

// The collision sounds and the building tools' drag boxes set these parameters on their events.
TEST_F(AudioDataTest, EventsHaveTheParametersTheGameSets) {
    struct Case {
        const char* event;
        std::vector<const char*> parameters;
    };
    // Capitalisation is part of the name: three collision events use "Size", while the vehicle and
    // resize events use "size".
    const Case cases[] = {
        {"Collision - Single", {"Size", "Velocity", "Material"}},
        {"Collision - Rolling", {"Size", "Velocity", "Material"}},
        {"Collision - Sliding", {"Size", "Velocity", "Material"}},
        {"Collision - Vehicle", {"parts", "size", "velocity"}},
        {"Construction - Resize", {"size"}},
        {"Destruction - Resize", {"size"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const auto mapped = gameEvents.find(c.event);
        // Stricter than exists(): the name must have its own database entry, with no fallback to
        // an audio event of the same name.
        ASSERT_NE(mapped, gameEvents.end());
        const auto description = system.getEvent(mapped->second);
        ASSERT_NE(description, nullptr);
        const auto instance = description->createInstance();
        ASSERT_NE(instance, nullptr);
        for (const char* parameter : c.parameters) {
            EXPECT_EQ(instance->setParameterValue(parameter, 0.5f), AudioResult::Ok) << parameter;
        }
        instance->release();
    }
}

} // namespace

namespace {

// The weld tool's hold sounds loop until cue 0 and then play their end; the tool reads the held
// state to choose between the cue and a plain stop, and raises "weld=1" when it welds.
TEST_F(AudioDataTest, WeldHoldSoundsAreHeldUntilTheirCue) {
    for (const char* name : {"WeldTool - Case 1", "WeldTool - Case 2"}) {
        SCOPED_TRACE(name);
        const auto description = system.getEvent(name);
        ASSERT_NE(description, nullptr);
        const auto instance = description->createInstance();
        ASSERT_NE(instance, nullptr);
        // "weld=1" is the parameter's whole name, equals sign included; the value is passed
        // separately.
        EXPECT_EQ(instance->setParameterValue("weld=1", 0.0f), AudioResult::Ok);
        ASSERT_EQ(instance->start(), AudioResult::Ok);
        AudioPlaybackState state = AudioPlaybackState::Stopped;
        ASSERT_EQ(instance->getPlaybackState(state), AudioResult::Ok);
        // Sustaining, not Playing, is what tells a held loop from one that runs on towards its
        // end.
        EXPECT_EQ(state, AudioPlaybackState::Sustaining);
        EXPECT_EQ(instance->setParameterValue("weld=1", 1.0f), AudioResult::Ok);
        ASSERT_EQ(instance->triggerCue(0), AudioResult::Ok);
        ASSERT_EQ(instance->getPlaybackState(state), AudioResult::Ok);
        EXPECT_EQ(state, AudioPlaybackState::Playing) << "past the cue the end plays";
        instance->stop(AudioStopMode::Immediate);
        instance->release();
    }
}

} // namespace
