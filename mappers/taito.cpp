// Mappers 33, 48, 80 and 82: two switchable 8 KB PRG windows before a fixed
// last 16 KB, two 2 KB and four 1 KB pattern windows and a mirroring bit. 33
// and 48 decode at $8000-$E003 (48 adds a line counter and moves the mirroring
// bit); 80 and 82 sit in the cartridge-RAM range at $7EF0-$7EFF.
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/mmc3.h"
#include "mappers/taito.h"

namespace {

struct Mapper048State {
    uint8_t mirror_lock;  // set by $E000: $8000 no longer moves the mirroring
    uint8_t irq_counter;
    uint8_t irq_enable;
};
Mapper048State mapper048;

// 82's swap flag survives resets.
struct Mapper082State {
    uint8_t chr_swap;  // bit 1: the 2 KB and 1 KB groups trade halves
};
Mapper082State mapper082;

void mirroring_bit6(uint8_t value) { set_mirroring((value & 0x40) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL); }
void mirroring_bit0(uint8_t value) { set_mirroring((value & 1) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL); }

// 33 and 48 alike; chr_scale doubles 48's pattern numbers, which it does not mask.
bool taito_common_write(uint16_t address, uint8_t value, uint32_t chr_scale, uint8_t chr_mask) {
    switch (address) {
        case 0x8001: prg_map_8k(1, value); return true;
        case 0x8002: chr_map_run(0, 2, 2u * (value & chr_mask)); return true;
        case 0x8003: chr_map_run(2, 2, 2u * (value & chr_mask)); return true;
        case 0xA000: case 0xA001: case 0xA002: case 0xA003:
            chr_map_1k(4 + (address & 3), chr_scale * value);
            return true;
        default: return false;
    }
}

void mapper033_write(uint16_t address, uint8_t value) {
    switch (address) {
        case 0x8000: prg_map_8k(0, value); return;
        case 0xE000: mirroring_bit6(value); return;
        default: taito_common_write(address, value, 1, 0x7F); return;  // $C000-$E002: no IRQ here
    }
}

void mapper048_write(uint16_t address, uint8_t value) {
    switch (address) {
        case 0x8000:
            if (!mapper048.mirror_lock) mirroring_bit6(value);
            prg_map_8k(0, value);
            return;
        case 0xC000: mapper048.irq_counter = value; return;
        case 0xC001: mapper048.irq_enable = value & 1; return;
        case 0xE000:
            mirroring_bit6(value);
            mapper048.mirror_lock = 1;
            return;
        default: taito_common_write(address, value, 2, 0xFF); return;
    }
}

void mapper048_hsync() {
    if (!mapper048.irq_enable || !scanline_counted()) return;
    if (mapper048.irq_counter == 0xFF) {
        irq_line = 0;
        mapper048.irq_enable = 0;
    } else {
        ++mapper048.irq_counter;
    }
}

void mapper080_sram_write(uint16_t address, uint8_t value) {
    switch (address) {
        case 0x7EF0: chr_map_run(0, 2, value & 0x7F); return;
        case 0x7EF1: chr_map_run(2, 2, value & 0x7F); return;
        case 0x7EF2: case 0x7EF3: case 0x7EF4: case 0x7EF5:
            chr_map_1k(4 + (address - 0x7EF2), value);
            return;
        case 0x7EF6:
            mirroring_bit0(value);
            prg_map_8k(0, value);
            return;
        case 0x7EFA: case 0x7EFB: prg_map_8k(0, value); return;
        case 0x7EFC: case 0x7EFD: prg_map_8k(1, value); return;
        case 0x7EFE: case 0x7EFF: prg_map_8k(2, value); return;
        default: return;
    }
}

void mapper082_sram_write(uint16_t address, uint8_t value) {
    const int flip = (mapper082.chr_swap & 2) ? 4 : 0;  // window number XOR
    switch (address) {
        case 0x7EF0: chr_map_run(0 ^ flip, 2, value & 0xFE); return;
        case 0x7EF1: chr_map_run(2 ^ flip, 2, value & 0xFE); return;
        case 0x7EF2: case 0x7EF3: case 0x7EF4: case 0x7EF5:
            chr_map_1k((4 + (address - 0x7EF2)) ^ flip, value);
            return;
        case 0x7EF6:
            mapper082.chr_swap = value & 2;
            mirroring_bit0(value);
            prg_map_8k(0, value >> 2);
            return;
        case 0x7EFA: prg_map_8k(0, value >> 2); return;
        case 0x7EFB: prg_map_8k(1, value >> 2); return;
        case 0x7EFC: prg_map_8k(2, value >> 2); return;
        default: return;
    }
}

void taito_start() {
    prg_start_first_last();
    chr_start_rom();
}

}  // namespace

void mapper033_init() {
    taito_start();
    board_finish_init(mapper033_init, {.write = mapper033_write});
}

void mapper048_init() {
    mapper048 = {};
    taito_start();
    board_finish_init(mapper048_init,
                      {.write = mapper048_write, .hsync = mapper048_hsync, .state = {&mapper048, sizeof mapper048}});
}

void mapper080_init() {
    taito_start();
    board_finish_init(mapper080_init, {.sram_write = mapper080_sram_write});
}

void mapper082_init() {
    taito_start();
    set_mirroring(MIRROR_VERTICAL);
    board_finish_init(mapper082_init,
                      {.sram_write = mapper082_sram_write, .state = {&mapper082, sizeof mapper082}});
}
