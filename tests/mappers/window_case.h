// A board-test case as one table row: an image, a few CPU writes, and the
// windows (and the $6000 read) expected afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "core/state.h"
#include "cpu/bus.h"

namespace window_case {

using Chr = std::array<int, 8>;
constexpr int ANY = -2;   // a window the case does not look at
constexpr int RAM = 100;  // pattern windows: RAM + n is ppu_ram page n

constexpr Chr rom(int first, int step = 1) {
    Chr c{};
    for (int i = 0; i < 8; ++i) c[i] = first + i * step;
    return c;
}
constexpr Chr RAM_0_7 = {RAM + 0, RAM + 1, RAM + 2, RAM + 3, RAM + 4, RAM + 5, RAM + 6, RAM + 7};
constexpr Chr UNCHECKED = {ANY, ANY, ANY, ANY, ANY, ANY, ANY, ANY};

inline int pattern_window(int w) {
    return chr_window(w) >= 0 ? chr_window(w) : RAM + ppu_ram_window(w);
}

// Name-table pages packed as four hex digits, e.g. 0x8989.
inline int name_tables() {
    int packed = 0;
    for (int i = 8; i < 12; ++i) packed = packed * 16 + ppu_ram_window(i);
    return packed;
}

struct Case {
    const char* what;
    BoardImage image;
    std::vector<std::pair<uint16_t, uint8_t>> writes;  // through the CPU bus
    std::array<int, 4> prg;                            // 8 KB banks (-1: not prg_rom); ANY skips
    Chr chr = UNCHECKED;
    int nt = 0;                                        // packed name tables; 0 = unchecked
    int sram_view = ANY;                               // what a CPU read of $6000 gives
};

inline void expect(const Case& c) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(board_load(c.image));
    for (const auto& [address, value] : c.writes) cpu_write(address, value);
    for (int w = 0; w < 4; ++w) {
        if (c.prg[w] != ANY) {
            EXPECT_EQ(prg_window(w), c.prg[w]) << "PRG window " << w;
        }
    }
    for (int w = 0; w < 8; ++w) {
        if (c.chr[w] != ANY) {
            EXPECT_EQ(pattern_window(w), c.chr[w]) << "pattern window " << w;
        }
        // A window the board moved has been decoded, looked at or not.
        if (ppu_ram_window(w) != w) {
            EXPECT_EQ(chr_cache_source[w], ppu_bank[w]) << "pattern window " << w << " decoded";
        }
    }
    if (c.nt != 0) {
        EXPECT_EQ(name_tables(), c.nt) << std::hex << "name tables";
    }
    if (c.sram_view != ANY) {
        EXPECT_EQ(cpu_read(0x6000), c.sram_view) << "$6000";
    }
}

}  // namespace window_case
