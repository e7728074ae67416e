#pragma once

#include "app/Vec3f.h"

#include <LinearMath/btQuaternion.h>

#include <cstdint>

// Where the connect tool's markers go: the batches that draw them (tools_graphics), or a
// recording in a test. Every position is in its body's frame, every record carries its body's
// transform slot. Main thread only.
class ConnectMarkerSink {
public:
    // A bearing's marker mesh.
    struct Bearing {
        Vec3f position;
        btQuaternion orientation = btQuaternion::getIdentity();
        float scale = 0.25f;
        // Layer of the joint image array: 0 free, 1 clockwise, 2 counter-clockwise, 3 and 4
        // the same driven by a sequence.
        int32_t layer = 0;
        uint32_t colour = 0xffffffffu;
        int32_t slot = -1;
    };
    // A controller's marker or a number beside a marker.
    struct Billboard {
        Vec3f position;
        float width = 0.25f;
        float height = 0.25f;
        int32_t slot = -1;
        int32_t layer = 0;
        uint32_t colour = 0xffffffffu;
    };
    struct Line {
        Vec3f start;
        Vec3f end;
        int32_t startSlot = -1;
        int32_t endSlot = -1;
        uint32_t colour = 0xffffffffu;
    };

    // The transform slot that free line ends use: a point ahead of the view.
    static constexpr int32_t AimSlot = 4;

    virtual ~ConnectMarkerSink() = default;
    // The body's transform slot, -1 when it has none.
    virtual int32_t slotOf(int32_t bodyId) const = 0;
    // A rebuild: everything filed before goes.
    virtual void clear() = 0;
    virtual void addBearing(const Bearing& bearing) = 0;
    virtual void addController(const Billboard& marker) = 0;
    virtual void addNumber(const Billboard& number) = 0;
    virtual void addLine(const Line& line) = 0;
    // The rebuild is complete: draw it.
    virtual void show() = 0;
    // Hide and empty everything.
    virtual void hide() = 0;
};
