// Latch boards described by a row of data: one write picks a PRG layout, an
// 8 KB pattern bank and the mirroring from bit fields of the written address
// and value, so a board is one row to read. Boards whose latch does more than
// this keep their own code.
//
// Fields are taken from one 24-bit word: the address in bits 0-15 and the
// value in bits 16-23 (LATCH_VALUE + n is value bit n).
#pragma once

#include <cstdint>

#include "mappers/bank.h"
#include "mappers/mapper.h"

constexpr int LATCH_VALUE = 16;

// (word >> shift & mask | word >> shift2 & mask2) << scale: a field, or two
// fields of one number that sit apart in the word.
struct LatchPick {
    uint8_t shift = 0;
    uint16_t mask = 0;
    uint8_t scale = 0;
    uint8_t shift2 = 0;
    uint16_t mask2 = 0;
};

constexpr LatchPick latch_pick(int shift, int mask, int scale = 0) {
    return {static_cast<uint8_t>(shift), static_cast<uint16_t>(mask), static_cast<uint8_t>(scale)};
}
// The same number with a second field ORed in (before the scale).
constexpr LatchPick latch_pick(int shift, int mask, int scale, int shift2, int mask2) {
    return {static_cast<uint8_t>(shift), static_cast<uint16_t>(mask), static_cast<uint8_t>(scale),
            static_cast<uint8_t>(shift2), static_cast<uint16_t>(mask2)};
}

// What a write does to the CPU windows, from the 8 KB bank number of the base.
enum LatchPrg : uint8_t {
    LATCH_32K,          // four 8 KB banks from the base
    LATCH_16K_TWICE,    // banks base, base + 1 at $8000/$A000 and again at $C000/$E000
    LATCH_16K_AT_8000,  // banks base, base + 1 at $8000/$A000; $C000-$FFFF kept
    LATCH_16K_AT_C000,  // banks base, base + 1 at $C000/$E000; $8000-$BFFF kept
    LATCH_PRG_KEPT,     // the latch does not reach the PRG windows
};

// The PRG windows before the first write.
enum LatchStart : uint8_t {
    LATCH_START_32K,         // banks 0-3
    LATCH_START_16K_TWICE,   // banks 0, 1, 0, 1
    LATCH_START_FIRST_LAST,  // banks 0, 1, then the last 16 KB
    LATCH_START_LAST_FIRST,  // the last 16 KB, then banks 0, 1
};

// The hooks that reach the latch.
enum LatchHooks : uint8_t {
    LATCH_AT_WRITE = 1,  // $8000-$FFFF
    LATCH_AT_SRAM = 2,   // $6000-$7FFF (battery-less cartridges only)
    LATCH_AT_EXP = 4,    // $4018-$5FFF
};

struct LatchLayout {
    LatchPrg prg = LATCH_32K;
    LatchPick prg_bank = {};  // 8 KB bank number of the base
    bool chr = false;         // whether the write selects an 8 KB pattern bank
    LatchPick chr_bank = {};  // in 8 KB units
};

constexpr int LATCH_NO_MIRRORING = -1;

struct LatchRow {
    uint16_t first = 0x8000, last = 0xFFFF;  // addresses decoded
    uint16_t need_mask = 0, need = 0;        // and only where address & need_mask == need
    uint8_t hooks = LATCH_AT_WRITE;          // LatchHooks
    uint32_t mode_bits = 0;                  // any of these word bits set: `set` layout
    LatchLayout set = {}, clear = {};
    LatchPick mirror_code = {};              // index into mirror_modes
    int mirror_modes[4] = {LATCH_NO_MIRRORING, LATCH_NO_MIRRORING, LATCH_NO_MIRRORING,
                           LATCH_NO_MIRRORING};
    LatchStart start_prg = LATCH_START_32K;
    bool start_chr = false;                  // start: CHR banks 0-7
    int start_mirroring = LATCH_NO_MIRRORING;
};

// The start layout; the board's init then ends with board_finish_init.
void latch_row_start(const LatchRow& row);
// One CPU write to any address; the row's decode picks what it answers.
void latch_row_write(const LatchRow& row, uint16_t address, uint8_t value);

// A row board's hooks: its write hook, and an init that lays out the start
// and installs the hook where the row's `hooks` say, so a board is its row
// and one line:
//   void mapper058_init() { latch_row_init<ROW058, mapper058_init>(); }
template <const LatchRow& Row>
void latch_row_hook(uint16_t address, uint8_t value) {
    latch_row_write(Row, address, value);
}
template <const LatchRow& Row, MapperInitFn Init>
void latch_row_init() {
    latch_row_start(Row);
    constexpr MapperWriteFn hook = latch_row_hook<Row>;
    board_finish_init(Init, {.write = (Row.hooks & LATCH_AT_WRITE) ? hook : nullptr,
                             .sram_write = (Row.hooks & LATCH_AT_SRAM) ? hook : nullptr,
                             .exp_write = (Row.hooks & LATCH_AT_EXP) ? hook : nullptr});
}
