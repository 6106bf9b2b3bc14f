// Serial shift-register board (mapper 1): four 5-bit registers loaded one
// bit per write. On 512 KB and 1 MB images bit 4 of the CHR registers picks
// an outer 256 KB PRG block.
#include "mappers/mmc1.h"

#include "core/state.h"
#include "mappers/bank.h"

struct Mapper001State {
    uint8_t reg[4];
    uint8_t shift;
    int32_t shift_count;
    // Survives resets: only compared with the next write's register bits.
    uint16_t last_address;
    int32_t size_class;
    int32_t outer;
    int32_t outer_toggle;
    uint32_t prg_bank[4];
    uint32_t fixed_c000;
    uint32_t fixed_e000;
};
static Mapper001State mapper001;

static void mapper001_apply_prg() {
    for (int i = 0; i < 4; ++i)
        prg_map_8k(i, (mapper001.prg_bank[i] & 31) + 32u * mapper001.outer);
}

void mapper001_init() {
    mapper001.reg[0] = 0x0C;
    mapper001.reg[1] = mapper001.reg[2] = mapper001.reg[3] = 0;
    mapper001.shift = 0;
    mapper001.shift_count = 0;
    mapper001.size_class = prg_count == 64 ? 2 : prg_count == 32 ? 1 : 0;
    mapper001.outer = 0;
    mapper001.outer_toggle = 0;
    mapper001.fixed_c000 = mapper001.size_class == 0 ? 2u * prg_count - 2 : 30;
    mapper001.fixed_e000 = mapper001.size_class == 0 ? 2u * prg_count - 1 : 31;
    mapper001.prg_bank[0] = 0;
    mapper001.prg_bank[1] = 1;
    mapper001.prg_bank[2] = mapper001.fixed_c000;
    mapper001.prg_bank[3] = mapper001.fixed_e000;
    mapper001_apply_prg();
    // The pattern windows show what the start registers select (8 KB mode,
    // bank 0): a board with CHR ROM has no pattern RAM to show, and a game
    // that never writes a CHR register would otherwise draw nothing at all.
    chr_start_rom();
    board_finish_init(mapper001_init, {.write = mapper001_write, .state = {&mapper001, sizeof mapper001}});
}

int mapper001_mirroring(uint8_t control) {
    static constexpr int MODES[4] = {MIRROR_SINGLE_LOW, MIRROR_SINGLE_HIGH, MIRROR_VERTICAL,
                                     MIRROR_HORIZONTAL};
    return MODES[control & 3];
}

static bool chr_4k_mode() { return mapper001.reg[0] & 0x10; }

static void mapper001_write_chr0() {
    const uint8_t control = mapper001.reg[0];
    const uint8_t r1 = mapper001.reg[1];
    if (mapper001.size_class == 2) {
        if (chr_4k_mode()) {
            // The 1 MB board takes its outer block from every second write.
            if (mapper001.outer_toggle == 0) {
                mapper001.outer_toggle = 1;
                return;
            }
            mapper001.outer = ((r1 >> 4) & 1) + ((control & 0x08) ? 2 * ((mapper001.reg[2] >> 4) & 1) : 0);
            mapper001_apply_prg();
            mapper001.outer_toggle = 0;
        } else {
            mapper001.outer = (r1 & 0x10) ? 3 : 0;
            mapper001_apply_prg();
        }
        return;
    }
    if (mapper001.size_class == 1 && !chr_has_rom()) {
        mapper001.outer = (r1 >> 4) & 1;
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
    const uint8_t r2 = mapper001.reg[2];
    if (mapper001.size_class == 2 && (mapper001.reg[0] & 0x08)) {
        if (mapper001.outer_toggle == 0) {
            mapper001.outer_toggle = 1;
        } else {
            mapper001.outer = ((mapper001.reg[1] >> 4) & 1) + 2 * ((r2 >> 4) & 1);
            mapper001_apply_prg();
            mapper001.outer_toggle = 0;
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
    const uint8_t control = mapper001.reg[0];
    const uint32_t p = (2u * mapper001.reg[3]) & 0xFF;
    const bool small = mapper001.size_class == 0;
    if (control & 0x08) {
        if (control & 0x04) {
            mapper001.prg_bank[0] = p;
            mapper001.prg_bank[1] = p + 1;
            mapper001.prg_bank[2] = mapper001.fixed_c000;
            mapper001.prg_bank[3] = mapper001.fixed_e000;
        } else if (small) {
            mapper001.prg_bank[0] = 0;
            mapper001.prg_bank[1] = 1;
            mapper001.prg_bank[2] = p;
            mapper001.prg_bank[3] = p + 1;
        }
    } else {
        mapper001.prg_bank[0] = p;
        mapper001.prg_bank[1] = p + 1;
        if (small) {
            mapper001.prg_bank[2] = p + 2;
            mapper001.prg_bank[3] = p + 3;
        }
    }
    mapper001_apply_prg();
}

void mapper001_write(uint16_t address, uint8_t value) {
    int count = mapper001.shift_count;
    // A write to another register's range starts a new sequence, and so does
    // a count past the five bits (only a restored snapshot can hold one).
    if (((address ^ mapper001.last_address) & 0x6000) != 0 || count < 0 || count > 4) {
        mapper001.shift = 0;
        count = 0;
    }
    mapper001.last_address = address;
    if (value & 0x80) {
        mapper001.shift_count = 0;
        mapper001.shift = 0;
        return;
    }
    if (value & 1) mapper001.shift |= static_cast<uint8_t>(1u << count);
    mapper001.shift_count = count + 1;
    if (mapper001.shift_count < 5) return;

    const int n = (address >> 13) & 3;
    mapper001.reg[n] = mapper001.shift;
    mapper001.shift_count = 0;
    mapper001.shift = 0;
    switch (n) {
    case 0: set_mirroring(mapper001_mirroring(mapper001.reg[0])); break;
    case 1: mapper001_write_chr0(); break;
    case 2: mapper001_write_chr1(); break;
    default: mapper001_write_prg(); break;
    }
}
