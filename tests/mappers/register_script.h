// Register writes as data, for the board tests' tables of cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/bus.h"
#include "mappers/marked_image.h"

namespace marked {

struct Write {
    uint16_t address;
    uint8_t value;
};
using Script = std::vector<Write>;

inline void run(const Script& script) {
    for (const Write& w : script) cpu_write(w.address, w.value);
}

// The lines (1-based) within n on which the board asked for an interrupt.
inline std::vector<int> irq_line_list(int n) {
    std::vector<int> lines;
    irq_lines(n, lines);
    return lines;
}

// Banks of all four CPU windows, and of the eight pattern windows.
inline std::vector<int> prg_all() { return {prg(0), prg(1), prg(2), prg(3)}; }
inline std::vector<int> chr_all() {
    std::vector<int> banks;
    for (int i = 0; i < 8; ++i) banks.push_back(chr(i));
    return banks;
}
inline std::vector<int> pages_all() {
    std::vector<int> pages;
    for (int i = 0; i < 8; ++i) pages.push_back(page(i));
    return pages;
}

}  // namespace marked

namespace marked {

// One row of a board's register table: writes made on the start layout and
// the windows they leave.
struct WindowCase {
    const char* what;
    int mapper;
    Script writes;
    std::vector<int> prg;
    std::vector<int> chr;    // CHR ROM banks of the pattern windows
    int name_tables = -1;    // as name_tables() packs them; -1: not checked
};

inline void check_windows(const WindowCase& c, int prg16, int chr8, uint8_t flags6_low = 0) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(load(c.mapper, prg16, chr8, flags6_low), 0);
    run(c.writes);
    EXPECT_EQ(prg_all(), c.prg);
    EXPECT_EQ(chr_all(), c.chr);
    if (c.name_tables >= 0) {
        EXPECT_EQ(name_tables(), c.name_tables);
    }
}

// The pattern windows at start: CHR ROM banks `chr`, or pattern RAM pages
// 0-7 when it is empty; the cache decoded from what they show, and no
// interrupt coming.
inline void expect_pattern_start(const std::vector<int>& chr) {
    if (chr.empty()) {
        EXPECT_EQ(pages_all(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    } else {
        EXPECT_EQ(chr_all(), chr);
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]) << "cache bank " << i;
    EXPECT_EQ(lines_until_irq(600), 0);
}

// One row of a board's interrupt table: writes made after the init, and the
// lines within `lines` on which requests follow.
struct IrqCase {
    const char* what;
    int mapper;
    Script writes;
    int lines;
    std::vector<int> requests;
};

inline void check_irqs(const IrqCase& c, int prg16, int chr8, const Script& first = {}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(load(c.mapper, prg16, chr8), 0);
    run(first);
    run(c.writes);
    EXPECT_EQ(irq_line_list(c.lines), c.requests);
}

}  // namespace marked
