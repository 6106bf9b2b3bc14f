// Mappers 40, 42, 43 and 50: cartridge conversions of disk games. PRG ROM
// shows at $6000-$7FFF on battery-less carts, one 8 KB window switches and
// the rest is fixed, and a simple timer counts lines or cycles.
//
// The fixed banks assume images of the size the boards were made in (64 KB
// and up for 40, 80 KB for 43, 128 KB for 50); smaller images fold them
// inside the image like every other bank number.
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/disk_conversion.h"

namespace {

struct Mapper040State {
    uint8_t irq_enable;
    int32_t irq_counter;  // lines left
};
Mapper040State mapper040;

// 42's timer survives resets.
struct Mapper042State {
    uint8_t irq_enable;
    uint8_t irq_counter;  // lines counted
};
Mapper042State mapper042;

struct Mapper043State {
    uint8_t irq_enable;
    uint32_t irq_counter;  // cycles counted
};
Mapper043State mapper043;

struct Mapper050State {
    uint8_t irq_enable;  // the line-21 request armed
};
Mapper050State mapper050;

// $6000, then $8000-$E000.
void disk_layout(uint32_t ram_bank, const uint32_t (&banks)[4]) {
    for (int w = 0; w < 4; ++w) prg_map_8k(w, banks[w]);
    sram_window = prg_bank_ptr(ram_bank);
    chr_start_rom();
}

// ---- 40 -------------------------------------------------------------------------------

constexpr int32_t MAPPER040_LINES = 37;

void mapper040_write(uint16_t address, uint8_t value) {
    switch (address & 0xE000) {
        case 0x8000: mapper040.irq_enable = 0; return;
        case 0xA000:
            mapper040.irq_enable = 1;
            mapper040.irq_counter = MAPPER040_LINES;
            return;
        case 0xE000: prg_map_8k(2, value & 7); return;
        default: return;
    }
}

// One request per arming. The counter rests at 0 afterwards rather than
// running on below it, where it would in time overflow.
void mapper040_hsync() {
    if (!mapper040.irq_enable || mapper040.irq_counter <= 0) return;
    if (--mapper040.irq_counter == 0) irq_line = 0;
}

// ---- 42 -------------------------------------------------------------------------------

constexpr uint8_t MAPPER042_LINES = 215;

void mapper042_write(uint16_t address, uint8_t value) {
    switch (address & 0xE003) {
        case 0xE000: sram_window = prg_bank_ptr(value & 15); return;
        case 0xE001: set_mirroring((value & 8) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL); return;
        case 0xE002:
            if (value & 2) {
                mapper042.irq_enable = 1;
            } else {
                mapper042.irq_enable = 0;
                mapper042.irq_counter = 0;
            }
            return;
        default: return;
    }
}

void mapper042_hsync() {
    if (!mapper042.irq_enable) return;
    if (mapper042.irq_counter < MAPPER042_LINES) ++mapper042.irq_counter;
    if (mapper042.irq_counter == MAPPER042_LINES) {
        irq_line = 0;
        mapper042.irq_enable = 0;
    }
}

// ---- 43 -------------------------------------------------------------------------------

void mapper043_exp_write(uint16_t address, uint8_t value) {
    if ((address & 0xF0FF) != 0x4022) return;
    static constexpr uint8_t BANKS[8] = {4, 3, 4, 4, 4, 7, 5, 6};
    prg_map_8k(2, BANKS[value & 7]);
}

void mapper043_write(uint16_t address, uint8_t value) {
    if (address != 0x8122) return;
    mapper043.irq_enable = (value & 3) != 0;
    if (!mapper043.irq_enable) mapper043.irq_counter = 0;
}

// $5000-$5FFF shows image bytes $11000-$11FFF, folded inside smaller images.
uint8_t mapper043_exp_read(uint16_t address) {
    if (address < 0x5000) return mapper_default_exp_read(address);
    const uint32_t size = uint32_t(prg_count) * 0x4000;
    return prg_rom[(address + 0xC000u) % size];
}

void mapper043_hsync() {
    if (!mapper043.irq_enable) return;
    mapper043.irq_counter += 114;
    if (mapper043.irq_counter >= 4096) {
        mapper043.irq_counter -= 4096;
        irq_line = 0;
    }
}

// ---- 50 -------------------------------------------------------------------------------

void mapper050_exp_write(uint16_t address, uint8_t value) {
    if ((address & 0xE060) != 0x4020) return;
    if (address & 0x100)
        mapper050.irq_enable = value & 1;
    else  // the bank number's bits come scrambled: 3, 0, 2-1
        prg_map_8k(2, (value & 8) | ((value & 1) << 2) | ((value >> 1) & 3));
}

void mapper050_hsync() {
    if (mapper050.irq_enable && scanline == 21) irq_line = 0;
}

}  // namespace

void mapper040_init() {
    mapper040 = {};
    disk_layout(6, {4, 5, 0, 7});
    board_finish_init(mapper040_init, {.write = mapper040_write,
                                       .hsync = mapper040_hsync,
                                       .sram_view = sram_window,
                                       .state = {&mapper040, sizeof mapper040}});
}

void mapper042_init() {
    const uint32_t n = prg_bank_count();
    disk_layout(0, {n - 4, n - 3, n - 2, n - 1});  // the last 32 KB
    board_finish_init(mapper042_init, {.write = mapper042_write,
                                       .hsync = mapper042_hsync,
                                       .sram_view = sram_window,
                                       .state = {&mapper042, sizeof mapper042}});
}

// 43's timer runs from the start.
void mapper043_init() {
    mapper043 = {1, 0};
    disk_layout(2, {1, 0, 4, 9});
    board_finish_init(mapper043_init, {.write = mapper043_write,
                                       .exp_write = mapper043_exp_write,
                                       .exp_read = mapper043_exp_read,
                                       .hsync = mapper043_hsync,
                                       .sram_view = sram_window,
                                       .state = {&mapper043, sizeof mapper043}});
}

void mapper050_init() {
    mapper050 = {};
    disk_layout(15, {8, 9, 0, 11});
    board_finish_init(mapper050_init, {.exp_write = mapper050_exp_write,
                                       .hsync = mapper050_hsync,
                                       .sram_view = sram_window,
                                       .state = {&mapper050, sizeof mapper050}});
}
