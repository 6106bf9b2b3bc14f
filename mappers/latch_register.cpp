// Further latch and register boards. None interrupts; the few that keep
// state beyond their windows are 96 (pattern RAM of its own), 185 (a block
// that blanks the patterns) and 188 (a fixed $6000 read block).
#include "mappers/latch_register.h"

#include <cstring>

#include "core/state.h"
#include "mappers/bank.h"
#include "mappers/latch_row.h"

namespace {

// ---- Single latches ------------------------------------------------------------

// 89: 16 KB D4-D6 at $8000, pattern bank D0-D2 with D7 as bit 3, D3 the
// high screen; at $C000-$C0FF.
constexpr LatchRow ROW089 = {
    .first = 0xC000, .last = 0xC0FF,
    .clear = {LATCH_16K_AT_8000, latch_pick(LATCH_VALUE + 4, 7, 1), true,
              latch_pick(LATCH_VALUE, 7, 0, LATCH_VALUE + 4, 8)},
    .mirror_code = latch_pick(LATCH_VALUE + 3, 1),
    .mirror_modes = {MIRROR_SINGLE_LOW, MIRROR_SINGLE_HIGH},
    .start_prg = LATCH_START_FIRST_LAST,
    .start_chr = true,
};
// 93: 16 KB D0-D6 at $8000; at $6000 only.
constexpr LatchRow ROW093 = {
    .first = 0x6000, .last = 0x6000, .hooks = LATCH_AT_SRAM,
    .clear = {LATCH_16K_AT_8000, latch_pick(LATCH_VALUE, 0x7F, 1)},
    .start_prg = LATCH_START_FIRST_LAST,
    .start_chr = true,
};
// 94: 16 KB D2-D4 at $8000; at $FF00-$FF0F.
constexpr LatchRow ROW094 = {
    .first = 0xFF00, .last = 0xFF0F,
    .clear = {LATCH_16K_AT_8000, latch_pick(LATCH_VALUE + 2, 7, 1)},
    .start_prg = LATCH_START_FIRST_LAST,
};
// 97: 16 KB D0-D3 at $C000 below a fixed last 16 KB, D7 vertical; at
// $8000-$BFFF.
constexpr LatchRow ROW097 = {
    .first = 0x8000, .last = 0xBFFF,
    .clear = {LATCH_16K_AT_C000, latch_pick(LATCH_VALUE, 15, 1)},
    .mirror_code = latch_pick(LATCH_VALUE + 7, 1),
    .mirror_modes = {MIRROR_HORIZONTAL, MIRROR_VERTICAL},
    .start_prg = LATCH_START_LAST_FIRST,
    .start_chr = true,
};
// 101: pattern bank D0-D1 only, anywhere in $6000-$FFFF.
constexpr LatchRow ROW101 = {
    .first = 0x6000, .last = 0xFFFF, .hooks = LATCH_AT_WRITE | LATCH_AT_SRAM,
    .clear = {LATCH_PRG_KEPT, {}, true, latch_pick(LATCH_VALUE, 3)},
    .start_chr = true,
};
// 107: 32 KB D1-D2, pattern bank D0-D2.
constexpr LatchRow ROW107 = {
    .clear = {LATCH_32K, latch_pick(LATCH_VALUE + 1, 3, 2), true, latch_pick(LATCH_VALUE, 7)},
    .start_prg = LATCH_START_FIRST_LAST,
    .start_chr = true,
};
// 180: 16 KB D0-D2 at $C000.
constexpr LatchRow ROW180 = {
    .clear = {LATCH_16K_AT_C000, latch_pick(LATCH_VALUE, 7, 1)},
    .start_chr = true,
};

// The last 32 KB of the image; a 16 KB image shows twice.
void prg_start_last_32k() {
    const uint32_t n = prg_bank_count();
    prg_map_run(0, 4, n >= 4 ? n - 4 : 0);
}

// ---- Boards with one register per window ------------------------------------------

// 91: four 2 KB pattern registers at $6000-$6003, two 8 KB PRG at $7000/$7001.
void mapper091_sram_write(uint16_t address, uint8_t value) {
    switch (address & 0xF00F) {
    case 0x6000: case 0x6001: case 0x6002: case 0x6003: chr_map_2k(2 * (address & 3), value); break;
    case 0x7000: prg_map_8k(0, value); break;
    case 0x7001: prg_map_8k(1, value); break;
    default: break;
    }
}

// 92: both fields come from the address's low byte, not from the value; the
// two halves of the range decode different high nibbles.
void mapper092_write(uint16_t address, uint8_t) {
    const uint32_t n = address & 0x0F, t = address & 0xF0;
    const bool upper = address >= 0x9000;
    if (t == (upper ? 0xD0u : 0xB0u))
        prg_map_16k(2, n);
    else if (t == (upper ? 0xE0u : 0x70u))
        chr_map_8k(n);
}

// 122: two 4 KB pattern banks in one byte.
void mapper122_sram_write(uint16_t address, uint8_t value) {
    if (address != 0x6000) return;
    chr_map_4k(0, value & 7);
    chr_map_4k(4, (value >> 4) & 7);
}

// 151: three 8 KB PRG and two 4 KB pattern registers, one per 4 KB range.
void mapper151_write(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
    case 0x8000: prg_map_8k(0, value); break;
    case 0xA000: prg_map_8k(1, value); break;
    case 0xC000: prg_map_8k(2, value); break;
    case 0xE000: chr_map_4k(0, value); break;
    case 0xF000: chr_map_4k(4, value); break;
    default: break;
    }
}

// 193: 4 KB, 2 KB and 2 KB pattern registers and a 32 KB page.
void mapper193_sram_write(uint16_t address, uint8_t value) {
    switch (address) {
    case 0x6000: chr_map_run(0, 4, value & 0xFC); break;
    case 0x6001: chr_map_run(4, 2, value); break;
    case 0x6002: chr_map_run(6, 2, value); break;
    case 0x6003: prg_map_32k(value); break;
    default: break;
    }
}

// 222: two 8 KB PRG registers and eight 1 KB pattern registers, two per 4 KB
// range at offsets 0 and 2.
void mapper222_write(uint16_t address, uint8_t value) {
    const uint16_t a = address & 0xF003;
    if (a == 0x8000) {
        prg_map_8k(0, value);
    } else if (a == 0xA000) {
        prg_map_8k(1, value);
    } else if (a >= 0xB000 && a < 0xF000 && (a & 0x0FFD) == 0) {
        chr_map_1k(2 * ((a >> 12) - 0xB) + ((a >> 1) & 1), value);
    }
}

// 246: each PRG window takes its quarter of a 32 KB page; four 2 KB pattern
// registers.
void mapper246_sram_write(uint16_t address, uint8_t value) {
    if (address < 0x6000 || address > 0x6007) return;
    const int k = address & 3;
    if (address < 0x6004)
        prg_map_8k(k, 4u * value + k);
    else
        chr_map_2k(2 * k, value);
}

// ---- 108 and 194: a PRG bank in the $6000-$7FFF read window --------------------

void prg_into_sram_window(uint16_t, uint8_t value) { sram_window = prg_bank_ptr(value); }

// ---- 96: 32 KB of pattern RAM in 1 KB pages, picked by an outer bit --------------

// Pages 0-11 are ppu_ram (8-11 are the name tables too, which only a latch
// of 2 would show). Pages 12-15 of ppu_ram hold the $3000 mirror of the name
// tables and the palette, which every name-table and palette write changes,
// so the board's own memory holds pages 12-31.
constexpr int MAPPER096_FIRST_OWN_PAGE = 12;
uint8_t mapper096_ram[(32 - MAPPER096_FIRST_OWN_PAGE) * 0x400];

struct Mapper096State {
    uint8_t outer;  // 0 or 1
    uint8_t latch;  // 0-3; only name-table fetches change it
};
Mapper096State mapper096;

uint8_t* mapper096_page(int page) {
    page &= 31;
    if (page < MAPPER096_FIRST_OWN_PAGE) return ppu_ram + page * 0x400;
    return mapper096_ram + (page - MAPPER096_FIRST_OWN_PAGE) * 0x400;
}

void mapper096_patterns() {
    const int latch = mapper096.latch, outer = mapper096.outer;
    for (int k = 0; k < 4; ++k) {
        ppu_bank[k] = mapper096_page((latch - 4 * outer) * 4 + k);
        ppu_bank[4 + k] = mapper096_page(12 + k - 16 * outer);
    }
    chr_cache_refresh();
}

void mapper096_write(uint16_t, uint8_t value) {
    prg_map_32k(value & 3);
    mapper096.outer = (value >> 2) & 1;
    mapper096_patterns();
}

void mapper096_ppu_latch(uint16_t address) {
    // The line renderer hands over pattern addresses only, so this keeps the
    // start value here; it is the board's wiring all the same.
    if ((address & 0xF000) != 0x2000) return;
    mapper096.latch = (address >> 8) & 3;
    mapper096_patterns();
}

// ---- 185: pattern ROM or a blank block ------------------------------------------

uint8_t mapper185_block[0x400];

void mapper185_write(uint16_t, uint8_t value) {
    // The blank is a guard on the pattern ROM. On an image without one the
    // windows show the game's own pattern RAM, which must stay its to write,
    // so nothing is switched there.
    if (!chr_has_rom()) return;
    if (value & 3) {
        chr_map_run(0, 8, 0);
        return;
    }
    for (int w = 0; w < 8; ++w) ppu_bank[w] = mapper185_block;
    chr_cache_refresh();
}

// ---- 188: fixed 16 KB offsets and a one-byte $6000 read block --------------------

// What $6000-$7FFF reads on battery-less cartridges: 3 at $6000, 0 elsewhere.
uint8_t mapper188_block[0x2000];

void mapper188_write(uint16_t, uint8_t value) {
    if (value == 0) {
        // The 16 KB at 112 KB on a 128 KB image, else the one at 128 KB.
        prg_map_run(0, 2, prg_count == 8 ? 14 : 16);
    } else if (value & 0x10) {
        prg_map_16k(0, value & 7);
    } else {
        const uint32_t bank = (2u * value) & 0xFF;
        prg_map_8k(0, bank + 16);
        prg_map_8k(1, bank + 17);
    }
}

}  // namespace

void mapper089_init() { latch_row_init<ROW089, mapper089_init>(); }
void mapper093_init() { latch_row_init<ROW093, mapper093_init>(); }
void mapper094_init() { latch_row_init<ROW094, mapper094_init>(); }
void mapper097_init() { latch_row_init<ROW097, mapper097_init>(); }
void mapper101_init() { latch_row_init<ROW101, mapper101_init>(); }
void mapper107_init() { latch_row_init<ROW107, mapper107_init>(); }
void mapper180_init() { latch_row_init<ROW180, mapper180_init>(); }

void mapper091_init() {
    prg_map_8k(0, prg_second_last_bank());
    prg_map_8k(1, prg_last_bank());
    prg_map_last_16k();
    chr_start_rom();
    set_mirroring(MIRROR_VERTICAL);
    board_finish_init(mapper091_init, {.sram_write = mapper091_sram_write});
}

void mapper092_init() {
    prg_start_first_last();
    chr_start_rom();
    board_finish_init(mapper092_init, {.write = mapper092_write});
}

void mapper096_init() {
    std::memset(mapper096_ram, 0, sizeof mapper096_ram);
    mapper096 = {};
    prg_start_first_32k();
    mapper096_patterns();
    set_mirroring(MIRROR_SINGLE_LOW);
    board_finish_init(mapper096_init, {.write = mapper096_write,
                                       .ppu_latch = mapper096_ppu_latch,
                                       .own_memory = {{mapper096_ram, sizeof mapper096_ram}},
                                       .state = {&mapper096, sizeof mapper096}});
}

void mapper108_init() {
    for (int w = 0; w < 4; ++w) prg_map_8k(w, 12 + w);
    board_finish_init(mapper108_init, {.write = prg_into_sram_window, .sram_view = prg_bank_ptr(0)});
}

void mapper122_init() {
    prg_start_first_32k();
    board_finish_init(mapper122_init, {.sram_write = mapper122_sram_write});
}

void mapper151_init() {
    prg_start_first_last();
    chr_start_rom();
    board_finish_init(mapper151_init, {.write = mapper151_write});
}

void mapper185_init() {
    std::memset(mapper185_block, 0xFF, sizeof mapper185_block);
    prg_start_first_32k();
    // The pattern windows stay as the picture unit's reset left them until
    // the first write.
    board_finish_init(mapper185_init, {.write = mapper185_write,
                                       .own_memory = {{mapper185_block, sizeof mapper185_block}}});
}

void mapper188_init() {
    std::memset(mapper188_block, 0, sizeof mapper188_block);
    mapper188_block[0] = 3;
    prg_map_run(0, 2, 0);
    if (prg_count < 9) {
        prg_map_last_16k();
    } else {
        prg_map_8k(2, 14);
        prg_map_8k(3, 15);
    }
    board_finish_init(mapper188_init, {.write = mapper188_write,
                                       .sram_view = mapper188_block,
                                       .own_memory = {{mapper188_block, sizeof mapper188_block}}});
}

void mapper193_init() {
    prg_start_last_32k();
    chr_start_rom();
    board_finish_init(mapper193_init, {.sram_write = mapper193_sram_write});
}

void mapper194_init() {
    prg_start_last_32k();
    board_finish_init(mapper194_init, {.write = prg_into_sram_window});
}

void mapper222_init() {
    prg_start_first_last();
    chr_start_rom();
    set_mirroring(MIRROR_VERTICAL);
    board_finish_init(mapper222_init, {.write = mapper222_write});
}

void mapper246_init() {
    prg_start_first_last();
    board_finish_init(mapper246_init, {.sram_write = mapper246_sram_write});
}
