// Reading a drop's file names, the same for both platform implementations.
#include "platform/common/drop.h"

#include <algorithm>
#include <cwchar>

UINT DragQueryFileW(HDROP drop, UINT index, wchar_t* buffer, UINT characters) {
    if (!drop) return 0;
    if (index == 0xFFFFFFFF) return static_cast<UINT>(drop->paths.size());
    if (index >= drop->paths.size()) return 0;
    const std::wstring& path = drop->paths[index];
    if (!buffer) return static_cast<UINT>(path.size());
    if (characters == 0) return 0;
    size_t n = std::min<size_t>(path.size(), characters - 1);
    std::wmemcpy(buffer, path.data(), n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}
