// Battery RAM side file: the 8 KB of cartridge RAM, run-length coded.
#pragma once

#include <string>

extern int srm_active;
extern std::string srm_path;

// The image path with its extension replaced by "srm".
std::string srm_path_for(const std::string& image_path);

int srm_load();
int srm_save();
