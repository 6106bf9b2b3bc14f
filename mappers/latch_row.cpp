#include "mappers/latch_row.h"

#include "core/state.h"
#include "mappers/bank.h"

namespace {

uint32_t pick(const LatchPick& p, uint32_t word) {
    return (((word >> p.shift) & p.mask) | ((word >> p.shift2) & p.mask2)) << p.scale;
}

void map_prg(LatchPrg layout, uint32_t base) {
    switch (layout) {
    case LATCH_32K: prg_map_run(0, 4, base); break;
    case LATCH_16K_TWICE:
        prg_map_run(0, 2, base);
        prg_map_run(2, 2, base);
        break;
    case LATCH_16K_AT_8000: prg_map_run(0, 2, base); break;
    case LATCH_16K_AT_C000: prg_map_run(2, 2, base); break;
    case LATCH_PRG_KEPT: break;
    }
}

}  // namespace

void latch_row_start(const LatchRow& row) {
    switch (row.start_prg) {
    case LATCH_START_32K: prg_start_first_32k(); break;
    case LATCH_START_16K_TWICE: map_prg(LATCH_16K_TWICE, 0); break;
    case LATCH_START_FIRST_LAST: prg_start_first_last(); break;
    case LATCH_START_LAST_FIRST:
        prg_map_8k(0, prg_second_last_bank());
        prg_map_8k(1, prg_last_bank());
        prg_map_run(2, 2, 0);
        break;
    }
    if (row.start_chr) chr_start_rom();
    if (row.start_mirroring != LATCH_NO_MIRRORING) set_mirroring(row.start_mirroring);
}

void latch_row_write(const LatchRow& row, uint16_t address, uint8_t value) {
    if (address < row.first || address > row.last || (address & row.need_mask) != row.need) return;
    const uint32_t word = address | uint32_t{value} << LATCH_VALUE;
    const LatchLayout& layout = (word & row.mode_bits) ? row.set : row.clear;
    map_prg(layout.prg, pick(layout.prg_bank, word));
    if (layout.chr) chr_map_8k(pick(layout.chr_bank, word));
    const int mirroring = row.mirror_modes[pick(row.mirror_code, word) & 3];
    if (mirroring != LATCH_NO_MIRRORING) set_mirroring(mirroring);
}
