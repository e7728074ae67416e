#pragma once

// The engine's set-up header needs its shared pointer defined first.
#include <OgreSharedPtr.h>

#include <OgreShadowCameraSetup.h>

#include <array>

// Places the shadow cameras of the scene's directional light. The light renders one shadow
// texture per depth range (split) of the player's view; each texture's camera is an
// orthographic square fitted around the part of the view frustum its split covers. A split's
// square never shrinks, and the camera is snapped to whole texels of its texture, so the
// shadows do not shimmer while the view moves. Main thread (the engine asks while it renders).
class ShadowCamSetup : public Ogre::ShadowCameraSetup {
public:
    // View depths (beyond the camera's near clip) where the four splits end.
    static constexpr std::array<float, 8> SplitEnds = {2.0f, 7.0f, 24.0f, 85.75f, 0.0f, 0.0f, 0.0f, 0.0f};

    // splits 0: every shadow texture covers the whole shadow distance; otherwise the four
    // splits above.
    explicit ShadowCamSetup(int splits);

    void getShadowCamera(const Ogre::SceneManager* sceneManager, const Ogre::Camera* camera,
                         const Ogre::Viewport* viewport, const Ogre::Light* light,
                         Ogre::Camera* textureCamera, size_t iteration) const override;

    int getCascadeCount() const { return splits; }
    // The side of the square a split has covered at most so far (0 before its first use).
    float getSplitSize(size_t iteration) const {
        return sizes[std::min<size_t>(iteration, sizes.size() - 1)];
    }

private:
    int splits;
    mutable std::array<float, 8> sizes{};
};
