#pragma once

#include <LinearMath/btVector3.h>

#include <cstdint>
#include <memory>

class Character;
class CharacterController;
class GOMBase;
class NetObj;
struct CharacterCustomization;

// What the object registry asks of a character (Character, in the character library). The
// object library does not link the character library: the registry holds its characters as
// replicated objects and reaches them only through this seam, as it reaches controllers through
// ControllerSeam.
//
// The character library installs its implementation before main (whenever the program holds the
// Character class); until then the default seam makes no characters, knows none, and the
// registry's passes leave its character entries alone, so the object model runs headless
// without them.
//
// Threads: updateWalkDirection runs in the physics task before each batch of substeps, the rest
// on the main thread where the registry's passes run. install is called before any world exists.
class CharacterSeam {
public:
    virtual ~CharacterSeam() = default;

    // Host factory: a character with this id and owner, given its own shared pointer, placed at
    // `position` with the view angles and look, and registered with registry.addCharacter.
    // Empty from the default seam.
    virtual std::shared_ptr<NetObj> create(GOMBase& registry, int32_t id, uint64_t owner,
                                           const CharacterCustomization& customization,
                                           const btVector3& position, float yaw, float pitch);
    // Receiver factory (network type 17): an empty character for a creation block to fill;
    // the receiver then reads the create data, calls init and registers it. Empty from the
    // default seam.
    virtual std::shared_ptr<NetObj> createReplica();

    // The registered object as a character; null when it is none.
    virtual Character* asCharacter(NetObj& object);
    // The character's physics controller, or empty (no physics yet, or already released).
    virtual std::shared_ptr<CharacterController> getController(Character& character);
    // Makes the seat the character sits in let it go; nothing when it sits in none.
    virtual void releaseSeat(Character& character);

    // ---- the registry's passes ----
    // Main thread, synchronise pass, before the character is handed to the host.
    virtual void prePhysics(Character& character, float dt);
    // Physics task, before each batch of substeps: the wanted walk velocity from the input.
    virtual void updateWalkDirection(Character& character, float dt);
    // Main thread, finishing pass: position and velocity from the controller.
    virtual void postPhysics(Character& character, float dt);

    // The installed seam, or the do-nothing default.
    static CharacterSeam& get();
    // Installs a seam that must outlive every use; null puts the default back.
    static void install(CharacterSeam* seam);
};
