// Tables of register writes and the windows they must move, for the
// command-register board families: each case starts from a fresh load and
// names only the windows that differ from the board's start layout.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "mappers/marked_image.h"

namespace command_cases {

// PRG windows 0-3, then pattern windows 0-7, as marked bank numbers.
using Layout = std::array<int, 12>;
constexpr int CHR0 = 4;  // index of pattern window 0 in a Layout

inline Layout layout() {
    Layout l{};
    for (int i = 0; i < 4; ++i) l[i] = marked::prg(i);
    for (int i = 0; i < 8; ++i) l[CHR0 + i] = marked::chr(i);
    return l;
}

// Pattern windows 0-7 moved to first..first+7, added to `more`.
inline std::vector<std::pair<int, int>> chr_run(int first, std::vector<std::pair<int, int>> more = {}) {
    for (int i = 0; i < 8; ++i) more.emplace_back(CHR0 + i, first + i);
    return more;
}

// Pattern windows 0-7 moved to the eight banks given.
inline std::vector<std::pair<int, int>> chr_banks(const std::array<int, 8>& banks) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < 8; ++i) out.emplace_back(CHR0 + i, banks[i]);
    return out;
}

struct Write {
    uint16_t address;
    uint8_t value;
};

inline void write_all(const std::vector<Write>& writes) {
    for (const Write& w : writes) cpu_write(w.address, w.value);
}

struct Case {
    const char* what;
    std::vector<Write> writes;
    std::vector<std::pair<int, int>> changed;  // (layout index, bank)
    int name_tables = -1;                      // marked::name_tables() after, -1 = not checked
};

struct Image {
    int mapper;
    int prg16;
    int chr8;
    uint8_t flags6 = 0;
    // Whether every pattern window must be decoded in the cache after each
    // case; off for a board whose init leaves the windows for the shared
    // init path to refresh.
    bool cache_checked = true;
};

// before: an image loaded ahead of each case, for boards that keep registers
// across a reset of the same image.
inline void expect_cases(const Image& image, const std::vector<Case>& cases, const Image* before = nullptr) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mapper " << image.mapper << ": " << c.what);
        if (before) {
            ASSERT_EQ(marked::load(before->mapper, before->prg16, before->chr8), 0);
        }
        ASSERT_EQ(marked::load(image.mapper, image.prg16, image.chr8, image.flags6), 0);
        Layout want = layout();
        for (const auto& [index, bank] : c.changed) want[index] = bank;
        write_all(c.writes);
        EXPECT_EQ(layout(), want);
        if (c.name_tables >= 0) {
            EXPECT_EQ(marked::name_tables(), c.name_tables) << std::hex;
        }
        if (!image.cache_checked) continue;
        for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]) << "stale cache " << i;
    }
}

// Lines (1-based) within n on which the board asked for an interrupt, with
// rendering on and the scanline held at `line`.
inline std::vector<int> requests(int n, int line = 10) {
    scanline = static_cast<uint16_t>(line);
    ppu_mask = 0x18;
    std::vector<int> out;
    marked::irq_lines(n, out);
    return out;
}

}  // namespace command_cases
