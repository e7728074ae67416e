/*
 * Holds a working copy of a sequence controller's settings while they are edited and turns it back
 * into the data to send. load() copies the tracks in, press() to release() change one cell at a
 * time, and data() collects the result. A drag is kept as an anchor (mouse x and cell value) from
 * which the live value is recomputed on demand, so the stored cell changes only on release.
 */
#include "parts/logic/SequenceEditor.h"

#include "objects/model/Joint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

SequenceEditor::SequenceEditor() {
    reset();
}

// Clearing pressedRow is what ends a drag. The anchor fields keep their old contents, since
// press() sets them afresh.
void SequenceEditor::reset() {
    for (Row& row : rows) {
        row = Row{};
    }
    jointCount = 0;
    playMode = 0;
    sliderPosition = SliderStart;
    pressedRow = -1;
    pressedCell = -1;
}

void SequenceEditor::load(const SequenceController& controller) {
    reset();
    playMode = controller.getPlayMode();
    for (const std::shared_ptr<Joint>& joint : controller.getJoints()) {
        if (!joint) {
            continue;
        }
        const int32_t index = controller.getJointIndex(joint);
        if (index < 0 || index >= RowCount || rows[static_cast<size_t>(index)].filled) {
            continue;
        }
        Row& row = rows[static_cast<size_t>(index)];
        row.values = controller.getJointFrames(joint);
        // Pads a short track with zeros and cuts a long one, because press() and release() index
        // any cell below CellCount without checking the vector's size.
        row.values.resize(CellCount, 0);
        row.shownValues = row.values;
        row.jointId = joint->getId();
        row.index = index;
        row.filled = true;
        ++jointCount;
    }
    sliderPosition = sliderPositionFor(controller.getTimePerFrame());
}

std::vector<int32_t> SequenceEditor::shownRows() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < RowCount; ++i) {
        if (rows[static_cast<size_t>(i)].filled) {
            out.push_back(i);
        }
    }
    return out;
}

void SequenceEditor::copyShownValues() {
    for (Row& row : rows) {
        if (row.filled) {
            row.shownValues = row.values;
        }
    }
}

// ---- play mode and time per key frame -----------------------------------------------------------

void SequenceEditor::toggleBounce() {
    playMode = playMode == 1 ? 0 : 1;
}

void SequenceEditor::toggleLoop() {
    playMode = playMode == 2 ? 0 : 2;
}

void SequenceEditor::setSliderPosition(int32_t position) {
    sliderPosition = std::clamp(position, 0, SliderPositions - 1);
}

int32_t SequenceEditor::sliderPositionFor(float timePerFrame) {
    // NaN would pass through std::clamp unchanged, and converting it to an integer is undefined.
    if (!std::isfinite(timePerFrame)) {
        return SliderStart;
    }
    // 3.0 s gives 4 steps and position 4; 3.3 s gives 4.6, truncated to 4, and the same position.
    // Clamping in double holds a huge time to the slider before the integer conversion.
    const double steps = std::trunc((static_cast<double>(timePerFrame) - 1.0) * 2.0);
    return static_cast<int32_t>(std::clamp(8.0 - steps, 0.0, static_cast<double>(SliderPositions - 1)));
}

float SequenceEditor::timeAt(int32_t position) {
    return static_cast<float>(8 - std::clamp(position, 0, SliderPositions - 1)) * 0.5f + 1.0f;
}

// ---- dragging a cell ---------------------------------------------------------------------------

int32_t SequenceEditor::dragValue(int32_t startValue, int32_t dx, bool fine) {
    // Division truncates toward zero, so 32 pixels either way change nothing. With dx = 70 there
    // are 2 steps: +30 normally, +2 when fine.
    const int64_t steps = static_cast<int64_t>(dx) / PixelsPerStep;
    const int64_t value = steps * (fine ? FineStep : Step) + startValue;
    return static_cast<int32_t>(std::clamp<int64_t>(value, -MaxValue, MaxValue));
}

bool SequenceEditor::press(int32_t row, int32_t cell, int32_t x, bool fineStep) {
    if (row < 0 || row >= RowCount || cell < 0 || cell >= CellCount ||
        !rows[static_cast<size_t>(row)].filled) {
        return false;
    }
    pressedRow = row;
    pressedCell = cell;
    pressX = x;
    startValue = rows[static_cast<size_t>(row)].values[static_cast<size_t>(cell)];
    lastShown = startValue;
    fine = fineStep;
    return true;
}

// Measured from the anchor that press() or setFine() left, so the result has meaning only during a
// drag. The subtraction is 64-bit because two int32 positions can differ by more than int32 holds.
int32_t SequenceEditor::liveValue(int32_t x) const {
    return dragValue(
        startValue,
        static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(x) - pressX, INT32_MIN, INT32_MAX)),
        fine);
}

bool SequenceEditor::takeShownChange(int32_t x) {
    if (!isPressed()) {
        return false;
    }
    const int32_t value = liveValue(x);
    if (value == lastShown) {
        return false;
    }
    lastShown = value;
    return true;
}

void SequenceEditor::setFine(bool fineStep, int32_t x) {
    if (!isPressed() || fineStep == fine) {
        fine = fineStep;
        return;
    }
    // Moves the anchor to the present value and mouse position. Pressed at x = 100 on value 0 and
    // dragged to 170, the cell shows 30; after switching to fine, 33 more pixels make it 31.
    startValue = liveValue(x);
    pressX = x;
    fine = fineStep;
}

bool SequenceEditor::release(int32_t x) {
    if (!isPressed()) {
        return false;
    }
    // Only values is written; shownValues keeps the earlier number until copyShownValues() runs.
    rows[static_cast<size_t>(pressedRow)].values[static_cast<size_t>(pressedCell)] = liveValue(x);
    pressedRow = -1;
    pressedCell = -1;
    return true;
}

// ---- the edit sent back ------------------------------------------------------------------------

SequenceController::SequenceData SequenceEditor::data() const {
    SequenceController::SequenceData out;
    out.playMode = playMode;
    out.timePerFrame = timeAt(sliderPosition);
    for (const Row& row : rows) {
        if (row.filled) {
            out.joints[row.jointId] = row.values;
        }
    }
    return out;
}

// ---- texts and pictures ------------------------------------------------------------------------

std::string SequenceEditor::valueText(int32_t value) {
    if (value > 0) {
        return "+" + std::to_string(value);
    }
    if (value == 0) {
        return "+-0";
    }
    return std::to_string(value);
}

std::string SequenceEditor::rotationGroup(bool selected, bool start, int32_t value) {
    std::string group;
    if (selected) {
        group += "selected_";
    }
    if (start) {
        group += "start_";
    }
    // The prefix order is fixed: a pressed first cell at -15 gives "selected_start_negative".
    group += value < 0 ? "negative" : value == 0 ? "no_rotation" : "positive";
    return group;
}

std::string SequenceEditor::rowNumber(int32_t index) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", std::clamp(index + 1, 0, 99));
    return buffer;
}

int32_t SequenceEditor::scrollPositions(int32_t rowCount, float scaleY, float visibleHeight) {
    const float rowHeight = RowHeight * scaleY;
    // The negated comparisons here and below also catch NaN, which then yields one position.
    if (!(rowHeight > 0.0f)) {
        return 1;
    }
    const float overflow = static_cast<float>(rowCount) * rowHeight - visibleHeight;
    if (!(overflow > 0.0f)) {
        return 1;
    }
    // Ten rows of 120 pixels in a height of 840 overflow by 360, which is 3 rows, so 5 positions.
    return static_cast<int32_t>(overflow / rowHeight) + 2;
}
