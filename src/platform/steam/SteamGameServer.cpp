#include "platform/steam/SteamGameServer.h"

#include "platform/steam/SteamApi.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex serverMutex;
std::optional<SteamGameServerInfo> gameServer;

} // namespace

bool SteamGameServer_Init(uint32_t unIP, uint16_t usSteamPort, uint16_t usGamePort, uint16_t usQueryPort,
                          EServerMode eServerMode, const char* pchVersionString) {
    if (SteamAPI_GetHSteamPipe() == 0) {
        return false;
    }
    if (eServerMode < eServerModeNoAuthentication || eServerMode > eServerModeAuthenticationAndSecure) {
        return false;
    }
    if (usGamePort == 0 || usQueryPort == usGamePort) {
        return false;
    }
    if (pchVersionString == nullptr || pchVersionString[0] == '\0' || std::strlen(pchVersionString) >= 64) {
        return false;
    }
    std::lock_guard lock(serverMutex);
    if (gameServer) {
        return false;
    }
    SteamGameServerInfo info;
    info.ip = unIP;
    info.steamPort = usSteamPort;
    info.gamePort = usGamePort;
    info.queryPort = usQueryPort;
    info.mode = eServerMode;
    info.version = pchVersionString;
    gameServer = std::move(info);
    return true;
}

void SteamGameServer_Shutdown() {
    std::lock_guard lock(serverMutex);
    gameServer.reset();
}

std::optional<SteamGameServerInfo> SteamGameServerInfo::running() {
    std::lock_guard lock(serverMutex);
    return gameServer;
}
