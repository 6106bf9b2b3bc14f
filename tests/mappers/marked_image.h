// Board tests: load a tiny synthetic image whose every 8 KB PRG bank and
// 1 KB CHR bank is filled with its own number, and read back which bank each
// window shows.
#pragma once

#include <cstdint>

#include "core/state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "mappers/mapper.h"
#include "support/fixtures.h"

namespace marked {

// Loads an image of prg16 x 16 KB and chr8 x 8 KB for the given board through
// the real loader and reset. Returns emu_load's result.
inline int load(int mapper, int prg16, int chr8, uint8_t flags6_low = 0) {
    const fixtures::TempDir dir;
    const uint8_t flags6 = static_cast<uint8_t>(((mapper & 0x0F) << 4) | (flags6_low & 0x0F));
    const uint8_t flags7 = static_cast<uint8_t>(mapper & 0xF0);
    return fixtures::load_image(dir, fixtures::ines_image(prg16, chr8, flags6, flags7));
}

// The 8 KB PRG bank behind CPU window i (0-3), or -1 when the window is not
// a whole bank inside prg_rom.
inline int prg(int i) {
    const long off = prg_bank[i] - prg_rom;
    if (off < 0 || off % 0x2000 || off >= long{prg_count} * 0x4000) return -1;
    return static_cast<int>(off / 0x2000);
}

// The 1 KB CHR bank behind pattern window i (0-7), or -1 when the window is
// not a whole bank inside chr_rom.
inline int chr(int i) {
    if (!chr_rom) return -1;
    const long off = ppu_bank[i] - chr_rom;
    if (off < 0 || off % 0x400 || off >= long{chr_count} * 0x2000) return -1;
    return static_cast<int>(off / 0x400);
}

// The ppu_ram page behind PPU window i, or -1 when it is elsewhere.
inline int page(int i) {
    const long off = ppu_bank[i] - ppu_ram;
    if (off < 0 || off % 0x400 || off >= long{sizeof ppu_ram}) return -1;
    return static_cast<int>(off / 0x400);
}

// Name-table pages of windows 8-11 packed as four hex digits, e.g. 0x8989.
inline int name_tables() {
    int packed = 0;
    for (int i = 8; i < 12; ++i) packed = packed * 16 + page(i);
    return packed;
}

// Runs n lines of the board's line hook; returns the 1-based line on which
// the first request appeared (0 for none). The request is taken at once,
// as the CPU would at its next slice.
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
