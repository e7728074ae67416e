/*
 * Builds the table of placeable items from JSON data files and answers lookups about them. Loading
 * goes from axis names to rotation sets, then to blocks, then to the part files named by the
 * shape-set list, because an item stores the index of its rotation set. An entry with a fault is
 * logged and left out, so the lookups can work on sizes and value types that were checked once.
 * Shapes, extents, rotations and descriptions are derived on request from the stored definition.
 * Render data and the factories for controllers and entities come from outside and may be absent.
 */
#include "objects/database/ShapeManager.h"

#include "app/settings/ColourParser.h"
#include "app/settings/DataPaths.h"
#include "app/console/GlobalHooks.h"
#include "objects/database/JsonFieldReader.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/shapes/CylinderShape.h"
#include "objects/shapes/HullShape.h"

#include <json/value.h>

#include <charconv>

namespace {

// The constructor sets this without a check, so a manager built later takes over from an earlier
// one.
ShapeManager* currentInstance = nullptr;

// Ties the JSON member name of a part kind to the flag bits the item gets. Bearing and spring both
// carry ItemJoint besides their own bit, so one test covers either joint.
struct KindKey {
    const char* key;
    uint32_t flags;
};

// In the order in which an item's kind is chosen: the first present key wins.
constexpr KindKey kindKeys[] = {
    {"bearing", ItemJoint | ItemBearing},
    {"spring", ItemJoint | ItemSpring},
    {"engine", ItemEngine},
    {"steering", ItemSteering},
    {"seat", ItemSeat},
    {"thruster", ItemThruster},
    {"timedjoint", ItemTimedJoint},
    {"button", ItemButton},
    {"sensor", ItemSensor},
    {"lever", ItemLever},
    {"radio", ItemRadio},
    {"horn", ItemHorn},
    {"tone", ItemTone},
    {"logic", ItemLogic},
    {"timer", ItemTimer},
};

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The "uuid" text of an entry, to name it in a log line; empty when there is none.
std::string uuidTextOf(const Json::Value& element) {
    // This looks at the raw value, since the entry to be named may be faulty itself. The object
    // test has to come first: jsoncpp throws when a text or a number is indexed by a member name.
    if (element.isObject() && element["uuid"].isString()) {
        return element["uuid"].asString();
    }
    return {};
}

// Reads the required "uuid" of an item: valid text form, not nil (which means "no item"),
// and not one of the tools, which are no entries of the database.
void readItemUuid(JsonFieldReader& reader, ItemUuid& out) {
    const std::string text = reader.text("uuid", "");
    if (!reader.ok()) {
        return;
    }
    const std::optional<ItemUuid> uuid = parseItemUuid(text);
    // A missing member was read as an empty text, which does not parse either. Absence is
    // therefore tested before the parse result, to log the more exact reason.
    if (!reader.present("uuid")) {
        reader.fail("no \"uuid\"");
    } else if (!uuid) {
        reader.fail("\"uuid\" is not a valid uuid");
    } else if (*uuid == nilItemUuid) {
        reader.fail("\"uuid\" is the nil uuid");
    } else if (isToolItem(*uuid)) {
        reader.fail("\"uuid\" is the uuid of a tool");
    } else {
        // The caller's uuid changes only here, so after a fault it keeps the value it came with.
        out = *uuid;
    }
}

// Reads the material names of "mat": every text of an array, or the one text, or the fallback
// when "mat" is missing.
std::vector<std::string> readMaterials(JsonFieldReader& reader, const Json::Value& element,
                                       const std::string& fallback) {
    if (!reader.present("mat")) {
        return {fallback};
    }
    const Json::Value& mat = element["mat"];
    if (mat.isString()) {
        return {mat.asString()};
    }
    if (!mat.isArray()) {
        reader.fail("\"mat\" is neither a text nor an array of texts");
        return {};
    }
    // An empty array passes and gives an empty list, so code that picks a material from it has to
    // cope with no names at all.
    std::vector<std::string> materials;
    for (Json::ArrayIndex i = 0; i < mat.size(); ++i) {
        if (!mat[i].isString()) {
            reader.fail("\"mat\" holds a value that is not a text");
            return {};
        }
        materials.push_back(mat[i].asString());
    }
    return materials;
}

// Checks the value types of a part's kind data, as the interactive parts and joints read
// them, so that nothing read later meets a value it cannot convert.
void checkKindData(const char* kindKey, const Json::Value& data, JsonFieldReader& item) {
    if (data.isNull()) {
        return;
    }
    // Each level puts its own place in front of the message it hands up. A text in the x of a
    // seat's bone offset ends up as: "seat": "bones" element 2: "offset": "x" is not a finite
    // number.
    const std::string prefix = quoted(kindKey) + ": ";
    JsonFieldReader kind(data);
    if (!kind.ok()) {
        item.fail(quoted(kindKey) + " is not an object");
        return;
    }
    // The values read from here on are dropped; the calls are made for the faults they record. A
    // member that is absent is no fault, whatever the kind of the part.
    kind.text("enterAudio", "");
    kind.text("exitAudio", "");
    kind.text("guiLayout", "");
    kind.text("ragdollPose", "");
    kind.text("type", "");
    kind.number("steerAngle", 45.0f);
    kind.number("stiffness", 30000.0f);
    // This applies to every kind, not only to springs: an engine with a "length" of 0 is refused
    // as well. A missing length reads as 2 and passes.
    if (kind.integer("length", 2) <= 0) {
        kind.fail("\"length\" is not positive");
    }
    // Runs a check on each element of an optional list and ends at the first faulty one, as only
    // one message is kept. A missing list passes. Each element gets a reader of its own, so an
    // element that is not an object is a fault too.
    auto eachObject = [&](const char* listKey, const std::function<void(JsonFieldReader&)>& check) {
        const Json::Value* list = kind.array(listKey);
        if (list == nullptr) {
            return;
        }
        for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
            JsonFieldReader element((*list)[i]);
            check(element);
            if (!element.ok()) {
                kind.fail(quoted(listKey) + " element " + std::to_string(i) + ": " + element.firstError());
                return;
            }
        }
    };
    eachObject("gears", [](JsonFieldReader& gear) {
        gear.number("velocity", 0.0f);
        gear.number("power", 0.0f);
    });
    eachObject("levels", [](JsonFieldReader& level) {
        level.number("averageForce", 7500.0f);
        level.number("forceVariation", 200.0f);
    });
    eachObject("audio", [](JsonFieldReader& sound) { sound.text("event", ""); });
    eachObject("bones", [](JsonFieldReader& bone) {
        bone.text("name", "");
        bone.boolean("steers", false);
        bone.boolean("freeRotation", false);
        if (const Json::Value* offset = bone.object("offset")) {
            // The offset has its own reader, which knows nothing of the bone's. Its fault has to
            // be handed up by hand, or the item would be accepted.
            JsonFieldReader vector(*offset);
            vector.number("x", 0.0f);
            vector.number("y", 0.0f);
            vector.number("z", 0.0f);
            if (!vector.ok()) {
                bone.fail("\"offset\": " + vector.firstError());
            }
        }
    });
    if (!kind.ok()) {
        item.fail(prefix + kind.firstError());
    }
}

// Plain decimal text of a number: integers without a point, fractions as short as they go.
std::string plainNumber(float value) {
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same float:
    // 30000 gives "30000" and 0.1 gives "0.1", where to_string would give "30000.000000".
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    if (result.ec != std::errc()) {
        return std::to_string(value);
    }
    return std::string(buffer, result.ptr);
}

} // namespace

ShapeManager::Paths ShapeManager::Paths::defaults() {
    return {rotationSetsPath, basicMaterialsPath, shapeSetsPath, ::shapeSetsFolder};
}

ShapeManager::Paths ShapeManager::Paths::inFolder(const std::filesystem::path& folder) {
    // The slash at the end is part of the value, because loadShapeSets appends the file name as
    // plain text. The folder "Data" gives "Data/ShapeSets/", and the entry "parts.json" then gives
    // "Data/ShapeSets/parts.json".
    std::string shapeSetsText = (folder / "ShapeSets").generic_string() + "/";
    return {folder / "rotationsets.json", folder / "basicmaterials.json", folder / "shapesets.json",
            std::filesystem::path(shapeSetsText)};
}

ShapeManager::ShapeManager(Paths paths_) : paths(std::move(paths_)) {
    currentInstance = this;
}

ShapeManager::~ShapeManager() {
    // Only the registered manager clears the pointer; an older one that was replaced leaves its
    // successor in place.
    if (currentInstance == this) {
        currentInstance = nullptr;
    }
}

ShapeManager* ShapeManager::getInstance() {
    return currentInstance;
}

// ---------------------------------------------------------------- loading

void ShapeManager::loadShapeSets() {
    // The order matters: rotation sets are built from the axis names, and blocks and parts look up
    // rotation sets by name while they load. A step that cannot read its file returns and the next
    // one still runs, so items load without rotation sets too, and getRotation then answers with
    // its upright axes.
    registerAxisNames();
    loadRotationSets();
    loadBasicMaterials();

    Json::Value root;
    if (!readJsonDataFile(paths.shapeSets, root)) {
        return;
    }
    JsonFieldReader top(root);
    const Json::Value* list = top.array("shapeSetList");
    if (!top.ok()) {
        logSkippedEntry(paths.shapeSets, "the shape-set list", top.firstError());
        return;
    }
    if (list == nullptr) {
        return;
    }
    const std::string folder = paths.shapeSetsFolder.generic_string();
    for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
        const Json::Value& name = (*list)[i];
        if (!name.isString()) {
            logSkippedEntry(paths.shapeSets, describeDataEntry("shape set", i, ""),
                            "the entry is not a text");
            continue;
        }
        loadShapeSetFile(std::filesystem::path(folder + name.asString()));
    }
}

void ShapeManager::releaseResources() {
    // The releaser is optional and runs first, while the render data is still in place. The item
    // definitions stay, so lookups go on working afterwards.
    if (resourceReleaser) {
        resourceReleaser();
    }
    clearItemRenderData();
}

void ShapeManager::loadShapeSetFile(const std::filesystem::path& path) {
    // Parts that name no rotation set, or an unknown one, get the set called "Default", or index 0
    // when there is no such set. One lookup serves the whole file, as the sets do not change while
    // items are read.
    const int32_t defaultSet = [&] {
        auto found = rotationSetNames.find("Default");
        return found == rotationSetNames.end() ? 0 : found->second;
    }();

    Json::Value root;
    if (!readJsonDataFile(path, root)) {
        return;
    }
    JsonFieldReader top(root);
    const Json::Value* list = top.array("itemlist");
    if (!top.ok()) {
        logSkippedEntry(path, "the item list", top.firstError());
        return;
    }
    if (list == nullptr) {
        return;
    }
    for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
        const Json::Value& element = (*list)[i];
        // A fresh definition for each element, so a refused item leaves nothing behind, such as
        // hull points, for the next one.
        ItemDefinition item;
        std::string rotationSetName;
        std::string error;
        if (!readPartItem(element, item, rotationSetName, error)) {
            logSkippedEntry(path, describeDataEntry("item", i, uuidTextOf(element)), error);
            continue;
        }
        // The name is resolved only after the item was accepted, so an unknown rotation set is
        // never reported for an item that is dropped anyway.
        item.rotationSet = getRotationSetIndex(rotationSetName, defaultSet);
        storeItem(item);
    }
}

// Fills the item from one JSON element, or returns false with the first fault in the error text.
// Reading goes on after a fault, as the getters then hand out fallbacks, and the result is judged
// once at the end; only an element that is not an object stops it at once. After false the item
// may be half filled and must not be stored.
bool ShapeManager::readPartItem(const Json::Value& element, ItemDefinition& item,
                                std::string& rotationSetName, std::string& error) const {
    JsonFieldReader reader(element);
    if (!reader.ok()) {
        error = reader.firstError();
        return false;
    }

    readItemUuid(reader, item.uuid);

    item.flags = 0;
    item.margin = 0.16f;
    item.transparent = false;
    item.mesh = reader.text("mesh", "");
    item.materials = readMaterials(reader, element, "Materials/Parts/DifColor");
    item.dif = reader.text("dif", "checkers.png");
    item.asg = reader.text("asg", "");
    item.nor = reader.text("nor", "");
    item.density = reader.number("density", 500.0f);
    if (reader.ok() && !(item.density > 0.0f)) {
        reader.fail("\"density\" is not positive");
    }
    // The test keeps an absent colour apart from a given one; without it the empty fallback text
    // would be converted like a real colour.
    item.colour = reader.present("color") ? hexToColour(reader.text("color", "")) : 0xFFFFFFFFu;
    // A missing "sticky" means all faces, while an empty text means none.
    item.stickyFaces = parseStickyFaces(reader.text("sticky", "All"));
    rotationSetName = reader.text("rotationSet", "");
    item.physicsMaterial = reader.text("physicsMaterial", "Plastic");

    // Shared by cylinder and hull. A box does not read a margin and keeps the 0.16 set above.
    auto readMargin = [&](JsonFieldReader& collision, const char* what) {
        item.margin = collision.number("margin", 0.16f);
        if (collision.ok() && item.margin < 0.0f) {
            collision.fail(std::string("\"") + what + "\" margin is negative");
        }
    };

    // Only the first of the three collision forms is read, so an item with both "box" and "hull"
    // is a box. An item with none of them is accepted without a collision bit; createShape gives
    // null for it.
    if (const Json::Value* box = reader.object("box")) {
        JsonFieldReader collision(*box);
        item.flags |= ItemBox;
        item.sizeA = collision.integer("x", 0);
        item.sizeB = collision.integer("y", 0);
        item.sizeC = collision.integer("z", 0);
        if (collision.ok() && !isValidBlockSize({item.sizeA, item.sizeB, item.sizeC})) {
            collision.fail("size is not positive or has too many cells");
        }
        if (!collision.ok()) {
            reader.fail("\"box\": " + collision.firstError());
        }
    } else if (const Json::Value* cylinder = reader.object("cylinder")) {
        JsonFieldReader collision(*cylinder);
        item.flags |= ItemCylinder;
        item.sizeA = collision.integer("diameter", 0);
        item.sizeB = collision.integer("depth", 0);
        const std::string axis = collision.text("axis", "Z");
        // An unknown axis name is not a fault here. It is kept as -1, and itemExtents answers a
        // zero size for it.
        item.sizeC = axis == "X" ? 0 : axis == "Y" ? 1 : axis == "Z" ? 2 : -1;
        readMargin(collision, "cylinder");
        // The cylinder is tested as the box around it, whatever its axis: diameter 4 and depth 2
        // are checked as 4 x 4 x 2 cells.
        if (collision.ok() && !isValidBlockSize({item.sizeA, item.sizeA, item.sizeB})) {
            collision.fail("diameter or depth is not positive or too large");
        }
        if (!collision.ok()) {
            reader.fail("\"cylinder\": " + collision.firstError());
        }
    } else if (const Json::Value* hull = reader.object("hull")) {
        JsonFieldReader collision(*hull);
        item.flags |= ItemHull;
        item.sizeA = collision.integer("x", 0);
        item.sizeB = collision.integer("y", 0);
        item.sizeC = collision.integer("z", 0);
        readMargin(collision, "hull");
        if (const Json::Value* points = collision.array("pointlist")) {
            for (Json::ArrayIndex i = 0; i < points->size(); ++i) {
                // A missing coordinate counts as 0. One of the wrong type ends the loop, as the
                // whole item is refused with it.
                JsonFieldReader point((*points)[i]);
                HullPoint p{point.number("x", 0.0f), point.number("y", 0.0f), point.number("z", 0.0f)};
                if (!point.ok()) {
                    collision.fail("point " + std::to_string(i) + ": " + point.firstError());
                    break;
                }
                item.hullPoints.push_back(p);
            }
        }
        if (collision.ok() && !isValidBlockSize({item.sizeA, item.sizeB, item.sizeC})) {
            collision.fail("size is not positive or has too many cells");
        }
        if (collision.ok() && item.hullPoints.empty()) {
            collision.fail("no points");
        }
        if (!collision.ok()) {
            reader.fail("\"hull\": " + collision.firstError());
        }
    }

    // The loop ends at the first match: an item with both "bearing" and "engine" is a bearing, and
    // its engine data is neither checked nor kept. A member that is null counts as absent. The
    // kind bits join the collision bit, so an engine with a box has the flags 1 + 256 = 257.
    for (const KindKey& kind : kindKeys) {
        if (!reader.present(kind.key)) {
            continue;
        }
        const Json::Value& data = element[kind.key];
        checkKindData(kind.key, data, reader);
        item.flags |= kind.flags;
        item.kindData = data;
        break;
    }

    if (!reader.ok()) {
        error = reader.firstError();
        return false;
    }
    return true;
}

void ShapeManager::storeItem(const ItemDefinition& item) {
    // A uuid stored before gets the new definition, so a later file wins over an earlier one and a
    // part wins over a block. The order list grows with each call and keeps the load order.
    items[item.uuid] = item;
    itemOrder.push_back(item.uuid);
}

void ShapeManager::registerAxisNames() {
    axisNames = {
        {"X", {1, 0, 0}},   {"+X", {1, 0, 0}}, {"-X", {-1, 0, 0}}, {"Y", {0, 1, 0}},   {"+Y", {0, 1, 0}},
        {"-Y", {0, -1, 0}}, {"Z", {0, 0, 1}},  {"+Z", {0, 0, 1}},  {"-Z", {0, 0, -1}},
    };
}

Vec3i ShapeManager::parseAxisName(const std::string& name) const {
    auto found = axisNames.find(name);
    // An unknown name is not reported. It gives (1, 1, 1), which lies along no axis and so differs
    // from the direction of every registered name.
    return found == axisNames.end() ? Vec3i(1, 1, 1) : found->second;
}

void ShapeManager::loadRotationSets() {
    Json::Value root;
    if (!readJsonDataFile(paths.rotationSets, root)) {
        return;
    }
    JsonFieldReader top(root);
    const Json::Value* list = top.array("rotationSet");
    if (!top.ok()) {
        logSkippedEntry(paths.rotationSets, "the rotation-set list", top.firstError());
        return;
    }
    if (list == nullptr) {
        return;
    }
    // Counts accepted sets only, so the indices have no gaps: when the second of three entries is
    // refused, the third gets index 1. A position in the file is therefore not a set index.
    int32_t counter = 0;
    for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
        JsonFieldReader reader((*list)[i]);
        const std::string name = reader.text("name", "");
        RotationSet set;
        set.prop = reader.boolean("prop", false);
        if (const Json::Value* rotations = reader.array("rotation")) {
            // The test of the reader keeps the loop from starting when "name" or "prop" was
            // already at fault.
            for (Json::ArrayIndex r = 0; r < rotations->size() && reader.ok(); ++r) {
                JsonFieldReader rotation((*rotations)[r]);
                // The z axis comes from "up", else from "south", else it is Z. An entry with only
                // a "south" of "-Y" gets (0, -1, 0), and when both are given "up" wins.
                const std::string south = rotation.text("south", "Z");
                const std::string up = rotation.text("up", south);
                const std::string east = rotation.text("east", "X");
                if (!rotation.ok()) {
                    reader.fail("rotation " + std::to_string(r) + ": " + rotation.firstError());
                    break;
                }
                set.entries.push_back({parseAxisName(up), parseAxisName(east)});
            }
        }
        if (!reader.ok()) {
            logSkippedEntry(paths.rotationSets, describeDataEntry("rotation set", i, name),
                            reader.firstError());
            continue;
        }
        rotationSets[counter] = set;
        // Of two sets with the same name the later one takes the name; the earlier one can still
        // be reached by its index.
        rotationSetNames[name] = counter;
        ++counter;
    }
}

void ShapeManager::loadBasicMaterials() {
    Json::Value root;
    if (!readJsonDataFile(paths.basicMaterials, root)) {
        return;
    }
    JsonFieldReader top(root);
    const Json::Value* list = top.array("basicMaterialList");
    if (!top.ok()) {
        logSkippedEntry(paths.basicMaterials, "the block list", top.firstError());
        return;
    }
    if (list == nullptr) {
        return;
    }
    // The name is entered with index 0 when no set has it, as blocks always name this set.
    const int32_t rotationSet = rotationSetNames["SquareBlockY"];
    for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
        const Json::Value& element = (*list)[i];
        ItemDefinition item;
        std::string error;
        if (!readBlockItem(element, rotationSet, item, error)) {
            logSkippedEntry(paths.basicMaterials, describeDataEntry("block", i, uuidTextOf(element)), error);
            continue;
        }
        storeItem(item);
        // Blocks are stored before the first part is read, so after one load they are the first
        // blockCount entries of the order list.
        ++blockCount;
    }
}

// Works like readPartItem, but mesh, flags, margin, faces and size are fixed and not read. The
// physics material is spelled "physics_material" here and "physicsMaterial" for parts, and a
// missing one gives an empty name here instead of "Plastic".
bool ShapeManager::readBlockItem(const Json::Value& element, int32_t rotationSet, ItemDefinition& item,
                                 std::string& error) const {
    JsonFieldReader reader(element);
    if (!reader.ok()) {
        error = reader.firstError();
        return false;
    }
    readItemUuid(reader, item.uuid);
    item.mesh = "cube.mesh";
    item.materials = readMaterials(reader, element, "Materials/Block");
    item.dif = reader.text("dif", "");
    item.asg = reader.text("asg", "");
    item.nor = reader.text("nor", "");
    item.physicsMaterial = reader.text("physics_material", "");
    item.colour = reader.present("color") ? hexToColour(reader.text("color", "")) : 0xFFFFFFFFu;
    item.density = reader.number("density", 500.0f);
    if (reader.ok() && !(item.density > 0.0f)) {
        reader.fail("\"density\" is not positive");
    }
    item.transparent = reader.boolean("transparent", false);
    item.flags = ItemBox | ItemBlock;
    item.margin = 0.16f;
    item.stickyFaces = FacesAll;
    // One cell is only the stored size; createBoxShape builds a block in the size its caller asks
    // for.
    item.sizeA = item.sizeB = item.sizeC = 1;
    item.rotationSet = rotationSet;
    if (!reader.ok()) {
        error = reader.firstError();
        return false;
    }
    return true;
}

uint8_t ShapeManager::parseStickyFaces(const std::string& text) {
    // This is a plain substring search, so order and separators do not matter: "+X, -Z" sets two
    // bits. A letter without a sign sets none, and "All" anywhere in the text outweighs the rest.
    if (text.find("All") != std::string::npos) {
        return FacesAll;
    }
    static const struct {
        const char* marker;
        uint8_t bit;
    } markers[] = {{"-X", FaceNegX}, {"-Y", FaceNegY}, {"-Z", FaceNegZ},
                   {"+X", FacePosX}, {"+Y", FacePosY}, {"+Z", FacePosZ}};
    uint8_t faces = 0;
    for (const auto& m : markers) {
        if (text.find(m.marker) != std::string::npos) {
            faces |= m.bit;
        }
    }
    return faces;
}

// ---------------------------------------------------------------- lookups

const ItemDefinition* ShapeManager::getItem(const ItemUuid& uuid) const {
    // The pointer leads into the table and nothing is copied, so it must not outlive the manager.
    // The loader refuses the nil uuid, so an empty slot finds nothing here, like an unknown item.
    auto found = items.find(uuid);
    return found == items.end() ? nullptr : &found->second;
}

uint32_t ShapeManager::getItemFlags(const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    // With 0 for an unknown item, a test for any flag bit fails without a separate check for null.
    return item == nullptr ? 0 : item->flags;
}

bool ShapeManager::isBlock(const ItemUuid& uuid) const {
    return (getItemFlags(uuid) & ItemBlock) != 0;
}

std::shared_ptr<Shape> ShapeManager::createShape(const ItemUuid& uuid, uint32_t colour) const {
    const ItemDefinition* item = getItem(uuid);
    if (item == nullptr) {
        return nullptr;
    }
    // Colour 0 stands for "not given" and selects the item's own colour.
    const uint32_t shapeColour = colour == 0 ? item->colour : colour;
    std::shared_ptr<Shape> shape;
    // The loader only keeps items whose sizes are valid, so the constructors do not throw.
    if (item->flags & ItemBox) {
        shape = makeAligned<BoxShape>(uuid, shapeColour, Vec3i(item->sizeA, item->sizeB, item->sizeC),
                                      item->density, false);
    } else if (item->flags & ItemCylinder) {
        shape = makeAligned<CylinderShape>(uuid, shapeColour, item->sizeA, item->sizeB, item->margin,
                                           item->sizeC, item->density);
    } else if (item->flags & ItemHull) {
        shape = makeAligned<HullShape>(uuid, shapeColour, Vec3i(item->sizeA, item->sizeB, item->sizeC),
                                       item->margin, item->hullPoints, item->density);
    } else {
        // Reached by items without collision data, which are valid entries of the table but have
        // no shape of their own.
        return nullptr;
    }
    // Done once for all three shapes, as the faces are not among the arguments of their
    // constructors.
    shape->setFaces(item->stickyFaces);
    return shape;
}

std::shared_ptr<BoxShape> ShapeManager::createBoxShape(const ItemUuid& uuid, uint32_t colour,
                                                       const Vec3i& size) const {
    const ItemDefinition* item = getItem(uuid);
    // The size comes from the caller and not from the checked data files, so it is tested here;
    // createShape can rely on the loader instead.
    if (item == nullptr || !BoxShape::isValidSize(size)) {
        return nullptr;
    }
    return makeAligned<BoxShape>(uuid, colour == 0 ? item->colour : colour, size, item->density, true);
}

// Gives the size in cells along x, y and z, and half of it in world units. A cell is 0.25 units
// wide, so each cell adds 0.125: a box of 4 x 2 x 1 has the half extents 0.5, 0.25 and 0.125.
// Without a collision bit it returns false and leaves both outputs as they were.
bool ShapeManager::itemExtents(const ItemDefinition& item, Vec3i& size, btVector3& halfExtents) const {
    if (item.flags & (ItemBox | ItemHull)) {
        size = Vec3i(item.sizeA, item.sizeB, item.sizeC);
        halfExtents = btVector3(static_cast<float>(size.x) * 0.125f, static_cast<float>(size.y) * 0.125f,
                                static_cast<float>(size.z) * 0.125f);
        return true;
    }
    if (item.flags & ItemCylinder) {
        const int32_t diameter = item.sizeA;
        const int32_t depth = item.sizeB;
        const float radius = static_cast<float>(diameter) * 0.5f * 0.25f;
        const float halfDepth = static_cast<float>(depth) * 0.5f * 0.25f;
        // The depth goes to the component of the axis and the diameter to the other two. Diameter
        // 4 and depth 2 along X give 2 x 4 x 4 cells and the half extents 0.25, 0.5 and 0.5.
        switch (item.sizeC) {
        case 0:
            size = Vec3i(depth, diameter, diameter);
            halfExtents = btVector3(halfDepth, radius, radius);
            break;
        case 1:
            size = Vec3i(diameter, depth, diameter);
            halfExtents = btVector3(radius, halfDepth, radius);
            break;
        case 2:
            size = Vec3i(diameter, diameter, depth);
            halfExtents = btVector3(radius, radius, halfDepth);
            break;
        default:
            // An unknown axis still counts as success, so callers see a size of zero and a centre
            // at the origin.
            size = Vec3i(0, 0, 0);
            halfExtents = btVector3(0.0f, 0.0f, 0.0f);
            break;
        }
        return true;
    }
    return false;
}

BlockBox ShapeManager::getBlockBox(const ItemUuid& uuid) const {
    return BlockBox(getItemSize(uuid));
}

Vec3i ShapeManager::getItemSize(const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    Vec3i size;
    btVector3 half(0.0f, 0.0f, 0.0f);
    if (item == nullptr || !itemExtents(*item, size, half)) {
        return Vec3i(0, 0, 0);
    }
    return size;
}

btTransform ShapeManager::getCenterTransform(const ItemUuid& uuid) const {
    btTransform transform;
    transform.setIdentity();
    const ItemDefinition* item = getItem(uuid);
    Vec3i size;
    btVector3 half(0.0f, 0.0f, 0.0f);
    if (item != nullptr && itemExtents(*item, size, half)) {
        // A pure shift by the half extents, from the lowest corner of the item's cells to its
        // centre. An unknown item, or one without collision data, keeps the identity.
        transform.setOrigin(half);
    }
    return transform;
}

uint32_t ShapeManager::getDefaultColor(const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    return item == nullptr ? 0 : item->colour;
}

// Returns 1 for a bearing, 2 for a spring and 0 for anything else. For a bearing, length and
// stiffness are left as the caller had them. For a known item that is no joint the uuid and colour
// are written all the same, so the caller has to go by the returned number.
int32_t ShapeManager::getJointData(const ItemUuid& uuid, JointData& out) const {
    const ItemDefinition* item = getItem(uuid);
    if (item == nullptr) {
        return 0;
    }
    out.uuid = uuid;
    out.colour = item->colour;
    if ((item->flags & ItemBearing) != 0) {
        return 1;
    }
    if ((item->flags & ItemSpring) == 0) {
        return 0;
    }
    out.length = 2;
    out.stiffness = 30000.0f;
    // The loader refused springs whose length is not positive.
    if (item->kindData.isObject()) {
        // These conversions throw on a text or an object; checkKindData has refused items with
        // such values at load. A member that is absent gives the same 2 and 30000 as above.
        out.length = item->kindData.get("length", 2).asInt();
        out.stiffness = item->kindData.get("stiffness", 30000.0).asFloat();
    }
    return 2;
}

std::string ShapeManager::describeItem(const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    if (item == nullptr) {
        return {};
    }
    std::string text = itemUuidToString(uuid) + ": " + item->mesh;
    const auto n = [](int32_t v) { return std::to_string(v); };
    // Collision is tested before the kind, so a spring that has a box is described as a box.
    if (item->flags & ItemBox) {
        text += " Box (" + n(item->sizeA) + "," + n(item->sizeB) + "," + n(item->sizeC) + ")";
    } else if (item->flags & ItemCylinder) {
        text += " Cyl:" + n(item->sizeA) + "," + n(item->sizeB) + ")";
    } else if (item->flags & ItemHull) {
        text += " Hull BB (" + n(item->sizeA) + "," + n(item->sizeB) + "," + n(item->sizeC) + ")";
    } else if (item->flags & ItemBearing) {
        text += " Bearing";
    } else if (item->flags & ItemSpring) {
        // These defaults repeat those of getJointData and have to change together with them. A
        // spring without kind values reads "Spring (2,30000)".
        int32_t length = 2;
        float stiffness = 30000.0f;
        if (item->kindData.isObject()) {
            length = item->kindData.get("length", 2).asInt();
            stiffness = item->kindData.get("stiffness", 30000.0).asFloat();
        }
        text += " Spring (" + n(length) + "," + plainNumber(stiffness) + ")";
    }
    return text;
}

void ShapeManager::setBuildColourText(const std::string& text) {
    // Only a text of exactly six characters is converted; any other length, the empty text
    // included, sets the colour to 0.
    setBuildColour(text.size() == 6 ? hexToColour(text) : 0);
}

int32_t ShapeManager::getRotationSetIndex(const std::string& name, int32_t defaultIndex) const {
    // An empty name is the ordinary case of a part without a "rotationSet" and stays silent, while
    // a name that is not found is worth a log line.
    if (name.empty()) {
        return defaultIndex;
    }
    auto found = rotationSetNames.find(name);
    if (found == rotationSetNames.end()) {
        consolePrintfHook("Rotation set name not found: %s\n", name.c_str());
        return defaultIndex;
    }
    return found->second;
}

const RotationSet* ShapeManager::getRotationSet(int32_t index) const {
    auto found = rotationSets.find(index);
    return found == rotationSets.end() ? nullptr : &found->second;
}

void ShapeManager::getRotation(int32_t setIndex, uint32_t rotationIndex, const Vec3i& normal, Vec3i& zAxis,
                               Vec3i& xAxis) const {
    const RotationSet* set = getRotationSet(setIndex);
    // An unknown or empty set gives the upright axes. The test for entries also guards the
    // remainder below against a division by zero.
    if (set == nullptr || set->entries.empty()) {
        zAxis = Vec3i(0, 0, 1);
        xAxis = Vec3i(1, 0, 0);
        return;
    }
    // The index wraps around, so the caller can keep counting up: with 4 entries, index 6 picks
    // entry 2.
    const RotationEntry& entry = set->entries[rotationIndex % static_cast<uint32_t>(set->entries.size())];
    if (!set->prop) {
        zAxis = entry.zAxis;
        xAxis = entry.xAxis;
        return;
    }
    const bool vertical = normal == Vec3i(0, 0, 1) || normal == Vec3i(0, 0, -1);
    // The first side axis must not lie along the normal, or the cross product below would be zero.
    // That is why normals along z take X and the others take -Z. The normal is expected to be a
    // unit vector along an axis.
    const Vec3i r = vertical ? Vec3i(1, 0, 0) : Vec3i(0, 0, -1);
    const Vec3i m = cross(normal, r);
    // Maps x, y and z of the floor position onto r, m and the normal. For the normal (0, 0, 1)
    // nothing changes. For a wall with the normal (1, 0, 0), r is (0, 0, -1) and m is (0, 1, 0),
    // so an up of (0, 0, 1) becomes (1, 0, 0) and an east of (1, 0, 0) becomes (0, 0, -1).
    const auto turn = [&](const Vec3i& v) { return r * v.x + m * v.y + normal * v.z; };
    zAxis = turn(entry.zAxis);
    xAxis = turn(entry.xAxis);
}

void ShapeManager::getItemRotation(const ItemUuid& uuid, uint32_t rotationIndex, const Vec3i& normal,
                                   Vec3i& zAxis, Vec3i& xAxis) const {
    int32_t setIndex = 0;
    const ItemDefinition* item = getItem(uuid);
    if (item != nullptr) {
        setIndex = item->rotationSet;
        // Blocks look their set up by name each time and use the stored index only when the name
        // is not there. An unknown item goes on with set 0.
        if (item->flags & ItemBlock) {
            auto found = rotationSetNames.find("SquareBlockY");
            if (found != rotationSetNames.end()) {
                setIndex = found->second;
            }
        }
    }
    getRotation(setIndex, rotationIndex, normal, zAxis, xAxis);
}

std::string ShapeManager::getPhysicsMaterialName(const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    return item == nullptr ? std::string() : item->physicsMaterial;
}

std::string ShapeManager::getPhysicsMaterialName(const Shape& shape) const {
    return getPhysicsMaterialName(*shape.getUuid());
}

std::string ShapeManager::getHammerEffect(const ItemUuid& uuid) const {
    // An unknown item has an empty material name and so ends at the last return, like every
    // material other than the three named here.
    const std::string material = getPhysicsMaterialName(uuid);
    if (material == "Rock") {
        return "hammer_stone";
    }
    if (material == "Wood") {
        return "hammer_wood";
    }
    if (material == "Metal") {
        return "hammer_metal";
    }
    return "hammer_no_progress";
}

std::string ShapeManager::getHammerEffect(const Shape& shape) const {
    return getHammerEffect(*shape.getUuid());
}

namespace {
const std::string& emptyText() {
    // The getters below return references, so the answer for an unknown item needs a text that
    // outlives the call.
    static const std::string empty;
    return empty;
}
} // namespace

const std::string& ShapeManager::getItemDif(const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    return item == nullptr ? emptyText() : item->dif;
}

const std::string& ShapeManager::getItemAsg(const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    return item == nullptr ? emptyText() : item->asg;
}

const std::string& ShapeManager::getItemNor(const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    return item == nullptr ? emptyText() : item->nor;
}

std::string ShapeManager::getMaterialName(const ItemUuid& uuid, int32_t subMesh) const {
    // The names come from the render data, not from the item definition, so the result is empty
    // until setItemRenderData has run for the item.
    const std::vector<std::string>& names = getMaterialNames(uuid);
    if (names.empty()) {
        return std::string();
    }
    // A sub-mesh outside the list takes the first name: with two names, both -1 and 5 give name 0.
    if (subMesh < 0 || static_cast<std::size_t>(subMesh) >= names.size()) {
        return names.front();
    }
    return names[static_cast<std::size_t>(subMesh)];
}

std::string ShapeManager::getDrawnMaterial(const ItemUuid& uuid, size_t subMesh) const {
    std::string name = getMaterialName(uuid, int32_t(subMesh));
    if (!name.empty()) {
        return name;
    }
    // Without render data the names from the data file are used, again with the first one for a
    // sub-mesh beyond the list. The result is empty only when neither source has a name to give.
    const ItemDefinition* item = getItem(uuid);
    if (item == nullptr || item->materials.empty()) {
        return {};
    }
    return item->materials[subMesh < item->materials.size() ? subMesh : 0];
}

const std::vector<std::string>& ShapeManager::getMaterialNames(const ItemUuid& uuid) const {
    static const std::vector<std::string> none;
    auto found = itemMaterialNames.find(uuid);
    return found == itemMaterialNames.end() ? none : found->second;
}

int32_t ShapeManager::getPackedTextureIndex(const ItemUuid& uuid) const {
    auto found = packedTextureIndices.find(uuid);
    // An item without render data gives 0 as well, so the result does not tell it apart from an
    // item whose index is 0.
    return found == packedTextureIndices.end() ? 0 : found->second;
}

void ShapeManager::setItemRenderData(const ItemUuid& uuid, std::vector<std::string> materialNames,
                                     int32_t packedIndex) {
    // Both tables are written together and cleared together, so an item has either both values or
    // none. A second call for the same item replaces the first.
    itemMaterialNames[uuid] = std::move(materialNames);
    packedTextureIndices[uuid] = packedIndex;
}

void ShapeManager::clearItemRenderData() {
    itemMaterialNames.clear();
    packedTextureIndices.clear();
}

std::shared_ptr<ControllerBase> ShapeManager::createController(const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    // The factory is set from outside, so null can mean an unknown item or that no factory is
    // there yet.
    if (item == nullptr || !controllerFactory) {
        return nullptr;
    }
    return controllerFactory(*item);
}

void ShapeManager::configureController(const ItemUuid& uuid, ControllerBase& controller) const {
    const ItemDefinition* item = getItem(uuid);
    // Does nothing and reports nothing when the item is unknown or no configurator is set; the
    // controller then stays as it was.
    if (item != nullptr && controllerConfigurator) {
        controllerConfigurator(*item, controller);
    }
}

Ogre::Entity* ShapeManager::createEntity(Ogre::SceneManager* sceneManager, const ItemUuid& uuid) const {
    const ItemDefinition* item = getItem(uuid);
    // Needs a factory from outside just as createController does, so callers have to be ready for
    // null even with a known item.
    if (item == nullptr || !entityFactory) {
        return nullptr;
    }
    return entityFactory(sceneManager, *item);
}
