#pragma once

// Installs the parts library's answers to the connect tool's questions (tools/ConnectLinks.h).
// Called once before main, with the controller seam.
void installConnectToolLinks();
