/*
 * Feeds texts and byte buffers held in memory to AudioBankManifest::parse and WavFile::parse and
 * checks both outcomes. Good input is read back field by field. Refused input comes from parameter
 * tables: a manifest case pairs a text with a part of the expected error, while a WAVE case
 * damages a fresh copy of one good file. Both parsers return false on failure and describe the
 * problem in the error string.
 */
#include "audio/backend/AudioBankManifest.h"
#include "audio/backend/WavFile.h"

#include "WavWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two engine sounds split the gear range 0 to 2 at 1: the first gives just a "max", the second
// just a "min", so each leaves one end to be filled in. "Click" gives nothing but a name and a
// file, which makes it the probe for default values.
const char* goodManifest = R"({
  "bank": "Parts",
  "buses": ["bus:/Effect"],
  "events": [
    {"name": "Engine", "bus": "bus:/Effect", "is3D": true, "minDistance": 2, "maxDistance": 50, "fadeOut": 0.5,
     "sounds": [{"file": "Sounds/low.wav", "loop": true, "tail": "Sounds/end.wav", "when": {"parameter": "gear", "max": 1}},
                {"file": "Sounds/high.wav", "loop": true, "volume": 0.5, "pitch": 2, "when": {"parameter": "gear", "min": 1}}],
     "parameters": [{"name": "rpm", "min": 0, "max": 1, "pitch": [0.5, 2]},
                    {"name": "gear", "min": 0, "max": 2, "initial": 1}]},
    {"name": "Click", "sounds": [{"file": "click.wav"}]}
  ]
})";

TEST(AudioBankManifest, ReadsEventsSoundsAndParameters) {
    AudioBankManifest manifest;
    std::string error;
    ASSERT_TRUE(AudioBankManifest::parse(goodManifest, manifest, error)) << error;
    EXPECT_EQ(manifest.name, "Parts");
    ASSERT_EQ(manifest.buses, std::vector<std::string>{"bus:/Effect"});
    // The size checks are ASSERTs because the lines after them index into the vector; a short list
    // must end the test there.
    ASSERT_EQ(manifest.events.size(), 2u);
    const AudioEventDefinition& engine = *manifest.events[0];
    EXPECT_EQ(engine.path, "Engine");
    EXPECT_EQ(engine.bank, "Parts");
    EXPECT_TRUE(engine.is3D);
    EXPECT_FLOAT_EQ(engine.minDistance, 2.0f);
    EXPECT_FLOAT_EQ(engine.maxDistance, 50.0f);
    EXPECT_FLOAT_EQ(engine.fadeOutSeconds, 0.5f);
    ASSERT_EQ(engine.sounds.size(), 2u);
    EXPECT_TRUE(engine.sounds[0].loop);
    EXPECT_EQ(engine.sounds[0].tailFile, "Sounds/end.wav");
    // An open end of "when" takes the parameter's own bound.
    EXPECT_FLOAT_EQ(engine.sounds[0].whenMin, 0.0f);
    EXPECT_FLOAT_EQ(engine.sounds[0].whenMax, 1.0f);
    EXPECT_FLOAT_EQ(engine.sounds[1].whenMin, 1.0f);
    EXPECT_FLOAT_EQ(engine.sounds[1].whenMax, 2.0f);
    EXPECT_FLOAT_EQ(engine.sounds[1].volume, 0.5f);
    EXPECT_FLOAT_EQ(engine.sounds[1].pitch, 2.0f);
    ASSERT_EQ(engine.parameters.size(), 2u);
    EXPECT_TRUE(engine.parameters[0].drivesPitch);
    EXPECT_FALSE(engine.parameters[0].drivesVolume);
    EXPECT_FLOAT_EQ(engine.parameters[1].initial, 1.0f);
    // The lookup returns the index in declaration order, so "gear" after "rpm" is 1. It is
    // case-sensitive and answers -1 for an unknown name.
    EXPECT_EQ(engine.findParameter("gear"), 1);
    EXPECT_EQ(engine.findParameter("Gear"), -1);
    EXPECT_TRUE(engine.hasLoop());
    // Defaults of an event that names only its sound.
    const AudioEventDefinition& click = *manifest.events[1];
    EXPECT_EQ(click.bus, "bus:/");
    EXPECT_FALSE(click.is3D);
    EXPECT_FALSE(click.hasLoop());
    EXPECT_TRUE(click.parameters.empty());
}

// One refused manifest. The name becomes part of the test's name, so it must be unique in the
// table and hold just letters, digits or underscores.
struct Refusal {
    const char* name;
    std::string text;
    const char* reason; // a part of the error text
};

// The text is pasted unchanged between the array brackets, so it may be one event, several joined
// by commas, or something that is not an event, such as "3".
std::string withEvent(const std::string& event) {
    return R"({"bank": "B", "events": [)" + event + "]}";
}

class ManifestRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ManifestRefusal, IsRefusedWithItsReason) {
    AudioBankManifest manifest;
    std::string error;
    EXPECT_FALSE(AudioBankManifest::parse(GetParam().text, manifest, error));
    // Matching the reason matters as much as the refusal: a text turned down for some other fault
    // would otherwise pass the test without reaching the rule it is meant for.
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// A bare member without braces or commas, for cases whose fault lies outside the sounds; the
// caller supplies the punctuation around it.
const std::string sound = R"("sounds": [{"file": "a.wav"}])";

// Apart from the fault under test a case should be valid, so that no other check answers first.
// "EventTwice" closes one event and opens the next inside a single withEvent call, giving two
// events named A. "WhenEmptyRange" declares p and then uses 0.5 for both ends, so equal bounds
// already count as empty. "TooLarge" is one byte over the limit and consists of spaces, which are
// not JSON either: expecting "larger than" requires the size check to win over the syntax check.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestRefusal,
    testing::Values(
        Refusal{"Empty", "", "empty"}, Refusal{"NotJson", "{\"bank\": ", "not a JSON object"},
        Refusal{"RootArray", "[]", "not a JSON object"},
        Refusal{"NoBankName", R"({"events": []})", "\"bank\" missing"},
        Refusal{"BankNameNumber", R"({"bank": 3, "events": []})", "not a string"},
        Refusal{"NoEvents", R"({"bank": "B"})", "events"},
        Refusal{"EventsObject", R"({"bank": "B", "events": {}})", "events"},
        Refusal{"BusNotPath", R"({"bank": "B", "buses": ["Effect"], "events": []})", "bus:/"},
        Refusal{"EventNotObject", withEvent("3"), "not an object"},
        Refusal{"EventWithoutName", withEvent("{" + sound + "}"), "\"name\" missing"},
        Refusal{"EventNameTooLong", withEvent(R"({"name": ")" + std::string(300, 'x') + "\", " + sound + "}"),
                "too long"},
        Refusal{"EventTwice", withEvent(R"({"name": "A", )" + sound + R"(}, {"name": "A", )" + sound + "}"),
                "named twice"},
        Refusal{"EventBusNotPath", withEvent(R"({"name": "A", "bus": "Effect", )" + sound + "}"), "bus:/"},
        Refusal{"NoSounds", withEvent(R"({"name": "A"})"), "sounds"},
        Refusal{"NoSoundAtAll", withEvent(R"({"name": "A", "sounds": []})"), "sounds"},
        Refusal{"SoundWithoutFile", withEvent(R"({"name": "A", "sounds": [{"loop": true}]})"),
                "\"file\" missing"},
        Refusal{"FileLeavesFolder", withEvent(R"({"name": "A", "sounds": [{"file": "../x.wav"}]})"), "below"},
        Refusal{"FileAbsolute", withEvent(R"({"name": "A", "sounds": [{"file": "/etc/x.wav"}]})"), "below"},
        Refusal{"TailWithoutLoop",
                withEvent(R"({"name": "A", "sounds": [{"file": "a.wav", "tail": "b.wav"}]})"), "tail"},
        Refusal{"LoopNotBool", withEvent(R"({"name": "A", "sounds": [{"file": "a.wav", "loop": 1}]})"),
                "true or false"},
        Refusal{"VolumeNegative", withEvent(R"({"name": "A", "sounds": [{"file": "a.wav", "volume": -1}]})"),
                "out of range"},
        Refusal{"PitchZero", withEvent(R"({"name": "A", "sounds": [{"file": "a.wav", "pitch": 0}]})"),
                "out of range"},
        Refusal{"DistanceText", withEvent(R"({"name": "A", "minDistance": "far", )" + sound + "}"),
                "not a number"},
        Refusal{"DistanceHuge", withEvent(R"({"name": "A", "maxDistance": 1e30, )" + sound + "}"),
                "out of range"},
        Refusal{"MinAboveMax",
                withEvent(R"({"name": "A", "minDistance": 9, "maxDistance": 3, )" + sound + "}"), "above"},
        Refusal{
            "ParameterEmptyRange",
            withEvent(R"({"name": "A", "parameters": [{"name": "p", "min": 1, "max": 1}], )" + sound + "}"),
            "empty range"},
        Refusal{"ParameterTwice",
                withEvent(R"({"name": "A", "parameters": [{"name": "p"}, {"name": "p"}], )" + sound + "}"),
                "named twice"},
        Refusal{"ParameterPitchNotPair",
                withEvent(R"({"name": "A", "parameters": [{"name": "p", "pitch": [1]}], )" + sound + "}"),
                "pair"},
        Refusal{"ParameterInitialOutside",
                withEvent(R"({"name": "A", "parameters": [{"name": "p", "initial": 5}], )" + sound + "}"),
                "out of range"},
        Refusal{"WhenUnknownParameter",
                withEvent(R"({"name": "A", "sounds": [{"file": "a.wav", "when": {"parameter": "q"}}]})"),
                "unknown parameter"},
        Refusal{"WhenEmptyRange", withEvent(R"({"name": "A", "parameters": [{"name": "p"}],
                              "sounds": [{"file": "a.wav", "when": {"parameter": "p", "min": 0.5, "max": 0.5}}]})"),
                "empty range"},
        Refusal{"TooLarge", std::string(AudioBankManifest::maxFileBytes + 1, ' '), "larger than"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(AudioBankManifest, RefusesMoreEventsThanItsBound) {
    std::string events;
    // The loop includes maxEvents itself and so builds one event more than allowed. Numbered names
    // E0, E1 and so on keep the duplicate-name refusal from answering instead.
    for (size_t i = 0; i <= AudioBankManifest::maxEvents; ++i)
        events += (i ? "," : "") + std::string(R"({"name": "E)") + std::to_string(i) +
                  R"(", "sounds": [{"file": "a.wav"}]})";
    AudioBankManifest manifest;
    std::string error;
    EXPECT_FALSE(AudioBankManifest::parse(withEvent(events), manifest, error));
    EXPECT_NE(error.find("at most"), std::string::npos) << error;
}

// WAVE files: a good file round-trips; every malformed one is refused without reading past
// its end.
std::vector<uint8_t> goodWav() {
    // Both ends of the 16-bit range are included, so a slip in sign or byte order shows up in the
    // round trip.
    const std::vector<int16_t> samples{0, 1000, -1000, 32767, -32768, 5};
    return encodeWav(22050, samples);
}

TEST(WavFile, ReadsSixteenBitMono) {
    WavFile wav;
    std::string error;
    ASSERT_TRUE(WavFile::parse(goodWav(), wav, error)) << error;
    EXPECT_EQ(wav.sampleRate, 22050u);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.samples, (std::vector<int16_t>{0, 1000, -1000, 32767, -32768, 5}));
    EXPECT_FLOAT_EQ(wav.seconds(), 6.0f / 22050.0f);
}

// One way to damage a good file; spoil edits the bytes in place and may also shorten them.
struct WavCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
};

class WavRefusal : public testing::TestWithParam<WavCase> {};

TEST_P(WavRefusal, IsRefused) {
    std::vector<uint8_t> bytes = goodWav();
    GetParam().spoil(bytes);
    WavFile wav;
    std::string error;
    EXPECT_FALSE(WavFile::parse(bytes, wav, error));
    EXPECT_FALSE(error.empty());
    // A refused file must leave no samples behind, even when the fault lies after a readable
    // header.
    EXPECT_TRUE(wav.samples.empty());
}

// Writes v with its low byte first, the order WAVE uses: 10000000 (0x989680) becomes 80 96 98 00.
// The vector is not grown, so at + 4 must not exceed its size.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The offsets assume the plain layout with a 44-byte header: format chunk id at 12 and its size at
// 16, sample format at 20, channels at 22, rate at 24, bits at 34, data chunk id at 36 and its
// size at 40. If encodeWav wrote another chunk in between, these edits would hit the wrong fields.
// Single-byte edits change the low byte of a two-byte field whose high byte is zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavRefusal,
    testing::Values(WavCase{"Empty", [](auto& b) { b.clear(); }},
                    WavCase{"NotRiff", [](auto& b) { b[0] = 'X'; }},
                    WavCase{"DataSizePastEnd", [](auto& b) { put32(b, 40, 0xFFFFFF00u); }},
                    WavCase{"FormatSizePastEnd", [](auto& b) { put32(b, 16, 0x7FFFFFFFu); }},
                    WavCase{"FloatSamples", [](auto& b) { b[20] = 3; }},
                    WavCase{"ThreeChannels", [](auto& b) { b[22] = 3; }},
                    WavCase{"NoChannels", [](auto& b) { b[22] = 0; }},
                    WavCase{"TwentyFourBits", [](auto& b) { b[34] = 24; }},
                    WavCase{"RateZero", [](auto& b) { put32(b, 24, 0); }},
                    WavCase{"RateHuge", [](auto& b) { put32(b, 24, 10000000); }},
                    WavCase{"NoData", [](auto& b) { b.resize(36); }},
                    WavCase{"DataWithoutSamples",
                            [](auto& b) {
                                // One byte is less than a 16-bit sample. The file is cut to 44 + 1
                                // bytes so that the declared size still fits, which separates this
                                // case from "DataSizePastEnd".
                                put32(b, 40, 1);
                                b.resize(45);
                            }},
                    WavCase{"DataBeforeFormat",
                            [](auto& b) {
                                // Renames the format chunk to "data", so the reader meets data
                                // before it knows the sample format.
                                b[12] = 'd';
                                b[13] = 'a';
                                b[14] = 't';
                                b[15] = 'a';
                            }}),
    [](const testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

} // namespace
