// The files of one drop on a window, as both platform implementations hand
// them to WM_DROPFILES.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct PlatformDrop {
    std::vector<std::wstring> paths;
};
