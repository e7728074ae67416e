#pragma once

#include "app/Vec3f.h"
#include "character/AnimationStateInterface.h"

#include <memory>
#include <string>

// Where the first-person hands put their entities: the engine's hands nodes on the graphics
// side. The hands decide what shows and how it moves; the scene only carries it out. Without
// one the hands animate nothing and draw nothing. Main thread only.
class HandsScene {
public:
    virtual ~HandsScene() = default;

    // A hidden entity of that name, mesh and material (empty: the mesh's own) under the hands
    // node; its animations, or null when it cannot be made.
    virtual std::shared_ptr<AnimatedEntityInterface>
    createEntity(const std::string& name, const std::string& mesh, const std::string& material) = 0;
    virtual void setEntityVisible(const std::string& name, bool visible) = 0;
    // Shown: the hands follow the camera; otherwise everything under them is hidden.
    virtual void showHands(bool shown) = 0;
    // The arms' sway: the hands node's place in the camera's frame.
    virtual void setSwayOffset(const Vec3f& offset) = 0;
    // Destroys every entity and the nodes.
    virtual void destroy() = 0;
};
