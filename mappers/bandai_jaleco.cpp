// Mappers 16 (Bandai: whole-byte registers by the low four address lines,
// also reachable through $6000-$7FFF) and 18 (Jaleco: registers written four
// bits at a time). Both count CPU cycles down, a line's worth at a time.
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bandai_jaleco.h"
#include "mappers/bank.h"
#include "mappers/register_forms.h"

namespace {

struct Mapper016State {
    uint8_t irq_enable;
    uint32_t irq_counter;
    uint16_t irq_latch;
};
Mapper016State mapper016;

struct Mapper018State {
    uint8_t prg_reg[3];  // $8000, $A000, $C000
    uint8_t chr_reg[8];
    uint16_t irq_latch;
    uint32_t irq_counter;  // loaded from the 16-bit latch, only counts down
    uint8_t irq_enable;
};
Mapper018State mapper018;

// A counter at or below one line's cycles requests, stops at 0 and disarms.
void cycle_countdown(uint32_t& counter, uint8_t& enable, uint32_t per_line) {
    if (!enable) return;
    if (counter <= per_line) {
        irq_line = 0;
        counter = 0;
        enable = 0;
    } else {
        counter -= per_line;
    }
}

// ---- 16 -------------------------------------------------------------------------------

// $6000-$7FFF and $8000-$FFFF alike.
void mapper016_write(uint16_t address, uint8_t value) {
    const int reg = address & 0x0F;
    switch (reg) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: chr_map_1k(reg, value); return;
        case 8: prg_map_16k_low7(value); return;
        case 9: set_mirroring_code(value); return;
        case 0xA:
            mapper016.irq_enable = value & 1;
            mapper016.irq_counter = mapper016.irq_latch;
            return;
        case 0xB: mapper016.irq_latch = static_cast<uint16_t>((mapper016.irq_latch & 0xFF00) | value); return;
        case 0xC: mapper016.irq_latch = static_cast<uint16_t>((mapper016.irq_latch & 0x00FF) | (value << 8)); return;
        default: return;
    }
}

void mapper016_hsync() { cycle_countdown(mapper016.irq_counter, mapper016.irq_enable, 114); }

// ---- 18 -------------------------------------------------------------------------------

uint8_t with_nibble(uint8_t reg, bool high, uint8_t value) {
    return high ? static_cast<uint8_t>((reg & 0x0F) | ((value & 15) << 4))
                : static_cast<uint8_t>((reg & 0xF0) | (value & 15));
}

void mapper018_write(uint16_t address, uint8_t value) {
    const bool high = address & 1;
    const int pair = (address >> 1) & 1;  // second register of its 4 KB range
    if (address & 0x0FFC) return;       // only $x000-$x003 decode
    switch (address >> 12) {
        case 0x8: case 0x9: {
            const int n = ((address >> 12) - 8) * 2 + pair;
            if (n > 2) return;  // $9002, $9003
            mapper018.prg_reg[n] = with_nibble(mapper018.prg_reg[n], high, value);
            prg_map_8k(n, mapper018.prg_reg[n]);
            return;
        }
        case 0xA: case 0xB: case 0xC: case 0xD: {
            const int n = ((address >> 12) - 0xA) * 2 + pair;
            mapper018.chr_reg[n] = with_nibble(mapper018.chr_reg[n], high, value);
            chr_map_1k(n, mapper018.chr_reg[n]);
            return;
        }
        case 0xE: {
            const int shift = (address & 3) * 4;
            mapper018.irq_latch =
                static_cast<uint16_t>((mapper018.irq_latch & ~(0xF << shift)) | ((value & 15) << shift));
            return;
        }
        default: break;
    }
    switch (address) {
        case 0xF000: mapper018.irq_counter = (value & 1) ? mapper018.irq_latch : 0; return;
        case 0xF001: mapper018.irq_enable = value & 1; return;
        case 0xF002: {
            static constexpr int8_t CODES[4] = {MIRROR_HORIZONTAL, MIRROR_VERTICAL, MIRROR_SINGLE_LOW, -1};
            if (CODES[value & 3] >= 0) set_mirroring(CODES[value & 3]);
            return;
        }
        default: return;
    }
}

void mapper018_hsync() { cycle_countdown(mapper018.irq_counter, mapper018.irq_enable, 113); }

// The exact machine counts each CPU cycle, lazily: a count above 1 only
// goes down.
uint32_t countdown_quiet(uint32_t counter, uint8_t enable) {
    if (!enable) return UINT32_MAX;
    return counter <= 1 ? 0 : counter - 1;
}

void countdown_cycles(uint32_t& counter, uint8_t& enable, uint32_t n) {
    if (!enable) return;
    const uint32_t plain = n < countdown_quiet(counter, enable) ? n : countdown_quiet(counter, enable);
    counter -= plain;
    for (n -= plain; n; --n) cycle_countdown(counter, enable, 1);
}

void mapper016_cpu_cycle() { cycle_countdown(mapper016.irq_counter, mapper016.irq_enable, 1); }
uint32_t mapper016_cpu_quiet() { return countdown_quiet(mapper016.irq_counter, mapper016.irq_enable); }
void mapper016_cpu_cycles(uint32_t n) { countdown_cycles(mapper016.irq_counter, mapper016.irq_enable, n); }
void mapper018_cpu_cycle() { cycle_countdown(mapper018.irq_counter, mapper018.irq_enable, 1); }
uint32_t mapper018_cpu_quiet() { return countdown_quiet(mapper018.irq_counter, mapper018.irq_enable); }
void mapper018_cpu_cycles(uint32_t n) { countdown_cycles(mapper018.irq_counter, mapper018.irq_enable, n); }

// The handheld machine's line tick, or the exact machine's cycle tick.
BoardSetup timed(BoardSetup setup, MapperTickFn cycle, MapperQuietFn quiet, MapperCyclesFn cycles) {
    if (board_on_exact_machine()) {
        setup.hsync = nullptr;
        setup.cpu_cycle = cycle;
        setup.cpu_quiet = quiet;
        setup.cpu_cycles = cycles;
    }
    return setup;
}

}  // namespace

void mapper016_init() {
    mapper016 = {};
    prg_start_first_last_on_pattern_ram();
    board_finish_init(mapper016_init, timed({.write = mapper016_write,
                                             .sram_write = mapper016_write,
                                             .hsync = mapper016_hsync,
                                             .state = {&mapper016, sizeof mapper016}},
                                            mapper016_cpu_cycle, mapper016_cpu_quiet, mapper016_cpu_cycles));
}

void mapper018_init() {
    mapper018 = {};
    prg_start_first_last_on_pattern_ram();
    board_finish_init(mapper018_init,
                      timed({.write = mapper018_write, .hsync = mapper018_hsync, .state = {&mapper018, sizeof mapper018}},
                            mapper018_cpu_cycle, mapper018_cpu_quiet, mapper018_cpu_cycles));
}
