// Mapper 19: eight 1 KB pattern registers and four name-table registers
// that pick CHR ROM or, for values $E0-$FF, RAM (the board's own pattern
// RAM, the console's name-table RAM); three 8 KB PRG registers; and a 15-bit
// cycle counter read and written at $5000-$5FFF. The sound channels are not
// modelled: their registers take writes without effect.
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/namco163.h"

namespace {

// The counter and its enable survive resets; rom_only does not.
struct Mapper019State {
    uint8_t rom_only;      // bit 6 of the last $E800 write: $E0-$FF pick CHR ROM too
    uint32_t irq_counter;  // 15 bits
    uint8_t irq_enable;
};
Mapper019State mapper019;

// The board's pattern RAM: window i shows page i. It survives resets.
uint8_t mapper019_chr_ram[8 * 1024];

constexpr uint32_t COUNTER_TOP = 0x7FFF;
constexpr uint32_t COUNTER_LAST_STEP = 0x7F8E;  // from here the next step would pass the top

bool picks_rom(uint8_t value) { return value < 0xE0 || mapper019.rom_only; }

void mapper019_write(uint16_t address, uint8_t value) {
    const uint16_t a = address & 0xF800;
    if (a < 0xC000) {
        const int window = (a - 0x8000) >> 11;
        if (picks_rom(value)) {
            chr_map_1k(window, value);
        } else {
            ppu_bank[window] = mapper019_chr_ram + window * 1024;
            chr_cache_refresh();
        }
        return;
    }
    if (a < 0xE000) {
        const int table = (a - 0xC000) >> 11;
        if (picks_rom(value))
            nt_map_chr(table, value);
        else
            nt_map_page(table, 8u + (value & 1));
        return;
    }
    switch (a) {
        case 0xE000: prg_map_8k(0, value & 0x3F); return;
        case 0xE800:
            mapper019.rom_only = (value >> 6) & 1;
            prg_map_8k(1, value & 0x3F);
            return;
        case 0xF000: prg_map_8k(2, value & 0x3F); return;
        default: return;  // $F800: sound
    }
}

void mapper019_exp_write(uint16_t address, uint8_t value) {
    switch (address & 0xF800) {
        case 0x5000: mapper019.irq_counter = (mapper019.irq_counter & 0xFF00) | value; return;
        case 0x5800:
            mapper019.irq_counter = (mapper019.irq_counter & 0x00FF) | (uint32_t(value & 0x7F) << 8);
            mapper019.irq_enable = value >> 7;
            return;
        default: return;  // $4800-$4FFF: sound
    }
}

uint8_t mapper019_exp_read(uint16_t address) {
    switch (address & 0xF800) {
        case 0x5000: return static_cast<uint8_t>(mapper019.irq_counter);
        case 0x5800: return static_cast<uint8_t>((mapper019.irq_counter >> 8) & 0x7F);
        default: return mapper_default_exp_read(address);
    }
}

// Held at the top, the counter requests on every line until it is written
// or disabled.
void mapper019_hsync() {
    if (!mapper019.irq_enable) return;
    if (mapper019.irq_counter >= COUNTER_LAST_STEP) {
        mapper019.irq_counter = COUNTER_TOP;
        irq_line = 0;
    } else {
        mapper019.irq_counter += 113;
    }
}

// The exact machine: one step per CPU cycle; at the top the output stays up.
void mapper019_cpu_cycle() {
    if (!mapper019.irq_enable) return;
    if (mapper019.irq_counter < COUNTER_TOP) ++mapper019.irq_counter;
    else mapper019.irq_counter = COUNTER_TOP;
    if (mapper019.irq_counter == COUNTER_TOP) irq_line = 0;
}

// Lazily: below the top the count only goes up.
uint32_t mapper019_cpu_quiet() {
    if (!mapper019.irq_enable) return UINT32_MAX;
    return mapper019.irq_counter >= COUNTER_TOP ? 0 : COUNTER_TOP - mapper019.irq_counter - 1;
}

void mapper019_cpu_cycles(uint32_t n) {
    if (!mapper019.irq_enable) return;
    const uint32_t plain = n < mapper019_cpu_quiet() ? n : mapper019_cpu_quiet();
    mapper019.irq_counter = static_cast<decltype(mapper019.irq_counter)>(mapper019.irq_counter + plain);
    for (n -= plain; n; --n) mapper019_cpu_cycle();
}

}  // namespace

void mapper019_init() {
    mapper019.rom_only = 0;
    prg_start_first_last();
    if (chr_has_rom()) chr_map_run(0, 8, chr_bank_count() - 8);  // the last 8 KB
    const bool exact = board_on_exact_machine();
    board_finish_init(mapper019_init, {.write = mapper019_write,
                                       .exp_write = mapper019_exp_write,
                                       .exp_read = mapper019_exp_read,
                                       .hsync = exact ? nullptr : mapper019_hsync,
                                       .cpu_cycle = exact ? mapper019_cpu_cycle : nullptr,
                                       .cpu_quiet = mapper019_cpu_quiet,
                                       .cpu_cycles = mapper019_cpu_cycles,
                                       .own_memory = {{mapper019_chr_ram, sizeof mapper019_chr_ram}},
                                       .state = {&mapper019, sizeof mapper019}});
}
