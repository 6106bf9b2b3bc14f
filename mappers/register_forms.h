// Register forms several board families share.
#pragma once

#include <cstdint>

#include "core/state.h"
#include "mappers/bank.h"

// Two-bit mirroring codes as most register boards wire them: 0 vertical,
// 1 horizontal, then the two single screens, low page first.
inline constexpr uint8_t MIRROR_CODES_V_H_LOW_HIGH[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL,
                                                         MIRROR_SINGLE_LOW, MIRROR_SINGLE_HIGH};

inline void set_mirroring_code(uint8_t value) { set_mirroring(MIRROR_CODES_V_H_LOW_HIGH[value & 3]); }

// Start layout of boards that leave their pattern windows on pattern RAM
// until the game's first CHR write: first and last 16 KB, and that RAM
// decoded now, or a CHR ROM cartridge would draw the previous image's tiles
// until then.
inline void prg_start_first_last_on_pattern_ram() {
    prg_start_first_last();
    chr_cache_refresh();
}

// 16 KB at $8000 from a 7-bit number: 8 KB banks 2n and 2n + 1, each reduced.
inline void prg_map_16k_low7(uint8_t value) {
    const uint32_t bank = 2u * (value & 0x7F);
    prg_map_8k(0, bank);
    prg_map_8k(1, bank + 1);
}
