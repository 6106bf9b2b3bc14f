// Serial shift-register board (mapper 1): four 5-bit registers loaded one
// bit per write. On 512 KB and 1 MB images bit 4 of the CHR registers picks
// an outer 256 KB PRG block.
#include "mappers/mmc1.h"

#include "core/state.h"
#include "mappers/bank.h"

static uint8_t mapper001_reg[4];
static uint8_t mapper001_shift;
static int32_t mapper001_shift_count;
// Survives resets: only compared with the next write's register bits.
static uint16_t mapper001_last_address;
static int32_t mapper001_size_class;
static int32_t mapper001_outer;
static int32_t mapper001_outer_toggle;
static uint32_t mapper001_prg_bank[4];
static uint32_t mapper001_fixed_c000;
static uint32_t mapper001_fixed_e000;

static void mapper001_apply_prg() {
    for (int i = 0; i < 4; ++i)
        prg_map_8k(i, (mapper001_prg_bank[i] & 31) + 32u * mapper001_outer);
}

void mapper001_init() {
    mapper001_reg[0] = 0x0C;
    mapper001_reg[1] = mapper001_reg[2] = mapper001_reg[3] = 0;
    mapper001_shift = 0;
    mapper001_shift_count = 0;
    mapper001_size_class = prg_count == 64 ? 2 : prg_count == 32 ? 1 : 0;
    mapper001_outer = 0;
    mapper001_outer_toggle = 0;
    mapper001_fixed_c000 = mapper001_size_class == 0 ? 2u * prg_count - 2 : 30;
    mapper001_fixed_e000 = mapper001_size_class == 0 ? 2u * prg_count - 1 : 31;
    mapper001_prg_bank[0] = 0;
    mapper001_prg_bank[1] = 1;
    mapper001_prg_bank[2] = mapper001_fixed_c000;
    mapper001_prg_bank[3] = mapper001_fixed_e000;
    mapper001_apply_prg();
    // The pattern windows show what the start registers select (8 KB mode,
    // bank 0): a board with CHR ROM has no pattern RAM to show, and a game
    // that never writes a CHR register would otherwise draw nothing at all.
    chr_start_rom();
    board_finish_init(mapper001_init, {.write = mapper001_write});
}

int mapper001_mirroring(uint8_t control) {
    static constexpr int MODES[4] = {MIRROR_SINGLE_LOW, MIRROR_SINGLE_HIGH, MIRROR_VERTICAL,
                                     MIRROR_HORIZONTAL};
    return MODES[control & 3];
}

static bool chr_4k_mode() { return mapper001_reg[0] & 0x10; }

static void mapper001_write_chr0() {
    const uint8_t control = mapper001_reg[0];
    const uint8_t r1 = mapper001_reg[1];
    if (mapper001_size_class == 2) {
        if (chr_4k_mode()) {
            // The 1 MB board takes its outer block from every second write.
            if (mapper001_outer_toggle == 0) {
                mapper001_outer_toggle = 1;
                return;
            }
            mapper001_outer = ((r1 >> 4) & 1) + ((control & 0x08) ? 2 * ((mapper001_reg[2] >> 4) & 1) : 0);
            mapper001_apply_prg();
            mapper001_outer_toggle = 0;
        } else {
            mapper001_outer = (r1 & 0x10) ? 3 : 0;
            mapper001_apply_prg();
        }
        return;
    }
    if (mapper001_size_class == 1 && !chr_has_rom()) {
        mapper001_outer = (r1 >> 4) & 1;
        mapper001_apply_prg();
        return;
    }
    if (!chr_has_rom()) return;
    const uint32_t first = 4u * r1;
    const int windows = chr_4k_mode() ? 4 : 8;
    for (int i = 0; i < windows; ++i) chr_point(i, first + i);
    chr_cache_refresh();
}

static void mapper001_write_chr1() {
    const uint8_t r2 = mapper001_reg[2];
    if (mapper001_size_class == 2 && (mapper001_reg[0] & 0x08)) {
        if (mapper001_outer_toggle == 0) {
            mapper001_outer_toggle = 1;
        } else {
            mapper001_outer = ((mapper001_reg[1] >> 4) & 1) + 2 * ((r2 >> 4) & 1);
            mapper001_apply_prg();
            mapper001_outer_toggle = 0;
        }
    }
    if (!chr_has_rom() && chr_4k_mode()) {
        // Pages past the 16 of PPU RAM wrap round inside it.
        chr_ram_map(4, 4, (4u * r2) & 31);
        return;
    }
    if (!chr_4k_mode()) return;
    for (int i = 0; i < 4; ++i) chr_point(4 + i, 4u * r2 + i);
    chr_cache_refresh();
}

static void mapper001_write_prg() {
    const uint8_t control = mapper001_reg[0];
    const uint32_t p = (2u * mapper001_reg[3]) & 0xFF;
    const bool small = mapper001_size_class == 0;
    if (control & 0x08) {
        if (control & 0x04) {
            mapper001_prg_bank[0] = p;
            mapper001_prg_bank[1] = p + 1;
            mapper001_prg_bank[2] = mapper001_fixed_c000;
            mapper001_prg_bank[3] = mapper001_fixed_e000;
        } else if (small) {
            mapper001_prg_bank[0] = 0;
            mapper001_prg_bank[1] = 1;
            mapper001_prg_bank[2] = p;
            mapper001_prg_bank[3] = p + 1;
        }
    } else {
        mapper001_prg_bank[0] = p;
        mapper001_prg_bank[1] = p + 1;
        if (small) {
            mapper001_prg_bank[2] = p + 2;
            mapper001_prg_bank[3] = p + 3;
        }
    }
    mapper001_apply_prg();
}

void mapper001_write(uint16_t address, uint8_t value) {
    int count = mapper001_shift_count;
    // A write to another register's range starts a new sequence.
    if (((address ^ mapper001_last_address) & 0x6000) != 0) {
        mapper001_shift = 0;
        count = 0;
    }
    mapper001_last_address = address;
    if (value & 0x80) {
        mapper001_shift_count = 0;
        mapper001_shift = 0;
        return;
    }
    if (value & 1) mapper001_shift |= static_cast<uint8_t>(1u << count);
    mapper001_shift_count = count + 1;
    if (mapper001_shift_count < 5) return;

    const int n = (address >> 13) & 3;
    mapper001_reg[n] = mapper001_shift;
    mapper001_shift_count = 0;
    mapper001_shift = 0;
    switch (n) {
    case 0: set_mirroring(mapper001_mirroring(mapper001_reg[0])); break;
    case 1: mapper001_write_chr0(); break;
    case 2: mapper001_write_chr1(); break;
    default: mapper001_write_prg(); break;
    }
}
