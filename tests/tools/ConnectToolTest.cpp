// The connect tool against a client's registry with real interactive parts: which marker the
// aim ray picks, the requests each drag and gesture sends, and the marker records it files.
#include "tools/ToolWorld.h"

#include "gui/state/HudState.h"
#include "support/LogCapture.h"

#include "parts/driving/SeatController.h"
#include "parts/engines/ElectricMotor.h"
#include "parts/logic/LeverController.h"
#include "parts/logic/LogicController.h"
#include "parts/logic/SequenceController.h"
#include "tools/ConnectLinkText.h"
#include "tools/ConnectMarkerSink.h"
#include "tools/ConnectRequest.h"
#include "tools/ConnectTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

namespace {

using namespace tooltest;

// Files every marker record and gives every body the slot 10 x its id.
class RecordingSink : public ConnectMarkerSink {
public:
    int32_t slotOf(int32_t bodyId) const override { return bodyId == noSlotBody ? -1 : bodyId * 10; }
    void clear() override {
        bearings.clear();
        controllers.clear();
        numbers.clear();
        lines.clear();
    }
    void addBearing(const Bearing& bearing) override { bearings.push_back(bearing); }
    void addController(const Billboard& marker) override { controllers.push_back(marker); }
    void addNumber(const Billboard& number) override { numbers.push_back(number); }
    void addLine(const Line& line) override { lines.push_back(line); }
    void show() override { shown = true; }
    void hide() override {
        clear();
        shown = false;
    }

    int32_t noSlotBody = -100;
    std::vector<Bearing> bearings;
    std::vector<Billboard> controllers;
    std::vector<Billboard> numbers;
    std::vector<Line> lines;
    bool shown = false;
};

Vec3f toVec3f(const btVector3& v) {
    return Vec3f(v.x(), v.y(), v.z());
}

using Sent = std::tuple<int, int32_t, int32_t>;

class ConnectWorld : public ToolWorld {
public:
    ConnectWorld() {
        tool.setRequestQueues(&queues);
        tool.onAction = [this](ECharacterEvent event) { events.push_back(event); };
        tool.createGraphics();
    }
    ~ConnectWorld() {
        for (const auto& [id, part] : registry->getChildShapes()) {
            if (part->getController()) {
                part->removeController();
            }
        }
    }

    // The registry's pass, then the creation numbers the test gave (the pass numbers
    // creations by their joints; these bodies stand for one creation without joining them).
    void synchronize() {
        ToolWorld::synchronize();
        for (const auto& [body, group] : groups) {
            body->setConnectedGroup(group);
        }
    }

    // A body at x along the x axis (creation 7), carrying a block with the controller on it.
    template <class Kind>
    std::shared_ptr<Kind> addController(int32_t id, float x) {
        const std::shared_ptr<RigidBody> body = addBody(id, at(x, 0.0f, 1.0f));
        groups[body] = 7;
        const std::shared_ptr<ChildShape> part = addBlock(body, id, Vec3i(0, 0, 0));
        auto controller = makeAligned<Kind>();
        controller->setAuthoritative(true);
        controller->setChildShapeId(id);
        controller->init(controller);
        part->setController(controller);
        registry->addController(controller);
        return controller;
    }
    // A body at x carrying a block with a bearing on its face along `axis` (its top unless
    // told).
    std::shared_ptr<Joint> addFreeBearing(int32_t id, float x, int32_t group = 7,
                                          const Vec3i& axis = {0, 0, 1}) {
        const std::shared_ptr<RigidBody> body = addBody(id, at(x, 0.0f, 1.0f));
        groups[body] = group;
        const std::shared_ptr<ChildShape> part = addBlock(body, id, Vec3i(0, 0, 0));
        const Vec3i side = axis.x != 0 ? Vec3i(0, 0, 1) : Vec3i(1, 0, 0);
        return addBearing(id, part, axis, axis, side);
    }

    btVector3 pointOf(const std::shared_ptr<ControllerBase>& controller) const {
        const std::shared_ptr<ChildShape> part = controller->getShape();
        return part->getBody()->getTransform() * part->getLocalTransform().getOrigin();
    }
    btVector3 pointOf(const std::shared_ptr<Joint>& joint) const {
        return joint->getBodyA()->getTransform() * ConnectTool::jointMarkerPoint(*joint);
    }

    // A ray along +y ending 3 units beyond the point's line, the point `miss` off its line.
    static AimHit rayAt(const btVector3& point, float miss = 0.0f, float back = 3.0f) {
        AimHit aim;
        aim.from = point + btVector3(miss, -back, 0.0f);
        aim.to = aim.from + btVector3(0.0f, 7.5f, 0.0f);
        return aim;
    }
    static AimHit nowhere() { return rayAt(btVector3(0.0f, 0.0f, 40.0f)); }

    // One frame in the game's order: the World task's calls and the physics task's pick, then
    // the hand-over.
    void frame(const AimHit& aim, int32_t create = 0, int32_t attack = 0) {
        tool.preUse(0.016f);
        lastUse = tool.use(&attack, &create, &aim, 0.016f);
        tool.prePhysics(0.016f);
        tool.synchronize();
    }
    // Aims until the aim is seen by the pick and handed over.
    void aimAt(const AimHit& aim, int32_t create = 0) {
        frame(aim, create);
        frame(aim, create);
    }
    // A drag from one aim to another, released there.
    void drag(const AimHit& from, const AimHit& to) {
        aimAt(from);
        frame(from, 1);
        aimAt(to, 2);
        frame(to, 3);
    }
    std::vector<Sent> sent() {
        std::vector<Sent> out;
        for (const ConnectRequest& request : drain(queues.connect)) {
            out.emplace_back(request.op, request.partA, request.partB);
        }
        return out;
    }

    std::map<std::shared_ptr<RigidBody>, int32_t> groups;
    ConnectTool tool;
    // What a case builds, for its aims.
    std::shared_ptr<ElectricMotor> motor;
    std::shared_ptr<Joint> bearing;
    std::vector<ECharacterEvent> events;
    bool lastUse = false;
};

TEST(ConnectToolTest, TheMarkerNearestTheRayWithinReachIsAimedAndTheControllerWinsATie) {
    // The worlds share the registry: each goes before the next is built.
    {
        ConnectWorld world;
        auto near = world.addController<ElectricMotor>(1, 0.0f);
        auto far = world.addController<ElectricMotor>(2, 0.0625f);
        world.synchronize();
        const btVector3 p = world.pointOf(near);

        struct Case {
            const char* name;
            AimHit aim;
            int32_t aimed;
        };
        const Case cases[] = {
            {"through the first", ConnectWorld::rayAt(p, 0.01f), 1},
            {"nearer the second", ConnectWorld::rayAt(p, 0.05f), 2},
            {"beside both", ConnectWorld::rayAt(p, 0.3f), -1},
            {"behind the eye", ConnectWorld::rayAt(p, 0.0f, -0.5f), -1},
            {"beyond the ray's reach", ConnectWorld::rayAt(p, 0.0f, 7.6f), -1},
            {"at the end of the reach", ConnectWorld::rayAt(p, 0.0f, 7.49f), 1},
        };
        for (const Case& c : cases) {
            world.aimAt(c.aim);
            EXPECT_EQ(world.tool.getBack().aimedController, c.aimed) << c.name;
            EXPECT_EQ(world.tool.getBack().aimedJoint, -1) << c.name;
        }
    }

    // A bearing whose marker point lies as far from the ray as the controller's: on the side of
    // its block, so that its disc stands level with the engine's middle.
    ConnectWorld tie;
    auto motor = tie.addController<ElectricMotor>(1, 0.0f);
    auto bearing = tie.addFreeBearing(2, -0.1875f, 7, Vec3i(1, 0, 0));
    tie.synchronize();
    const btVector3 c = tie.pointOf(motor);
    const btVector3 b = tie.pointOf(bearing);
    ASSERT_LT((b - c).length(), 0.25f);
    AimHit middle;
    middle.from = (b + c) * 0.5f - btVector3(0.0f, 3.0f, 0.0f);
    middle.to = middle.from + btVector3(0.0f, 7.5f, 0.0f);
    tie.aimAt(middle);
    EXPECT_EQ(tie.tool.getBack().aimedController, 1);
    EXPECT_EQ(tie.tool.getBack().aimedJoint, -1);
    tie.aimAt(ConnectWorld::rayAt(b, 0.01f));
    EXPECT_EQ(tie.tool.getBack().aimedJoint, 2) << "the bearing alone near the ray";
    EXPECT_EQ(tie.tool.getBack().aimedController, -1);
}

TEST(ConnectToolTest, EachReleaseSendsWhatItsRuleSays) {
    struct Case {
        const char* name;
        // Builds the world and gives the drag's start and end aims.
        std::function<std::pair<AimHit, AimHit>(ConnectWorld&)> setUp;
        std::vector<Sent> expected;
        bool sound;
        // What the game log and the heads-up display are told of a link the tool will not ask
        // for ("" nothing).
        std::string refusal = "";
        std::string hint = "";
    };
    const Case cases[] = {
        {"a driven bearing onto a free one moves the link",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             auto driven = w.addFreeBearing(2, 2.0f);
             auto free = w.addFreeBearing(3, 4.0f);
             motor->connectJoint(driven);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(driven)),
                                   ConnectWorld::rayAt(w.pointOf(free)));
         },
         {{0x22, 1, 2}, {0x12, 1, 3}},
         true},
        {"a driven bearing onto nothing disconnects it",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             auto driven = w.addFreeBearing(2, 2.0f);
             motor->connectJoint(driven);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(driven)), ConnectWorld::nowhere());
         },
         {{0x22, 1, 2}},
         true},
        {"a driven bearing onto its own engine disconnects it",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             auto driven = w.addFreeBearing(2, 2.0f);
             motor->connectJoint(driven);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(driven)),
                                   ConnectWorld::rayAt(w.pointOf(motor)));
         },
         {{0x22, 1, 2}},
         true},
        {"a free bearing onto an engine connects it",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             auto free = w.addFreeBearing(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(free)),
                                   ConnectWorld::rayAt(w.pointOf(motor)));
         },
         {{0x12, 1, 2}},
         true},
        {"an engine onto the bearing it drives disconnects it",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             auto driven = w.addFreeBearing(2, 2.0f);
             motor->connectJoint(driven);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(motor)),
                                   ConnectWorld::rayAt(w.pointOf(driven)));
         },
         {{0x22, 1, 2}},
         true},
        {"an engine onto a bearing another engine drives sends nothing",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             auto other = w.addController<ElectricMotor>(3, 4.0f);
             auto driven = w.addFreeBearing(2, 2.0f);
             other->connectJoint(driven);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(motor)),
                                   ConnectWorld::rayAt(w.pointOf(driven)));
         },
         {},
         false,
         "Link refused: electric engine 1 -> bearing 2: the bearing is already driven by electric engine 3",
         "The bearing is already driven by electric engine 3"},
        {"an engine onto a bearing of another creation sends nothing",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             auto apart = w.addFreeBearing(2, 2.0f, 8);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(motor)),
                                   ConnectWorld::rayAt(w.pointOf(apart)));
         },
         {},
         false,
         "Link refused: electric engine 1 -> bearing 2: the parts are not on one creation",
         "The parts are not on one creation"},
        {"a seat onto a seat sends nothing",
         [](ConnectWorld& w) {
             auto a = w.addController<SeatController>(1, 0.0f);
             auto b = w.addController<SeatController>(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(a)), ConnectWorld::rayAt(w.pointOf(b)));
         },
         {},
         false,
         "Link refused: seat 1 -> seat 2: a seat cannot drive a seat",
         "A seat cannot drive a seat"},
        {"a lever onto an engine links them",
         [](ConnectWorld& w) {
             auto lever = w.addController<LeverController>(1, 0.0f);
             auto motor = w.addController<ElectricMotor>(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(lever)),
                                   ConnectWorld::rayAt(w.pointOf(motor)));
         },
         {{0x11, 1, 2}},
         true},
        {"an engine onto a lever links the lever to it",
         [](ConnectWorld& w) {
             auto lever = w.addController<LeverController>(1, 0.0f);
             auto motor = w.addController<ElectricMotor>(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(motor)),
                                   ConnectWorld::rayAt(w.pointOf(lever)));
         },
         {{0x11, 1, 2}},
         true},
        {"a linked lever onto its engine unlinks them",
         [](ConnectWorld& w) {
             auto lever = w.addController<LeverController>(1, 0.0f);
             auto motor = w.addController<ElectricMotor>(2, 2.0f);
             lever->connectOutput(motor);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(lever)),
                                   ConnectWorld::rayAt(w.pointOf(motor)));
         },
         {{0x21, 1, 2}},
         true},
        {"an engine onto another engine sends nothing",
         [](ConnectWorld& w) {
             auto a = w.addController<ElectricMotor>(1, 0.0f);
             auto b = w.addController<ElectricMotor>(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(a)), ConnectWorld::rayAt(w.pointOf(b)));
         },
         {},
         false,
         "Link refused: electric engine 1 -> electric engine 2: an electric engine cannot drive an electric "
         "engine",
         "An electric engine cannot drive an electric engine"},
        // Let go near a marker but not on it: nothing would come of it, so the player is told.
        {"an engine let go beside a lever's marker sends nothing",
         [](ConnectWorld& w) {
             auto lever = w.addController<LeverController>(1, 0.0f);
             auto motor = w.addController<ElectricMotor>(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(motor)),
                                   ConnectWorld::rayAt(w.pointOf(lever), 0.25f));
         },
         {},
         false,
         "Link refused: electric engine 2 -> switch 1: the drag ended beside the switch's marker, not on it",
         "The drag ended beside the switch's marker, not on it"},
        {"an engine let go beside a bearing's marker sends nothing",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             auto free = w.addFreeBearing(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(motor)),
                                   ConnectWorld::rayAt(w.pointOf(free), -0.3f));
         },
         {},
         false,
         "Link refused: electric engine 1 -> bearing 2: the drag ended beside the bearing's marker, not on "
         "it",
         "The drag ended beside the bearing's marker, not on it"},
        {"a free bearing let go beside an engine's marker sends nothing",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             auto free = w.addFreeBearing(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(free)),
                                   ConnectWorld::rayAt(w.pointOf(motor), 0.2f));
         },
         {},
         false,
         "Link refused: bearing 2 -> electric engine 1: the drag ended beside the electric engine's marker, "
         "not on it",
         "The drag ended beside the electric engine's marker, not on it"},
        {"an engine let go far from every marker sends and tells nothing",
         [](ConnectWorld& w) {
             auto motor = w.addController<ElectricMotor>(1, 0.0f);
             w.addFreeBearing(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(motor)),
                                   ConnectWorld::rayAt(w.pointOf(motor), 1.0f));
         },
         {},
         false},
        {"a free bearing let go beside another bearing tells nothing: bearings do not link",
         [](ConnectWorld& w) {
             auto first = w.addFreeBearing(1, 0.0f);
             auto second = w.addFreeBearing(2, 2.0f);
             w.synchronize();
             return std::make_pair(ConnectWorld::rayAt(w.pointOf(first)),
                                   ConnectWorld::rayAt(w.pointOf(second), 0.25f));
         },
         {},
         false},
    };
    for (const Case& c : cases) {
        ConnectWorld world;
        const auto [from, to] = c.setUp(world);
        HudState::shared().reset();
        LogCapture log;
        world.drag(from, to);
        EXPECT_EQ(world.sent(), c.expected) << c.name;
        EXPECT_EQ(log.all(), c.refusal.empty() ? "" : c.refusal + "\n") << c.name;
        EXPECT_EQ(HudState::shared().getAlertSeconds() > 0.0f ? HudState::shared().getAlertText() : "",
                  c.hint)
            << c.name;
        const auto& events = world.events;
        ASSERT_EQ(events.size(), 2u) << c.name;
        EXPECT_EQ(events[0], CE_CONNECT_DRAG_STARTED) << c.name;
        EXPECT_EQ(events[1], CE_CONNECT_DRAG_ENDED) << c.name;
        EXPECT_TRUE(world.lastUse) << c.name;
    }
}

// A press on no marker starts no drag, and the build modes get it; when it was meant for a
// marker (beside one, or on the part or bearing one marks) the game log and the heads-up
// display say why nothing started.
TEST(ConnectToolTest, APressBesideAMarkerOrOnAMarkedPartStartsNothingAndIsTold) {
    struct Case {
        const char* name;
        std::function<AimHit(ConnectWorld&)> aim;
        std::string line;
    };
    const auto onBody = [](const btVector3& point, int32_t kind, int32_t sub) {
        AimHit aim = ConnectWorld::rayAt(point, 0.6f);
        aim.hit = true;
        aim.kind = kind;
        aim.subId = sub;
        return aim;
    };
    const Case cases[] = {
        {"beside the engine's marker",
         [](ConnectWorld& w) { return ConnectWorld::rayAt(w.pointOf(w.motor), 0.25f); },
         "Link not started: electric engine 1: the drag began beside the electric engine's marker, not on "
         "it"},
        {"beside the bearing's marker",
         [](ConnectWorld& w) { return ConnectWorld::rayAt(w.pointOf(w.bearing), -0.25f); },
         "Link not started: bearing 2: the drag began beside the bearing's marker, not on it"},
        {"on the engine's part", [&](ConnectWorld& w) { return onBody(w.pointOf(w.motor), 1, 0); },
         "Link not started: electric engine 1: the drag began on the electric engine, not on its marker"},
        {"on the bearing",
         [&](ConnectWorld& w) { return onBody(w.pointOf(w.bearing), AimHit::KindJointPick, 2); },
         "Link not started: bearing 2: the drag began on the bearing, not on its marker"},
        {"on a block that carries no part", [&](ConnectWorld& w) { return onBody(w.pointOf(w.motor), 3, 0); },
         ""},
        {"on nothing", [](ConnectWorld&) { return ConnectWorld::nowhere(); }, ""},
    };
    for (const Case& c : cases) {
        ConnectWorld world;
        world.motor = world.addController<ElectricMotor>(1, 0.0f);
        world.bearing = world.addFreeBearing(2, 4.0f);
        world.addBlock(world.addBody(3, tooltest::at(8.0f, 0.0f, 1.0f)), 3, Vec3i(0, 0, 0));
        world.synchronize();
        const AimHit aim = c.aim(world);
        HudState::shared().reset();
        LogCapture log;
        world.aimAt(aim);
        world.frame(aim, 1);
        EXPECT_FALSE(world.lastUse) << c.name << ": the build modes get the press";
        EXPECT_TRUE(world.events.empty()) << c.name;
        EXPECT_EQ(world.tool.getBack().selectedController, -1) << c.name;
        EXPECT_EQ(world.tool.getBack().selectedJoint, -1) << c.name;
        EXPECT_EQ(log.all(), c.line.empty() ? "" : c.line + "\n") << c.name;
        const std::string reason = c.line.empty() ? "" : c.line.substr(c.line.find(": ", 18) + 2);
        EXPECT_EQ(HudState::shared().getAlertSeconds() > 0.0f ? HudState::shared().getAlertText() : "",
                  reason.empty() ? "" : ConnectLinkText::alert(reason))
            << c.name;
        EXPECT_TRUE(world.sent().empty()) << c.name;
    }
}

// A bearing facing down is picked at the middle of its disc, where it is drawn, and a link to it
// ends there.
TEST(ConnectToolTest, ABearingFacingDownIsPickedAndLinkedWhereItsDiscIsDrawn) {
    ConnectWorld world;
    auto sink = std::make_shared<RecordingSink>();
    world.tool.setMarkerSink(sink);
    auto motor = world.addController<ElectricMotor>(1, 0.0f);
    auto down = world.addFreeBearing(2, 2.0f, 7, Vec3i(0, 0, -1));
    ASSERT_TRUE(motor->connectJoint(down));
    world.synchronize();
    world.aimAt(ConnectWorld::nowhere());
    world.tool.updateCurrent(0.016f);

    const auto disc = std::find_if(sink->bearings.begin(), sink->bearings.end(),
                                   [](const ConnectMarkerSink::Bearing& b) { return b.slot == 20; });
    ASSERT_NE(disc, sink->bearings.end());
    const btVector3 drawn(disc->position.x, disc->position.y, disc->position.z);
    EXPECT_LT((drawn - down->getFrameA().getOrigin()).length(), 1e-6f) << "the disc at the frame's origin";
    const auto line =
        std::find_if(sink->lines.begin(), sink->lines.end(),
                     [](const ConnectMarkerSink::Line& l) { return l.startSlot == 10 && l.endSlot == 20; });
    ASSERT_NE(line, sink->lines.end());
    EXPECT_LT((btVector3(line->end.x, line->end.y, line->end.z) - drawn).length(), 1e-6f)
        << "the engine's line ends at the disc's middle";

    // Aimed across the disc from the side: through its middle, a little above and a little below
    // it (each within the pick's radius of the middle), and well above it.
    const btVector3 middle = down->getBodyA()->getTransform() * drawn;
    struct Aim {
        const char* name;
        float up;
        int32_t aimed;
    };
    for (const Aim& a : {Aim{"through the middle", 0.0f, 2}, Aim{"a little above", 0.1f, 2},
                         Aim{"a little below", -0.1f, 2}, Aim{"well above", 0.2f, -1}}) {
        AimHit aim;
        aim.from = middle + btVector3(0.0f, -3.0f, a.up);
        aim.to = aim.from + btVector3(0.0f, 7.5f, 0.0f);
        world.aimAt(aim);
        EXPECT_EQ(world.tool.getBack().aimedJoint, a.aimed) << a.name;
    }
}

TEST(ConnectToolTest, APressOnNothingIsNotTakenAndAReleaseOnNothingRefreshesTheSnapshots) {
    ConnectWorld world;
    world.addController<ElectricMotor>(1, 0.0f);
    world.synchronize();
    world.aimAt(ConnectWorld::nowhere());
    world.frame(ConnectWorld::nowhere(), 1);
    EXPECT_FALSE(world.lastUse);
    EXPECT_TRUE(world.events.empty());
    EXPECT_TRUE(world.tool.getPendingSounds().empty());
    ASSERT_EQ(world.tool.getBack().controllers.size(), 1u);

    // A part built while the tool is in hand is not marked until a release on nothing.
    auto later = world.addController<ElectricMotor>(2, 2.0f);
    world.synchronize();
    world.aimAt(ConnectWorld::rayAt(world.pointOf(later)));
    EXPECT_EQ(world.tool.getBack().aimedController, -1);
    world.frame(ConnectWorld::nowhere(), 3);
    EXPECT_FALSE(world.lastUse);
    world.aimAt(ConnectWorld::rayAt(world.pointOf(later)));
    EXPECT_EQ(world.tool.getBack().aimedController, 2);
}

TEST(ConnectToolTest, AnAttackPressAndReleaseOnADrivenBearingReversesIt) {
    ConnectWorld world;
    auto sequence = world.addController<SequenceController>(1, 0.0f);
    auto driven = world.addFreeBearing(2, 2.0f);
    sequence->connectJoint(driven);
    world.synchronize();
    const AimHit onBearing = ConnectWorld::rayAt(world.pointOf(driven));
    world.aimAt(onBearing);
    EXPECT_FALSE(HudState::shared().hasReverseHint()) << "no direction hint for a sequence";
    world.frame(onBearing, 0, 1);
    EXPECT_TRUE(world.lastUse);
    world.frame(onBearing, 0, 2);
    world.frame(onBearing, 0, 3);
    EXPECT_EQ(world.sent(), (std::vector<Sent>{{0x42, 1, 2}}));

    // Pressed on the bearing, released elsewhere: nothing.
    world.frame(onBearing, 0, 1);
    world.aimAt(ConnectWorld::nowhere());
    world.frame(ConnectWorld::nowhere(), 0, 3);
    EXPECT_TRUE(world.sent().empty());
}

TEST(ConnectToolTest, AnEngineDrivenBearingAimedAtShowsTheDirectionHint) {
    ConnectWorld world;
    auto motor = world.addController<ElectricMotor>(1, 0.0f);
    auto driven = world.addFreeBearing(2, 2.0f);
    motor->connectJoint(driven);
    world.synchronize();
    world.aimAt(ConnectWorld::rayAt(world.pointOf(driven)));
    EXPECT_TRUE(HudState::shared().hasReverseHint());
    world.aimAt(ConnectWorld::nowhere());
    EXPECT_FALSE(HudState::shared().hasReverseHint());
}

TEST(ConnectToolTest, WhileDraggingOnlyTheSelectedCreationIsMarked) {
    ConnectWorld world;
    auto motor = world.addController<ElectricMotor>(1, 0.0f);
    auto ours = world.addFreeBearing(2, 2.0f);
    auto theirs = world.addFreeBearing(3, 4.0f, 9);
    world.synchronize();
    world.aimAt(ConnectWorld::rayAt(world.pointOf(motor)));
    world.frame(ConnectWorld::rayAt(world.pointOf(motor)), 1);
    ASSERT_EQ(world.tool.getBack().selectedController, 1);
    EXPECT_EQ(world.tool.getBack().shownJoints.size(), 1u);
    EXPECT_EQ(world.tool.getBack().shownJoints.front().first, ours->getId());
    world.aimAt(ConnectWorld::rayAt(world.pointOf(theirs)), 2);
    EXPECT_EQ(world.tool.getBack().aimedJoint, -1) << "another creation's bearing cannot be aimed at";
    ASSERT_EQ(world.tool.getPendingSounds().size(), 0u) << "played at the synchronise";
}

TEST(ConnectToolTest, MarkerRecordsCarryLayersColoursSizesNumbersAndLineEnds) {
    ConnectWorld world;
    auto sink = std::make_shared<RecordingSink>();
    world.tool.setMarkerSink(sink);
    auto motor = world.addController<ElectricMotor>(1, 0.0f);
    auto sequence = world.addController<SequenceController>(2, 2.0f);
    auto gate = world.addController<LogicController>(3, 4.0f);
    auto seat = world.addController<SeatController>(4, 6.0f);
    auto lever = world.addController<LeverController>(5, 8.0f);
    auto free = world.addFreeBearing(11, 10.0f);
    auto cw = world.addFreeBearing(12, 12.0f);
    auto ccw = world.addFreeBearing(13, 14.0f);
    auto byFirst = world.addFreeBearing(14, 16.0f);
    auto bySecond = world.addFreeBearing(15, 18.0f);
    motor->connectJoint(cw);
    motor->connectJoint(ccw);
    motor->toggleJointReversed(ccw);
    sequence->connectJoint(byFirst);
    sequence->connectJoint(bySecond);
    sequence->toggleJointReversed(bySecond);
    ASSERT_TRUE(seat->connectOutput(lever));
    ASSERT_TRUE(lever->connectOutput(motor));
    world.synchronize();

    world.aimAt(ConnectWorld::rayAt(world.pointOf(free)));
    world.tool.updateCurrent(0.016f);
    ASSERT_TRUE(sink->shown);

    std::map<int32_t, ConnectMarkerSink::Bearing> bearings;
    for (const auto& record : sink->bearings) {
        bearings[record.slot / 10] = record;
    }
    ASSERT_EQ(bearings.size(), 5u);
    struct BearingCase {
        int32_t body;
        int32_t layer;
        uint32_t colour;
        float scale;
    };
    for (const BearingCase& c :
         {BearingCase{11, 0, ConnectTool::JointHighlightColour, 0.3125f},
          BearingCase{12, 1, 0xff0080ffu, 0.25f}, BearingCase{13, 2, 0xff0080ffu, 0.25f},
          BearingCase{14, 3, 0xffd00068u, 0.25f}, BearingCase{15, 4, 0xffd00068u, 0.25f}}) {
        EXPECT_EQ(bearings[c.body].layer, c.layer) << c.body;
        EXPECT_EQ(bearings[c.body].colour, c.colour) << c.body;
        EXPECT_FLOAT_EQ(bearings[c.body].scale, c.scale) << c.body;
    }
    // The aimed bearing rises along its axis.
    const btTransform frame = free->getFrameA();
    EXPECT_NEAR(bearings[11].position.z, frame.getOrigin().z() + 0.03125f, 1e-5f);

    std::map<int32_t, ConnectMarkerSink::Billboard> controllers;
    for (const auto& record : sink->controllers) {
        controllers[record.slot / 10] = record;
    }
    ASSERT_EQ(controllers.size(), 5u);
    EXPECT_FLOAT_EQ(controllers[3].width, 0.1875f) << "a logic gate's marker is smaller";
    EXPECT_FLOAT_EQ(controllers[1].width, 0.25f);
    EXPECT_EQ(controllers[1].colour, 0xff0080ffu);
    EXPECT_EQ(controllers[4].colour, 0xff80ff00u);
    EXPECT_EQ(controllers[3].colour, 0xffbb681eu);

    // Numbers: the seat's slot 0 of the lever, the sequence's rows of its bearings.
    std::vector<std::pair<int32_t, int32_t>> numbers;
    for (const auto& record : sink->numbers) {
        numbers.emplace_back(record.slot / 10, record.layer);
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::pair<int32_t, int32_t>>{{5, seat->getOutputSlot(lever)},
                                                                 {14, sequence->getJointIndex(byFirst)},
                                                                 {15, sequence->getJointIndex(bySecond)}}));
    EXPECT_EQ(seat->getOutputSlot(lever), 0);

    // Lines: seat to lever, lever to engine, engine to its two bearings, sequence to its two.
    std::vector<std::pair<int32_t, int32_t>> lines;
    for (const auto& record : sink->lines) {
        lines.emplace_back(record.startSlot / 10, record.endSlot / 10);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::pair<int32_t, int32_t>>{{1, 12}, {1, 13}, {2, 14}, {2, 15}, {4, 5}, {5, 1}}));
    for (const auto& record : sink->lines) {
        if (record.startSlot == 50) {
            EXPECT_EQ(record.end.x, toVec3f(motor->getShape()->getLocalTransform().getOrigin()).x)
                << "ends are in the end's own body";
        }
    }

    // Aimed at the engine with nothing selected: highlighted and grown.
    world.aimAt(ConnectWorld::rayAt(world.pointOf(motor)));
    world.tool.updateCurrent(0.016f);
    for (const auto& record : sink->controllers) {
        if (record.slot == 10) {
            EXPECT_FLOAT_EQ(record.width, 0.3125f);
            EXPECT_EQ(record.colour, 0xff3a9fffu);
        }
    }

    // Dragging from the free bearing: one line from it to the free end in slot 4.
    world.aimAt(ConnectWorld::rayAt(world.pointOf(free)));
    world.frame(ConnectWorld::rayAt(world.pointOf(free)), 1);
    world.aimAt(ConnectWorld::nowhere(), 2);
    world.tool.updateCurrent(0.016f);
    ASSERT_FALSE(sink->lines.empty());
    const ConnectMarkerSink::Line& dragged = sink->lines.back();
    EXPECT_EQ(dragged.startSlot, 110);
    EXPECT_EQ(dragged.endSlot, ConnectMarkerSink::AimSlot);
    EXPECT_EQ(dragged.colour, ConnectTool::JointHighlightColour);

    world.tool.onUnequipped(0.016f);
    EXPECT_FALSE(sink->shown);
    EXPECT_TRUE(sink->bearings.empty());
}

} // namespace
