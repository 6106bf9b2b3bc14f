// Mappers 32 and 65: Irem controllers with 8 KB PRG and 1 KB CHR registers.
// 65 adds a CPU-cycle timer that counts down by a line's worth of clocks.
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/irem.h"

namespace {

struct Irem032State {
    uint8_t mode;  // bit 1: the $8000 register loads $C000 instead
};
Irem032State mapper032;

// The timer is not reset by the init: it runs on across a reset.
struct Irem065State {
    uint8_t irq_enable;
    uint32_t irq_counter;
    uint16_t irq_latch;
};
Irem065State mapper065;

// CPU clocks the timer loses per line.
constexpr uint32_t MAPPER065_CLOCKS_PER_LINE = 113;

}  // namespace

// ---- Mapper 32 ----------------------------------------------------------------------

void mapper032_write(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
        case 0x8000: prg_map_8k((mapper032.mode & 2) ? 2 : 0, value); return;
        case 0x9000:
            mapper032.mode = value;
            set_mirroring((value & 1) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL);
            return;
        case 0xA000: prg_map_8k(1, value); return;
        case 0xB000: chr_map_1k(address & 7, value); return;
        default: return;
    }
}

void mapper032_init() {
    mapper032.mode = 0;
    prg_start_first_last();
    chr_start_rom();
    board_finish_init(mapper032_init, {.write = mapper032_write, .state = {&mapper032, sizeof mapper032}});
}

// ---- Mapper 65 ----------------------------------------------------------------------

void mapper065_write(uint16_t address, uint8_t value) {
    switch (address) {
        case 0x8000: prg_map_8k(0, value); return;
        case 0x9000: set_mirroring(((value >> 6) & 1) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL); return;
        case 0x9003: mapper065.irq_enable = value & 0x80; return;
        case 0x9004: mapper065.irq_counter = mapper065.irq_latch; return;
        case 0x9005:
            mapper065.irq_latch = static_cast<uint16_t>((mapper065.irq_latch & 0x00FF) | (value << 8));
            return;
        case 0x9006:
            mapper065.irq_latch = static_cast<uint16_t>((mapper065.irq_latch & 0xFF00) | value);
            return;
        case 0xA000: prg_map_8k(1, value); return;
        case 0xC000: prg_map_8k(2, value); return;
        default:
            if (address >= 0xB000 && address <= 0xB007) chr_map_1k(address & 7, value);
            return;
    }
}

void mapper065_hsync() {
    if (!mapper065.irq_enable) return;
    if (mapper065.irq_counter <= MAPPER065_CLOCKS_PER_LINE) {
        irq_line = 0;
        mapper065.irq_enable = 0;
        mapper065.irq_counter = 0xFFFF;
    } else {
        mapper065.irq_counter -= MAPPER065_CLOCKS_PER_LINE;
    }
}

// The exact machine counts each CPU cycle.
static void mapper065_cpu_cycle() {
    if (!mapper065.irq_enable) return;
    if (mapper065.irq_counter <= 1) {
        irq_line = 0;
        mapper065.irq_enable = 0;
        mapper065.irq_counter = 0xFFFF;
    } else {
        --mapper065.irq_counter;
    }
}

// Lazily: a count above 1 only goes down.
static uint32_t mapper065_cpu_quiet() {
    if (!mapper065.irq_enable) return UINT32_MAX;
    return mapper065.irq_counter <= 1 ? 0 : mapper065.irq_counter - 1u;
}

static void mapper065_cpu_cycles(uint32_t n) {
    if (!mapper065.irq_enable) return;
    const uint32_t plain = n < mapper065_cpu_quiet() ? n : mapper065_cpu_quiet();
    mapper065.irq_counter -= plain;
    for (n -= plain; n; --n) mapper065_cpu_cycle();
}

void mapper065_init() {
    prg_start_first_last();
    chr_start_rom();
    const bool exact = board_on_exact_machine();
    board_finish_init(mapper065_init, {.write = mapper065_write,
                                       .hsync = exact ? nullptr : mapper065_hsync,
                                       .cpu_cycle = exact ? mapper065_cpu_cycle : nullptr,
                                       .cpu_quiet = mapper065_cpu_quiet,
                                       .cpu_cycles = mapper065_cpu_cycles,
                                       .state = {&mapper065, sizeof mapper065}});
}
