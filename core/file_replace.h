// Files beside the image that must never be lost or left half-written: the
// battery file and the saved state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The image path with its extension replaced by `extension` (appended when
// the file name has none): file_beside("dir/game.nes", "srm") is "dir/game.srm".
std::string file_beside(const std::string& image_path, const char* extension);

// Writes the bytes to a new file in the folder of `path` and renames it over
// `path`, so that a crash or a full disk leaves either the old file or the
// new one, never half of one. Returns 0, or the errno of what failed (the old
// file then stays as it was and no temporary file is left behind). When
// `path` is a link, the file it points at is the one replaced.
int file_replace(const std::string& path, const uint8_t* data, size_t size);
