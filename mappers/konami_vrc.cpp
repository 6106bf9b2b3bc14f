// Mappers 24 and 26 (VRC6, the second with its two low register lines
// swapped), 73 (VRC3, a 16-bit cycle timer), 75 (VRC1, two 4 KB pattern
// halves) and 85 (VRC7, with pattern RAM of its own).
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/konami_vrc.h"
#include "mappers/register_forms.h"
#include "mappers/vrc2_vrc4.h"

namespace {

// ---- 24 and 26 ----------------------------------------------------------------------

struct Vrc6State {
    uint8_t irq_latch;
    uint8_t irq_control;  // bit 0 enable after acknowledge, bit 1 enable
    uint8_t irq_counter;
    VrcIrq chip;          // the exact machine's counter
};

// The exact machine's IRQ unit of 24, 26 and 85 (the Konami unit of VRC4),
// in the running board's state block.
VrcIrq* konami_exact_irq;
void konami_exact_cycle() {
    if (konami_exact_irq) vrc_irq_cycle(konami_exact_irq);
}
uint32_t konami_exact_quiet() { return konami_exact_irq ? vrc_irq_quiet(konami_exact_irq) : UINT32_MAX; }
void konami_exact_cycles(uint32_t n) {
    if (konami_exact_irq) vrc_irq_cycles(konami_exact_irq, n);
}

// Registers: 0 latch, 1 control, 2 acknowledge. True when taken.
bool konami_exact_write(int reg, uint8_t value) {
    if (!konami_exact_irq) return false;
    switch (reg) {
    case 0:
        vrc_irq_write(konami_exact_irq, 0, value);
        vrc_irq_write(konami_exact_irq, 1, static_cast<uint8_t>(value >> 4));
        return true;
    case 1: vrc_irq_write(konami_exact_irq, 2, value); return true;
    default: vrc_irq_write(konami_exact_irq, 3, value); return true;
    }
}

// The init's hooks: the exact machine counts per CPU cycle.
BoardSetup konami_setup(BoardSetup setup, VrcIrq* chip) {
    *chip = VrcIrq{};
    konami_exact_irq = nullptr;
    if (board_on_exact_machine()) {
        konami_exact_irq = chip;
        setup.hsync = nullptr;
        setup.cpu_cycle = konami_exact_cycle;
        setup.cpu_quiet = konami_exact_quiet;
        setup.cpu_cycles = konami_exact_cycles;
    }
    return setup;
}

// Separate blocks: 24 keeps its counter across resets, 26 clears it, and
// neither may inherit the other's.
Vrc6State mapper024;
Vrc6State mapper026;

// Register lines A0 and A1 trade places on 26.
uint16_t swap_low_lines(uint16_t address) {
    return static_cast<uint16_t>((address & ~3u) | ((address & 1) << 1) | ((address >> 1) & 1));
}

void vrc6_load_counter(Vrc6State& s, uint8_t value) {
    s.irq_control = value & 3;
    if (s.irq_control & 2) s.irq_counter = s.irq_latch;
}

// The registers both wirings share, at 24's addresses (26's after the line
// swap); false for the others.
bool vrc6_common_write(Vrc6State& s, uint16_t address, uint8_t value) {
    switch (address) {
        case 0xC000: prg_map_8k(2, value); return true;
        case 0xD000: case 0xD001: case 0xD002: case 0xD003:
            chr_map_1k(address & 3, value);
            return true;
        case 0xE000: case 0xE001: case 0xE002: case 0xE003:
            chr_map_1k(4 + (address & 3), value);
            return true;
        case 0xF000: s.irq_latch = value; return true;
        case 0xF001: vrc6_load_counter(s, value); return true;  // the board's $F002 on 26
        default: return false;
    }
}

void mapper024_write(uint16_t address, uint8_t value) {
    if (address >= 0xF000 && address <= 0xF002 && konami_exact_write(address & 3, value)) return;
    switch (address) {
        case 0x8000:
            prg_map_8k(0, value);
            prg_map_8k(1, value + 1u);
            return;
        case 0xB003: set_mirroring_code(static_cast<uint8_t>(value >> 2)); return;
        case 0xF002:  // acknowledge: enable = enable-after-acknowledge
            mapper024.irq_control =
                static_cast<uint8_t>((mapper024.irq_control & ~2) | ((mapper024.irq_control & 1) << 1));
            return;
        default: vrc6_common_write(mapper024, address, value); return;
    }
}

void mapper024_hsync() {
    if (!(mapper024.irq_control & 2)) return;
    if (mapper024.irq_counter == 0xFF) {
        irq_line = 0;
        mapper024.irq_counter = mapper024.irq_latch;
    } else {
        ++mapper024.irq_counter;
    }
}

void mapper026_write(uint16_t address, uint8_t value) {
    const uint16_t a = swap_low_lines(address);
    if (a >= 0xF000 && a <= 0xF002 && konami_exact_write(a & 3, value)) return;
    switch (a) {
        case 0x8000: prg_map_16k_low7(value); return;
        case 0xB003:
            switch (value & 0x7F) {
                case 0x20: set_mirroring(MIRROR_VERTICAL); return;
                case 0x24: set_mirroring(MIRROR_HORIZONTAL); return;
                case 0x28: set_mirroring(MIRROR_SINGLE_LOW); return;
                case 0x08: case 0x2C: set_mirroring(MIRROR_SINGLE_HIGH); return;
                default: return;
            }
        case 0xC000:
            prg_map_8k(2, value);
            chr_cache_refresh();
            return;
        case 0xF002: mapper026.irq_control = value & 1; return;  // the board's $F001
        default: vrc6_common_write(mapper026, a, value); return;
    }
}

// Counts while either control bit is set and disarms itself on each request.
void mapper026_hsync() {
    if (mapper026.irq_control == 0) return;
    if (mapper026.irq_counter >= 0xFE) {
        irq_line = 0;
        mapper026.irq_counter = mapper026.irq_latch;
        mapper026.irq_control = 0;
    } else {
        ++mapper026.irq_counter;
    }
}

// ---- 73 -------------------------------------------------------------------------------

struct Vrc3State {
    uint32_t irq_counter;  // 16 bits used
    uint8_t irq_control;   // bit 1 enables counting
    // The exact machine's timer: the nibbles go to a reload value, bit 0 of
    // the control is the enable the acknowledge restores, bit 2 narrows the
    // count to its low byte.
    uint16_t chip_latch;
    uint16_t chip_counter;
    uint8_t chip_pending;
};
Vrc3State mapper073;

// Writes the exact machine's timer takes; false for the others.
bool mapper073_exact_write(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
        case 0x8000: case 0x9000: case 0xA000: case 0xB000: {
            const int shift = ((address >> 12) - 8) * 4;
            mapper073.chip_latch =
                static_cast<uint16_t>((mapper073.chip_latch & ~(0xFu << shift)) | (unsigned(value & 15) << shift));
            return true;
        }
        case 0xC000:
            mapper073.irq_control = value & 7;
            if (value & 2) mapper073.chip_counter = mapper073.chip_latch;
            mapper073.chip_pending = 0;
            irq_line = irq_idle;
            return true;
        case 0xD000:
            mapper073.irq_control =
                static_cast<uint8_t>((mapper073.irq_control & ~2) | ((mapper073.irq_control & 1) << 1));
            mapper073.chip_pending = 0;
            irq_line = irq_idle;
            return true;
        default: return false;
    }
}

void mapper073_cpu_cycle() {
    Vrc3State& s = mapper073;
    if (s.irq_control & 2) {
        if (s.irq_control & 4) {
            // The high byte stays as it is; only the low one counts and reloads.
            if ((s.chip_counter & 0xFF) == 0xFF) {
                s.chip_counter = static_cast<uint16_t>((s.chip_counter & 0xFF00) | (s.chip_latch & 0xFF));
                s.chip_pending = 1;
            } else {
                ++s.chip_counter;
            }
        } else if (s.chip_counter == 0xFFFF) {
            s.chip_counter = s.chip_latch;
            s.chip_pending = 1;
        } else {
            ++s.chip_counter;
        }
    }
    if (s.chip_pending) irq_line = 0;
}

void mapper073_write(uint16_t address, uint8_t value) {
    if (board_on_exact_machine() && mapper073_exact_write(address, value)) return;
    switch (address) {
        case 0x8000: case 0x9000: case 0xA000: case 0xB000: {
            const int shift = ((address >> 12) - 8) * 4;
            mapper073.irq_counter = (mapper073.irq_counter & ~(0xFu << shift)) | (uint32_t(value & 15) << shift);
            return;
        }
        case 0xC000: mapper073.irq_control = value; return;
        case 0xF000: prg_map_16k_low7(value); return;  // (2 x value) & $FF
        default: return;
    }
}

void mapper073_hsync() {
    if (!(mapper073.irq_control & 2)) return;
    mapper073.irq_counter += 112;
    if (mapper073.irq_counter > 0xFFFF) {
        mapper073.irq_counter &= 0xFFFF;
        irq_line = 0;
        mapper073.irq_control = 0;
    }
}

// ---- 75 -------------------------------------------------------------------------------

struct Vrc1State {
    uint8_t chr_reg[2];  // 4 KB bank numbers for $0000 and $1000, 5 bits
};
Vrc1State mapper075;

// The numbers reach 128 KB; smaller images fold them modulo their 4 KB count.
void mapper075_apply(int half) { chr_map_4k(4 * half, mapper075.chr_reg[half]); }

void mapper075_write(uint16_t address, uint8_t value) {
    uint8_t* reg = mapper075.chr_reg;
    switch (address & 0xF000) {
        case 0x8000: prg_map_8k(0, value); return;
        case 0x9000:
            set_mirroring((value & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL);
            reg[0] = static_cast<uint8_t>((reg[0] & 0x0F) | ((value & 2) << 3));
            reg[1] = static_cast<uint8_t>((reg[1] & 0x0F) | ((value & 4) << 2));
            mapper075_apply(0);
            mapper075_apply(1);
            return;
        case 0xA000: prg_map_8k(1, value); return;
        case 0xC000: prg_map_8k(2, value); return;
        case 0xE000:
            reg[0] = static_cast<uint8_t>((reg[0] & 0x10) | (value & 15));
            mapper075_apply(0);
            return;
        case 0xF000:
            reg[1] = static_cast<uint8_t>((reg[1] & 0x10) | (value & 15));
            mapper075_apply(1);
            return;
        default: return;
    }
}

// ---- 85 -------------------------------------------------------------------------------

struct Vrc7State {
    uint8_t irq_latch;  // complement of the value written
    uint8_t irq_counter;
    uint8_t irq_enable;
    uint8_t irq_enable_after_ack;
    VrcIrq chip;        // the exact machine's counter
};
Vrc7State mapper085;

// The board's pattern RAM, 1 KB pages 0-255; it survives resets.
uint8_t mapper085_chr_ram[256 * 1024];

// Images with CHR ROM take their pattern banks from it: the board's RAM is
// written only on images without CHR ROM, so on the others it stays blank.
void mapper085_pattern(int window, uint8_t page) {
    if (chr_has_rom()) {
        chr_map_1k(window, page);
        return;
    }
    ppu_bank[window & 7] = mapper085_chr_ram + uint32_t(page) * 1024;
    chr_cache_refresh();
}

void mapper085_write(uint16_t address, uint8_t value) {
    switch (address & 0xF030) {
        case 0xE010: if (konami_exact_write(0, value)) return; break;
        case 0xF000: if (konami_exact_write(1, value)) return; break;
        case 0xF010: if (konami_exact_write(2, value)) return; break;
        default: break;
    }
    switch (address & 0xF030) {
        case 0x8000: prg_map_8k(0, value); return;
        case 0x8010: prg_map_8k(1, value); return;
        case 0x9000: prg_map_8k(2, value); return;
        case 0x9010: case 0x9030: case 0xA000: mapper085_pattern(0, value); return;
        case 0xA010: mapper085_pattern(1, value); return;
        case 0xB000: mapper085_pattern(2, value); return;
        case 0xB010: mapper085_pattern(3, value); return;
        case 0xC000: mapper085_pattern(4, value); return;
        case 0xC010: mapper085_pattern(5, value); return;
        case 0xD000: mapper085_pattern(6, value); return;
        case 0xD010: mapper085_pattern(7, value); return;
        case 0xE000: set_mirroring_code(value); return;
        case 0xE010: mapper085.irq_latch = value ^ 0xFF; return;
        case 0xF000:
            mapper085.irq_enable_after_ack = value & 1;
            mapper085.irq_enable = (value >> 1) & 1;
            mapper085.irq_counter = mapper085.irq_latch;
            return;
        case 0xF010:
            mapper085.irq_enable = mapper085.irq_enable_after_ack;
            mapper085.irq_counter = mapper085.irq_latch;
            return;
        default: return;
    }
}

void mapper085_hsync() {
    if (!mapper085.irq_enable) return;
    if (mapper085.irq_counter == 0) {
        irq_line = 0;
        mapper085.irq_enable = 0;
    } else {
        --mapper085.irq_counter;
    }
}

}  // namespace

// 24 keeps its whole counter state across resets.
void mapper024_init() {
    prg_start_first_last_on_pattern_ram();
    board_finish_init(mapper024_init, konami_setup({.write = mapper024_write,
                                                    .hsync = mapper024_hsync,
                                                    .state = {&mapper024, sizeof mapper024}},
                                                   &mapper024.chip));
}

// 26 keeps only its latch.
void mapper026_init() {
    mapper026.irq_control = 0;
    mapper026.irq_counter = 0;
    prg_start_first_last();
    chr_start_rom();
    board_finish_init(mapper026_init, konami_setup({.write = mapper026_write,
                                                    .hsync = mapper026_hsync,
                                                    .state = {&mapper026, sizeof mapper026}},
                                                   &mapper026.chip));
}

void mapper073_init() {
    mapper073 = {};
    prg_start_first_last_on_pattern_ram();
    const bool exact = board_on_exact_machine();
    board_finish_init(mapper073_init, {.write = mapper073_write,
                                       .hsync = exact ? nullptr : mapper073_hsync,
                                       .cpu_cycle = exact ? mapper073_cpu_cycle : nullptr,
                                       .state = {&mapper073, sizeof mapper073}});
}

// The CHR numbers start as 0 and 1 but are not applied: the image's first
// 8 KB shows until the game writes them.
void mapper075_init() {
    mapper075 = {{0, 1}};
    prg_start_first_last();
    chr_start_rom();
    board_finish_init(mapper075_init, {.write = mapper075_write, .state = {&mapper075, sizeof mapper075}});
}

void mapper085_init() {
    mapper085 = {};
    prg_start_first_last();
    for (int i = 0; i < 8; ++i) mapper085_pattern(i, 0);
    board_finish_init(mapper085_init, konami_setup({.write = mapper085_write,
                                                    .hsync = mapper085_hsync,
                                                    .own_memory = {{mapper085_chr_ram, sizeof mapper085_chr_ram}},
                                                    .state = {&mapper085, sizeof mapper085}},
                                                   &mapper085.chip));
}
