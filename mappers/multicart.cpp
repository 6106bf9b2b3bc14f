// Multi-game cartridge boards numbered 15 to 62. 58 and 60 are pure address
// latches and read as rows; the others keep a register or two.
#include "mappers/multicart.h"

#include "core/state.h"
#include "mappers/bank.h"
#include "mappers/latch_row.h"

namespace {

// Survives the init: the board's latch is not cleared by the reset line.
struct Mapper041State {
    uint8_t chr_enable;  // address bit 2 of the last $6000-$67FF write
    uint8_t chr_outer;   // (address >> 1) & $0C of that write
};
struct Mapper046State {
    uint8_t prg_outer, chr_outer;  // from $6000-$7FFF
    uint8_t prg_inner, chr_inner;  // from $8000-$FFFF
};
struct Mapper051State {
    uint32_t bank;  // 8 KB units
    uint32_t mode;  // layout 0-3
};
struct Mapper057State {
    uint8_t mode;  // the last $8800 value
};

Mapper041State mapper041;
Mapper046State mapper046;
Mapper051State mapper051;
Mapper057State mapper057;

void mirror_h_if(bool horizontal) { set_mirroring(horizontal ? MIRROR_HORIZONTAL : MIRROR_VERTICAL); }

// 58: A6 picks 16 KB bank A0-A2 twice, else 32 KB page A1-A2; CHR A3-A5;
// value bit 1 vertical.
constexpr LatchRow ROW058 = {
    .mode_bits = 1u << 6,
    .set = {LATCH_16K_TWICE, latch_pick(0, 7, 1), true, latch_pick(3, 7)},
    .clear = {LATCH_32K, latch_pick(1, 3, 2), true, latch_pick(3, 7)},
    .mirror_code = latch_pick(LATCH_VALUE + 1, 1),
    .mirror_modes = {MIRROR_HORIZONTAL, MIRROR_VERTICAL},
    .start_prg = LATCH_START_16K_TWICE,
    .start_chr = true,
};

// 60: A7 picks 8 KB banks c, c + 1 twice, else four from c, with c = A4-A6
// doubled; CHR A0-A2; value bit 3 horizontal.
constexpr LatchRow ROW060 = {
    .mode_bits = 1u << 7,
    .set = {LATCH_16K_TWICE, latch_pick(3, 0x0E), true, latch_pick(0, 7)},
    .clear = {LATCH_32K, latch_pick(3, 0x0E), true, latch_pick(0, 7)},
    .mirror_code = latch_pick(LATCH_VALUE + 3, 1),
    .mirror_modes = {MIRROR_VERTICAL, MIRROR_HORIZONTAL},
    .start_chr = true,
};

}  // namespace

// ---- 15: four registers at $8000-$8003 ------------------------------------------------

// The 16 KB number is reduced against the 8 KB count before it is doubled, as
// the board's decoding does; windows past a small image fold back into it.
void mapper015_write(uint16_t address, uint8_t value) {
    if (address < 0x8000 || address > 0x8003) return;
    const bool wide = address == 0x8001 || address == 0x8002;
    const uint32_t q = prg_reduce(value & (wide ? 0x3F : 0x1F));
    const uint32_t p = (2 * q) & 0xFF;
    switch (address) {
    case 0x8000:
        prg_map_run(0, 4, p);
        mirror_h_if(value & 0x20);
        break;
    case 0x8001: prg_map_run(2, 2, p); break;
    case 0x8002:
        for (int w = 0; w < 4; ++w) prg_map_8k(w, (p + (value >> 7)) & 0xFF);
        break;
    default:
        prg_map_run(2, 2, p);
        mirror_h_if(value & 0x20);
        break;
    }
}
void mapper015_init() {
    prg_start_first_32k();
    board_finish_init(mapper015_init, {.write = mapper015_write});
}

// ---- 41: outer latch decoded from $6000-$67FF addresses --------------------------------

void mapper041_sram_write(uint16_t address, uint8_t) {
    if (address > 0x67FF) return;
    prg_map_run(0, 4, 4 * (address & 7));
    mapper041.chr_enable = address & 4;
    mapper041.chr_outer = (address >> 1) & 0x0C;
    mirror_h_if(address & 0x20);
}
void mapper041_write(uint16_t, uint8_t value) {
    if (mapper041.chr_enable) chr_map_8k((value & 3) | mapper041.chr_outer);
}
void mapper041_init() {
    prg_start_first_32k();
    chr_start_rom();
    board_finish_init(mapper041_init, {.write = mapper041_write,
                                       .sram_write = mapper041_sram_write,
                                       .state = {&mapper041, sizeof mapper041}});
}

// ---- 46: outer register at $6000-$7FFF, inner at $8000-$FFFF ------------------------------

void mapper046_apply() {
    prg_map_run(0, 4, 4 * (mapper046.prg_inner + 2u * mapper046.prg_outer));
    chr_map_8k(mapper046.chr_inner + 8u * mapper046.chr_outer);
}
void mapper046_sram_write(uint16_t, uint8_t value) {
    mapper046.prg_outer = value & 15;
    mapper046.chr_outer = value >> 4;
    mapper046_apply();
}
void mapper046_write(uint16_t, uint8_t value) {
    mapper046.prg_inner = value & 1;
    mapper046.chr_inner = (value >> 4) & 7;
    mapper046_apply();
}
void mapper046_init() {
    mapper046 = {};
    mapper046_apply();
    set_mirroring(MIRROR_VERTICAL);
    board_finish_init(mapper046_init, {.write = mapper046_write,
                                       .sram_write = mapper046_sram_write,
                                       .state = {&mapper046, sizeof mapper046}});
}

// ---- 51: bank and layout mode; $6000-$7FFF reads PRG ROM on battery-less carts -------------

void mapper051_apply() {
    struct Layout {
        bool horizontal;
        uint8_t sram_or;
        uint8_t or_bits[4];
    };
    static constexpr Layout LAYOUTS[4] = {
        {false, 0x2F, {0x00, 0x01, 0x0E, 0x0F}},
        {false, 0x23, {0x00, 0x01, 0x02, 0x03}},
        {false, 0x2F, {0x02, 0x03, 0x0E, 0x0F}},
        {true, 0x23, {0x00, 0x01, 0x02, 0x03}},
    };
    const Layout& l = LAYOUTS[mapper051.mode & 3];
    const uint32_t b = mapper051.bank;
    for (int w = 0; w < 4; ++w) prg_map_8k(w, b | l.or_bits[w]);
    sram_window = prg_bank_ptr(b | l.sram_or);
    mirror_h_if(l.horizontal);
}
void mapper051_write(uint16_t address, uint8_t value) {
    mapper051.bank = 4u * (value & 15);
    if (address >= 0xC000 && address <= 0xDFFF)
        mapper051.mode = (mapper051.mode & 1) | ((value >> 3) & 2);
    mapper051_apply();
}
void mapper051_sram_write(uint16_t, uint8_t value) {
    mapper051.mode = ((value >> 3) & 2) | ((value >> 1) & 1);
    mapper051_apply();
}
void mapper051_init() {
    mapper051 = {.bank = 0, .mode = 1};
    mapper051_apply();
    chr_ram_map(0, 8, 0);
    board_finish_init(mapper051_init, {.write = mapper051_write,
                                       .sram_write = mapper051_sram_write,
                                       .sram_view = sram_window,
                                       .state = {&mapper051, sizeof mapper051}});
}

// ---- 57: mode register at $8800, CHR adder at $8000-$8003 ------------------------------------

uint32_t mapper057_chr_base() { return ((mapper057.mode >> 1) & 8) + (mapper057.mode & 7); }

void mapper057_write(uint16_t address, uint8_t value) {
    if (address >= 0x8000 && address <= 0x8003) {
        if (value & 0x40) chr_map_8k(mapper057_chr_base() + (value & 3));
    } else if (address == 0x8800) {
        mapper057.mode = value;
        if (value & 0x80) {
            prg_map_run(0, 4, 8 + 4 * ((value >> 6) & 1));
        } else {
            const uint32_t s = (value >> 5) & 3;
            prg_map_run(0, 2, 2 * s);
            prg_map_run(2, 2, 2 * s);
        }
        chr_map_8k(mapper057_chr_base());
        mirror_h_if(value & 0x08);
    }
}
void mapper057_init() {
    mapper057 = {};
    prg_map_run(0, 2, 0);
    prg_map_run(2, 2, 0);
    chr_start_rom();
    board_finish_init(mapper057_init,
                      {.write = mapper057_write, .state = {&mapper057, sizeof mapper057}});
}

// ---- 58 and 60: address latches ----------------------------------------------------------------

void mapper058_init() { latch_row_init<ROW058, mapper058_init>(); }
void mapper060_init() { latch_row_init<ROW060, mapper060_init>(); }

// ---- 62: registers decoded by the high address byte ----------------------------------------------

void mapper062_write(uint16_t address, uint8_t value) {
    switch (address & 0xFF00) {
    case 0x8100: prg_map_run(0, 2, value); break;
    case 0x8500: prg_map_8k(0, value); break;
    case 0x8700: prg_map_8k(1, value); break;
    default: chr_map_run(0, 8, value); break;
    }
}
void mapper062_init() {
    prg_start_first_32k();
    chr_start_rom();
    board_finish_init(mapper062_init, {.write = mapper062_write});
}
