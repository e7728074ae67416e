#include "ProgramGlSupport.h"

#include "ProcessSupport.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <thread>

bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

std::map<std::string, std::string> programEnvironment(const std::filesystem::path& folder,
                                                      const std::string& steamId) {
    return {{"XDG_DATA_HOME", (folder / "data").string()},
            {"BRASSWICK_NO_DIALOGS", "1"},
            {"BRASSWICK_STEAM_ID", steamId},
            {"BRASSWICK_STEAM_FAIL", ""},
            {"BRASSWICK_STEAM_LOGGED_OFF", ""},
            {"SDL_VIDEODRIVER", ""},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"ASAN_OPTIONS", "detect_leaks=0:alloc_dealloc_mismatch=0"}};
}

bool brassLike(int r, int g, int b) {
    return r > 120 && g > 80 && b < 110 && r > b + 60;
}

int brassPixels(const std::string& window, int* total) {
    const std::string data =
        commandOutput("timeout 20 import -silent -window " + window + " -depth 8 ppm:- 2>/dev/null");
    std::istringstream in(data);
    std::string magic;
    int width = 0;
    int height = 0;
    int maxValue = 0;
    if (!(in >> magic >> width >> height >> maxValue) || magic != "P6" || maxValue != 255) {
        return -1;
    }
    in.get();
    std::string rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, '\0');
    in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
    if (static_cast<size_t>(in.gcount()) != rgb.size()) {
        return -1;
    }
    if (total != nullptr) {
        *total = width * height;
    }
    int count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        count += brassLike(static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                           static_cast<unsigned char>(rgb[i + 2]))
                     ? 1
                     : 0;
    }
    return count;
}

void waitForTheNextSecond() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::set<std::filesystem::path> listing(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        files.insert(entry.path());
    }
    return files;
}
