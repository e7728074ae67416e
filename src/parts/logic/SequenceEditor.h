#pragma once

#include "parts/logic/SequenceController.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The edit behind the sequence controller's panel, without widgets: ten rows of eleven values
// (one row per driven bearing, at the row the controller keeps for it), the play mode, the
// time per key frame on a slider of nine positions, and the drag that changes a cell's value.
//
// Opening starts from ten empty rows. A bearing whose row lies outside 0..9, or whose row an
// earlier bearing of the list took, gets no row (its track is left as it is); the edit sent
// back names only the bearings that got a row in this opening.
class SequenceEditor {
public:
    static constexpr int32_t RowCount = SequenceController::MaxBearings;
    static constexpr int32_t CellCount = SequenceController::FrameCount;
    static constexpr int32_t PixelsPerStep = 33;
    static constexpr int32_t Step = 15;
    static constexpr int32_t FineStep = 1;
    static constexpr int32_t MaxValue = SequenceController::MaxValueDegrees;
    static constexpr int32_t SliderPositions = 9;
    static constexpr int32_t SliderStart = 4;
    // Height of a row on a 1920 x 1080 screen, pixels.
    static constexpr float RowHeight = 120.0f;

    struct Row {
        std::vector<int32_t> values;
        std::vector<int32_t> shownValues;
        int32_t jointId = -1;
        int32_t index = 0;
        bool filled = false;
    };

    SequenceEditor();

    // Resets the rows and fills them from the controller's bearings; play mode and slider from
    // the controller. Ends any drag.
    void load(const SequenceController& controller);
    // Back to ten empty rows, mode 0, slider at its start.
    void reset();

    // Rows filled in this opening.
    int32_t getJointCount() const { return jointCount; }
    const Row& getRow(int32_t index) const { return rows[static_cast<size_t>(index)]; }
    // The filled rows' indexes, in row order: the rows the panel shows, top to bottom.
    std::vector<int32_t> shownRows() const;
    // shownValues := values for every filled row.
    void copyShownValues();

    // ---- play mode and time per key frame ----
    int32_t getPlayMode() const { return playMode; }
    // 1 <-> 0, any other mode becomes 1.
    void toggleBounce();
    // 2 <-> 0, any other mode becomes 2.
    void toggleLoop();
    int32_t getSliderPosition() const { return sliderPosition; }
    void setSliderPosition(int32_t position);
    // 8 - truncate((seconds - 1) x 2), held within the slider.
    static int32_t sliderPositionFor(float timePerFrame);
    // (8 - position) x 0.5 + 1: 5.0 down to 1.0 seconds.
    static float timeAt(int32_t position);

    // ---- dragging a cell ----
    // start + truncate(dx / 33) x step (15, or 1 when fine), held within +-360.
    static int32_t dragValue(int32_t startValue, int32_t dx, bool fine);
    // Starts a drag of a filled row's cell at mouse x; false (nothing changes) for a cell that
    // is not there.
    bool press(int32_t row, int32_t cell, int32_t x, bool fine);
    bool isPressed() const { return pressedRow >= 0; }
    int32_t getPressedRow() const { return pressedRow; }
    int32_t getPressedCell() const { return pressedCell; }
    // The value the pressed cell shows with the mouse at x.
    int32_t liveValue(int32_t x) const;
    // True when the live value at x differs from the one shown last (which becomes it): the
    // moment the panel clicks.
    bool takeShownChange(int32_t x);
    // Shift changed mid-drag: commits with the old step at x and goes on from there with the
    // new one, so the value does not jump.
    void setFine(bool fine, int32_t x);
    // Commits the live value at x into the cell and ends the drag; false without one.
    bool release(int32_t x);

    // ---- the edit sent back ----
    SequenceController::SequenceData data() const;

    // ---- texts and pictures of a cell ----
    // "+15", "+-0", "-30".
    static std::string valueText(int32_t value);
    // "selected_" for the pressed cell, "start_" for cell 0, then "negative", "no_rotation" or
    // "positive".
    static std::string rotationGroup(bool selected, bool start, int32_t value);
    // Row index + 1 with two digits, "01" to "10".
    static std::string rowNumber(int32_t index);
    // Positions of the list's scrollbar: rows that overflow the visible height, plus 2; 1 when
    // all rows fit.
    static int32_t scrollPositions(int32_t rows, float scaleY, float visibleHeight);

private:
    std::array<Row, RowCount> rows{};
    int32_t jointCount = 0;
    int32_t playMode = 0;
    int32_t sliderPosition = SliderStart;
    int32_t pressedRow = -1;
    int32_t pressedCell = -1;
    int32_t pressX = 0;
    int32_t startValue = 0;
    int32_t lastShown = 0;
    bool fine = false;
};
