// Short forms over the board fixture for the board tests, plus the name-table
// layout and interrupt timing they check.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "board_fixture.h"
#include "core/state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "mappers/mapper.h"

namespace marked {

// Loads a marked image for the board and resets; 0 on success.
inline int load(int mapper, int prg16, int chr8, uint8_t flags6_low = 0) {
    return board_load(BoardImage{mapper, prg16, chr8, flags6_low}) ? 0 : -1;
}

inline int prg(int i) { return prg_window(i); }      // 8 KB bank, -1 outside prg_rom
inline int chr(int i) { return chr_window(i); }      // 1 KB bank, -1 outside chr_rom
inline int page(int i) { return ppu_ram_window(i); } // ppu_ram page, -1 elsewhere

// Writes through the CPU bus, in order.
using Writes = std::initializer_list<std::pair<uint16_t, uint8_t>>;
inline void write_all(Writes writes) {
    for (const auto& [address, value] : writes) cpu_write(address, value);
}

inline std::array<int, 4> prg_windows() { return {prg(0), prg(1), prg(2), prg(3)}; }
inline std::array<int, 8> chr_windows() {
    std::array<int, 8> c{};
    for (int i = 0; i < 8; ++i) c[i] = chr(i);
    return c;
}

// Name-table pages of windows 8-11 packed as four hex digits, e.g. 0x8989.
inline int name_tables() {
    int packed = 0;
    for (int i = 8; i < 12; ++i) packed = packed * 16 + page(i);
    return packed;
}

// Runs n lines of the board's line hook; returns the 1-based line on which
// the first request appeared (0 for none). Each request is taken at once, as
// the CPU would at its next slice.
inline int lines_until_irq(int n) {
    int first = 0;
    for (int line = 1; line <= n; ++line) {
        irq_line = 1;
        mapper_hsync();
        if (irq_line == 0 && first == 0) first = line;
    }
    irq_line = 1;
    return first;
}

// Every line (1-based) within n on which the board asked for an interrupt.
template <typename Out>
inline void irq_lines(int n, Out& out) {
    for (int line = 1; line <= n; ++line) {
        irq_line = 1;
        mapper_hsync();
        if (irq_line == 0) out.push_back(line);
    }
    irq_line = 1;
}

}  // namespace marked
