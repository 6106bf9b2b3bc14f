// Mappers 6 and 17: the bank hardware of a disk-copier adapter. Both take
// mirroring and a 16-bit cycle counter at $42FE-$4503; 6 switches 16 KB of
// PRG and 8 KB of its own pattern RAM with any write to $8000-$FFFF, 17 has
// four 8 KB PRG and eight 1 KB pattern registers at $4504-$4517.
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/copier.h"

namespace {

// 6's counter survives resets.
struct Mapper006State {
    uint8_t irq_enable;
    uint32_t irq_counter;  // loaded as 16 bits
};
Mapper006State mapper006;

struct Mapper017State {
    uint8_t irq_enable;
    uint32_t irq_counter;  // loaded as 16 bits
    uint32_t irq_latch;    // 16 bits used
};
Mapper017State mapper017;

// 6's pattern RAM: four 8 KB pages. It survives resets.
uint8_t mapper006_chr_ram[4 * 8 * 1024];

uint32_t with_low_byte(uint32_t word, uint8_t value) { return (word & 0xFF00) | value; }
uint32_t with_high_byte(uint32_t word, uint8_t value) { return (word & 0x00FF) | (uint32_t(value) << 8); }

// The mirroring registers and the stop, alike on both; false for the rest.
bool copier_common_write(uint16_t address, uint8_t value, uint8_t& irq_enable) {
    switch (address) {
        case 0x42FE: set_mirroring((value & 0x10) ? MIRROR_SINGLE_HIGH : MIRROR_SINGLE_LOW); return true;
        case 0x42FF: set_mirroring((value & 0x10) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL); return true;
        case 0x4501: irq_enable = 0; return true;
        default: return false;
    }
}

// ---- 6 --------------------------------------------------------------------------------

// The board's RAM is written through $2007 only on images without CHR ROM;
// on the others the page number picks the same 8 KB of CHR ROM instead, or
// the picture would stay blank.
void mapper006_pattern_page(uint32_t page) {
    if (chr_has_rom()) {
        chr_map_8k(page);
        return;
    }
    for (int i = 0; i < 8; ++i) ppu_bank[i] = mapper006_chr_ram + (page & 3) * 0x2000 + i * 0x400;
    chr_cache_refresh();
}

void mapper006_write(uint16_t, uint8_t value) {
    const uint32_t bank = (value >> 1) & 0x1E;  // bits 2-5: a 16 KB bank
    prg_map_8k(0, bank);
    prg_map_8k(1, bank + 1);
    mapper006_pattern_page(value & 3);
}

void mapper006_exp_write(uint16_t address, uint8_t value) {
    if (copier_common_write(address, value, mapper006.irq_enable)) return;
    switch (address) {
        case 0x4502: mapper006.irq_counter = with_low_byte(mapper006.irq_counter, value); return;
        case 0x4503:
            mapper006.irq_counter = with_high_byte(mapper006.irq_counter, value);
            mapper006.irq_enable = 1;
            return;
        default: return;
    }
}

// Requests again every 493 lines while enabled.
void mapper006_hsync() {
    if (!mapper006.irq_enable) return;
    mapper006.irq_counter += 133;
    if (mapper006.irq_counter >= 0xFFFF) {
        irq_line = 0;
        mapper006.irq_counter = 0;
    }
}

// ---- 17 -------------------------------------------------------------------------------

void mapper017_exp_write(uint16_t address, uint8_t value) {
    if (copier_common_write(address, value, mapper017.irq_enable)) return;
    if (address >= 0x4504 && address <= 0x4507) {
        prg_map_8k(address - 0x4504, value);
        return;
    }
    if (address >= 0x4510 && address <= 0x4517) {
        chr_map_1k(address - 0x4510, value);
        return;
    }
    switch (address) {
        case 0x4502: mapper017.irq_latch = with_low_byte(mapper017.irq_latch, value); return;
        case 0x4503:
            mapper017.irq_latch = with_high_byte(mapper017.irq_latch, value);
            mapper017.irq_counter = mapper017.irq_latch;
            mapper017.irq_enable = 1;
            return;
        default: return;
    }
}

// Tests before it adds, and disarms on the request.
void mapper017_hsync() {
    if (!mapper017.irq_enable) return;
    if (mapper017.irq_counter < 0xFF8E) {
        mapper017.irq_counter += 113;
    } else {
        irq_line = 0;
        mapper017.irq_counter = 0;
        mapper017.irq_enable = 0;
    }
}

}  // namespace

// $C000-$FFFF is fixed at 112 KB into the image, folded inside smaller ones.
void mapper006_init() {
    prg_map_run(0, 2, 0);
    prg_map_run(2, 2, 14);
    mapper006_pattern_page(0);
    board_finish_init(mapper006_init, {.write = mapper006_write,
                                       .exp_write = mapper006_exp_write,
                                       .hsync = mapper006_hsync,
                                       .own_memory = {{mapper006_chr_ram, sizeof mapper006_chr_ram}},
                                       .state = {&mapper006, sizeof mapper006}});
}

void mapper017_init() {
    mapper017 = {};
    prg_start_first_last();
    chr_start_rom();
    board_finish_init(mapper017_init,
                      {.exp_write = mapper017_exp_write, .hsync = mapper017_hsync, .state = {&mapper017, sizeof mapper017}});
}
