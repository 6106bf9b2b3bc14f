// Table-driven board checks: a case loads a marked image, writes through the
// CPU bus and names the banks every window must then show.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "mappers/marked_image.h"

namespace window_cases {

using Chr = std::array<int, 8>;
constexpr int RAM = 100;     // pattern windows: RAM + n is ppu_ram page n
constexpr int UNCHECKED = -100;
constexpr Chr ANY = {UNCHECKED};

constexpr Chr rom(int first) {
    Chr c{};
    for (int i = 0; i < 8; ++i) c[i] = first + i;
    return c;
}
constexpr Chr RAM_0_7 = {RAM + 0, RAM + 1, RAM + 2, RAM + 3, RAM + 4, RAM + 5, RAM + 6, RAM + 7};

inline int pattern_window(int w) {
    return marked::chr(w) >= 0 ? marked::chr(w) : RAM + marked::page(w);
}

struct Case {
    const char* what;
    BoardImage image;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    std::array<int, 4> prg;  // 8 KB banks; -1 = not prg_rom
    Chr chr = ANY;
    int name_tables = 0;     // as marked::name_tables(), 0 = unchecked
    int sram_view = UNCHECKED;  // what a CPU read of $6000 gives
};

inline void expect_case(const Case& c) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(board_load(c.image));
    for (const auto& [address, value] : c.writes) cpu_write(address, value);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(marked::prg(w), c.prg[w]) << "PRG window " << w;
    if (c.chr[0] != UNCHECKED) {
        for (int w = 0; w < 8; ++w) EXPECT_EQ(pattern_window(w), c.chr[w]) << "pattern window " << w;
    }
    // Whatever the board moved has been decoded.
    for (int w = 0; w < 8; ++w) {
        if (marked::page(w) == w) continue;
        EXPECT_EQ(chr_cache_source[w], ppu_bank[w]) << "refreshed " << w;
    }
    if (c.name_tables != 0) {
        EXPECT_EQ(marked::name_tables(), c.name_tables);
    }
    if (c.sram_view != UNCHECKED) {
        EXPECT_EQ(cpu_read(0x6000), c.sram_view);
    }
}

}  // namespace window_cases
