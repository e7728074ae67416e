#pragma once

#include "app/tasks/Lockable.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The debug values of the info panel, without the drawing: named value texts in name order,
// posted by any thread under the named lock "InfoList", and the redraw throttle. The overlay
// (InfoPanel, which derives from this) asks once per frame whether to redraw and what.
//
// The newest object registers itself as the program-wide info panel (getInstance) and its
// destructor clears that again; ScopedTimer and the application's info hooks post through it.
// Needs the program-wide MutexManager for its whole life (std::logic_error without one).
class InfoPanelValues : public Lockable {
public:
    // Values that keep changing are redrawn at most once per this much accumulated frame time.
    static constexpr float RedrawInterval = 0.25f;

    // What the overlay shows after a redraw: `caption` is the text when visible, empty when not.
    struct Redraw {
        bool visible = false;
        std::string caption;
    };

    InfoPanelValues();
    ~InfoPanelValues() override;

    // The program-wide info panel, or null when none exists.
    static InfoPanelValues* getInstance();

    // Sets the value text of a name (inserted when new) and marks the panel changed, also when
    // the text is the same as before. A null name or text counts as empty.
    void setValue(const std::string& name, const std::string& value);
    void setValue(const char* name, const char* value);

    // Typed setters: the value formatted, then setValue.
    void setDouble(const char* name, double value);                   // fixed, 5 digits after the point
    void setFloat(const char* name, float value);                     // fixed, 5 digits after the point
    void setInt(const char* name, int32_t value);                     // decimal
    void setUnsigned(const char* name, uint32_t value);               // decimal
    void setText(const char* name, const char* value);                // as is
    void setVectorValue(const char* name, float x, float y, float z); // "(x,y,z)", each fixed 5

    // The formats of the typed setters.
    static std::string formatDouble(double value);
    static std::string formatFloat(float value);
    static std::string formatVector(float x, float y, float z);

    // Shows or hides the panel; the next takeRedraw draws at once, whatever the timer says.
    void setVisible(bool visible);
    bool isVisible() const;

    // The value text of a name, if posted.
    std::optional<std::string> getValue(const std::string& name) const;
    // Every entry as "name: value\n", in name order (what a redraw shows).
    std::string composeText() const;
    // The redraw timer: frame time accumulated since the last redraw, modulo the interval.
    float getRedrawTimer() const;

    // Called once per frame with the frame's time step. Adds dt to the redraw timer; when the
    // values changed and the timer reached the interval, or a redraw was forced by setVisible:
    // the timer is reduced modulo the interval, the text recomposed and the redraw returned.
    // Otherwise nothing.
    std::optional<Redraw> takeRedraw(float dt);

private:
    std::map<std::string, std::string> values;
    std::string text;
    bool visible = false;
    bool changed = false;
    bool forceRedraw = false;
    float redrawTimer = 0.0f;
};
