// Multicart boards numbered 225 to 255. The pure bit-field latches are rows;
// boards with registers, chip decoding or odd arithmetic are code.
#include "mappers/multicart_latch.h"

#include <cstring>

#include "core/state.h"
#include "mappers/bank.h"
#include "mappers/latch_row.h"

namespace {

struct Mapper226State {
    uint8_t reg0, reg1;
};
// Inverted by every init, never reset: the menu cartridge alternates between
// its game and its menu at each press of the reset button.
struct Mapper230State {
    uint8_t game_mode;
};
struct Mapper232State {
    uint8_t outer, inner;
};
struct Mapper234State {
    uint8_t reg0, reg1;  // reg0 locks once non-zero
};
struct Mapper236State {
    uint8_t r, mode;
};
struct Mapper255State {
    uint8_t cells[4];
};

Mapper226State mapper226;
Mapper230State mapper230;
Mapper232State mapper232;
Mapper234State mapper234;
Mapper236State mapper236;
Mapper255State mapper255;
// What the CPU sees where board 235 has no chip fitted.
uint8_t mapper235_open_bus[0x2000];

constexpr LatchRow ROW225 = {
    .mode_bits = 1u << 12,  // A12: 16 KB A6-A11 twice, else 32 KB A7-A11; CHR A0-A5
    .set = {LATCH_16K_TWICE, latch_pick(6, 0x3F, 1), true, latch_pick(0, 0x3F)},
    .clear = {LATCH_32K, latch_pick(7, 0x1F, 2), true, latch_pick(0, 0x3F)},
    .mirror_code = latch_pick(13, 1),
    .mirror_modes = {MIRROR_VERTICAL, MIRROR_HORIZONTAL},
    .start_chr = true,
};
constexpr LatchRow ROW229 = {
    .mode_bits = 0x1E,  // A1-A4 non-zero: 16 KB A0-A4 twice and CHR A0-A7, else the first 32 KB
    .set = {LATCH_16K_TWICE, latch_pick(0, 0x1F, 1), true, latch_pick(0, 0xFF)},
    .clear = {LATCH_32K, {}, true, {}},
    .mirror_code = latch_pick(5, 1),
    .mirror_modes = {MIRROR_VERTICAL, MIRROR_HORIZONTAL},
    .start_chr = true,
};
constexpr LatchRow ROW231 = {
    .mode_bits = 1u << 5,  // A5: 32 KB A1-A4, else 16 KB A1-A4 (even) twice
    .set = {LATCH_32K, latch_pick(1, 0x0F, 2)},
    .clear = {LATCH_16K_TWICE, latch_pick(0, 0x1E, 1)},
    .mirror_code = latch_pick(7, 1),
    .mirror_modes = {MIRROR_VERTICAL, MIRROR_HORIZONTAL},
};
constexpr LatchRow ROW233 = {
    .mode_bits = 1u << (LATCH_VALUE + 5),  // D5: 16 KB D0-D4 twice, else 32 KB D1-D4
    .set = {LATCH_16K_TWICE, latch_pick(LATCH_VALUE, 0x1F, 1)},
    .clear = {LATCH_32K, latch_pick(LATCH_VALUE + 1, 0x0F, 2)},
    .mirror_code = latch_pick(LATCH_VALUE + 6, 3),
    .mirror_modes = {MIRROR_THREE_ONE, MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_SINGLE_HIGH},
};
constexpr LatchRow ROW241 = {
    .first = 0x8000, .last = 0x8000,  // 32 KB D0-D7
    .clear = {LATCH_32K, latch_pick(LATCH_VALUE, 0xFF, 2)},
    .start_chr = true,
};
constexpr LatchRow ROW242 = {
    .need_mask = 1, .need = 1,  // odd addresses: 32 KB A3-A7
    .clear = {LATCH_32K, latch_pick(3, 0x1F, 2)},
};
// 225 with A14 as an outer bit over PRG and CHR; starts vertical.
constexpr LatchRow ROW255 = {
    .mode_bits = 1u << 12,
    .set = {LATCH_16K_TWICE, latch_pick(6, 0x3F, 1, 8, 0x40), true, latch_pick(0, 0x3F, 0, 8, 0x40)},
    .clear = {LATCH_32K, latch_pick(7, 0x1F, 2, 9, 0x20), true, latch_pick(0, 0x3F, 0, 8, 0x40)},
    .mirror_code = latch_pick(13, 1),
    .mirror_modes = {MIRROR_VERTICAL, MIRROR_HORIZONTAL},
    .start_chr = true,
    .start_mirroring = MIRROR_VERTICAL,
};

void mirror_h_if(bool horizontal) { set_mirroring(horizontal ? MIRROR_HORIZONTAL : MIRROR_VERTICAL); }

// 8 KB banks base, base + 1 at $8000/$A000 and again at $C000/$E000.
void map_16k_twice(uint32_t base8) {
    prg_map_run(0, 2, base8);
    prg_map_run(2, 2, base8);
}

}  // namespace

// ---- Rows ---------------------------------------------------------------------------------

void mapper225_init() { latch_row_init<ROW225, mapper225_init>(); }
void mapper229_init() { latch_row_init<ROW229, mapper229_init>(); }
void mapper231_init() { latch_row_init<ROW231, mapper231_init>(); }
void mapper233_init() { latch_row_init<ROW233, mapper233_init>(); }
void mapper241_init() { latch_row_init<ROW241, mapper241_init>(); }
void mapper242_init() { latch_row_init<ROW242, mapper242_init>(); }

// 255 adds four 4-bit cells in the expansion range.
void mapper255_exp_write(uint16_t address, uint8_t value) {
    if (address >= 0x5800) mapper255.cells[address & 3] = value & 0x0F;
}
uint8_t mapper255_exp_read(uint16_t address) {
    if (address >= 0x5800) return mapper255.cells[address & 3] & 0x0F;
    return mapper_default_exp_read(address);
}
void mapper255_init() {
    mapper255 = {};
    latch_row_start(ROW255);
    board_finish_init(mapper255_init, {.write = latch_row_hook<ROW255>,
                                       .exp_write = mapper255_exp_write,
                                       .exp_read = mapper255_exp_read,
                                       .state = {&mapper255, sizeof mapper255}});
}

// ---- 226: two registers chosen by A0 ---------------------------------------------------------

void mapper226_write(uint16_t address, uint8_t value) {
    if (address & 1)
        mapper226.reg1 = value;
    else
        mapper226.reg0 = value;
    const uint8_t r0 = mapper226.reg0;
    set_mirroring((r0 & 0x40) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL);
    const uint32_t page = ((r0 >> 1) & 0x0F) | ((r0 >> 3) & 0x10) | ((mapper226.reg1 & 1u) << 5);
    if (r0 & 0x20)
        map_16k_twice(4 * page + 2 * (r0 & 1));
    else
        prg_map_run(0, 4, 4 * page);
}
void mapper226_init() {
    mapper226 = {};
    prg_start_first_32k();
    board_finish_init(mapper226_init,
                      {.write = mapper226_write, .state = {&mapper226, sizeof mapper226}});
}

// ---- 227: address latch with a fixed upper half inside a 128 KB block -------------------------

void mapper227_write(uint16_t address, uint8_t) {
    const uint32_t page = ((address >> 4) & 0x10) | ((address >> 3) & 0x0F);
    if (address & 1)
        prg_map_run(0, 4, 4 * page);
    else
        map_16k_twice(4 * page + ((address & 4) ? 2 : 0));
    if ((address & 0x80) == 0) prg_map_run(2, 2, 4 * (page & 0x1C) + ((address & 0x200) ? 14 : 0));
    mirror_h_if(address & 2);
}
void mapper227_init() {
    map_16k_twice(0);
    board_finish_init(mapper227_init, {.write = mapper227_write});
}

// ---- 228: three PRG chips -----------------------------------------------------------------------

void mapper228_write(uint16_t address, uint8_t value) {
    static constexpr uint32_t CHIP_BASE[4] = {0x00, 0x10, 0x00, 0x20};
    const uint32_t d = ((address >> 7) & 0x0F) + CHIP_BASE[(address >> 11) & 3];
    if (address & 0x20)
        map_16k_twice(2 * ((2 * d + ((address >> 6) & 1)) & 0xFF));
    else
        prg_map_run(0, 4, 4 * d);
    chr_map_8k((((address & 0x0F) << 2) | (value & 3)) & 0xFF);
    mirror_h_if(address & 0x2000);
}
void mapper228_init() {
    prg_start_first_32k();
    chr_start_rom();
    board_finish_init(mapper228_init, {.write = mapper228_write});
}

// ---- 230: game or menu, alternating at every reset ------------------------------------------------

void mapper230_write(uint16_t, uint8_t value) {
    if (mapper230.game_mode) {
        prg_map_run(0, 2, 2 * (value & 7));
        return;
    }
    if (value & 0x20)
        map_16k_twice(2 * ((value & 0x1F) + 8u));
    else
        prg_map_run(0, 4, 4 * ((value >> 1) & 0x0F) + 16);
    set_mirroring((value & 0x40) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL);
}
void mapper230_init() {
    mapper230.game_mode ^= 1;
    if (mapper230.game_mode) {
        prg_map_run(0, 2, 0);
        prg_map_run(2, 2, 14);
    } else {
        prg_map_run(0, 2, 16);
        prg_map_last_16k();
    }
    board_finish_init(mapper230_init,
                      {.write = mapper230_write, .state = {&mapper230, sizeof mapper230}});
}

// ---- 232: outer at $9000, inner at $A000-$FFFF ---------------------------------------------------

void mapper232_write(uint16_t address, uint8_t value) {
    if (address == 0x9000)
        mapper232.outer = (value >> 1) & 0x0C;
    else if (address >= 0xA000)
        mapper232.inner = value & 3;
    prg_map_16k(0, mapper232.inner | mapper232.outer);
    prg_map_16k(2, mapper232.outer | 3);
}
void mapper232_init() {
    mapper232 = {.outer = 0x0C, .inner = 0};
    prg_start_first_last();
    board_finish_init(mapper232_init,
                      {.write = mapper232_write, .state = {&mapper232, sizeof mapper232}});
}

// ---- 234: registers high in the ROM space, the first locking ---------------------------------------

void mapper234_write(uint16_t address, uint8_t value) {
    if (address >= 0xFF80 && address <= 0xFF9F) {
        if (mapper234.reg0 != 0) return;
        mapper234.reg0 = value;
    } else if (address >= 0xFFE8 && address <= 0xFFF7) {
        mapper234.reg1 = value;
    } else {
        return;
    }
    const uint8_t r0 = mapper234.reg0, r1 = mapper234.reg1;
    mirror_h_if(r0 & 0x80);
    if (r0 & 0x40) {
        prg_map_run(0, 4, 4 * ((r0 & 0x0Eu) | (r1 & 1)));
        chr_map_8k(((r0 & 0x0Eu) << 2) | ((r1 >> 4) & 7));
    } else {
        prg_map_run(0, 4, 4 * (r0 & 0x0Fu));
        chr_map_8k(((r0 & 0x0Fu) << 2) | ((r1 >> 4) & 3));
    }
}
void mapper234_init() {
    mapper234 = {};
    prg_start_first_32k();
    board_finish_init(mapper234_init,
                      {.write = mapper234_write, .state = {&mapper234, sizeof mapper234}});
}

// ---- 235: up to four 1 MB chips, some not fitted ----------------------------------------------------

void mapper235_write(uint16_t address, uint8_t) {
    uint32_t a = (address & 0x1F) | ((address >> 3) & 0x60);
    const uint32_t chip = (address >> 8) & 3;
    bool absent = false;
    switch (prg_count) {
    case 64: absent = chip != 0; break;
    case 128:
        absent = chip == 1 || chip == 3;
        if (chip == 2) a = (address & 0x1F) | 0x20;
        break;
    case 192:
        absent = chip == 1;
        if (chip == 2) a = (address & 0x1F) | 0x20;
        if (chip == 3) a = (address & 0x1F) | 0x40;
        break;
    default: break;
    }
    if (absent) {
        for (uint8_t*& window : prg_bank) window = mapper235_open_bus;
    } else if (address & 0x800) {
        map_16k_twice(4 * a + ((address & 0x1000) ? 2 : 0));
    } else {
        prg_map_run(0, 4, 4 * a);
    }
    if (address & 0x400)
        set_mirroring(MIRROR_SINGLE_LOW);
    else
        mirror_h_if(address & 0x2000);
}
void mapper235_init() {
    std::memset(mapper235_open_bus, 0xFF, sizeof mapper235_open_bus);
    prg_start_first_32k();
    board_finish_init(mapper235_init,
                      {.write = mapper235_write,
                       .own_memory = {{mapper235_open_bus, sizeof mapper235_open_bus}}});
}

// ---- 236: R and a layout mode; the mode's bits stay in R ---------------------------------------------

void mapper236_write(uint16_t address, uint8_t) {
    uint8_t& r = mapper236.r;
    if (address < 0xC000) {
        r = static_cast<uint8_t>((r & 7) | ((address & 3) << 4));
    } else {
        mapper236.mode = address & 0x30;
        r = static_cast<uint8_t>((address & 7) | (r & 0x30));
    }
    mirror_h_if(address & 0x20);
    r |= mapper236.mode == 0x10 ? 0x37 : 0x08;
    switch (mapper236.mode) {
    case 0x00:
    case 0x10:
        prg_map_16k(0, r);
        prg_map_16k(2, r | 7u);
        break;
    case 0x20:
        prg_map_16k(0, r & 0xFEu);
        prg_map_16k(2, (r & 0xFEu) + 1);
        break;
    default:
        prg_map_16k(0, r);
        prg_map_16k(2, r);
        break;
    }
}
void mapper236_init() {
    mapper236 = {};
    prg_start_first_last();
    board_finish_init(mapper236_init,
                      {.write = mapper236_write, .state = {&mapper236, sizeof mapper236}});
}

// ---- 244: two decoded address windows -------------------------------------------------------------------

void mapper244_write(uint16_t address, uint8_t) {
    if (address >= 0x8065 && address <= 0x80A4)
        prg_map_run(0, 4, 4 * ((address - 1u) & 3));
    else if (address >= 0x80A5 && address <= 0x80E4)
        prg_map_run(0, 4, 4 * ((address + 3u) & 7));
}
void mapper244_init() {
    prg_start_first_32k();
    board_finish_init(mapper244_init, {.write = mapper244_write});
}
