// Which waiting messages a PeekMessageW asks for, the same on both platform
// implementations.
#pragma once

#include "platform/platform.h"

inline bool platform_message_matches(const MSG& msg, HWND window, UINT first, UINT last) {
    if (window && msg.hwnd != window) return false;
    return (first == 0 && last == 0) || (msg.message >= first && msg.message <= last);
}
