#include "core/srm.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "core/seam.h"
#include "core/state.h"

int srm_active;
std::string srm_path;

namespace {

// Contents that compress badly still fit: a literal per byte, plus escapes.
constexpr size_t SRM_MAX_FILE = 1 + 3 * 8192;

}  // namespace

std::string srm_path_for(const std::string& image_path) {
    size_t name_start = image_path.find_last_of('/');
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    size_t dot = image_path.find_last_of('.');
    if (dot == std::string::npos || dot < name_start) return image_path + ".srm";
    return image_path.substr(0, dot + 1) + "srm";
}

int srm_load() {
    srm_active = 0;
    if (!has_battery) return 0;
    srm_active = 1;
    srm_path = srm_path_for(host_image_path);
    FILE* f = std::fopen(srm_path.c_str(), "rb");
    if (!f) return -1;
    std::vector<uint8_t> data(SRM_MAX_FILE);
    size_t size = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    if (size == 0) return -1;

    // Decoding stops at the end of the data or of sram, whichever comes first;
    // what a short or cut file does not reach keeps its previous contents.
    const uint8_t escape = data[0];
    size_t in = 1;
    size_t out = 0;
    while (out < sizeof sram && in < size) {
        uint8_t b = data[in++];
        if (b != escape) {
            sram[out++] = b;
            continue;
        }
        if (in + 2 > size) break;  // run token cut short
        uint8_t value = data[in];
        size_t count = size_t{data[in + 1]} + 1;
        in += 2;
        if (count > sizeof sram - out) count = sizeof sram - out;
        std::memset(sram + out, value, count);
        out += count;
    }
    return 0;
}

int srm_save() {
    if (!srm_active) return 0;

    // The escape byte is the value seen least often at even offsets.
    unsigned counts[256] = {};
    for (size_t i = 0; i < sizeof sram; i += 2) ++counts[sram[i]];
    uint8_t escape = 0;
    for (int v = 1; v < 256; ++v)
        if (counts[v] < counts[escape]) escape = static_cast<uint8_t>(v);

    std::vector<uint8_t> out;
    out.reserve(SRM_MAX_FILE);
    out.push_back(escape);
    auto flush = [&](uint8_t value, unsigned n) {
        if (n >= 4 || value == escape) {
            out.push_back(escape);
            out.push_back(value);
            out.push_back(static_cast<uint8_t>(n - 1));
        } else {
            out.insert(out.end(), n, value);
        }
    };
    uint8_t run_value = sram[0];
    unsigned run = 1;
    for (size_t j = 1; j < sizeof sram; ++j) {
        uint8_t b = sram[j];
        if (b == run_value && run < 256) {
            ++run;
        } else {
            flush(run_value, run);
            run_value = b;
            run = 1;
        }
    }
    flush(run_value, run);

    // Write beside the old file and rename over it, so a crash or a full disk
    // leaves either the old save or the new one, never half of one.
    std::string temp = srm_path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return -1;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), srm_path.c_str()) != 0) {
        std::remove(temp.c_str());
        return -1;
    }
    return 0;
}
