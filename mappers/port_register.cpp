// Port-register boards: registers below $8000, in the expansion range or at
// $6000-$7FFF. Most use an index/data pair at $4100/$4101 over a small
// register file; the rest are single latches. PRG switches in 32 KB pages,
// patterns in 8, 2 or 1 KB banks, and none of them interrupts.
#include "mappers/port_register.h"

#include "core/state.h"
#include "mappers/bank.h"
#include "mappers/latch_row.h"

namespace {

// ---- Single latches ------------------------------------------------------------

// 133: D2 picks the 32 KB page, D0-D1 the pattern bank; at $4120 only.
constexpr LatchRow ROW133 = {
    .first = 0x4120, .last = 0x4120, .hooks = LATCH_AT_EXP,
    .clear = {LATCH_32K, latch_pick(LATCH_VALUE + 2, 1, 2), true, latch_pick(LATCH_VALUE, 3)},
    .start_chr = true,
};
// 140: page D4-D7, pattern bank D0-D3, anywhere in $4018-$7FFF.
constexpr LatchRow ROW140 = {
    .first = 0x4018, .last = 0x7FFF, .hooks = LATCH_AT_EXP | LATCH_AT_SRAM,
    .clear = {LATCH_32K, latch_pick(LATCH_VALUE + 4, 15, 2), true, latch_pick(LATCH_VALUE, 15)},
    .start_chr = true,
};
// 181: page D3, pattern bank D0-D2; at $4120 only.
constexpr LatchRow ROW181 = {
    .first = 0x4120, .last = 0x4120, .hooks = LATCH_AT_EXP,
    .clear = {LATCH_32K, latch_pick(LATCH_VALUE + 3, 1, 2), true, latch_pick(LATCH_VALUE, 7)},
    .start_chr = true,
};
// 240: page D4-D7, pattern bank D0-D3, in $4020-$5FFF; starts on the first
// and last 16 KB.
constexpr LatchRow ROW240 = {
    .first = 0x4020, .last = 0x5FFF, .hooks = LATCH_AT_EXP,
    .clear = {LATCH_32K, latch_pick(LATCH_VALUE + 4, 15, 2), true, latch_pick(LATCH_VALUE, 15)},
    .start_prg = LATCH_START_FIRST_LAST,
    .start_chr = true,
};

void mirror_vertical_unless(bool horizontal) {
    set_mirroring(horizontal ? MIRROR_HORIZONTAL : MIRROR_VERTICAL);
}

// ---- 109: four 1 KB pattern registers with high bits from R4 and R6 ----------------

struct Mapper109State {
    uint8_t index;
    uint8_t r[4];
    uint8_t r4;  // 1 bit
    uint8_t r6;  // 3 bits
};
Mapper109State mapper109;

void mapper109_patterns() {
    if (!chr_has_rom()) return;
    const Mapper109State& s = mapper109;
    chr_point(0, s.r[0]);
    chr_point(1, s.r[1] | ((s.r6 & 1) << 3));
    chr_point(2, s.r[2] | ((s.r6 & 2) << 2));
    chr_point(3, s.r[3] | ((s.r6 & 4) << 1) | (s.r4 << 4));
    // The upper table is wired to the last 4 KB of the pattern ROM.
    const uint32_t last_4k = chr_bank_count() - 4;
    for (int k = 0; k < 4; ++k) chr_point(4 + k, last_4k + k);
    chr_cache_refresh();
}

void mapper109_exp_write(uint16_t address, uint8_t value) {
    if (address == 0x4100) {
        mapper109.index = value;
        return;
    }
    if (address != 0x4101) return;
    switch (mapper109.index) {
    case 0: case 1: case 2: case 3:
        mapper109.r[mapper109.index] = value;
        mapper109_patterns();
        break;
    case 4: mapper109.r4 = value & 1; mapper109_patterns(); break;
    case 5: prg_map_run(0, 4, value & 7); break;
    case 6: mapper109.r6 = value & 7; mapper109_patterns(); break;
    case 7: mirror_vertical_unless(value & 1); break;
    default: break;
    }
}

// ---- 110: an accumulator that ORs shifted values into the pattern bank --------------

struct Mapper110State {
    uint8_t index;  // 3 bits
    uint8_t a;
};
Mapper110State mapper110;

void mapper110_exp_write(uint16_t address, uint8_t value) {
    Mapper110State& s = mapper110;
    if (address == 0x4100) {
        s.index = value & 7;
        return;
    }
    if (address != 0x4101) return;
    switch (s.index) {
    case 0: s.a = value & 1; break;
    case 2: s.a = value; break;
    case 4: s.a = static_cast<uint8_t>(s.a | (value << 1)); break;
    case 5: prg_map_32k(value); return;
    case 6: s.a = static_cast<uint8_t>(s.a | (value << 2)); break;
    default: return;
    }
    chr_map_8k(s.a);
}

// ---- 113: a latch at four expansion addresses and at $8008-$8009 --------------------

void mapper113_latch(uint8_t value) {
    // Both numbers stay far below 256, so the 8-bit base of the board never
    // cuts them.
    prg_map_32k(value >> 3);
    uint32_t chr = value & 7;
    // Small-PRG images with 128 KB of CHR take bit 6 as pattern bank bit 3.
    if (prg_count <= 4 && chr_count == 16) chr |= (value >> 3) & 8;
    chr_map_8k(chr);
}

void mapper113_exp_write(uint16_t address, uint8_t value) {
    if (address == 0x4100 || address == 0x4111 || address == 0x4120 || address == 0x4900)
        mapper113_latch(value);
}

void mapper113_write(uint16_t address, uint8_t value) {
    if (address == 0x8008 || address == 0x8009) mapper113_latch(value);
}

// ---- 134: index/data decoded by A8 and A0; banks re-applied on every access ---------

// Survives resets: only the first program start finds it zero.
struct Mapper134State {
    uint8_t index;  // 3 bits
    uint8_t page;   // 3 bits
    uint8_t chr;    // 5 bits
};
Mapper134State mapper134;

void mapper134_exp_write(uint16_t address, uint8_t value) {
    Mapper134State& s = mapper134;
    if ((address & 0x4101) == 0x4100) {
        s.index = value & 7;
    } else if ((address & 0x4101) == 0x4101) {
        switch (s.index) {
        case 0: s.page = 0; s.chr = 3; break;
        case 4: s.chr = static_cast<uint8_t>(((value & 7) << 2) | (s.chr & 3)); break;
        case 5: s.page = value & 7; break;
        case 6: s.chr = static_cast<uint8_t>((s.chr & 0x1C) | (value & 3)); break;
        case 7: mirror_vertical_unless(value & 1); break;
        default: break;
        }
    }
    prg_map_32k(s.page);
    chr_map_8k(s.chr);
}

// ---- 135 and 191: four 2 KB pattern registers over a common high part ---------------

struct PairedChrState {
    uint8_t index;
    uint8_t r[4];  // 3 bits each
    uint8_t h;     // 3 bits
    uint8_t page;  // 191 only
};
PairedChrState mapper135;
PairedChrState mapper191;

// Windows 2k and 2k + 1 show one half of the 4 KB bank 8H + Rk: the first
// half for even k, the second for odd k.
void paired_chr_patterns(const PairedChrState& s) {
    if (!chr_has_rom()) return;
    for (int k = 0; k < 4; ++k) {
        const uint32_t bank = 4u * (8u * s.h + s.r[k]) + 2u * (k & 1);
        chr_point(2 * k, bank);
        chr_point(2 * k + 1, bank + 1);
    }
    chr_cache_refresh();
}

// Index 0-4 of both boards; false for the other indexes.
bool paired_chr_data(PairedChrState& s, uint8_t value) {
    if (s.index < 4)
        s.r[s.index] = value & 7;
    else if (s.index == 4)
        s.h = value & 7;
    else
        return false;
    paired_chr_patterns(s);
    return true;
}

void mapper135_exp_write(uint16_t address, uint8_t value) {
    PairedChrState& s = mapper135;
    if ((address & 0x4101) == 0x4100) {
        s.index = value & 7;
        return;
    }
    if ((address & 0x4101) != 0x4101 || paired_chr_data(s, value)) return;
    if (s.index == 5) {
        prg_map_32k(value % 7);
    } else if (s.index == 7) {
        static constexpr uint8_t MODES[4] = {MIRROR_SINGLE_HIGH, MIRROR_HORIZONTAL, MIRROR_VERTICAL,
                                             MIRROR_SINGLE_HIGH};
        set_mirroring(MODES[(value >> 1) & 3]);
    }
}

void mapper191_exp_write(uint16_t address, uint8_t value) {
    PairedChrState& s = mapper191;
    if (address == 0x4100) {
        s.index = value;  // all eight bits: index $0D reaches no register
        return;
    }
    if (address != 0x4101 || paired_chr_data(s, value)) return;
    if (s.index == 5) {
        s.page = value & 7;
        prg_map_32k(s.page);
    } else if (s.index == 7) {
        mirror_vertical_unless(value & 2);
    }
}

// ---- 243: three pattern-bank fields summed ----------------------------------------

struct Mapper243State {
    uint8_t index;
    uint8_t s1;  // 0 or 1
    uint8_t s2;  // 0 or 2
    uint8_t s3;  // 0, 4, 8 or 12
};
Mapper243State mapper243;

void mapper243_exp_write(uint16_t address, uint8_t value) {
    Mapper243State& s = mapper243;
    if (address == 0x4100) {
        s.index = value;
        return;
    }
    if (address != 0x4101) return;
    switch (s.index & 7) {
    case 0: case 4: case 7: s.s2 = (value & 1) * 2; break;
    case 2: s.s1 = value & 1; break;
    case 5: prg_map_32k(value); break;
    case 6: s.s3 = static_cast<uint8_t>((value & 3) << 2); break;
    default: break;
    }
    // Boards with more than 64 KB of CHR use the fields as they are; smaller
    // ones drop S1 and halve the rest.
    chr_map_8k(chr_count > 8 ? (s.s2 + s.s3 + s.s1) & 0xFF : (s.s2 + s.s3) >> 1);
}

}  // namespace

void mapper109_init() {
    mapper109 = {};
    prg_start_first_32k();
    mapper109_patterns();
    board_finish_init(mapper109_init, {.exp_write = mapper109_exp_write,
                                       .state = {&mapper109, sizeof mapper109}});
}

void mapper110_init() {
    mapper110 = {};
    prg_start_first_32k();
    chr_start_rom();
    board_finish_init(mapper110_init, {.exp_write = mapper110_exp_write,
                                       .state = {&mapper110, sizeof mapper110}});
}

void mapper113_init() {
    prg_start_first_32k();
    chr_start_rom();
    board_finish_init(mapper113_init, {.write = mapper113_write, .exp_write = mapper113_exp_write});
}

void mapper133_init() { latch_row_init<ROW133, mapper133_init>(); }

void mapper134_init() {
    // The registers are left as the previous run had them.
    prg_start_first_32k();
    chr_start_rom();
    board_finish_init(mapper134_init, {.exp_write = mapper134_exp_write,
                                       .state = {&mapper134, sizeof mapper134}});
}

void mapper135_init() {
    mapper135 = {};
    prg_start_first_32k();
    paired_chr_patterns(mapper135);
    board_finish_init(mapper135_init, {.exp_write = mapper135_exp_write,
                                       .state = {&mapper135, sizeof mapper135}});
}

void mapper140_init() { latch_row_init<ROW140, mapper140_init>(); }

void mapper181_init() { latch_row_init<ROW181, mapper181_init>(); }

void mapper191_init() {
    mapper191 = {};
    prg_map_32k(mapper191.page);
    paired_chr_patterns(mapper191);
    board_finish_init(mapper191_init, {.exp_write = mapper191_exp_write,
                                       .state = {&mapper191, sizeof mapper191}});
}

void mapper240_init() { latch_row_init<ROW240, mapper240_init>(); }

void mapper243_init() {
    mapper243 = {};
    prg_start_first_32k();
    chr_start_rom();
    board_finish_init(mapper243_init, {.exp_write = mapper243_exp_write,
                                       .state = {&mapper243, sizeof mapper243}});
}
