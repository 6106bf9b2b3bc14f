// One-write latch boards described as data: which addresses the latch
// answers, which bits of the written value pick the PRG and pattern banks and
// the mirroring, and the start layout. A board is one ValueLatchRow and two lines
// of glue (its init and its table row); boards whose latch does more than
// this keep their own code.
#pragma once

#include <cstdint>

#include "mappers/bank.h"
#include "mappers/mapper.h"

// The hooks that reach the latch.
enum ValueLatchHooks : uint8_t {
    VALUE_LATCH_AT_WRITE = 1,  // $8000-$FFFF
    VALUE_LATCH_AT_SRAM = 2,   // $6000-$7FFF (battery-less cartridges only)
    VALUE_LATCH_AT_EXP = 4,    // $4018-$5FFF
};

enum class ValueLatchPrg : uint8_t { NO_PRG, PAGE_32K, BANK_16K_AT_8000, BANK_16K_AT_C000 };
enum class ValueLatchMirror : uint8_t {
    FIXED,       // the latch leaves it alone
    ONE_SCREEN,  // bit set: the high screen, clear: the low one
    VERTICAL,    // bit set: vertical, clear: horizontal
};
enum class ValueLatchStart : uint8_t {
    FIRST_LAST,  // first 16 KB at $8000, last at $C000
    FIRST_32K,
    LAST_FIRST,  // last 16 KB at $8000, first at $C000
};

// A bank number taken from the value: ((v >> shift) & mask) | ((v >> high_shift) & high_mask).
struct ValueLatchField {
    uint8_t shift = 0;
    uint8_t mask = 0;
    uint8_t high_shift = 0;
    uint8_t high_mask = 0;

    constexpr uint32_t of(uint8_t v) const {
        return ((v >> shift) & mask) | ((v >> high_shift) & high_mask);
    }
};

struct ValueLatchRow {
    uint16_t first, last;  // addresses the latch answers, inclusive
    uint8_t hooks;         // ValueLatchHooks
    ValueLatchPrg prg;
    ValueLatchField prg_bits;
    bool chr;              // the value picks an 8 KB pattern bank
    ValueLatchField chr_bits;
    ValueLatchMirror mirror;
    uint8_t mirror_bit;    // mask of the mirroring bit
    ValueLatchStart start;
    bool start_chr;        // start on CHR banks 0-7 (images with CHR ROM)
};

void value_latch_apply(const ValueLatchRow& row, uint8_t value);
void value_latch_start(const ValueLatchRow& row);

template <ValueLatchRow R>
void value_latch_hook(uint16_t address, uint8_t value) {
    if (address >= R.first && address <= R.last) value_latch_apply(R, value);
}

// The whole init of a latch board; self is the board's own init.
template <ValueLatchRow R>
void value_latch_init(MapperInitFn self) {
    value_latch_start(R);
    constexpr MapperWriteFn hook = value_latch_hook<R>;
    board_finish_init(self, {.write = (R.hooks & VALUE_LATCH_AT_WRITE) ? hook : nullptr,
                             .sram_write = (R.hooks & VALUE_LATCH_AT_SRAM) ? hook : nullptr,
                             .exp_write = (R.hooks & VALUE_LATCH_AT_EXP) ? hook : nullptr});
}
