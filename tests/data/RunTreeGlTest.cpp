// Brings the engine and the GUI toolkit up on the run tree exactly as the game does (plug-ins
// from plugins.cfg, resource groups from resources.cfg, the run-time shader generator, the
// GUI's core list and language file), draws the start picture, the loading panel and the
// console overlay in a small window, and checks the pictures and the logs.
#include "BrasswickPaths.h"

#include <gtest/gtest.h>

#include "app/settings/TextFile.h"
#include "support/OgreTestRoot.h"

#include <Ogre.h>
#include <OgreFontManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreTextAreaOverlayElement.h>

#include <MyGUI.h>
#include <MyGUI_OgrePlatform.h>

#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the engine and the GUI against the real run folder, judges each picture by counting pixels
// of a given colour inside a rectangle, and then reads the logs which that same run wrote. The
// fixture moves into the run folder first; after that startEngine must come before startGui and
// createOverlays, because both use the window, the scene manager or the resource groups it sets
// up. The large test goes through all three steps, while the terrain test needs only the engine.
// Shutdown runs in the reverse direction and has to finish before the logs are read.
constexpr unsigned windowWidth = 480;
// 480 x 270 is exactly 16:9, so createPanel's box covers a view of this size without bars. The
// fixed coordinates in the picture checks belong to this size and must be changed together with
// it.
constexpr unsigned windowHeight = 270;

// A captured frame.
struct Frame : OgreTestFrame {
    // Pixels in the rectangle for which the test holds.
    int count(unsigned x0, unsigned y0, unsigned x1, unsigned y1,
              const std::function<bool(int r, int g, int b)>& test) const {
        // The right and bottom edges are exclusive and are clipped to the picture. A negative
        // coordinate cast to unsigned becomes huge, so such a rectangle counts nothing and a
        // "greater than" check on it fails.
        int n = 0;
        for (unsigned y = y0; y < y1 && y < height; ++y) {
            for (unsigned x = x0; x < x1 && x < width; ++x) {
                const Ogre::uint8* p = pixel(x, y);
                n += test(p[0], p[1], p[2]) ? 1 : 0;
            }
        }
        return n;
    }

    // Compares the red, green and blue of each pixel with those of the first and stops at the
    // first difference; alpha is ignored. An empty picture counts as flat, so expecting "not flat"
    // also catches a capture without pixels.
    bool flat() const {
        for (std::size_t i = 4; i < rgba.size(); i += 4) {
            if (!std::equal(rgba.begin(), rgba.begin() + 3, rgba.begin() + std::ptrdiff_t(i))) {
                return false;
            }
        }
        return true;
    }
};

// Needs clearly more red than blue: (180, 130, 60) passes, while grey (150, 150, 150) fails on its
// blue and (125, 90, 70) fails because 125 is not above 130.
bool brassLike(int r, int g, int b) {
    return r > 120 && g > 80 && b < 110 && r > b + 60;
}
bool nearWhite(int r, int g, int b) {
    return r > 200 && g > 200 && b > 200;
}

// Empty text gives no lines at all. The log checks assert that the result is not empty, since
// their loops would otherwise pass without having looked at anything.
std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readTextFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A plain, case-sensitive substring search, which is why the log check lists "Error", "error" and
// "ERROR" separately.
bool containsAny(const std::string& line, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return line.find(w) != std::string::npos; });
}

// Each test gets a new fixture object, and with it a new engine. The fixture owns the GUI and its
// platform through raw pointers; a null pointer means "not started" or "already shut down", and
// shutdownAll relies on that to cope with a test that stopped half-way.
class RunTreeGl : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of each case's own: the cases run side by side, and each clears its folder.
        outputDir = fs::current_path() / "gl_output" /
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Logs and pictures of an earlier run must go, or the checks at the end could read old
        // files.
        fs::remove_all(outputDir);
        fs::create_directories(outputDir);
        // outputDir was built from this folder as an absolute path, so it stays valid after the
        // change of directory below.
        oldCwd = fs::current_path();
        // The game runs in run/Bin: plugins.cfg, resources.cfg and "../Data" are relative to it.
        fs::current_path(fs::path(BRASSWICK_RUN_DIR) / "Bin");
    }

    void TearDown() override {
        // Runs even when an assertion ended the test early. The engine is closed while the run
        // folder is still current, so relative paths keep their meaning until it is down.
        shutdownAll();
        fs::current_path(oldCwd);
    }

    // A failed ASSERT leaves only this function, not the test. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE, as they do for startGui and createOverlays.
    void startEngine() {
        ASSERT_NO_FATAL_FAILURE(engine.start(outputDir / "ogre.log", windowWidth, windowHeight));
        ASSERT_EQ(engine.root->getRenderSystem()->getName(), "OpenGL 3+ Rendering Subsystem");
        const Ogre::DriverVersion& version = engine.root->getRenderSystem()->getDriverVersion();
        // Accepts 3.3 and newer: 4.0 passes on its major number alone, 3.2 fails. A failure here
        // is reported but does not stop the start-up.
        EXPECT_TRUE(version.major > 3 || (version.major == 3 && version.minor >= 3))
            << "OpenGL " << version.major << "." << version.minor;
        engine.camera->setNearClipDistance(0.1f);
        engine.camera->setFarClipDistance(1000.0f);

        // Set before the groups are initialised, because the default applies to textures created
        // from then on.
        Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(8);
        for (const char* group : {"OgreInternal", "Game", "Character", "Terrain", "Objects", "Particles",
                                  "GUI", "Fonts", "General"}) {
            // Initialising a group parses its scripts. Until then the materials and fonts that are
            // later looked up by name do not exist.
            Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup(group);
        }
    }

    // The platform supplies the GUI with its rendering and file access, so it has to be
    // initialised before the Gui object. Files are looked up in the "GUI" resource group, which
    // startEngine has initialised by now.
    void startGui() {
        guiPlatform = new MyGUI::OgrePlatform();
        guiPlatform->initialise(engine.window, engine.sceneManager, "GUI",
                                (outputDir / "mygui.log").string());
        gui = new MyGUI::Gui();
        gui->initialise("GuiConfig.xml");
        // The tags must be known before any layout is loaded, since captions have their "#{...}"
        // marks replaced from them.
        ASSERT_TRUE(MyGUI::LanguageManager::getInstance().loadUserTags("en-US.txt"));
    }

    // The loading screen's panel box: the largest 16:9 box centred in the view.
    MyGUI::Widget* createPanel(const std::string& layout) {
        const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
        int w = view.width, h = view.height;
        // A 600 x 270 view is too wide: w becomes 480 and the box starts at x = 60. A 480 x 300
        // view is too tall: h becomes 270 and the box starts at y = 15. Adding 0.5 rounds to the
        // nearest pixel instead of cutting off.
        if (double(w) / h > 1.7777777777777777) {
            w = int(h * 16.0 / 9.0 + 0.5);
        } else if (double(w) / h < 1.7777777777777777) {
            h = int(w * 0.5625 + 0.5);
        }
        MyGUI::Widget* panel = gui->createWidgetT(
            "Widget", "PanelEmpty", MyGUI::IntCoord((view.width - w) / 2, (view.height - h) / 2, w, h),
            MyGUI::Align(MyGUI::Align::Enum(16)), "Back");
        // The layout's widgets become children of the panel, so destroying the panel removes them
        // too. The result is not checked here; a layout that did not load shows up when the
        // caller's findWidget returns null.
        MyGUI::LayoutManager::getInstance().loadLayout(layout, "", panel);
        return panel;
    }

    // Text boxes of the tree at the height given for a 1080-pixel root, as the game's font
    // scaling does: edit boxes from their "FontSize", others from their current height.
    static void scaleFonts(MyGUI::Widget* widget, float factor) {
        // Taken before the heights change, so the loop below visits the number of children present
        // on entry.
        const std::size_t children = widget->getChildCount();
        // castType(false) gives null on a mismatch instead of throwing. The edit box has to be
        // tried first because it is also a TextBox and would otherwise be taken by the second
        // branch.
        if (auto* edit = widget->castType<MyGUI::EditBox>(false)) {
            const std::string size = edit->getUserString("FontSize");
            if (!size.empty()) {
                // The fraction is cut off: size 50 with a factor of 0.25 gives 12.5 and so 12. An
                // edit box without "FontSize" keeps its height.
                edit->setFontHeight(int(std::stoi(size) * factor));
            }
        } else if (auto* text = widget->castType<MyGUI::TextBox>(false)) {
            // Works from the current height, so a second pass would shrink the text again: 22
            // becomes 5, then 1. Call scaleFonts once per tree.
            text->setFontHeight(int(text->getFontHeight() * factor));
        }
        for (std::size_t i = 0; i < children; ++i) {
            scaleFonts(widget->getChildAt(i), factor);
        }
    }

    void createOverlays() {
        Ogre::FontPtr font = Ogre::FontManager::getSingleton().getByName(
            "ConsoleFont", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
        ASSERT_TRUE(font) << "font ConsoleFont";
        // Loading the font creates its texture, named after the font with "Texture" appended. The
        // materials below refer to it by that name.
        font->load();
        auto& overlays = Ogre::OverlayManager::getSingleton();
        // The member is set before any element is made, so shutdownAll also cleans up when a later
        // assertion leaves this function early.
        consoleOverlay = overlays.create("ConsoleOverlay");
        auto* panel =
            static_cast<Ogre::OverlayContainer*>(overlays.createOverlayElement("Panel", "ConsolePanel"));
        panel->setDimensions(1, 1);
        panel->setPosition(0, 0);
        auto makeText = [&](const char* name, float offset, const Ogre::ColourValue& colour,
                            const char* material) {
            auto* text =
                static_cast<Ogre::TextAreaOverlayElement*>(overlays.createOverlayElement("TextArea", name));
            text->setDimensions(1, 1);
            text->setPosition(offset, offset);
            text->setParameter("font_name", "ConsoleFont");
            // Relative to the screen height: 0.06 of 270 is about 16 pixels. Two lines thus take
            // about 33 rows and fit in the top quarter that the console check counts.
            text->setCharHeight(0.06f);
            text->setColour(colour);
            text->setMaterialName(material);
            text->setCaption("");
            return text;
        };
        auto* shadow = makeText("ConsoleShadowTextArea", 0.001f, Ogre::ColourValue::Black, "ConsoleShadow");
        auto* text = makeText("ConsoleTextArea", 0.0f, Ogre::ColourValue::White, "Console");
        // The info panel gives both materials the font texture.
        for (const char* name : {"Console", "ConsoleShadow"}) {
            Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name);
            ASSERT_TRUE(material) << name;
            // The best technique is chosen among those found to be supported when the material is
            // loaded, so load() comes first.
            material->load();
            // Each call appends another texture unit to the pass, so createOverlays may run only
            // once per engine.
            material->getBestTechnique()->getPass(0)->createTextureUnitState("ConsoleFontTexture");
        }
        panel->addChild(shadow);
        panel->addChild(text);
        consoleOverlay->add2D(panel);
        // Stays hidden so that the console does not appear in the start and loading pictures; the
        // test shows it for the third one.
        consoleOverlay->hide();
        shadow->setCaption("CONSOLE READY 0123456789\nSECOND LINE OF TEXT");
        text->setCaption("CONSOLE READY 0123456789\nSECOND LINE OF TEXT");
    }

    // The fixed step of 0.016 seconds makes the engine's frame time independent of the machine's
    // speed. Several frames are drawn before the capture, so what is prepared during the first one
    // can show.
    Frame renderAndCapture(const std::string& name, int frames = 3) {
        for (int i = 0; i < frames; ++i) {
            engine.root->renderOneFrame(0.016f);
            // Draws once more without swapping buffers, which leaves the finished picture in the
            // back buffer after the swap done by renderOneFrame.
            engine.window->update(false);
        }
        return Frame{engine.capture(outputDir / (name + ".png"))};
    }

    // Shutdown in the game's order: GUI, GUI platform, shader generator, overlays, root.
    void shutdownAll() {
        // The GUI goes before the platform it draws through. Setting the pointers to null lets the
        // large test call shutdownAll itself and TearDown call it again.
        if (gui != nullptr) {
            gui->shutdown();
            delete gui;
            gui = nullptr;
        }
        if (guiPlatform != nullptr) {
            guiPlatform->shutdown();
            delete guiPlatform;
            guiPlatform = nullptr;
        }
        engine.shaders.shutdown();
        // Doubles as the sign that overlays were made, so a second call does not ask for the
        // overlay manager once the engine is down.
        if (consoleOverlay != nullptr) {
            Ogre::OverlayManager::getSingleton().destroyAllOverlayElements();
            Ogre::OverlayManager::getSingleton().destroyAll();
            consoleOverlay = nullptr;
        }
        engine.shutdown();
    }

    fs::path outputDir;
    fs::path oldCwd;
    OgreTestRoot engine;
    MyGUI::OgrePlatform* guiPlatform = nullptr;
    MyGUI::Gui* gui = nullptr;
    // Owned by the overlay manager and never deleted here; the pointer is only used to show the
    // overlay and to mark that there is something to destroy.
    Ogre::Overlay* consoleOverlay = nullptr;
};

// The order matters: names and layouts first, then the overlays before the first frame, then three
// pictures that differ only in what is visible, and the logs last, after shutdown.
TEST_F(RunTreeGl, EngineAndGuiDrawTheStartAndLoadingScreensAndTheConsole) {
    ASSERT_NO_FATAL_FAILURE(startEngine());
    ASSERT_NO_FATAL_FAILURE(startGui());

    // Everything the start-up and the loading screen ask for by name.
    for (const char* pointer : {"Point", "Hand", "Grab"}) {
        MyGUI::IResource* resource = MyGUI::ResourceManager::getInstance().findByName(pointer);
        ASSERT_NE(resource, nullptr) << pointer;
        // The name alone is not enough: a resource of another kind with the same name fails the
        // cast.
        EXPECT_NE(resource->castType<MyGUI::IPointer>(false), nullptr) << pointer;
    }
    for (const char* skin : {"PanelEmpty", "WhiteSkin"}) {
        EXPECT_TRUE(MyGUI::SkinManager::getInstance().isExist(skin)) << skin;
    }
    for (const char* layer : {"Wallpaper", "Back", "Overlapped", "Info", "Statistic", "Pointer"}) {
        EXPECT_TRUE(MyGUI::LayerManager::getInstance().isExist(layer)) << layer;
    }
    for (const char* tag :
         {"WARNING_TUNNELING_TITLE", "WARNING_TUNNELING_LINE1", "WARNING_TUNNELING_LINE2", "MESSAGE_OK",
          "WELCOME_TITLE", "WELCOME_LINE1", "WELCOME_LINE2", "WELCOME_CLOSE"}) {
        // getTag hands back the tag's own name when it has no translation, so equality means that
        // the language file lacks it.
        EXPECT_NE(MyGUI::LanguageManager::getInstance().getTag(tag), tag) << tag;
    }
    // The running game's windows: their layouts, with the widgets the code looks up, and skins
    // (the hint's layout holds the program's own rich-text box: the HUD's window test loads it).
    for (const char* skin : {"ChatText", "ChatInput", "MenuPanel", "MenuButton", "MenuText"}) {
        EXPECT_TRUE(MyGUI::SkinManager::getInstance().isExist(skin)) << skin;
    }
    // The name tag over other players.
    EXPECT_TRUE(MyGUI::SkinManager::getInstance().isExist("BWTextBox_NoBackground"));
    EXPECT_NE(MyGUI::FontManager::getInstance().getByName("Futura.40.manual"), nullptr);
    // Pairs each layout with the widget names to be found in it. A failure message gives both.
    const std::vector<std::pair<const char*, std::vector<const char*>>> layouts = {
        {"ChatGui.layout", {"MainPanel", "Background", "Message", "RecievedMessages"}},
        {"HudAlert.layout", {"MainPanel", "Alert"}},
        {"MessageGui.layout", {"MainPanel", "Title", "Line1", "Line2", "Button"}},
        {"WelcomeMessage.layout", {"MainPanel", "Close"}},
        {"MotorGui.layout", {"Background", "Title", "Handle", "Button"}},
        {"ThrusterGui.layout", {"Background", "Title", "Handle", "Button"}},
        {"HornGui.layout", {"Background", "Title", "Handle", "Button"}},
        {"ToneGui.layout", {"Background", "Title", "Handle", "Volume", "Button"}},
        {"ToneGui_Drum.layout", {"Background", "Title", "Handle", "Volume", "Button"}},
        {"LogicGui.layout",
         {"Background", "Button", "Description", "And", "Or", "Xor", "Nand", "Nor", "Xnor", "TruthTable_0",
          "TruthTable_1", "TruthTable_2"}},
        {"SensorGui.layout",
         {"Background", "Title", "Handle", "Button", "Mode", "Sound", "Increase", "Decrease", "Value"}},
        {"TimedJointController.layout",
         {"JointControllerPanel", "Joints", "JointScroll", "FrameTimeSlider", "Bounce", "Loop", "Button",
          "NoConnections"}},
        {"SequenceContainer.layout", {"SequenceContainer"}},
        {"SequenceList.layout", {"Number", "SequenceList"}},
        {"SequenceItem.layout", {"Rotation", "Selection", "DebugText"}},
        {"TimerGui.layout",
         {"Background", "Seconds", "Ticks", "SecondsDisplay", "MillisecondsDisplay", "TickDisplay",
          "Button"}},
        {"ImportGui.layout",
         {"Background",     "Title",         "Preview",        "ObjectGrid",   "ObjectGridSlider",
          "WorkshopButton", "SteamWorkshop", "ShapeGrid",      "PartsPanel",   "DescriptionPanel",
          "Parts",          "Description",   "DescriptionBox", "SaveIcon",     "ButtonPanel",
          "Build",          "Delete",        "Share",          "LoadingPanel", "Progress",
          "Close"}},
        {"ImportItem.layout", {"Background", "Icon", "SteamIcon", "MainPanel"}},
        {"ImportShapeItem.layout", {"ItemType", "ItemIcon", "Count"}},
        {"GreyMsgBox.layout", {"MainPanel", "Message", "Close", "No", "Yes"}},
        {"ExportGui.layout",
         {"Background", "Title", "ShapeGrid", "DescriptionBox", "PartsPanel", "DescriptionPanel",
          "ButtonPanel", "Save", "Delete", "Parts", "Description", "Close", "ModelView"}},
    };
    for (const auto& [layout, names] : layouts) {
        // Every layout gets a panel of its own, destroyed before the next one, so a name shared by
        // many layouts, such as "Background", is only searched in the one under test.
        MyGUI::Widget* panel = createPanel(layout);
        for (const char* name : names) {
            EXPECT_NE(panel->findWidget(name), nullptr) << layout << ": " << name;
        }
        MyGUI::Gui::getInstance().destroyWidget(panel);
    }

    // The console and the info panel are made before the first frame, as at start-up: the
    // font texture goes into the materials' own technique, from which the shader generator
    // makes its technique at the first frame.
    ASSERT_NO_FATAL_FAILURE(createOverlays());

    MyGUI::Widget* startPanel = createPanel("StartScreen.layout");
    MyGUI::Widget* loadingPanel = createPanel("LoadingScreen.layout");
    auto* infoText = loadingPanel->findWidget("InfoText")->castType<MyGUI::EditBox>();
    auto* loadingBar = loadingPanel->findWidget("LoadingBar")->castType<MyGUI::ProgressBar>();
    ASSERT_NE(infoText, nullptr);
    ASSERT_NE(loadingBar, nullptr);
    // Held in a std::function so that the lambda can call itself for the children. A remaining
    // "#{" means that a tag was not replaced.
    std::function<void(MyGUI::Widget*)> checkCaptions = [&](MyGUI::Widget* widget) {
        if (auto* text = widget->castType<MyGUI::TextBox>(false)) {
            EXPECT_EQ(text->getCaption().asUTF8().find("#{"), std::string::npos)
                << "untranslated caption in " << text->getName();
        }
        for (std::size_t i = 0; i < widget->getChildCount(); ++i) {
            checkCaptions(widget->getChildAt(i));
        }
    };
    checkCaptions(startPanel);
    checkCaptions(loadingPanel);
    // The constant is 1/1080, so a panel 270 pixels high gives a factor of about 0.25.
    scaleFonts(loadingPanel, float(loadingPanel->getHeight()) * 0.0009259259f);

    // Hint texts.
    Json::Value hints;
    // Relative to run/Bin, the current folder since SetUp.
    std::istringstream hintText(readTextFile("../Data/Gui/LoadingScreenTexts.json"));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), hintText, &hints, nullptr));
    ASSERT_TRUE(hints["LoadingTexts"].isArray());
    ASSERT_GE(hints["LoadingTexts"].size(), 5u);
    for (const Json::Value& hint : hints["LoadingTexts"]) {
        // The type is tested first, so asString is never called on an object or array, where it
        // would throw.
        EXPECT_TRUE(hint["text"].isString() && !hint["text"].asString().empty());
    }

    // 1. The start picture, with the pointer moved onto the dark part of the picture.
    loadingPanel->setVisible(false);
    MyGUI::InputManager::getInstance().injectMouseMove(40, 200, 0);
    const Frame start = renderAndCapture("start");
    EXPECT_FALSE(start.flat());
    EXPECT_GT(start.count(260, 60, 460, 200, brassLike), 2000) << "the big gear is missing";
    // The rectangle starts just right of and below the pointer position (40, 200) and holds 9 x 14
    // = 126 pixels, more than 10 of which must be near white.
    EXPECT_GT(start.count(41, 201, 50, 215, nearWhite), 10) << "the mouse pointer is missing";
    const MyGUI::IntCoord title = startPanel->findWidget("StartTitle")->getAbsoluteCoord();
    EXPECT_GT(start.count(unsigned(title.left), unsigned(title.top), unsigned(title.right()),
                          unsigned(title.bottom()), brassLike),
              100)
        << "the title";

    // 2. The loading panel, half-way, with a hint; no pointer (the loading state hides it).
    startPanel->setVisible(false);
    loadingPanel->setVisible(true);
    MyGUI::PointerManager::getInstance().setVisible(false);
    infoText->setCaption(hints["LoadingTexts"][0]["text"].asString());
    // Half of whatever range the layout sets, rounded down.
    loadingBar->setProgressPosition(loadingBar->getProgressRange() / 2);
    const Frame loading = renderAndCapture("loading");
    EXPECT_FALSE(loading.flat());
    const MyGUI::IntCoord bar = loadingBar->getAbsoluteCoord();
    // Only about the middle third of the height is used, which keeps the frame out of the count:
    // top 100 and height 12 give rows 104 to 108.
    const unsigned barY0 = unsigned(bar.top + bar.height / 3),
                   barY1 = unsigned(bar.top + 2 * bar.height / 3 + 1);
    const unsigned barLeft = unsigned(bar.left + 5), barMid = unsigned(bar.left + bar.width / 2);
    // With barLeft 105 and barMid 205, one row of the rectangle has 95 pixels and the limit is 88,
    // so the fill must amount to about one full row or more.
    EXPECT_GT(loading.count(barLeft, barY0, barMid - 5, barY1, brassLike), int(barMid - barLeft - 12))
        << "the filled half of the bar";
    // Starts 8 pixels past the middle to leave out the edge of the fill, and tolerates at most 3
    // stray pixels.
    EXPECT_LT(loading.count(barMid + 8, barY0, unsigned(bar.right() - 5), barY1, brassLike), 4)
        << "the empty half of the bar";
    const MyGUI::IntCoord hint = infoText->getAbsoluteCoord();
    EXPECT_GT(loading.count(unsigned(hint.left), unsigned(hint.top), unsigned(hint.right()),
                            unsigned(hint.bottom()),
                            [](int r, int g, int b) { return r > 150 && g > 140 && b > 110; }),
              20)
        << "the hint text";

    // 3. The console overlay alone.
    loadingPanel->setVisible(false);
    consoleOverlay->show();
    const Frame console = renderAndCapture("console");
    EXPECT_GT(console.count(0, 0, windowWidth, windowHeight / 4, nearWhite), 100) << "the console text";
    EXPECT_GT(console.count(0, 0, windowWidth, windowHeight / 4,
                            [](int r, int g, int b) { return r < 20 && g < 30 && b < 62; }),
              20)
        << "the console's shadow text (darker than the background)";

    // Closes the logs so that they are complete on disk, and brings the messages of the shutdown
    // itself into the check.
    shutdownAll();

    // The logs hold no complaint about our media.
    const std::vector<std::string> ogreLog = readLines(outputDir / "ogre.log");
    ASSERT_FALSE(ogreLog.empty());
    for (const std::string& line : ogreLog) {
        // Extension lists name extensions such as GL_KHR_no_error. The GUI platform's own
        // material has an empty texture unit, for which the engine makes its 8 x 8 "Warning"
        // placeholder before the GUI binds the texture of each batch.
        if (containsAny(line, {"GL_EXTENSIONS = ", "GLX_EXTENSIONS = ",
                               "Texture 'Warning': Loading 1 faces(PF_R5G6B5,8x8x1)"})) {
            // Only lines with these exact texts are passed over; any other line with "Warning" in
            // it still fails below.
            continue;
        }
        EXPECT_FALSE(containsAny(line, {"Error", "error", "ERROR", "Exception", "WARNING", "Warning", "Can't",
                                        "Cannot", "not found", "failed", "Failed", "Unable"}))
            << "ogre.log: " << line;
    }
    const std::vector<std::string> myguiLog = readLines(outputDir / "mygui.log");
    ASSERT_FALSE(myguiLog.empty());
    for (const std::string& line : myguiLog) {
        if (line.empty()) {
            continue;
        }
        // "time | source | level | message | file | line"
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '|');) {
            const auto first = field.find_first_not_of(' ');
            const auto last = field.find_last_not_of(' ');
            // Cuts the padding: " Info " has first = 1 and last = 4, which gives "Info". A field
            // of nothing but spaces becomes empty.
            fields.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
        }
        // Must stop the test, since the next line reads the third field by index.
        ASSERT_GE(fields.size(), 4u) << "mygui.log: " << line;
        EXPECT_TRUE(fields[2] == "Info") << "mygui.log: " << line;
    }
}

// The terrain's resource group lists its texture folder (locations are not searched
// recursively): the ground images the surface's texture array loads are found by name there and
// decode at their full 1024 pixels.
TEST_F(RunTreeGl, TheTerrainGroupHoldsTheGroundImages) {
    ASSERT_NO_FATAL_FAILURE(startEngine());
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    for (const char* stem :
         {"gnd_0", "gnd_1", "gnd_2", "gnd_3", "gnd_4", "gnd_5", "gnd_6", "gnd_7", "gnd_grass"}) {
        for (const char* suffix : {".tga", "_nor.tga"}) {
            const std::string name = std::string(stem) + suffix;
            EXPECT_TRUE(groups.resourceExists("Terrain", name)) << name;
        }
    }
    // Nine stems with two suffixes make 18. The pattern also matches any additional gnd_ image, so
    // adding one means changing this number and the list above.
    EXPECT_EQ(groups.findResourceNames("Terrain", "gnd_*.tga")->size(), 18u);
    // One colour image and one "_nor" image are decoded as samples; for the others only their
    // presence is checked.
    for (const char* name : {"gnd_0.tga", "gnd_grass_nor.tga"}) {
        Ogre::Image image;
        image.load(name, "Terrain");
        EXPECT_EQ(image.getWidth(), 1024u) << name;
        EXPECT_EQ(image.getHeight(), 1024u) << name;
    }
}

} // namespace
