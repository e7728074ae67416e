#pragma once

// The blueprint library window: a saved blueprint is built on the player's empty lift. Its
// contents arrive with the blueprint work; so far it keeps whether the player opened it. Main
// thread only.
class ImportGui {
public:
    void show() { visible = true; }
    void hide() { visible = false; }
    bool isVisible() const { return visible; }

private:
    bool visible = false;
};
