#pragma once

namespace MyGUI {
class Widget;
} // namespace MyGUI

// One screen of the main menu (the main buttons, load game, new game, options, the quit
// question). A screen is built once, into its parent, and afterwards only shown and hidden.
// Main thread only.
class MenuScreen {
public:
    virtual ~MenuScreen();
    // Loads the screen's layout into the parent and binds its buttons.
    virtual void build(MyGUI::Widget* parent) = 0;
    // Shows or hides the screen's panel and remembers the choice.
    virtual void setVisible(bool visible);

    MyGUI::Widget* getPanel() const { return panel; }
    bool isVisible() const { return visible; }

protected:
    // The panel keeps its x and sits on the parent's bottom edge.
    static void placeAtBottom(MyGUI::Widget* panel, MyGUI::Widget* parent);

    MyGUI::Widget* panel = nullptr;
    bool visible = false;
};
