#pragma once

#include "objects/geometry/Vec3i.h"
#include "tools/BlockSelection.h"
#include "tools/Tool.h"
#include "tools/ToolEffect.h"

#include <LinearMath/btTransform.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct ClientRequestQueues;
class RigidBody;

// The hand tool of the paint tool. The create action paints with the colour chosen in the
// colour window, the attack action erases (colour 0: the host restores the part's own colour).
// A click on a part that is no block paints the part; on a block the player drags a box of cells
// that is painted on release. Painting releases "paint_smoke" over the painted cells. The rotation
// keys open and close the colour window.
//
// Threads: use on the World task reads only what synchronize copied (body poses) and the colour
// the window set (an atomic); the smoke is kept in body coordinates and placed in the world in
// synchronize. Everything else runs on the main thread outside the task phase.
class PaintTool : public Tool {
public:
    static constexpr const char* SmokeEffect = "paint_smoke";

    PaintTool();
    ~PaintTool() override;

    void createGraphics() override;
    void destroyGraphics() override;
    bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) override;
    bool rotate(int32_t direction) override;
    bool reload() override;
    void updateAlways(float dt) override;
    void synchronize() override;

    // The tool whose graphics exist (the colour window reaches it through this), or null.
    static PaintTool* getInstance();
    // The colour of the colour window's selected cell (0xAABBGGRR), set by the window on the main
    // thread; read at every paint.
    static uint32_t getSelectedColour();
    static void setSelectedColour(uint32_t colour);
    // The colour window closed or a colour was picked: event 15 and the pick sound when the
    // colour changed, else event 14.
    void onColourPicked();

    void setRequestQueues(ClientRequestQueues* value) { queues = value; }
    void setEffectSink(ToolEffectSink sink) { effectSink = std::move(sink); }
    // The colour window as the GUI shows it: whether it is shown, and showing or hiding it.
    std::function<bool()> isColourWindowShown;
    std::function<void(bool)> showColourWindow;

    const BlockSelection& getPaintSelection() const { return paintSelection; }
    const BlockSelection& getEraseSelection() const { return eraseSelection; }
    bool isMarkerShown() const { return markerShown; }
    int32_t getAimedBody() const { return aimedBody; }
    const Vec3i& getAimedCell() const { return aimedCell; }
    uint32_t getPickedColour() const { return pickedColour; }

    // Smoke over the box of cells [low, high) of a body: per axis n = 2 when d / 2 < 2, else
    // d / 2 + 1 points, evenly spread (d the box's cells on that axis); body coordinates, the x
    // index fastest.
    static std::vector<btVector3> smokePoints(const Vec3i& low, const Vec3i& high);

private:
    struct BodySmoke {
        int32_t body;
        btVector3 point;
        uint32_t colour;
    };

    void raise(ECharacterEvent event);
    bool paintStep(int32_t action, BlockSelection& selection, const btTransform& bodyTransform,
                   uint32_t colour, ECharacterEvent event, const AimHit* aim);
    bool paintShape(const AimHit* aim, uint32_t colour);
    bool paintBox(const BlockSelection& selection, uint32_t colour);
    void addSmoke(int32_t body, const Vec3i& low, const Vec3i& high, uint32_t colour);
    void updateMarkerTarget(const AimHit* aim);

    uint32_t pickedColour = 0;
    BlockSelection paintSelection;
    BlockSelection eraseSelection;
    btTransform paintBodyTransform = btTransform::getIdentity();
    btTransform eraseBodyTransform = btTransform::getIdentity();
    bool markerShown = false;
    int32_t aimedBody = -1;
    Vec3i aimedCell;
    btTransform aimedBodyTransform = btTransform::getIdentity();
    ClientRequestQueues* queues = nullptr;
    std::vector<BodySmoke> smoke;
    ToolEffects effects;
    ToolEffectSink effectSink;
};
