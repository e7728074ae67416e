/*
 * Supplies the seam used while no other is installed: its factories and lookups give empty results
 * and its passes do nothing, so get() can return a reference and callers need no null check.
 */
#include "objects/model/CharacterSeam.h"

namespace {

CharacterSeam defaultSeam;
CharacterSeam* installedSeam = nullptr;

} // namespace

std::shared_ptr<NetObj> CharacterSeam::create(GOMBase&, int32_t, uint64_t, const CharacterCustomization&,
                                              const btVector3&, float, float) {
    return {};
}

std::shared_ptr<NetObj> CharacterSeam::createReplica() {
    return {};
}

Character* CharacterSeam::asCharacter(NetObj&) {
    return nullptr;
}

std::shared_ptr<CharacterController> CharacterSeam::getController(Character&) {
    return {};
}

void CharacterSeam::releaseSeat(Character&) {}
void CharacterSeam::prePhysics(Character&, float) {}
void CharacterSeam::updateWalkDirection(Character&, float) {}
void CharacterSeam::postPhysics(Character&, float) {}

CharacterSeam& CharacterSeam::get() {
    return installedSeam != nullptr ? *installedSeam : defaultSeam;
}

// Stores the bare address; nothing here copies or frees the seam.
void CharacterSeam::install(CharacterSeam* seam) {
    installedSeam = seam;
}
