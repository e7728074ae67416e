#pragma once

#include <cstdint>
#include <memory>

class ControllerBase;
class ShapeManager;
struct ItemDefinition;

// What the part database makes of a functional part's kind data: the interactive part (the
// controller) an item of each kind gets, with the tables it is built with (an engine's gears, a
// thruster's levels), and what a controller takes from the data each time it is attached to a
// placed part (a seat's bones and pose, a steering seat's lock angle, enter and exit sounds).
//
// The part database lies below the interactive parts, so it cannot make them itself: install
// plugs these two operations into it. The program does that once at start-up, right after the
// database has loaded; createController and configureController of the database then answer
// through here.
//
// The kind data was checked when the database loaded it (every value has its type), so the
// reads below only fill in the defaults of missing keys.
class FunctionalPartData {
public:
    // Makes ShapeManager::createController and ShapeManager::configureController answer
    // through this class.
    static void install(ShapeManager& database);

    // A new controller for the item, already holding its own pointer, or null: an item
    // without a controller kind (plain parts, bearings, springs), a kind whose interactive
    // part this build does not have, or an engine whose "type" is neither "Petrol" nor
    // "Electric" (exact text).
    static std::shared_ptr<ControllerBase> createController(const ItemDefinition& item);
    // Applies the item's kind data to a controller just attached to a part of the item.
    static void configureController(const ItemDefinition& item, ControllerBase& controller);

    // A controller of the network class id, for an object that arrives from the host or from a
    // save file; null for an id that names no interactive part of this build.
    static std::shared_ptr<ControllerBase> createReplica(uint8_t netTypeId);
};
