// The sequence controller's panel without widgets: the rows it fills from the controller, the
// drag of a cell, the time slider, the play-mode buttons, the texts and pictures of a cell, the
// list's scrollbar, and the edit it sends back.

#include "DriveTestSupport.h"

#include "objects/model/RotationalJoint.h"
#include "parts/logic/SequenceController.h"
#include "parts/logic/SequenceEditor.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace drivetest;

namespace {

// A host controller driving `count` bearings (ids 100, 101, ...), unlinked when it goes.
struct Rig {
    explicit Rig(int32_t count) : controller(makeController<SequenceController>(1, true)) {
        for (int32_t i = 0; i < count; ++i) {
            bearings.push_back(makeBearing(100 + i));
            EXPECT_TRUE(controller->connectJoint(bearings.back()));
        }
    }
    ~Rig() { unlink(controller); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Puts bearing i at a row, as update data or a blueprint may.
    void setRow(size_t i, int32_t row) {
        const std::shared_ptr<Joint> joint = bearings[i];
        SequenceController::JointTrack track = controller->getTracks().at(joint);
        track.index = row;
        ASSERT_TRUE(controller->storeTrack(joint, track));
    }

    std::shared_ptr<SequenceController> controller;
    std::vector<std::shared_ptr<RotationalJoint>> bearings;
};

// An editor opened on a rig whose first row holds zeros.
SequenceEditor openOn(const Rig& rig) {
    SequenceEditor editor;
    editor.load(*rig.controller);
    return editor;
}

} // namespace

// Each bearing fills the row the controller keeps for it. A row outside 0..9 or one an earlier
// bearing took gets nothing, and the edit names only the bearings that got a row.
TEST(SequenceEditorRows, FillsOnlyValidUntakenRows) {
    struct Case {
        const char* name;
        std::vector<int32_t> rows; // per bearing
        std::vector<int32_t> filled;
        std::vector<int32_t> sentIds;
    };
    const std::vector<Case> cases = {
        {"in order", {0, 1, 2}, {0, 1, 2}, {100, 101, 102}},
        {"out of range", {0, 10, -1}, {0}, {100}},
        {"huge", {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 9}, {9}, {102}},
        {"repeated", {3, 3, 3}, {3}, {100}},
        {"gaps", {7, 2, 7}, {2, 7}, {100, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(static_cast<int32_t>(c.rows.size()));
        for (size_t i = 0; i < c.rows.size(); ++i) {
            rig.setRow(i, c.rows[i]);
        }
        SequenceEditor editor = openOn(rig);
        EXPECT_EQ(editor.shownRows(), c.filled);
        EXPECT_EQ(editor.getJointCount(), static_cast<int32_t>(c.filled.size()));
        std::vector<int32_t> sent;
        for (const auto& [id, values] : editor.data().joints) {
            sent.push_back(id);
            EXPECT_EQ(values.size(), 11u);
        }
        EXPECT_EQ(sent, c.sentIds);
    }
}

// Opening again starts from ten empty rows: a row the last controller filled and this one does
// not keeps no joint id, and is not sent.
TEST(SequenceEditorRows, EveryOpeningStartsEmpty) {
    Rig first(3);
    Rig second(1);
    SequenceEditor editor;
    editor.load(*first.controller);
    ASSERT_EQ(editor.getJointCount(), 3);
    editor.load(*second.controller);
    EXPECT_EQ(editor.getJointCount(), 1);
    EXPECT_EQ(editor.shownRows(), std::vector<int32_t>{0});
    for (int32_t row = 1; row < SequenceEditor::RowCount; ++row) {
        EXPECT_FALSE(editor.getRow(row).filled) << row;
        EXPECT_EQ(editor.getRow(row).jointId, -1) << row;
        EXPECT_TRUE(editor.getRow(row).values.empty()) << row;
    }
    ASSERT_EQ(editor.data().joints.size(), 1u);
    EXPECT_EQ(editor.data().joints.begin()->first, 100);

    Rig none(0);
    editor.load(*none.controller);
    EXPECT_EQ(editor.getJointCount(), 0);
    EXPECT_TRUE(editor.data().joints.empty());
}

// 100 px right from 0 is +45 (three steps of 15), +3 with Shift; the value stops at +-360;
// moving back toward the press point truncates toward it.
TEST(SequenceEditorDrag, Values) {
    struct Case {
        int32_t start;
        int32_t dx;
        bool fine;
        int32_t value;
    };
    const std::vector<Case> cases = {
        {0, 100, false, 45},
        {0, 100, true, 3},
        {0, 32, false, 0},
        {0, -32, false, 0},
        {0, -33, false, -15},
        {0, -100, true, -3},
        {0, 100000, false, 360},
        {0, -100000, false, -360},
        {350, 66, false, 360},
        {0, std::numeric_limits<int32_t>::max(), false, 360},
        {0, std::numeric_limits<int32_t>::min(), true, -360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.dx) + (c.fine ? " fine" : ""));
        EXPECT_EQ(SequenceEditor::dragValue(c.start, c.dx, c.fine), c.value);
    }
}

// Shift pressed mid-drag keeps the shown value and continues in steps of 1; releasing commits
// the value at the release point into the cell, and only then the edit carries it.
TEST(SequenceEditorDrag, ShiftMidDragAndRelease) {
    Rig rig(2);
    SequenceEditor editor = openOn(rig);
    EXPECT_FALSE(editor.press(5, 0, 0, false)); // no bearing in row 5
    EXPECT_FALSE(editor.press(0, 11, 0, false));
    ASSERT_TRUE(editor.press(1, 3, 500, false));
    EXPECT_FALSE(editor.takeShownChange(520));
    EXPECT_TRUE(editor.takeShownChange(600));
    EXPECT_EQ(editor.liveValue(600), 45);
    EXPECT_FALSE(editor.takeShownChange(610));
    editor.setFine(true, 610);
    EXPECT_EQ(editor.liveValue(610), 45);
    EXPECT_EQ(editor.liveValue(643), 46);
    EXPECT_EQ(editor.liveValue(577), 44);
    editor.setFine(false, 643);
    EXPECT_EQ(editor.liveValue(643), 46);
    EXPECT_EQ(editor.liveValue(676), 61);
    EXPECT_EQ(editor.data().joints.at(101)[3], 0);
    ASSERT_TRUE(editor.release(676));
    EXPECT_FALSE(editor.isPressed());
    EXPECT_FALSE(editor.release(700));
    EXPECT_EQ(editor.data().joints.at(101)[3], 61);
    EXPECT_EQ(editor.getRow(1).shownValues[3], 0);
    editor.copyShownValues();
    EXPECT_EQ(editor.getRow(1).shownValues[3], 61);
}

// The slider: 1.7 s opens at position 7 and goes back as 1.5 s; positions 0..8 give 5.0 down to
// 1.0 s; times outside the slider stay on it.
TEST(SequenceEditorTiming, Slider) {
    struct Case {
        float seconds;
        int32_t position;
        float sent;
    };
    const std::vector<Case> cases = {
        {1.7f, 7, 1.5f},
        {1.0f, 8, 1.0f},
        {5.0f, 0, 5.0f},
        {3.0f, 4, 3.0f},
        {0.5f, 8, 1.0f},
        {60.0f, 0, 5.0f},
        {std::numeric_limits<float>::infinity(), 4, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SequenceEditor::sliderPositionFor(c.seconds), c.position);
        EXPECT_FLOAT_EQ(SequenceEditor::timeAt(c.position), c.sent);
    }
    Rig rig(1);
    rig.controller->storeTiming(SequenceController::PlayOnce, 1.7f);
    SequenceEditor editor = openOn(rig);
    EXPECT_EQ(editor.getSliderPosition(), 7);
    EXPECT_FLOAT_EQ(editor.data().timePerFrame, 1.5f);
}

// Bounce toggles 1 and 0, Loop 2 and 0; any other mode becomes the button's.
TEST(SequenceEditorTiming, PlayModeButtons) {
    struct Case {
        int32_t start;
        const char* presses; // B bounce, L loop
        int32_t mode;
    };
    const std::vector<Case> cases = {
        {0, "BL", 2}, {0, "BLL", 0}, {0, "B", 1}, {0, "BB", 0}, {3, "B", 1}, {3, "L", 2}, {2, "B", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + c.presses);
        Rig rig(1);
        rig.controller->storeTiming(c.start, 1.0f);
        SequenceEditor editor = openOn(rig);
        ASSERT_EQ(editor.getPlayMode(), c.start);
        for (const char* p = c.presses; *p != 0; ++p) {
            if (*p == 'B') {
                editor.toggleBounce();
            } else {
                editor.toggleLoop();
            }
        }
        EXPECT_EQ(editor.getPlayMode(), c.mode);
        EXPECT_EQ(editor.data().playMode, c.mode);
    }
}

// The edit goes to the host as the controller's request and comes back as its tracks.
TEST(SequenceEditorTiming, EditReachesTheTracks) {
    Rig rig(2);
    SequenceEditor editor = openOn(rig);
    ASSERT_TRUE(editor.press(0, 1, 0, false));
    editor.release(66);
    editor.toggleLoop();
    rig.controller->setSequence(editor.data());
    ASSERT_TRUE(rig.controller->hasPendingRequest());
    BitStream out;
    rig.controller->serializeRequest(out);
    rig.controller->clearPendingRequest();
    BitStream in(out.getData(), out.getNumberOfBytesUsed(), false);
    rig.controller->deserializeRequestFrom(-1, in);
    EXPECT_EQ(rig.controller->getPlayMode(), SequenceController::PlayLoop);
    std::vector<int32_t> expected(11, 0);
    expected[1] = 30;
    EXPECT_EQ(rig.controller->getJointFrames(rig.bearings[0]), expected);
    EXPECT_EQ(rig.controller->getJointFrames(rig.bearings[1]), std::vector<int32_t>(11, 0));
}

TEST(SequenceEditorCells, TextsPicturesAndScroll) {
    struct Text {
        int32_t value;
        const char* text;
        const char* group;
        const char* selectedStart;
    };
    for (const Text& t : std::vector<Text>{{15, "+15", "positive", "selected_start_positive"},
                                           {0, "+-0", "no_rotation", "selected_start_no_rotation"},
                                           {-30, "-30", "negative", "selected_start_negative"},
                                           {360, "+360", "positive", "selected_start_positive"}}) {
        SCOPED_TRACE(t.value);
        EXPECT_EQ(SequenceEditor::valueText(t.value), t.text);
        EXPECT_EQ(SequenceEditor::rotationGroup(false, false, t.value), t.group);
        EXPECT_EQ(SequenceEditor::rotationGroup(true, true, t.value), t.selectedStart);
    }
    EXPECT_EQ(SequenceEditor::rotationGroup(false, true, 5), "start_positive");
    EXPECT_EQ(SequenceEditor::rowNumber(0), "01");
    EXPECT_EQ(SequenceEditor::rowNumber(9), "10");

    // Four rows of 120 px fit a list 480 px high; six overflow by two rows: 2 + 2 positions.
    struct Scroll {
        int32_t rows;
        float scaleY;
        float visible;
        int32_t positions;
    };
    for (const Scroll& s : std::vector<Scroll>{{4, 1.0f, 480.0f, 1},
                                               {6, 1.0f, 480.0f, 4},
                                               {6, 0.5f, 240.0f, 4},
                                               {10, 1.0f, 480.0f, 8},
                                               {0, 1.0f, 480.0f, 1},
                                               {6, 0.0f, 480.0f, 1}}) {
        SCOPED_TRACE(std::to_string(s.rows) + " rows at " + std::to_string(s.scaleY));
        EXPECT_EQ(SequenceEditor::scrollPositions(s.rows, s.scaleY, s.visible), s.positions);
    }
}
