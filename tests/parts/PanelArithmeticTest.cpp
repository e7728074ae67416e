// What the part panels compute without widgets: scrollbar positions against gears, levels,
// pitch and range and the requests they make; the timer's texts; the sequence editor's rows,
// drag, slider and play mode; the logic gate's table.

#include "DriveTestSupport.h"
#include "SwitchTestSupport.h"

#include "parts/sound/HornController.h"
#include "parts/logic/LogicModeTable.h"
#include "parts/PanelRequests.h"
#include "parts/engines/PetrolMotor.h"
#include "parts/ScrollbarSetting.h"
#include "parts/logic/SensorController.h"
#include "parts/logic/SequenceController.h"
#include "parts/logic/SequenceEditor.h"
#include "parts/engines/ThrusterController.h"
#include "parts/logic/TimerDelay.h"
#include "parts/sound/ToneController.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace drivetest;
using switchtest::PartHooks;
using switchtest::replicate;
using switchtest::sendRequest;

namespace {

// An engine with `count` gears, standing in `gear` (set through the host's own request path).
std::shared_ptr<PetrolMotor> engineWith(int32_t count, int32_t gear) {
    auto engine = makeController<PetrolMotor>(1, true);
    std::vector<float> velocities;
    std::vector<float> powers;
    for (int32_t i = 0; i < count; ++i) {
        velocities.push_back(1.0f + static_cast<float>(i));
        powers.push_back(100.0f);
    }
    engine->setGears(velocities, powers);
    if (count > 0) {
        engine->setGear(gear);
        sendRequest(*engine, *engine);
    }
    return engine;
}

std::shared_ptr<ThrusterController> thrusterWith(int32_t count, int32_t level) {
    auto thruster = makeController<ThrusterController>(1, true);
    thruster->setLevels(std::vector<float>(static_cast<size_t>(count), 500.0f),
                        std::vector<float>(static_cast<size_t>(count), 10.0f));
    if (count > 0) {
        thruster->setLevel(static_cast<uint8_t>(level));
        sendRequest(*thruster, *thruster);
    }
    return thruster;
}

} // namespace

// ---- scrollbars ----------------------------------------------------------------------------------

// Position p of n stands for p / (n - 1), or 1 - p / (n - 1) from high to low; the inverse rounds
// half up and stays on the scrollbar.
TEST(PanelScrollbar, PositionsAndFractions) {
    struct Case {
        int32_t positions;
        bool highToLow;
        float fraction;
        int32_t position;
    };
    const std::vector<Case> cases = {
        {11, false, 0.5f, 5},      {11, false, 0.0f, 0},
        {11, false, 1.0f, 10},     {25, false, 0.5f, 12},
        {4, true, 1.0f / 3.0f, 2}, {4, true, 1.0f, 0},
        {9, true, 0.0f, 8},        {11, false, 0.04f, 0},
        {11, false, 0.05f, 1},     {11, false, 7.0f, 10},
        {11, false, -3.0f, 0},     {11, false, std::numeric_limits<float>::quiet_NaN(), 0},
        {1, true, 0.0f, 0},        {0, true, 0.5f, 0},
        {-5, false, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.positions) + " " + std::to_string(c.fraction));
        const ScrollbarSetting bar(c.positions, c.highToLow);
        EXPECT_GE(bar.getPositions(), 1);
        EXPECT_EQ(bar.positionOf(c.fraction), c.position);
        if (c.fraction >= 0.0f && c.fraction <= 1.0f && bar.getPositions() > 1) {
            EXPECT_NEAR(bar.fractionAt(c.position), c.fraction,
                        0.5f / static_cast<float>(bar.getLastPosition()));
        }
        EXPECT_TRUE(std::isfinite(bar.fractionAt(c.position)));
    }
    const ScrollbarSetting bar(11, false);
    EXPECT_EQ(bar.stepDown(0), 0);
    EXPECT_EQ(bar.stepUp(10), 10);
    EXPECT_EQ(bar.stepUp(4), 5);
    EXPECT_FLOAT_EQ(bar.fractionAt(3), 0.3f);
}

// Four gears in gear 1 show position 2; position 0 asks for gear 3 (the scrollbar runs from high
// to low). One gear gives one position and asks for gear 0; no gear gives one position and asks
// for nothing.
TEST(PanelScrollbar, EngineGears) {
    struct Case {
        int32_t gears;
        int32_t gear;
        int32_t positions;
        int32_t shown;
        int32_t moveTo;
        int32_t requested; // -1: nothing requested
    };
    const std::vector<Case> cases = {
        {4, 1, 4, 2, 0, 3}, {4, 3, 4, 0, 3, 0}, {5, 2, 5, 2, 1, 3},  {2, 0, 2, 1, 0, 1},
        {1, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 5, 0}, {0, 0, 1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gears) + " gears in " + std::to_string(c.gear));
        PartHooks hooks;
        auto engine = engineWith(c.gears, c.gear);
        ASSERT_EQ(engine->getGear(), c.gear);
        EXPECT_EQ(PanelRequests::gearPositions(*engine), c.positions);
        EXPECT_EQ(PanelRequests::gearPosition(*engine), c.shown);
        EXPECT_EQ(PanelRequests::requestGear(*engine, c.moveTo), c.requested >= 0);
        EXPECT_EQ(engine->hasPendingRequest(), c.requested >= 0);
        if (c.requested >= 0) {
            EXPECT_EQ(engine->getRequestedGear(), c.requested);
            BitStream stream;
            engine->serializeRequest(stream);
            EXPECT_EQ(stream.getNumberOfBytesUsed(), 4u);
        }
    }
}

TEST(PanelScrollbar, ThrusterLevels) {
    struct Case {
        int32_t levels;
        int32_t level;
        int32_t shown;
        int32_t moveTo;
        int32_t requested;
    };
    const std::vector<Case> cases = {
        {6, 0, 5, 0, 5}, {6, 5, 0, 1, 4}, {3, 1, 1, 2, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels in " + std::to_string(c.level));
        PartHooks hooks;
        auto thruster = thrusterWith(c.levels, c.level);
        ASSERT_EQ(thruster->getLevel(), c.level);
        EXPECT_EQ(PanelRequests::levelPositions(*thruster), std::max(c.levels, 1));
        EXPECT_EQ(PanelRequests::levelPosition(*thruster), c.shown);
        EXPECT_EQ(PanelRequests::requestLevel(*thruster, c.moveTo), c.requested >= 0);
        EXPECT_EQ(thruster->hasPendingRequest(), c.requested >= 0);
        if (c.requested >= 0) {
            EXPECT_EQ(thruster->getRequestedLevel(), c.requested);
        }
    }
}

// Range r shows position r - 1; a position p asks for range p + 1 (10 -> 9, right arrow -> 11).
// Ranges outside 1..20 from a blueprint or the host stay on the scrollbar.
TEST(PanelScrollbar, SensorRange) {
    struct Case {
        int32_t range;
        int32_t position;
    };
    for (const Case& c : std::vector<Case>{{10, 9}, {1, 0}, {20, 19}, {0, 0}, {255, 19}}) {
        SCOPED_TRACE(c.range);
        PartHooks hooks;
        auto host = makeController<SensorController>(1, true);
        host->setRequestedRange(static_cast<uint8_t>(c.range));
        sendRequest(*host, *host);
        EXPECT_EQ(PanelRequests::rangePosition(*host), c.position);
    }
    for (int32_t p = 0; p < ScrollbarSetting::SensorPositions; ++p) {
        auto sensor = makeController<SensorController>(1, false);
        PanelRequests::requestRange(*sensor, p);
        EXPECT_EQ(sensor->getRequestedRange(), p + 1) << p;
    }
    PartHooks hooks;
    auto sensor = makeController<SensorController>(1, false);
    const ScrollbarSetting bar(ScrollbarSetting::SensorPositions, false);
    PanelRequests::requestRange(*sensor, bar.stepUp(PanelRequests::rangePosition(*sensor)));
    EXPECT_EQ(sensor->getRequestedRange(), 11);
}

// Each press negates the sensor's current mode, so two presses before the host answers ask for
// the same mode twice; the request keeps the range the sensor has.
TEST(PanelScrollbar, SensorButtonsNegateTheCurrentSetting) {
    PartHooks hooks;
    auto host = makeController<SensorController>(1, true);
    auto client = makeController<SensorController>(1, false);
    host->setRequestedRange(4);
    sendRequest(*host, *host);
    replicate(*host, *client);
    EXPECT_FALSE(PanelRequests::toggleButtonMode(*client));
    EXPECT_FALSE(PanelRequests::toggleButtonMode(*client));
    EXPECT_EQ(sendRequest(*client, *host), (std::vector<uint8_t>{0x04, 0x40}));
    EXPECT_FALSE(host->isButtonMode());
    EXPECT_EQ(host->getRange(), 4);
    replicate(*host, *client);
    EXPECT_FALSE(PanelRequests::toggleAudio(*client));
    EXPECT_EQ(sendRequest(*client, *host), (std::vector<uint8_t>{0x04, 0x00}));
}

// ---- horn and tone ------------------------------------------------------------------------------

// The pitch is the position's share of 10 (horn) or 24 (tone) steps; a pitch between two
// positions shows the nearer. A tone request starts from the tone's current sound and carries
// the volume shown, brought to at most 100.
TEST(PanelScrollbar, HornAndTonePitch) {
    struct Case {
        float pitch;
        int32_t positions;
        int32_t shown;
    };
    for (const Case& c : std::vector<Case>{{0.5f, 11, 5},
                                           {0.0f, 11, 0},
                                           {1.0f, 11, 10},
                                           {0.56f, 11, 6},
                                           {0.5f, 25, 12},
                                           {1.0f, 25, 24},
                                           {0.02f, 25, 0}}) {
        SCOPED_TRACE(testing::Message() << c.pitch << " of " << c.positions);
        PartHooks hooks;
        auto host = makeController<HornController>(1, true);
        host->setPitch(c.pitch);
        sendRequest(*host, *host);
        EXPECT_EQ(PanelRequests::pitchPosition(*host, c.positions), c.shown);
    }
    EXPECT_FLOAT_EQ(PanelRequests::pitchAt(7, PanelRequests::HornPositions), 0.7f);
    EXPECT_FLOAT_EQ(PanelRequests::pitchAt(30, PanelRequests::TonePositions), 1.0f) << "held at the last";

    PartHooks hooks;
    auto host = makeController<ToneController>(1, true);
    host->addSound("Tone A");
    host->addSound("Tone B");
    host->setSoundIndex(1);
    auto client = makeController<ToneController>(1, false);
    client->addSound("Tone A");
    client->addSound("Tone B");
    replicate(*host, *client);
    EXPECT_FLOAT_EQ(PanelRequests::requestTone(*client, 6, 250), 0.25f);
    EXPECT_EQ(sendRequest(*client, *host), (std::vector<uint8_t>{1, 0x3e, 0x80, 0x00, 0x00, 100}));
    EXPECT_EQ(host->getSoundIndex(), 1) << "the sound stays the tone's";
    EXPECT_FLOAT_EQ(host->getPitch(), 0.25f);
    EXPECT_EQ(host->getVolume(), 100);
}

// ---- timer ---------------------------------------------------------------------------------------

TEST(PanelTimer, Texts) {
    struct Case {
        int32_t seconds;
        int32_t ticks;
        const char* secondsText;
        const char* millisecondsText;
        const char* ticksText;
    };
    const std::vector<Case> cases = {
        {2, 10, "02.", "250s", "90 Ticks"},  {59, 40, "60.", "000s", "2400 Ticks"},
        {0, 0, "00.", "000s", "0 Ticks"},    {0, 40, "01.", "000s", "40 Ticks"},
        {12, 1, "12.", "025s", "481 Ticks"}, {-4, 99, "01.", "000s", "40 Ticks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s " + std::to_string(c.ticks) + " ticks");
        const TimerDelay::Texts texts = TimerDelay::texts(c.seconds, c.ticks);
        EXPECT_EQ(texts.seconds, c.secondsText);
        EXPECT_EQ(texts.milliseconds, c.millisecondsText);
        EXPECT_EQ(texts.ticks, c.ticksText);
    }
}

// Both scrollbars run from high to low: 0 s 0 ticks stand at the last positions.
TEST(PanelTimer, Positions) {
    struct Case {
        int32_t seconds;
        int32_t ticks;
        int32_t secondsPosition;
        int32_t ticksPosition;
    };
    for (const Case& c :
         std::vector<Case>{{0, 0, 59, 40}, {59, 40, 0, 0}, {2, 10, 57, 30}, {90, -1, 0, 40}}) {
        SCOPED_TRACE(std::to_string(c.seconds) + " " + std::to_string(c.ticks));
        EXPECT_EQ(TimerDelay::secondsPosition(c.seconds), c.secondsPosition);
        EXPECT_EQ(TimerDelay::ticksPosition(c.ticks), c.ticksPosition);
        EXPECT_EQ(TimerDelay::secondsAt(c.secondsPosition), std::clamp(c.seconds, 0, 59));
        EXPECT_EQ(TimerDelay::ticksAt(c.ticksPosition), std::clamp(c.ticks, 0, 40));
    }
}

// ---- logic gate ----------------------------------------------------------------------------------

// The rows are the mode's truth table: for the input pairs (F, F), (T, F), (T, T) the output
// column matches what the gate computes for two inputs.
TEST(PanelLogic, TableMatchesTheGates) {
    const auto& table = LogicModeTable::entries();
    const char* names[] = {"And", "Or", "Xor", "Nand", "Nor", "Xnor"};
    auto gate = [](int mode, bool a, bool b) {
        const int on = (a ? 1 : 0) + (b ? 1 : 0);
        switch (mode) {
        case 0:
            return on == 2;
        case 1:
            return on > 0;
        case 2:
            return on % 2 == 1;
        case 3:
            return on < 2;
        case 4:
            return on == 0;
        default:
            return on % 2 == 0;
        }
    };
    const bool inputs[3][2] = {{false, false}, {true, false}, {true, true}};
    for (int mode = 0; mode < LogicModeTable::ModeCount; ++mode) {
        SCOPED_TRACE(names[mode]);
        EXPECT_STREQ(table[static_cast<size_t>(mode)].button, names[mode]);
        for (int row = 0; row < 3; ++row) {
            const std::string text = table[static_cast<size_t>(mode)].rows[static_cast<size_t>(row)];
            ASSERT_EQ(text.size(), 3u);
            EXPECT_EQ(text[0], inputs[row][0] ? 'T' : 'F');
            EXPECT_EQ(text[1], inputs[row][1] ? 'T' : 'F');
            EXPECT_EQ(text[2], gate(mode, inputs[row][0], inputs[row][1]) ? 'T' : 'F');
        }
    }
    EXPECT_STREQ(LogicModeTable::entry(4).description, "Active if all of the linked triggers are inactive");
    EXPECT_STREQ(LogicModeTable::entry(99).button, "And");
    EXPECT_STREQ(LogicModeTable::entry(-1).button, "And");
}
