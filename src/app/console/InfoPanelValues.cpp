/*
 * Stores named debug values as text and decides when the panel is worth redrawing. The typed
 * setters format their value and end in the string setValue, the one place that changes the map.
 * takeRedraw then limits how often those changes reach the screen, while a visibility change
 * bypasses the limit. Object state is guarded by the inherited lock; the pointer to the current
 * panel is a separate atomic.
 */
#include "app/console/InfoPanelValues.h"

#include <atomic>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace {

std::atomic<InfoPanelValues*> instance{nullptr};

// Fixed notation with five decimals, so 0.25 gives "0.25000" and large values do not switch to an
// exponent.
template <typename Number>
std::string fixed5(Number value) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(5) << value;
    return out.str();
}

} // namespace

InfoPanelValues::InfoPanelValues() : Lockable("InfoList") {
    instance.store(this);
}

InfoPanelValues::~InfoPanelValues() {
    InfoPanelValues* self = this;
    // Clears the pointer only while it still names this object, so destroying an older panel does
    // not unregister a newer one. The exchange needs a local variable because it writes the found
    // value back on a mismatch.
    instance.compare_exchange_strong(self, nullptr);
}

InfoPanelValues* InfoPanelValues::getInstance() {
    return instance.load();
}

void InfoPanelValues::setValue(const std::string& name, const std::string& value) {
    auto held = lock();
    values[name] = value;
    changed = true;
}

void InfoPanelValues::setValue(const char* name, const char* value) {
    setValue(std::string(name != nullptr ? name : ""), std::string(value != nullptr ? value : ""));
}

void InfoPanelValues::setDouble(const char* name, double value) {
    setValue(name, formatDouble(value).c_str());
}

void InfoPanelValues::setFloat(const char* name, float value) {
    setValue(name, formatFloat(value).c_str());
}

void InfoPanelValues::setInt(const char* name, int32_t value) {
    setValue(name, std::to_string(value).c_str());
}

void InfoPanelValues::setUnsigned(const char* name, uint32_t value) {
    setValue(name, std::to_string(value).c_str());
}

void InfoPanelValues::setText(const char* name, const char* value) {
    setValue(name, value);
}

void InfoPanelValues::setVectorValue(const char* name, float x, float y, float z) {
    setValue(name, formatVector(x, y, z).c_str());
}

std::string InfoPanelValues::formatDouble(double value) {
    return fixed5(value);
}

std::string InfoPanelValues::formatFloat(float value) {
    return fixed5(value);
}

std::string InfoPanelValues::formatVector(float x, float y, float z) {
    return "(" + fixed5(x) + "," + fixed5(y) + "," + fixed5(z) + ")";
}

void InfoPanelValues::setVisible(bool show) {
    auto held = lock();
    visible = show;
    changed = true;
    // Lets the next takeRedraw pass even when the interval has not elapsed, so hiding the panel
    // also takes effect at once.
    forceRedraw = true;
}

bool InfoPanelValues::isVisible() const {
    auto held = lock();
    return visible;
}

std::optional<std::string> InfoPanelValues::getValue(const std::string& name) const {
    auto held = lock();
    auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string InfoPanelValues::composeText() const {
    auto held = lock();
    std::string result;
    for (const auto& [name, value] : values) {
        result += name;
        result += ": ";
        result += value;
        result += '\n';
    }
    return result;
}

float InfoPanelValues::getRedrawTimer() const {
    auto held = lock();
    return redrawTimer;
}

std::optional<InfoPanelValues::Redraw> InfoPanelValues::takeRedraw(float dt) {
    auto held = lock();
    redrawTimer += dt;
    // The timer keeps growing while nothing changes, so the first change after a quiet spell is
    // drawn on the next call.
    if (!((changed && redrawTimer >= RedrawInterval) || forceRedraw)) {
        return std::nullopt;
    }
    forceRedraw = false;
    // Keeps the remainder instead of restarting at zero: 0.2 plus a step of 0.1 gives 0.3, which
    // leaves about 0.05 towards the next redraw.
    redrawTimer = std::fmod(redrawTimer, RedrawInterval);
    // composeText takes the lock this method already holds, so the lock must allow its owning
    // thread to enter again.
    text = composeText();
    changed = false;
    return Redraw{visible, visible ? text : std::string()};
}
