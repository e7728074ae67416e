/*
 * Gives the tests that run the program in a window what they need around it: a run folder and
 * environment for it, pictures of its window taken with xdotool and import, and readers of its log
 * text. makeRunTree fills a folder's cache from the shared one, and publishTextureCache gives new
 * files back for later trees. Picture::capture turns a screenshot into pixels, which the counting
 * functions and the panel checks then judge; a failed capture is a picture of width 0, not an
 * exception. The log readers take the whole text and, in most cases, an offset, so that a caller
 * can pass over what was logged before its own action.
 */
#include "ProgramGlSupport.h"

#include "BrasswickPaths.h"
#include "ProcessSupport.h"
#include "support/GlTestDisplay.h"

#include <gtest/gtest.h>

#include <unistd.h>

// The AddressSanitizer build: the program under test is built with it too.
#if defined(__SANITIZE_ADDRESS__)
#define BRASSWICK_PROGRAM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC through the macro above. The question
// stands in an #if of its own because a preprocessor without __has_feature could not parse it
// within the #elif.
#define BRASSWICK_PROGRAM_ASAN 1
#endif
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

// Builds the folder the program runs in, mostly out of links to the run tree. An existing Bin is
// the mark of a finished tree: a second call with the same folder returns early, whatever leftOut
// and linkData then say. Failures in making Bin or the Data link throw, while filling the cache is
// best effort.
std::filesystem::path makeRunTree(const std::filesystem::path& game, const std::set<std::string>& leftOut,
                                  bool linkData) {
    namespace fs = std::filesystem;
    // Stands before the early return so that a later run in the same folder asks for its logs too.
    reportGameLogsOnFailure(game / "Logs");
    if (fs::exists(game / "Bin")) {
        return game; // a later run of the same program: its tree is there
    }
    const fs::path runDir = BRASSWICK_RUN_DIR;
    fs::create_directories(game / "Bin");
    for (const auto& entry : fs::directory_iterator(runDir / "Bin")) {
        const std::string name = entry.path().filename().string();
        // The program's own binary gets no link, whatever leftOut holds.
        if (name != "Brasswick" && leftOut.count(name) == 0) {
            fs::create_symlink(fs::canonical(entry.path()), game / "Bin" / name);
        }
    }
    if (linkData) {
        fs::create_directory_symlink(fs::canonical(runDir / "Data"), game / "Data");
        // Copies, not links: the program rewrites a cache file in place.
        fs::create_directories(game / "Cache");
        // A shared cache that does not exist yet sets the error and yields the end iterator, so
        // the tree simply starts with an empty Cache.
        std::error_code error;
        for (fs::directory_iterator it(sharedTextureCache(), error), end; !error && it != end;
             it.increment(error)) {
            // Names with ".part-" are copies that publishTextureCache, perhaps in another test
            // process, has not renamed yet and that may be half written.
            if (it->path().filename().string().find(".part-") == std::string::npos) {
                // An error variable of its own: a file that cannot be copied is passed over, where
                // the loop's own variable would end the loop.
                std::error_code ignored;
                fs::copy_file(it->path(), game / "Cache" / it->path().filename(), ignored);
            }
        }
    }
    return game;
}

namespace {

// Mesa's software OpenGL driver where the distributions install it; empty when none is there.
[[maybe_unused]] std::string softwareGlDriver() {
    // The first path that exists wins. Only the AddressSanitizer branch of programEnvironment
    // calls this, hence the maybe_unused for other builds.
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
          "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

} // namespace

// Lies beside the run tree, so test processes built for the same tree share it: a run tree
// /build/run gives /build/program-test-cache.
std::filesystem::path sharedTextureCache() {
    return std::filesystem::path(BRASSWICK_RUN_DIR).parent_path() / "program-test-cache";
}

// Adds the cache files of one run to the shared cache. A name already there stays as it is, and
// errors in listing or copying are dropped. A file is copied as it stands at that moment, so the
// program should have finished writing its cache before this is called.
void publishTextureCache(const std::filesystem::path& game) {
    namespace fs = std::filesystem;
    // Data is a link only in trees made with linkData. A folder with other Data keeps its cache to
    // itself, since those files may have come from different textures.
    if (fs::is_symlink(game / "Data")) {
        std::error_code error;
        fs::create_directories(sharedTextureCache(), error);
        for (fs::directory_iterator it(game / "Cache", error), end; !error && it != end;
             it.increment(error)) {
            const fs::path shared = sharedTextureCache() / it->path().filename();
            if (fs::exists(shared) || !it->is_regular_file()) {
                continue;
            }
            // Whole files only: a copy under a name of its own, then renamed into place.
            const fs::path copy = shared.string() + ".part-" + std::to_string(::getpid());
            std::error_code copyError;
            fs::copy_file(it->path(), copy, fs::copy_options::overwrite_existing, copyError);
            if (!copyError) {
                // The copy lies in the same folder, so the rename replaces the name in one step
                // and a reader finds either no file or a whole one. Two processes publishing the
                // same file write different copies, told apart by process id.
                fs::rename(copy, shared, copyError);
            }
            // After a rename there is nothing left to remove, which is no error; after a failed
            // copy or rename this clears away the rest.
            fs::remove(copy, copyError);
        }
    }
}

// Must be called while a test runs, since the name comes from the current test. Parameterised
// tests carry slashes in their names, which would make nested folders: All/Menu and Opens/0 become
// All-Menu-Opens-0. The folder is emptied on each call, so a second call with the same kind in one
// test deletes what the first one gathered.
std::filesystem::path testFolder(const std::string& kind) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    for (char& c : name) {
        c = c == '/' ? '-' : c;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("brasswick-" + kind + "-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The sanitizer options are set in every build, as only a sanitizer's runtime reads them.
// XDG_DATA_HOME points into the given folder, which keeps the runs' user data apart from each
// other and from the home folder.
std::map<std::string, std::string> programEnvironment(const std::filesystem::path& folder,
                                                      const std::string& steamId) {
    std::map<std::string, std::string> env = {
        {"XDG_DATA_HOME", (folder / "data").string()},
        {"BRASSWICK_NO_DIALOGS", "1"},
        {"BRASSWICK_STEAM_ID", steamId},
        {"BRASSWICK_STEAM_FAIL", ""},
        {"BRASSWICK_STEAM_LOGGED_OFF", ""},
        {"SDL_VIDEODRIVER", ""},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        // The engine's image codec plug-in hands the engine pixels it allocated with malloc(),
        // which the engine frees with delete[]: a mismatch of two libraries not ours, which would
        // stop every start.
        {"ASAN_OPTIONS", "alloc_dealloc_mismatch=0"},
        // Leaks are looked for in the program as in every test; what the window system, OpenGL
        // and the driver leak themselves is not ours (lsan-suppressions.txt names each library
        // with its reason).
        {"LSAN_OPTIONS", std::string("suppressions=") + BRASSWICK_SOURCE_DIR +
                             "/tests/program/lsan-suppressions.txt:print_suppressions=0"}};
#ifdef BRASSWICK_PROGRAM_ASAN
    // Mesa's GLX unloads the software driver before the leak check runs, and the driver's own
    // frames would show as "<unknown module>", which no suppression can name: loaded before the
    // program starts, it stays mapped to the end.
    const std::string driver = softwareGlDriver();
    if (!driver.empty()) {
        env["LD_PRELOAD"] = driver;
    }
#endif
    return env;
}

// The orange of a caption under the pointer: (230, 130, 30) passes, while white fails on green and
// blue.
bool hoveredCaption(int r, int g, int b) {
    return r > 200 && g > 90 && g < 170 && b < 60;
}

// Waits for the button to light up under the pointer, then clicks. The click is sent even when the
// limit passes without the hover colour, so false means "not seen lit", not "not clicked".
bool clickMenuButton(const std::string& window, const LayoutRect& at, std::chrono::milliseconds limit) {
    const std::string point = std::to_string(at.centreX()) + " " + std::to_string(at.centreY());
    commandOutput("timeout 20 xdotool windowraise " + window + " mousemove --window " + window + " " + point +
                  " 2>/dev/null");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool hovered = false;
    // The picture is taken before the clock is looked at, so even a limit of zero checks once.
    // More than 10 pixels are asked for so that a few stray ones do not pass as a caption.
    while (!(hovered = Picture::capture(window).countIn(at.left, at.top, at.width, at.height,
                                                        hoveredCaption) > 10) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Raised and at the button again: a window mapped meanwhile must not take the click.
    commandOutput("timeout 20 xdotool windowraise " + window + " mousemove --window " + window + " " + point +
                  " mousedown 1 mouseup 1 2>/dev/null");
    return hovered;
}

// Red has to lead blue by more than 60, which keeps greys out: (180, 140, 60) passes, (130, 130,
// 100) does not.
bool brassLike(int r, int g, int b) {
    return r > 120 && g > 80 && b < 110 && r > b + 60;
}

// Reads a binary PPM with 8 bits a channel. Anything else gives an empty picture, whose width of 0
// is the sign of failure that callers test.
Picture Picture::fromPpm(const std::string& data) {
    Picture picture;
    std::istringstream in(data);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> picture.width >> picture.height >> maxValue) || magic != "P6" || maxValue != 255 ||
        picture.width <= 0 || picture.height <= 0) {
        return Picture{};
    }
    // Takes the single whitespace byte that ends the header. Left in, it would shift every channel
    // by one byte.
    in.get();
    const size_t size = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3;
    picture.rgb.resize(size);
    in.read(picture.rgb.data(), static_cast<std::streamsize>(size));
    // Output cut short, as by a timeout, counts as no picture; otherwise the missing rest would
    // pass for black pixels.
    if (static_cast<size_t>(in.gcount()) != size) {
        return Picture{};
    }
    return picture;
}

// The timeouts keep a hung tool from hanging the test; empty output then becomes an empty picture
// in fromPpm. The depth of 8 gives the maximum value of 255 that fromPpm insists on.
Picture Picture::capture(const std::string& window) {
    // The picture of a window is read from the screen of the test's own X server, which has no
    // window manager: the window is raised first, so that another window of the same test (a
    // second program, a dialog) that happens to lie over it does not show in its picture.
    return fromPpm(commandOutput("timeout 10 xdotool windowraise " + window +
                                 " >/dev/null 2>&1; timeout 20 import -silent -window " + window +
                                 " -depth 8 ppm:- 2>/dev/null"));
}

// The bytes are stored as char, which may be signed: without the casts a channel of 200 would
// reach the test as -56.
int Picture::count(const std::function<bool(int r, int g, int b)>& test) const {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        n += test(static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                  static_cast<unsigned char>(rgb[i + 2]))
                 ? 1
                 : 0;
    }
    return n;
}

// Compares each pixel with the first. An empty picture is flat too, so a failed capture has to be
// ruled out by its width.
bool Picture::flat() const {
    for (size_t i = 3; i + 2 < rgb.size(); i += 3) {
        if (rgb.compare(i, 3, rgb, 0, 3) != 0) {
            return false;
        }
    }
    return true;
}

// Counts white pixels whose neighbour one to the right and one down is nearly black, the mark of
// text with a drop shadow; a plain white area scores only where it borders on dark. The loops stop
// one short of the right and bottom edges because that neighbour is read as well.
int Picture::shadowedTextPixels(int left, int top, int boxWidth, int boxHeight) const {
    const auto value = [&](int x, int y, int c) {
        return static_cast<int>(
            static_cast<unsigned char>(rgb[(static_cast<size_t>(y) * width + x) * 3 + c]));
    };
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(top + boxHeight, height - 1); ++y) {
        for (int x = std::max(left, 0); x < std::min(left + boxWidth, width - 1); ++x) {
            const bool white = std::min({value(x, y, 0), value(x, y, 1), value(x, y, 2)}) > 200;
            const bool darkBelow =
                std::max({value(x + 1, y + 1, 0), value(x + 1, y + 1, 1), value(x + 1, y + 1, 2)}) < 35;
            n += white && darkBelow ? 1 : 0;
        }
    }
    return n;
}

// The box is clipped to the picture: with left -5 and a width of 10, only columns 0 to 4 are
// counted. A failed capture gives 0.
int Picture::countIn(int left, int top, int boxWidth, int boxHeight,
                     const std::function<bool(int r, int g, int b)>& test) const {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(top + boxHeight, height); ++y) {
        for (int x = std::max(left, 0); x < std::min(left + boxWidth, width); ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
            n += test(static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
                      static_cast<unsigned char>(rgb[at + 2]))
                     ? 1
                     : 0;
        }
    }
    return n;
}

// Returns -1 when the pictures cannot be compared, which callers must keep apart from 0 for
// "nothing changed". A pixel is judged by its largest channel difference, not the sum: (100, 100,
// 100) against (110, 125, 100) is a change of 25 and counts only under a threshold below that.
int Picture::changedPixels(const Picture& other, int left, int top, int boxWidth, int boxHeight,
                           int threshold) const {
    if (width == 0 || width != other.width || height != other.height) {
        return -1;
    }
    int changed = 0;
    for (int y = std::max(top, 0); y < std::min(top + boxHeight, height); ++y) {
        for (int x = std::max(left, 0); x < std::min(left + boxWidth, width); ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
            int change = 0;
            for (size_t c = 0; c < 3; ++c) {
                change = std::max(change, std::abs(static_cast<unsigned char>(rgb[at + c]) -
                                                   static_cast<unsigned char>(other.rgb[at + c])));
            }
            changed += change > threshold ? 1 : 0;
        }
    }
    return changed;
}

// On failure the result is -1 and total is left untouched.
int brassPixels(const std::string& window, int* total) {
    const Picture picture = Picture::capture(window);
    if (picture.width == 0) {
        return -1;
    }
    if (total != nullptr) {
        *total = picture.width * picture.height;
    }
    return picture.count(brassLike);
}

// Returns just after the clock's second has turned, so a stamp in whole seconds taken afterwards
// differs from one taken before.
void waitForTheNextSecond() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A folder that cannot be opened gives an empty set, so a listing can be taken before the program
// has made the folder.
std::set<std::filesystem::path> listing(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        files.insert(entry.path());
    }
    return files;
}

// Joins, in path order, the logs that are missing from the earlier listing. A file already in that
// listing is left out even if it has grown since.
std::string newGameLogs(const std::filesystem::path& logsFolder,
                        const std::set<std::filesystem::path>& before) {
    std::string text;
    for (const std::filesystem::path& file : listing(logsFolder)) {
        const std::string name = file.filename().string();
        if (before.count(file) == 0 && name.rfind("game-", 0) == 0 && file.extension() == ".log") {
            text += fileText(file);
        }
    }
    return text;
}

// Only the size is taken from the layout; its position there is dropped. A panel of 800 x 600 in a
// view of 1920 x 1080 lands at 560, 240.
std::optional<LayoutRect> centredPanel(const std::filesystem::path& layoutFile, const std::string& name,
                                       int width, int height) {
    const std::optional<LayoutRect> size =
        layoutWidgetRect(layoutFile, name, LayoutRect{0, 0, width, height}, false);
    if (!size) {
        return std::nullopt;
    }
    return LayoutRect{(width - size->width) / 2, (height - size->height) / 2, size->width, size->height};
}

// Checks that the panel's four corners are dark and that the darkness does not reach above its top
// edge. The counts go into seen for the failure message. For a panel of 800 x 600 each corner box
// is 80 x 60, and 3840 of its 4800 pixels must be dark.
bool panelShownWhole(const Picture& picture, const Picture& before, const LayoutRect& panel,
                     std::string& seen) {
    // The menu panel's colour over any ground.
    const auto panelDark = [](int r, int g, int b) { return std::max({r, g, b}) < 90; };
    const int boxWidth = std::max(3, panel.width / 10);
    const int boxHeight = std::max(3, panel.height / 10);
    const std::array<std::pair<int, int>, 4> corners = {{
        {panel.left + 1, panel.top + 1},
        {panel.left + panel.width - 1 - boxWidth, panel.top + 1},
        {panel.left + 1, panel.top + panel.height - 1 - boxHeight},
        {panel.left + panel.width - 1 - boxWidth, panel.top + panel.height - 1 - boxHeight},
    }};
    bool whole = true;
    seen.clear();
    for (const auto& [left, top] : corners) {
        const int dark = picture.countIn(left, top, boxWidth, boxHeight, panelDark);
        seen += " corner " + std::to_string(dark) + "/" + std::to_string(boxWidth * boxHeight);
        whole = whole && dark >= boxWidth * boxHeight * 8 / 10;
    }
    // A panel drawn too high would darken these strips. They are measured against the earlier
    // picture because the ground may be dark already; less than half a strip may be newly dark. A
    // panel within 2 pixels of the picture's top leaves no strip to check.
    for (const int left : {corners[0].first, corners[1].first}) {
        const int top = std::max(0, panel.top - 2 - boxHeight);
        const int height = panel.top - 2 - top;
        if (height > 0) {
            const int dark = picture.countIn(left, top, boxWidth, height, panelDark);
            const int darkBefore = before.countIn(left, top, boxWidth, height, panelDark);
            seen += " above " + std::to_string(dark) + "/" + std::to_string(boxWidth * height) + " (" +
                    std::to_string(darkBefore) + " before)";
            whole = whole && dark < darkBefore + boxWidth * height / 2;
        }
    }
    return whole;
}

// Finds the panel by its colour: from the picture's centre it walks left and right along the
// middle row, then up and down a column just inside the left edge found. Each walk ends at the
// first pixel more than 3 off the colour in a channel.
std::optional<LayoutRect> optionsQuestionPanel(const Picture& picture) {
    const int width = picture.width;
    const int height = picture.height;
    if (width == 0) {
        return std::nullopt;
    }
    const auto at = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
        return std::abs(static_cast<unsigned char>(picture.rgb[i]) - 20) <= 3 &&
               std::abs(static_cast<unsigned char>(picture.rgb[i + 1]) - 24) <= 3 &&
               std::abs(static_cast<unsigned char>(picture.rgb[i + 2]) - 32) <= 3;
    };
    const int row = height / 2;
    int left = width / 2;
    while (left > 0 && at(left - 1, row)) {
        --left;
    }
    int right = width / 2;
    while (right + 1 < width && at(right + 1, row)) {
        ++right;
    }
    const int column = left + 2;
    int top = row;
    while (top > 0 && at(column, top - 1)) {
        --top;
    }
    int bottom = row;
    while (bottom + 1 < height && at(column, bottom + 1)) {
        ++bottom;
    }
    // With no panel the walks end early and the area is too small. At 1920 x 1080 the ends must
    // lie at least 766 apart across and 216 down. Both ends belong to the panel, hence the + 1 in
    // the result.
    if (right - left < width * 2 / 5 - 2 || bottom - top < height / 5) {
        return std::nullopt;
    }
    return LayoutRect{left, top, right - left + 1, bottom - top + 1};
}

// The last match at or after the offset wins. The check against the log's size also keeps the
// start iterator within the text.
std::optional<LoggedPlayer> lastLoggedPlayer(const std::string& log, size_t from) {
    static const std::regex line(
        R"(Player at \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\), yaw ([-0-9.]+), pitch ([-0-9.]+))");
    std::optional<LoggedPlayer> last;
    if (from >= log.size()) {
        return last;
    }
    for (std::sregex_iterator it(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), line), end;
         it != end; ++it) {
        last = LoggedPlayer{std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]),
                            std::stof((*it)[4]), std::stof((*it)[5])};
    }
    return last;
}

// Gives what follows the last occurrence of start, up to the line's end or, in an unfinished line,
// the end of the log. If that occurrence lies before the offset there can be no later one, so one
// search is enough.
std::optional<std::string> lastLoggedLine(const std::string& log, std::string_view start, size_t from) {
    const size_t at = log.rfind(start);
    if (at == std::string::npos || at < from) {
        return std::nullopt;
    }
    const size_t rest = at + start.size();
    return log.substr(rest, std::min(log.find('\n', rest), log.size()) - rest);
}

// No value means that nothing was logged since the offset, false that the last list lacks the
// name. Names are compared whole, piece by piece: in "Inventory, Handbook" the name "Hand" is not
// found.
std::optional<bool> loggedWindowOpen(const std::string& log, std::string_view name, size_t from) {
    const std::optional<std::string> open = lastLoggedLine(log, "Windows open: ", from);
    if (!open) {
        return std::nullopt;
    }
    for (size_t at = 0; at <= open->size();) {
        const size_t end = std::min(open->find(", ", at), open->size());
        if (std::string_view(*open).substr(at, end - at) == name) {
            return true;
        }
        at = end + 2;
    }
    return false;
}

// Counts an entry only at the start of the text or after a space or line break, so a longer word
// ending in the same letters is passed over.
size_t loggedFrameLines(const std::string& log, size_t from) {
    size_t count = 0;
    for (size_t at = log.find("Frames: ", from); at != std::string::npos; at = log.find("Frames: ", at + 1)) {
        count += at == 0 || log[at - 1] == ' ' || log[at - 1] == '\n' ? 1 : 0;
    }
    return count;
}

// Walks back from the newest entry until one holds a usable number, so a last line cut off before
// its number falls back to the one before. At position 0 the search has to stop, as at - 1 would
// wrap round and start again from the log's end.
std::optional<double> loggedFrameRate(const std::string& log, size_t from) {
    static constexpr std::string_view line = "Frames: ";
    for (size_t at = log.rfind(line); at != std::string::npos && at >= from;
         at = at == 0 ? std::string::npos : log.rfind(line, at - 1)) {
        if (at != 0 && log[at - 1] != ' ' && log[at - 1] != '\n') {
            continue;
        }
        char* end = nullptr;
        const double rate = std::strtod(log.c_str() + at + line.size(), &end);
        if (end != log.c_str() + at + line.size() && std::isfinite(rate) && rate >= 0.0) {
            return rate;
        }
    }
    return std::nullopt;
}

// The time of one frame, rounded up: 60 a second gives 17 ms. Without a usable rate it is taken as
// a second; a slow but readable rate gives more, such as 2000 ms for 0.5.
std::chrono::milliseconds loggedFrameTime(const std::string& log) {
    const std::optional<double> rate = loggedFrameRate(log);
    if (!rate || *rate <= 0.01) {
        return std::chrono::milliseconds(1000);
    }
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(1000.0 / std::min(*rate, 10000.0))));
}

std::string lastFrameLine(const std::string& log) {
    const std::optional<std::string> rest = lastLoggedLine(log, "Frames: ");
    return rest ? "Frames: " + *rest : std::string("none");
}

// For polling: true once same has held on call after call for the whole span. The caller keeps
// since between calls; each disagreement sets it anew. With a span of 500 ms, false at 0 and true
// at 400 is not enough, true again at 600 is. The first call with an empty since only starts the
// clock.
bool agreedFor(bool same, std::optional<std::chrono::steady_clock::time_point>& since,
               std::chrono::steady_clock::duration span) {
    const auto now = std::chrono::steady_clock::now();
    if (!same || !since) {
        since = now;
        return false;
    }
    return now - *since >= span;
}

// Frame lines without the world part do not match and are passed over, so the result can be older
// than the newest frame rate.
std::optional<double> loggedWorldPace(const std::string& log, size_t from) {
    static const std::regex line(R"(Frames: [0-9.]+ a second, world ([0-9.]+) of real time)");
    std::optional<double> pace;
    if (from >= log.size()) {
        return pace;
    }
    for (std::sregex_iterator it(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), line), end;
         it != end; ++it) {
        pace = std::strtod((*it)[1].str().c_str(), nullptr);
    }
    return pace;
}
