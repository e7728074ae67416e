#pragma once

namespace MyGUI {
class Widget;
} // namespace MyGUI

// One screen of the main menu (the main buttons, load game, new game, options, the quit
// question). A screen is built into its parent, and afterwards shown and hidden; a new window
// size builds it again (keepState first), as the player left it. Main thread only.
class MenuScreen {
public:
    virtual ~MenuScreen();
    // Loads the screen's layout into the parent and binds its buttons.
    virtual void build(MyGUI::Widget* parent) = 0;
    // Shows or hides the screen's panel and remembers the choice.
    virtual void setVisible(bool visible);
    // Before the screen's widgets go for a rebuild at a new window size: takes what the player
    // typed or chose on it, which the next build puts back.
    virtual void keepState() {}

    MyGUI::Widget* getPanel() const { return panel; }
    bool isVisible() const { return visible; }

protected:
    // The panel keeps its x and sits on the parent's bottom edge.
    static void placeAtBottom(MyGUI::Widget* panel, MyGUI::Widget* parent);

    MyGUI::Widget* panel = nullptr;
    bool visible = false;
};
