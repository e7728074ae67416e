/*
 * Adds a mode to the X server's first listed output over a connection of its own, and takes it off
 * again before closing that connection; the query asks through a separate xrandr process.
 */
#include "ExtraScreenMode.h"

#include "ProcessSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <string>

ExtraScreenMode::ExtraScreenMode() {
    Display* connection = XOpenDisplay(nullptr);
    if (connection == nullptr) {
        return;
    }
    // Kept before the early returns below, so the destructor still closes the connection; mode
    // then stays 0 and nothing is removed.
    display = connection;
    const Window root = DefaultRootWindow(connection);
    XRRScreenResources* resources = XRRGetScreenResources(connection, root);
    if (resources == nullptr) {
        return;
    }
    if (resources->noutput < 1) {
        XRRFreeScreenResources(resources);
        return;
    }
    output = resources->outputs[0];
    XRRFreeScreenResources(resources);

    // A 60 Hz timing of the size.
    XRRModeInfo info;
    std::memset(&info, 0, sizeof info);
    std::string name = std::to_string(Width) + "x" + std::to_string(Height);
    info.width = Width;
    info.height = Height;
    // The refresh rate is this clock over both totals: 80000000 / (1520 * 897), about 58.7 Hz.
    info.dotClock = 80000000;
    info.hSyncStart = 1216;
    info.hSyncEnd = 1336;
    info.hTotal = 1520;
    info.vSyncStart = 867;
    info.vSyncEnd = 871;
    info.vTotal = 897;
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    mode = XRRCreateMode(connection, root, &info);
    XRRAddOutputMode(connection, output, mode);
    // Xlib buffers requests; this waits until the server has handled them, so another client can
    // then see the mode.
    XSync(connection, False);
}

ExtraScreenMode::~ExtraScreenMode() {
    auto* connection = static_cast<Display*>(display);
    if (connection == nullptr) {
        return;
    }
    if (mode != 0) {
        // The server refuses to destroy a mode an output still holds, so it is detached first.
        XRRDeleteOutputMode(connection, output, mode);
        XRRDestroyMode(connection, mode);
    }
    XCloseDisplay(connection);
}

bool ExtraScreenMode::listed() {
    return commandOutput("xrandr 2>/dev/null").find(std::to_string(Width) + "x" + std::to_string(Height)) !=
           std::string::npos;
}
