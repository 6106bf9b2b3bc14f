// Mappers 67 (2 KB pattern windows, a line counter), 68 (2 KB pattern
// windows, name tables from CHR ROM) and 69 (a command register in front of
// 1 KB pattern, 8 KB PRG, mirroring and a cycle counter).
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/register_forms.h"
#include "mappers/mmc3.h"
#include "mappers/sunsoft.h"

namespace {

struct Mapper067State {
    uint8_t irq_enable;   // value & $10 of the last $D800 write
    uint8_t irq_counter;  // counts down
    uint8_t irq_latch;
    // The exact machine: the chip's 16-bit counter, written high byte then
    // low byte at $C800, run down each CPU cycle; its wrap past 0 raises the
    // IRQ (held until $D800) and stops it.
    uint16_t chip_counter;
    uint8_t chip_low_next;
    uint8_t chip_pending;
};
Mapper067State mapper067;

struct Mapper068State {
    uint8_t nt_mode;       // 1: name tables from CHR ROM
    uint8_t nt_mirroring;  // layout code 0-3
    uint8_t nt_reg[2];     // name-table banks A ($C000) and B ($D000)
};
Mapper068State mapper068;

// 69's command number survives resets.
struct Mapper069State {
    uint8_t command;
    uint8_t irq_enable;
    uint16_t irq_counter;
    uint8_t irq_pending;  // the exact machine's held output
};
Mapper069State mapper069;

// ---- 67 -------------------------------------------------------------------------------

void mapper067_write(uint16_t address, uint8_t value) {
    if (board_on_exact_machine()) {
        if ((address & 0xF800) == 0xC800) {
            mapper067.chip_counter = mapper067.chip_low_next
                                         ? static_cast<uint16_t>((mapper067.chip_counter & 0xFF00) | value)
                                         : static_cast<uint16_t>((mapper067.chip_counter & 0x00FF) | (value << 8));
            mapper067.chip_low_next ^= 1;
            return;
        }
        if ((address & 0xF800) == 0xD800) {
            mapper067.irq_enable = value & 0x10;
            mapper067.chip_low_next = 0;
            mapper067.chip_pending = 0;
            irq_line = irq_idle;
            return;
        }
    }
    switch (address & 0xF800) {
        case 0x8800: case 0x9800: case 0xA800: case 0xB800:
            chr_map_run(2 * ((address >> 12) - 8), 2, (2u * value) & 0xFF);
            return;
        case 0xC800:  // two writes: the first reaches the counter, the second stays the latch
            mapper067.irq_counter = mapper067.irq_latch;
            mapper067.irq_latch = value;
            return;
        case 0xD800: mapper067.irq_enable = value & 0x10; return;
        case 0xE800: set_mirroring_code(value); return;
        case 0xF800: prg_map_16k_low7(value); return;
        default: return;
    }
}

void mapper067_hsync() {
    if (!mapper067.irq_enable || !scanline_counted()) return;
    if (--mapper067.irq_counter == 0xF6) {
        mapper067.irq_counter = mapper067.irq_latch;
        irq_line = 0;
    }
}

void mapper067_cpu_cycle() {
    if (mapper067.irq_enable && mapper067.chip_counter-- == 0) {
        mapper067.chip_pending = 1;
        mapper067.irq_enable = 0;
    }
    if (mapper067.chip_pending) irq_line = 0;
}

// Lazily: the counter passes 0 on the cycle after it reads 0.
uint32_t mapper067_cpu_quiet() {
    if (mapper067.chip_pending) return 0;
    return mapper067.irq_enable ? mapper067.chip_counter : UINT32_MAX;
}

void mapper067_cpu_cycles(uint32_t cycles) {
    if (!mapper067.irq_enable) return;
    const uint32_t plain = cycles < mapper067.chip_counter ? cycles : mapper067.chip_counter;
    mapper067.chip_counter = static_cast<uint16_t>(mapper067.chip_counter - plain);
    for (cycles -= plain; cycles; --cycles) mapper067_cpu_cycle();
}

// ---- 68 -------------------------------------------------------------------------------

// The CHR-ROM name tables start at 128 KB; smaller images fold them back.
void mapper068_apply_name_tables() {
    if (mapper068.nt_mode == 0) {
        set_mirroring(mapper068.nt_mirroring);  // the machine's mode numbers as they are
        return;
    }
    static constexpr uint8_t USES_B[4][4] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    for (int t = 0; t < 4; ++t)
        nt_map_chr(t, 128u + mapper068.nt_reg[USES_B[mapper068.nt_mirroring & 3][t]]);
    chr_cache_refresh();
}

void mapper068_write(uint16_t address, uint8_t value) {
    switch (address) {
        case 0x8000: case 0x9000: case 0xA000: case 0xB000:
            if (chr_has_rom())
                chr_map_run(2 * ((address >> 12) - 8), 2, 2u * ((value % (4u * chr_count)) & 0x7F));
            return;
        case 0xC000: mapper068.nt_reg[0] = value; break;
        case 0xD000: mapper068.nt_reg[1] = value; break;
        case 0xE000:
            mapper068.nt_mode = (value >> 4) & 1;
            mapper068.nt_mirroring = value & 3;
            break;
        case 0xF000: prg_map_16k(0, prg_reduce_16k(value) & 0x7F); return;
        default: return;
    }
    mapper068_apply_name_tables();
}

// ---- 69 -------------------------------------------------------------------------------

void mapper069_write(uint16_t address, uint8_t value) {
    if (address == 0x8000) {
        mapper069.command = value & 15;
        return;
    }
    if (address != 0xA000) return;
    const uint8_t command = mapper069.command;
    switch (command) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: chr_map_1k(command, value); return;
        case 9: case 10: case 11: prg_map_8k(command - 9, value); return;
        case 12: set_mirroring_code(value); return;
        case 13:
            mapper069.irq_enable = value;
            if (board_on_exact_machine()) {
                // Any write here acknowledges.
                mapper069.irq_pending = 0;
                irq_line = irq_idle;
            }
            return;
        case 14: mapper069.irq_counter = static_cast<uint16_t>((mapper069.irq_counter & 0xFF00) | value); return;
        case 15: mapper069.irq_counter = static_cast<uint16_t>((mapper069.irq_counter & 0x00FF) | (value << 8)); return;
        default: return;  // 8
    }
}

// Once run out the counter stays 0 and requests on every line.
void mapper069_hsync() {
    if (!mapper069.irq_enable) return;
    if (mapper069.irq_counter <= 113) {
        irq_line = 0;
        mapper069.irq_counter = 0;
    } else {
        mapper069.irq_counter = static_cast<uint16_t>(mapper069.irq_counter - 113);
    }
}

// The exact machine: bit 7 runs the 16-bit counter down once per CPU cycle,
// bit 0 lets its wrap from 0 to $FFFF raise the IRQ, held until a $0D write.
void mapper069_cpu_cycle() {
    if (mapper069.irq_enable & 0x80) {
        if (mapper069.irq_counter-- == 0 && (mapper069.irq_enable & 1)) mapper069.irq_pending = 1;
    }
    if (mapper069.irq_pending) irq_line = 0;
}

uint32_t mapper069_cpu_quiet() {
    if (mapper069.irq_pending) return 0;
    if ((mapper069.irq_enable & 0x81) != 0x81) return UINT32_MAX;
    return mapper069.irq_counter;
}

void mapper069_cpu_cycles(uint32_t cycles) {
    if (!(mapper069.irq_enable & 0x80)) return;
    if (!(mapper069.irq_enable & 1)) {
        mapper069.irq_counter = static_cast<uint16_t>(mapper069.irq_counter - cycles);
        return;
    }
    // Cycles down to 0 change nothing else; any beyond, one by one.
    const uint32_t plain = cycles < mapper069.irq_counter ? cycles : mapper069.irq_counter;
    mapper069.irq_counter = static_cast<uint16_t>(mapper069.irq_counter - plain);
    for (cycles -= plain; cycles; --cycles) mapper069_cpu_cycle();
}

}  // namespace

void mapper067_init() {
    mapper067 = {};
    prg_start_first_last();
    if (chr_has_rom()) {
        uint32_t banks[8] = {0, 1, 2, 3};
        for (int i = 4; i < 8; ++i) banks[i] = chr_bank_count() - 8 + i;  // the last 4 KB
        chr_map_banks(banks);
    }
    const bool exact = board_on_exact_machine();
    board_finish_init(mapper067_init, {.write = mapper067_write,
                                       .hsync = exact ? nullptr : mapper067_hsync,
                                       .cpu_cycle = exact ? mapper067_cpu_cycle : nullptr,
                                       .cpu_quiet = mapper067_cpu_quiet,
                                       .cpu_cycles = mapper067_cpu_cycles,
                                       .state = {&mapper067, sizeof mapper067}});
}

void mapper068_init() {
    mapper068 = {};
    prg_start_first_last_on_pattern_ram();
    board_finish_init(mapper068_init, {.write = mapper068_write, .state = {&mapper068, sizeof mapper068}});
}

void mapper069_init() {
    mapper069.irq_enable = 0;
    mapper069.irq_counter = 0;
    mapper069.irq_pending = 0;
    prg_start_first_last();
    chr_start_rom();
    if (board_on_exact_machine()) {
        board_finish_init(mapper069_init, {.write = mapper069_write,
                                           .cpu_cycle = mapper069_cpu_cycle,
                                           .cpu_quiet = mapper069_cpu_quiet,
                                           .cpu_cycles = mapper069_cpu_cycles,
                                           .state = {&mapper069, sizeof mapper069}});
        return;
    }
    board_finish_init(mapper069_init,
                      {.write = mapper069_write, .hsync = mapper069_hsync, .state = {&mapper069, sizeof mapper069}});
}
