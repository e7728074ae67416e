// The application object brought up in-process in a run tree of the test's own: the
// start picture of the first load, a friend's join request that leads through the loading
// panel into a join that fails, and the fall-back to the menu with the message; and a friend's
// join request while playing, which leaves the running game for the friend's.
#include "PlayStateHostProcess.h"
#include "ProcessSupport.h"
#include "ProgramGlSupport.h"

#include "app/settings/GameSettings.h"
#include "app/settings/UserFolders.h"
#include "game/window/InputManager.h"
#include "game/window/LoadState.h"
#include "game/window/PlayState.h"
#include "game/window/Quorvel.h"
#include "gui/GuiManager.h"
#include "gui/ScaleWidgetFonts.h"
#include "net/NetworkClient.h"
#include "objects/database/ShapeManager.h"
#include "parts/driving/SteeringController.h"
#include "parts/engines/PetrolMotor.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamStandIn.h"
#include "platform/window/GameWindow.h"
#include "platform/window/MessagePump.h"
#include "platform/window/NativeWindowHandle.h"
#include "platform/window/WindowSystem.h"

#include <MyGUI.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

Picture captureWindow(const GameWindow& window) {
    return Picture::capture(std::to_string(nativeWindowHandle(window)));
}

class ApplicationGl : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testFolder("application-gl");
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("BRASSWICK_NO_DIALOGS", "1", 1);
        setenv("BRASSWICK_STEAM_ID", "76561198000000321", 1);
        unsetenv("SDL_VIDEODRIVER");
        oldFolder = fs::current_path();
        fs::current_path(makeRunTree(folder / "game") / "Bin");

        ASSERT_TRUE(SteamAPI_Init());
        ASSERT_TRUE(initWindowSystem());
        window = GameWindow::create("Brasswick", GAME_WINDOW_STYLE, 0, 0, 480, 270, &defWindowProc);
        ASSERT_NE(window, nullptr);
        window->showWindow(SW_SHOWNORMAL);
        app = std::make_unique<Quorvel>();
    }

    void TearDown() override {
        if (app) {
            app->shutdown();
            app->destroyEngine();
            app.reset();
        }
        window.reset();
        if (windowSystemRunning()) {
            shutdownWindowSystem();
        }
        SteamAPI_Shutdown();
        if (!oldFolder.empty()) {
            fs::current_path(oldFolder);
        }
        publishTextureCache(folder / "game");
        if (!HasFailure()) {
            fs::remove_all(folder);
        }
    }

    // Frames of dt each until the current state is the index; the frames taken, or -1.
    int framesUntil(int index, float dt, int limit = 200) {
        for (int frame = 1; frame <= limit; ++frame) {
            if (!app->runFrame(window.get(), dt)) {
                return -1;
            }
            if (app->getCurrentStateIndex() == index) {
                return frame;
            }
        }
        return -1;
    }

    // Starts the application on the host at the port, its input reaching it, and runs frames
    // until the running game has loaded.
    void joinHost(const std::string& port) {
        LaunchOptions options;
        options.windowed = true;
        options.width = 480;
        options.height = 270;
        options.connectSteamId = 76561198000000777ull;
        options.connectAddress = "127.0.0.1";
        options.port = port;
        ASSERT_EQ(app->startUp(window.get(), options), 0);
        app->getInputManager()->setTarget(app.get());
        app->setRunning(true);
        ASSERT_GT(framesUntil(2, 0.02f, 2000), 0) << app->getStates()[2]->getErrorText();
    }

    // With the stand-in's networking off, a host started in another process on a free loopback
    // port, and the application joined to it over UDP.
    void joinAHostOverUdp(std::unique_ptr<HostProcess>& host) {
        SteamAPI_Shutdown();
        setenv("BRASSWICK_STEAM_NETWORKING", "0", 1);
        ASSERT_TRUE(SteamAPI_Init());
        const std::string port = freeLoopbackUdpPort();
        fs::create_directories(folder);
        host = std::make_unique<HostProcess>(folder / "Hosted.db", port);
        ASSERT_EQ(host->lineStartingWith({"listening", "failed"}, std::chrono::seconds(60)),
                  std::optional<std::string>("listening"));
        ASSERT_NO_FATAL_FAILURE(joinHost(port));
    }

    fs::path folder;
    fs::path oldFolder;
    std::unique_ptr<GameWindow> window;
    std::unique_ptr<Quorvel> app;
};

TEST_F(ApplicationGl, FirstLoadThenAJoinRequestThroughTheLoadingPanelBackToTheMenu) {
    LaunchOptions options;
    options.windowed = true;
    options.width = 480;
    options.height = 270;
    ASSERT_EQ(app->startUp(window.get(), options), 0);
    app->getInputManager()->setTarget(app.get());
    app->setRunning(true);

    // The start-up plugs the interactive parts into the part database: a gas engine part gets
    // its engine with the gear table of the game's data, a steering seat its lock angle.
    ShapeManager* parts = ShapeManager::getInstance();
    ASSERT_NE(parts, nullptr);
    const auto engine = std::dynamic_pointer_cast<PetrolMotor>(
        parts->createController(makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b")));
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->getGears().size(), 5u);
    EXPECT_FLOAT_EQ(engine->getGears()[2].velocity, 2.0f * 3.14159265f);
    SteeringController steering;
    parts->configureController(makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7"), steering);
    EXPECT_FLOAT_EQ(steering.getMaxSteerAngle(), 3.14159265f / 2.0f);

    auto load = std::dynamic_pointer_cast<LoadState>(app->getStates()[1]);
    ASSERT_NE(load, nullptr);
    LoadingScreen& screen = load->getScreen();

    // The first load shows the start picture; the loading panel stays hidden.
    ASSERT_TRUE(app->runFrame(window.get(), 0.02f));
    ASSERT_TRUE(app->runFrame(window.get(), 0.02f));
    ASSERT_NE(screen.getStartPanel(), nullptr);
    EXPECT_TRUE(screen.getStartPanel()->getVisible());
    EXPECT_FALSE(screen.getLoadingPanel()->getVisible());
    EXPECT_FALSE(MyGUI::PointerManager::getInstance().isVisible());
    const Picture start = captureWindow(*window);
    ASSERT_EQ(start.width, 480);
    EXPECT_GT(start.count(brassLike), 480 * 270 / 20) << "the start picture";

    // A new view size rebuilds both panels; each keeps its visibility.
    const MyGUI::Widget* before = screen.getStartPanel();
    load->resize(480, 270);
    EXPECT_NE(screen.getStartPanel(), before);
    EXPECT_TRUE(screen.getStartPanel()->getVisible());
    EXPECT_FALSE(screen.getLoadingPanel()->getVisible());
    EXPECT_EQ(screen.getLoadingPanel()->getSize(), MyGUI::IntSize(480, 270));
    // The hint text's font is fitted to the panel: "FontSize" 32 at 270 / 1080 is 8, which the
    // fitting raises to the height at which text reads.
    EXPECT_EQ(screen.getInfoText()->getFontHeight(), MinimumFontHeight);

    // The hold ends after 3 s of frames; the menu becomes current.
    ASSERT_GT(framesUntil(3, 0.5f), 0);
    EXPECT_FALSE(screen.getStartPanel()->getVisible());
    EXPECT_TRUE(MyGUI::PointerManager::getInstance().isVisible());

    // A friend asks to join: the menu asks for the play state, which goes through the loading
    // panel with a hint.
    SteamStandIn::instance()->postJoinRequest(CSteamID(76561198000000555ull), "");
    ASSERT_EQ(framesUntil(1, 0.02f), 1);
    EXPECT_EQ(app->getConnectInfo().connectSteamId, 76561198000000555ull);
    EXPECT_FALSE(app->getConnectInfo().isHost);
    EXPECT_TRUE(screen.getLoadingPanel()->getVisible());
    EXPECT_FALSE(screen.getStartPanel()->getVisible());
    EXPECT_FALSE(screen.getInfoText()->getCaption().empty()) << "a hint from LoadingScreenTexts.json";
    EXPECT_EQ(screen.getInfoText()->getCaption().asUTF8(), screen.getHint());
    const Picture loading = captureWindow(*window);
    EXPECT_NE(loading.rgb, start.rgb);
    EXPECT_GT(loading.count([](int r, int g, int b) { return r > 150 && g > 140 && b > 110; }), 20)
        << "the hint text";

    // Nobody hosts under that id: the join fails, the menu is loaded again and shows the
    // message once.
    ASSERT_GT(framesUntil(3, 0.02f), 0);
    EXPECT_FALSE(screen.getLoadingPanel()->getVisible());
    EXPECT_TRUE(app->getCurrentState()->getErrorText().empty());
    ASSERT_TRUE(app->runFrame(window.get(), 0.02f));

    EXPECT_EQ(app->finishRun(), 0);
    const std::string gameLog = fileText(userPaths().gameLog);
    EXPECT_NE(gameLog.find(std::string("Error Message: Could not connect to the host.")), std::string::npos)
        << gameLog;
}

// Over UDP (the stand-in's networking off), the first game joins a host in another process; a
// friend's join request while playing leaves that game in order and loads the friend's game
// (here the same host again, at the same address), which becomes current.
TEST_F(ApplicationGl, AJoinRequestWhilePlayingLeavesTheGameForTheFriends) {
    std::unique_ptr<HostProcess> host;
    ASSERT_NO_FATAL_FAILURE(joinAHostOverUdp(host));
    auto play = std::dynamic_pointer_cast<PlayState>(app->getStates()[2]);
    ASSERT_TRUE(play && play->getClient());
    const std::shared_ptr<NetworkClient> first = play->getClient();
    const uint64_t firstId = first->getOwnId();

    SteamStandIn::instance()->postJoinRequest(CSteamID(76561198000000888ull), "");
    ASSERT_EQ(framesUntil(1, 0.02f), 1) << "the running game is left through the loading state";
    EXPECT_EQ(first->getState(), NetworkClient::Disconnected) << "left before the new game loads";
    EXPECT_NE(play->getClient(), first);
    EXPECT_EQ(app->getConnectInfo().connectSteamId, 76561198000000888ull);
    EXPECT_FALSE(app->getConnectInfo().isHost);
    ASSERT_GT(framesUntil(2, 0.02f, 2000), 0) << play->getErrorText();
    ASSERT_TRUE(play->getClient());
    EXPECT_EQ(play->getClient()->getState(), NetworkClient::Joined);
    EXPECT_NE(play->getClient()->getOwnId(), firstId) << "a new connection";

    EXPECT_EQ(app->finishRun(), 0);
    const std::string gameLog = fileText(userPaths().gameLog);
    EXPECT_NE(gameLog.find("Joined the game as player " + std::to_string(firstId)), std::string::npos)
        << gameLog;
    EXPECT_NE(gameLog.find("Left the game."), std::string::npos) << gameLog;
    unsetenv("BRASSWICK_STEAM_NETWORKING");
    host->closeInput();
    EXPECT_EQ(host->waitForExit(std::chrono::seconds(60)), 0);
}

// Counts the wheel turns that reach the widgets it listens to.
struct WheelTurns {
    int turns = 0;
    void onWheel(MyGUI::Widget*, int) { ++turns; }
};

// The wheel turned in the running game before the handbook opens: the book opens with the
// pointer in its middle, and the next move of the pointer reaches the book as a move, turning
// no wheel.
TEST_F(ApplicationGl, TheHandbookOpensWithTheWheelWhereItStands) {
    std::unique_ptr<HostProcess> host;
    ASSERT_NO_FATAL_FAILURE(joinAHostOverUdp(host));
    InputManager& input = *app->getInputManager();
    input.mouseMove(0, 0, 40, 40, InputModifier::None);
    input.mouseWheel(120, InputModifier::None);
    input.mouseWheel(120, InputModifier::None);
    ASSERT_TRUE(app->runFrame(window.get(), 0.02f));

    // The handbook's key, H.
    constexpr int32_t ScanH = 0x23;
    input.keyDown('H', ScanH, InputModifier::None, false, 'h');
    input.keyUp('H', ScanH, InputModifier::None, false);
    GuiManager* gui = GuiManager::getInstance();
    ASSERT_NE(gui, nullptr);
    for (int frame = 0; frame < 100 && !gui->getHandbookGui().isVisible(); ++frame) {
        ASSERT_TRUE(app->runFrame(window.get(), 0.02f));
    }
    ASSERT_TRUE(gui->getHandbookGui().isVisible());
    // The toolkit takes a move whose wheel differs from the last it heard for a wheel turn
    // alone: the pointer would stay where it was for the GUI, over no widget of the book.
    input.mouseMove(1, 0, 241, 135, InputModifier::None);
    ASSERT_TRUE(app->runFrame(window.get(), 0.02f));
    MyGUI::Widget* under = MyGUI::InputManager::getInstance().getMouseFocusWidget();
    ASSERT_NE(under, nullptr) << "the first move takes the pointer over the book";
    WheelTurns wheel;
    for (MyGUI::Widget* widget = under; widget != nullptr; widget = widget->getParent()) {
        widget->eventMouseWheel += MyGUI::newDelegate(&wheel, &WheelTurns::onWheel);
    }
    input.mouseMove(1, 0, 242, 135, InputModifier::None);
    EXPECT_EQ(wheel.turns, 0) << under->getName();
    input.mouseWheel(-120, InputModifier::None);
    EXPECT_GT(wheel.turns, 0) << "a real turn over the book reaches it";

    EXPECT_EQ(app->finishRun(), 0);
    unsetenv("BRASSWICK_STEAM_NETWORKING");
    host->closeInput();
    EXPECT_EQ(host->waitForExit(std::chrono::seconds(60)), 0);
}

} // namespace
