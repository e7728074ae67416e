#pragma once

// The blueprint export window: a creation standing on the player's lift is saved as a
// blueprint. Its contents arrive with the blueprint work; so far it keeps whether the player
// opened it. Main thread only.
class ExportGui {
public:
    void show() { visible = true; }
    void hide() { visible = false; }
    bool isVisible() const { return visible; }

private:
    bool visible = false;
};
