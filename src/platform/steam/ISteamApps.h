#pragma once

// Apps interface of the Steamworks stand-in.
class ISteamApps {
public:
    virtual ~ISteamApps() = default;
    // The build id of this program: major * 10000 + minor * 100 + patch of the project version.
    virtual int GetAppBuildId() = 0;
};
