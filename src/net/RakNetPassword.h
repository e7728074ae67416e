#pragma once

#include <cstdint>

// The password every game peer on the UDP transport offers and asks for: it keeps out
// programs that merely speak the same transport.
inline constexpr uint8_t RakNetPassword[] = {'q', 'u', 'i', 'l', 'l', 'o', 'r', 'b', 'e', 'n', 't'};
