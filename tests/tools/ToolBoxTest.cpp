#include "tools/ToolBox.h"
#include "net/ClientRequestQueues.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/physics/AimHit.h"
#include "tools/Tool.h"
#include "tools/ToolEffect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Writes every call it gets, with its name, into the shared log.
class LoggingTool : public Tool {
public:
    LoggingTool(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    bool use(const int32_t*, const int32_t*, const AimHit*, float) override { return note("use"); }
    void onEquip() override { note("onEquip"); }
    void onUnequip() override { note("onUnequip"); }
    void onEquipBegin() override { note("onEquipBegin"); }
    void updateAlways(float) override { note("updateAlways"); }
    void updateCurrent(float) override { note("updateCurrent"); }
    void onEquipped(float) override { note("onEquipped"); }
    void onUnequipped(float) override { note("onUnequipped"); }
    void synchronize() override { note("synchronize"); }

private:
    bool note(const char* call) {
        log.push_back(name + "." + call);
        return true;
    }
    std::string name;
    std::vector<std::string>& log;
};

const ItemUuid hammer = makeItemUuid("00000000-0000-0000-0000-00000000000a");
const ItemUuid brush = makeItemUuid("00000000-0000-0000-0000-00000000000b");
const ItemUuid block = makeItemUuid("00000000-0000-0000-0000-00000000000c");

struct SwitchCase {
    const char* name;
    ItemUuid before;
    ItemUuid after;
    // The switch itself, then the next render-step update.
    std::vector<std::string> atSwitch;
    std::vector<std::string> atUpdate;
    bool currentAfter;
};

class ToolBoxSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ToolBoxSwitchTest, EquipAndUnequipCallsComeInOrder) {
    const SwitchCase& c = GetParam();
    std::vector<std::string> log;
    ToolBox box;
    box.addTool(hammer, std::make_shared<LoggingTool>("A", log));
    box.addTool(brush, std::make_shared<LoggingTool>("B", log));
    box.setActiveTool(c.before);
    box.update(0.016f);
    log.clear();

    box.setActiveTool(c.after);
    EXPECT_EQ(log, c.atSwitch);
    log.clear();
    box.update(0.016f);
    EXPECT_EQ(log, c.atUpdate);
    EXPECT_EQ(box.getCurrentTool() != nullptr, c.currentAfter);
    EXPECT_EQ(box.getCurrentItem(), c.after);
    if (box.getCurrentTool() != nullptr) {
        EXPECT_TRUE(box.getCurrentTool()->active);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ToolBoxSwitchTest,
    ::testing::Values(SwitchCase{"SameItem", hammer, hammer, {}, {"A.updateCurrent"}, true},
                      SwitchCase{"ToolToBlock", hammer, block, {"A.onUnequip"}, {"A.onUnequipped"}, false},
                      SwitchCase{"BlockToTool",
                                 block,
                                 brush,
                                 {"B.onEquipBegin", "B.onEquip"},
                                 {"B.onEquipped", "B.updateCurrent"},
                                 true},
                      SwitchCase{"ToolToTool",
                                 hammer,
                                 brush,
                                 {"A.onUnequip", "B.onEquipBegin", "B.onEquip"},
                                 {"B.onEquipped", "B.updateCurrent", "A.onUnequipped"},
                                 true}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(ToolBoxTest, UpdateAllReachesEveryToolAndOnlyThat) {
    std::vector<std::string> log;
    ToolBox box;
    box.addTool(hammer, std::make_shared<LoggingTool>("A", log));
    box.addTool(brush, std::make_shared<LoggingTool>("B", log));
    box.setActiveTool(brush);
    log.clear();
    box.updateAll(0.016f);
    EXPECT_EQ(log, (std::vector<std::string>{"A.updateAlways", "B.updateAlways"}));
    log.clear();
    box.synchronize();
    EXPECT_EQ(log, (std::vector<std::string>{"A.synchronize", "B.synchronize"}));
}

// Each tool in its slot: with both buttons pressed the sledgehammer and the paint tool keep the
// actions from the build and removal modes; the lift tool's attack cancels and passes them on,
// as do the tools that take no action.
TEST(ToolBoxTest, TheSixToolsTakeTheActionsTheyActOnAndNameTheirPreviews) {
    ToolBox box;
    box.createTools();
    EXPECT_EQ(box.getToolCount(), toolItemUuids.size());
    const int32_t pressed = 1;
    const AimHit aim;
    // In the order of toolItemUuids: connect tool, sledgehammer, lift tool, paint tool, weld
    // tool, handbook (whose press opens the book, HandbookToolTest).
    const bool consumes[] = {false, true, false, true, false, true};
    for (size_t i = 0; i < toolItemUuids.size(); ++i) {
        const ItemUuid& item = toolItemUuids[i];
        box.setActiveTool(item);
        ASSERT_NE(box.getCurrentTool(), nullptr);
        EXPECT_EQ(box.getCurrentTool()->use(&pressed, &pressed, &aim, 0.016f), consumes[i])
            << "whether the build and removal modes see the actions";
        std::string mesh;
        std::string name;
        ToolBox::getPreviewNames(item, mesh, name);
        EXPECT_EQ(mesh, "tool_hp_" + name.substr(5) + "_preview.mesh");
    }
    std::string mesh = "kept";
    std::string name = "kept";
    ToolBox::getPreviewNames(block, mesh, name);
    EXPECT_EQ(mesh, "kept");
    EXPECT_EQ(name, "kept");
}

// The queues and the effect sink given to the box reach the tools, also ones added after: a
// hammer strike on the ground within reach is sent and its effect handed on.
TEST(ToolBoxTest, TheToolsSendThroughWhatTheBoxWasGiven) {
    ToolBox box;
    ClientRequestQueues queues;
    std::vector<std::string> effects;
    box.setRequestQueues(&queues);
    box.setEffectSink([&](const ToolEffect& effect) { effects.push_back(effect.name); });
    box.createTools();
    box.setActiveTool(sledgehammerUuid);
    AimHit ground;
    ground.hit = true;
    ground.fraction = 0.2f;
    ground.to = btVector3(0.0f, 0.0f, -7.5f);
    const int32_t idle = 0;
    const int32_t pressed = 1;
    Tool& hammer = *box.getCurrentTool();
    hammer.use(&idle, &pressed, &ground, 0.1f);
    for (int i = 0; i < 6; ++i) {
        hammer.updateAlways(0.1f);
        hammer.use(&idle, &idle, &ground, 0.1f);
        hammer.synchronize();
    }
    EXPECT_EQ(queues.hammer.size(), 1u);
    EXPECT_EQ(effects, std::vector<std::string>{"block_removal"});
}

} // namespace
