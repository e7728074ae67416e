/*
 * Walks an entity's sub-entities and the feature list in step, setting each one's material and the
 * two custom parameters its shader reads.
 */
#include "character/graphics/FeatureLooks.h"

#include "app/settings/ColourParser.h"
#include "character/graphics/BlendWeights.h"

#include <OgreEntity.h>
#include <OgreSubEntity.h>

void applyFeatureLooks(Ogre::Entity& entity, const Ogre::MeshPtr& mesh,
                       const std::vector<Json::Value>& features) {
    // The shorter of the two lists ends the loop, so neither index runs past its end.
    for (size_t k = 0; k < entity.getNumSubEntities() && k < features.size(); ++k) {
        Ogre::SubEntity* sub = entity.getSubEntity(k);
        const Json::Value& feature = features[k];
        if (feature["mat"].isString()) {
            sub->setMaterialName(feature["mat"].asString());
        }
        Ogre::Vector4 colour(1.0f, 1.0f, 1.0f, 1.0f);
        if (feature["color"].isString()) {
            const uint32_t packed = hexToColour(feature["color"].asString());
            // The lowest byte becomes the first component: packed 0xFF0080FF gives (1.0, 0.502,
            // 0.0, 1.0).
            colour =
                Ogre::Vector4(float(packed & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f,
                              float((packed >> 16) & 0xFF) / 255.0f, float((packed >> 24) & 0xFF) / 255.0f);
        }
        // Set even without a colour, so the parameter never keeps an earlier value.
        sub->setCustomParameter(0, colour);
        const uint16_t weights = getBlendWeightCount(mesh, static_cast<uint16_t>(k));
        sub->setCustomParameter(1, Ogre::Vector4(float(weights), 0.0f, 0.0f, 0.0f));
    }
}
