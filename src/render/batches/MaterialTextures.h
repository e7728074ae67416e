#pragma once

#include <OgreMaterial.h>
#include <OgreTexture.h>

#include <string>

// Putting textures into materials, and the transform texture that every batch of a body reads.

// Texels of the transform texture, and of the smaller one made when the engine refuses that.
inline constexpr int TransformTextureTexels = 8192;
inline constexpr int TransformTextureFallbackTexels = 4096;

// The texture of that name from any resource group, else a new 1D texture of four 32-bit
// floats per texel (TransformTextureTexels wide, or the fallback width when the engine gives
// none) in the resource group "Game", written whole every frame. Empty when neither can be made.
Ogre::TexturePtr getOrCreateTransformTexture(const std::string& name);

// Every texture unit named exactly unitName, in every pass of every technique of the material
// and of the shadow-caster materials of its techniques, shows the texture unfiltered to the
// vertex program.
void bindTextureToUnits(const std::string& unitName, const Ogre::MaterialPtr& material,
                        const Ogre::TexturePtr& texture);

// The same walk, setting only the units' texture; filtering and binding stay. A texture of
// another type than `type` is not set.
void setMaterialTexture(const std::string& unitName, Ogre::TextureType type,
                        const Ogre::MaterialPtr& material, const Ogre::TexturePtr& texture);
