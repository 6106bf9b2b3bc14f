#include "mappers/value_latch.h"

#include "core/state.h"

void value_latch_apply(const ValueLatchRow& row, uint8_t value) {
    const uint32_t prg = row.prg_bits.of(value);
    switch (row.prg) {
    case ValueLatchPrg::PAGE_32K: prg_map_32k(prg); break;
    case ValueLatchPrg::BANK_16K_AT_8000: prg_map_16k(0, prg); break;
    case ValueLatchPrg::BANK_16K_AT_C000: prg_map_16k(2, prg); break;
    case ValueLatchPrg::NO_PRG: break;
    }
    if (row.chr) chr_map_8k(row.chr_bits.of(value));
    const bool bit = value & row.mirror_bit;
    switch (row.mirror) {
    case ValueLatchMirror::ONE_SCREEN: set_mirroring(bit ? MIRROR_SINGLE_HIGH : MIRROR_SINGLE_LOW); break;
    case ValueLatchMirror::VERTICAL: set_mirroring(bit ? MIRROR_VERTICAL : MIRROR_HORIZONTAL); break;
    case ValueLatchMirror::FIXED: break;
    }
}

void value_latch_start(const ValueLatchRow& row) {
    switch (row.start) {
    case ValueLatchStart::FIRST_LAST: prg_start_first_last(); break;
    case ValueLatchStart::FIRST_32K: prg_start_first_32k(); break;
    case ValueLatchStart::LAST_FIRST:
        prg_map_8k(0, prg_second_last_bank());
        prg_map_8k(1, prg_last_bank());
        prg_map_run(2, 2, 0);
        break;
    }
    if (row.start_chr) chr_start_rom();
}
