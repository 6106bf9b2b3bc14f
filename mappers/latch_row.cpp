#include "mappers/latch_row.h"

#include "core/state.h"
#include "mappers/bank.h"

namespace {

uint32_t pick(const LatchPick& p, uint32_t word) {
    return (((word >> p.shift) & p.mask) | ((word >> p.shift2) & p.mask2)) << p.scale;
}

void map_prg(LatchPrg layout, uint32_t base) {
    if (layout == LATCH_32K) {
        prg_map_run(0, 4, base);
    } else {
        prg_map_run(0, 2, base);
        prg_map_run(2, 2, base);
    }
}

}  // namespace

void latch_row_start(const LatchRow& row) {
    map_prg(row.start_prg, 0);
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
