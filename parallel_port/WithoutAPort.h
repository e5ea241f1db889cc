#pragma once

#include <string_view>

// The next step wherever a parallel port is missing, as most PCs of today
// have none; never root, which cannot make a missing port appear.
inline constexpr std::string_view kWithoutAPort =
    "a PC without a parallel port reaches the device through a USB adapter with an FT232H or FT2232H (the "
    "window's Port menu, or tarvolin-send --port usb)";
