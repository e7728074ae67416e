#pragma once

// The engine's set-up header needs its shared pointer defined first.
#include <OgreSharedPtr.h>

#include <OgreShadowCameraSetupFocused.h>

// The shadow camera set-up of the scene's directional light, made with the number of shadow
// textures (cascades) the light renders into. For now every cascade takes the focused camera
// of the engine's set-up, fitted to what the view sees; splitting the view into cascades of
// their own distance ranges comes with the shadow receivers' shaders.
class ShadowCamSetup : public Ogre::FocusedShadowCameraSetup {
public:
    // cascades below 1 count as 1.
    explicit ShadowCamSetup(int cascades);

    int getCascadeCount() const { return cascades; }

private:
    int cascades;
};
