#pragma once

// The building tools' highlights in the scene: where a part would go, what the aim is on, which
// parts a tool selected. The play state makes one per running game; the constructor makes it
// the program-wide instance (the tools reach it through getInstance) and the destructor clears
// that. The highlight entities arrive with the building tools; until then each pass only keeps
// whether the visuals exist. Main thread only.
class Visualization {
public:
    Visualization();
    ~Visualization();
    Visualization(const Visualization&) = delete;
    Visualization& operator=(const Visualization&) = delete;

    static Visualization* getInstance();

    void createVisuals();
    // Per frame before rendering: places and shows the highlights.
    void update();
    void destroyVisuals();

    bool hasVisuals() const { return visualsCreated; }

    // Set by the player every frame: whether the held item may show its placement preview, and
    // whether any tool visual is shown (the player can hide the GUI and them with it).
    void setPlacementPreviewAllowed(bool value) { placementPreviewAllowed = value; }
    bool isPlacementPreviewAllowed() const { return placementPreviewAllowed; }
    void setVisualsShown(bool value) { visualsShown = value; }
    bool areVisualsShown() const { return visualsShown; }

private:
    bool visualsCreated = false;
    bool placementPreviewAllowed = false;
    bool visualsShown = true;
};
