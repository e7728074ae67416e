/*
 * Checks that messageBox writes to standard error and to the log, and opens a dialog only when the
 * environment allows one. The fixture puts recorders in place of the real dialog and log, so no
 * test waits for a click. Each test sets the deciding environment variables through ScopedEnv
 * before it calls messageBox, then compares the captured output with what the recorders hold.
 */
#include "platform/window/MessageBox.h"

#include "WindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

// What one dialog call was given. The parent window is passed to the recorder too but is not kept.
struct DialogRecord {
    std::string caption;
    std::string text;
    uint32_t type;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        setMessageBoxDialog(
            [this](const std::string& caption, const std::string& text, uint32_t type, GameWindow*) {
                dialogs.push_back(DialogRecord{caption, text, type});
            });
        setMessageBoxLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    // Both recorders hold a pointer to this fixture, so they have to be taken out before it is
    // destroyed.
    void TearDown() override {
        setMessageBoxDialog(nullptr);
        setMessageBoxLogSink(nullptr);
    }

    std::vector<DialogRecord> dialogs;
    std::vector<std::string> logged;
};

} // namespace

TEST_F(MessageBoxTest, WritesStandardErrorAndLogAndOpensNothingWithoutDialogs) {
    // DISPLAY is set below, so this variable alone keeps the dialog shut.
    ScopedEnv noDialogs("BRASSWICK_NO_DIALOGS", "1");
    ScopedEnv display("DISPLAY", ":0");
    ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
    ASSERT_FALSE(messageBoxDialogsAllowed());

    testing::internal::CaptureStderr();
    // The text already ends its line, so no second line end is added. IDOK comes back although
    // nobody answered.
    int result = messageBox("Fatal Error", "Could not locate APPDATA directory.\n");
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(err, "Fatal Error: Could not locate APPDATA directory.\n");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], err);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(MessageBoxTest, TextWithoutLineEndGetsOne) {
    ScopedEnv noDialogs("BRASSWICK_NO_DIALOGS", "1");
    testing::internal::CaptureStderr();
    messageBox("Fatal Error", "Input manager failed to set target - 0x0000FFEE", MB_ICONERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal Error: Input manager failed to set target - 0x0000FFEE\n");
}

TEST_F(MessageBoxTest, DialogOnlyWhenAPersonCanAnswerIt) {
    // Either display variable is enough. A "0" in the first column does not forbid dialogs, an
    // empty DISPLAY counts as no display, and the dummy driver blocks the dialog even with a
    // display set.
    struct {
        const char* noDialogs;
        const char* display;
        const char* wayland;
        const char* driver;
        bool opens;
    } cases[] = {
        {nullptr, ":0", nullptr, nullptr, true},        {"0", ":0", nullptr, nullptr, true},
        {nullptr, nullptr, "wayland-0", nullptr, true}, {"1", ":0", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, nullptr, false},    {nullptr, "", nullptr, nullptr, false},
        {nullptr, ":0", nullptr, "dummy", false},       {nullptr, ":0", nullptr, "x11", true},
    };
    for (const auto& c : cases) {
        ScopedEnv noDialogs("BRASSWICK_NO_DIALOGS", c.noDialogs);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        ScopedEnv driver("SDL_VIDEODRIVER", c.driver);
        // One fixture serves all rows, so the record of the previous row has to go.
        dialogs.clear();
        testing::internal::CaptureStderr();
        messageBox("OpenGL version", "too old", MB_OK);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "OpenGL version: too old\n");
        EXPECT_EQ(dialogs.size(), c.opens ? 1u : 0u)
            << (c.noDialogs ? c.noDialogs : "-") << " " << (c.display ? c.display : "-") << " "
            << (c.wayland ? c.wayland : "-") << " " << (c.driver ? c.driver : "-");
        if (!dialogs.empty()) {
            EXPECT_EQ(dialogs[0].caption, "OpenGL version");
            // The dialog gets the text as passed: the caption prefix and the added line end are
            // for the written line only.
            EXPECT_EQ(dialogs[0].text, "too old");
        }
    }
}
