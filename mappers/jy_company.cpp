// Mapper 90. The registers are decoded by their exact address; every write
// re-applies the layout it belongs to under the current $D000 modes.
#include "mappers/jy_company.h"

#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/mapper.h"
#include "mappers/mmc3.h"

namespace {

constexpr uint16_t SRAM_VIEW_NONE = 0xFFFF;

struct Mapper090State {
    uint8_t prg[4];         // PR0-PR3, 8 KB banks
    uint8_t chr_low[8];     // CL0-CL7
    uint8_t chr_high[8];    // CH0-CH7
    uint8_t nt_low[4];      // NL0-NL3
    uint8_t nt_high[4];     // NH0-NH3
    // $D000 fields, $D001 and the multiplier operands are left alone by the
    // init: a reset keeps them from the previous run.
    uint8_t prg_mode;
    uint8_t prg_order;
    uint8_t low_window;
    uint8_t chr_mode;
    uint8_t rom_nametables;
    uint8_t mirror_select;
    uint8_t mul_a, mul_b;
    uint8_t counter, latch, irq_enable;
    uint16_t sram_view;     // 8 KB bank shown at $6000, or SRAM_VIEW_NONE
};

Mapper090State mapper090;

uint32_t pattern_value(int i) { return mapper090.chr_low[i] | (uint32_t{mapper090.chr_high[i]} << 8); }
uint32_t nametable_value(int i) { return mapper090.nt_low[i] | (uint32_t{mapper090.nt_high[i]} << 8); }

// The last 32 KB; a 16 KB image shows twice.
void map_last_32k() {
    const uint32_t n = prg_bank_count();
    prg_map_run(0, 4, n >= 4 ? n - 4 : 0);
}

void mapper090_update_prg() {
    const uint8_t* pr = mapper090.prg;
    switch (mapper090.prg_mode) {
    case 0: map_last_32k(); break;
    case 1:
        prg_map_run(0, 2, 2u * pr[1]);
        prg_map_last_16k();
        break;
    case 2:
        for (int w = 0; w < 3; ++w) prg_map_8k(w, pr[w]);
        if (mapper090.prg_order) {
            prg_map_8k(3, pr[3]);
        } else {
            prg_map_8k(3, prg_last_bank());
            if (mapper090.low_window) {
                mapper090.sram_view = static_cast<uint16_t>(prg_reduce(pr[3]));
                sram_window = prg_bank_ptr(mapper090.sram_view);
            }
        }
        break;
    default:
        for (int w = 0; w < 4; ++w) prg_map_8k(w, pr[3 - w]);
        break;
    }
}

void mapper090_update_chr() {
    uint32_t banks[8];
    for (int i = 0; i < 8; ++i) {
        switch (mapper090.chr_mode) {
        case 0: banks[i] = 8 * pattern_value(0) + i; break;
        case 1: banks[i] = 4 * pattern_value(i & 4) + (i & 3); break;
        case 2: banks[i] = 2 * pattern_value(i & 6) + (i & 1); break;
        default: banks[i] = pattern_value(i); break;
        }
    }
    chr_map_banks(banks);
}

void mapper090_update_nametables() {
    if (mapper090.rom_nametables) {
        // A register holding its own index switches CHR name tables off.
        for (int i = 0; i < 4; ++i) {
            if (mapper090.nt_high[i] == 0 && mapper090.nt_low[i] == i) {
                mapper090.rom_nametables = 0;
                return;
            }
        }
        for (int t = 0; t < 4; ++t) nt_map_chr(t, nametable_value(t));
        return;
    }
    constexpr uint8_t MODES[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_SINGLE_LOW, MIRROR_SINGLE_LOW};
    set_mirroring(MODES[mapper090.mirror_select & 3]);
}

}  // namespace

void mapper090_write(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
    case 0x8000:
        if (address > 0x8003) return;
        mapper090.prg[address & 3] = value;
        mapper090_update_prg();
        return;
    case 0x9000:
    case 0xA000:
        if ((address & 0x0FFF) > 7) return;
        ((address & 0xF000) == 0x9000 ? mapper090.chr_low : mapper090.chr_high)[address & 7] = value;
        mapper090_update_chr();
        return;
    case 0xB000:
        if ((address & 0x0FFF) > 7) return;
        (address & 4 ? mapper090.nt_high : mapper090.nt_low)[address & 3] = value;
        mapper090_update_nametables();
        return;
    default: break;
    }
    switch (address) {
    case 0xC002: mapper090.irq_enable = 0; return;
    case 0xC003:
    case 0xC004:
        if (!mapper090.irq_enable) {
            mapper090.irq_enable = 1;
            mapper090.counter = mapper090.latch;
        }
        return;
    case 0xC005: mapper090.counter = mapper090.latch = value; return;
    case 0xD000:
        mapper090.prg_mode = value & 3;
        mapper090.prg_order = (value >> 2) & 1;
        mapper090.chr_mode = (value >> 3) & 3;
        mapper090.rom_nametables = (value >> 5) & 1;
        mapper090.low_window = (value >> 7) & 1;
        mapper090_update_prg();
        mapper090_update_chr();
        mapper090_update_nametables();
        return;
    case 0xD001:
        mapper090.mirror_select = value & 3;
        mapper090_update_nametables();
        return;
    default: return;
    }
}

void mapper090_exp_write(uint16_t address, uint8_t value) {
    if (address == 0x5000) mapper090.mul_a = value;
    if (address == 0x5001) mapper090.mul_b = value;
}

uint8_t mapper090_exp_read(uint16_t address) {
    if (address == 0x5000) return static_cast<uint8_t>(mapper090.mul_a * mapper090.mul_b);
    return mapper_default_exp_read(address);
}

// The counter steps before it is tested, so the request comes on the n-th
// counted line after $C005 = n (the first for 0 and 1).
void mapper090_hsync() {
    if (!scanline_counted()) return;
    if (mapper090.counter != 0) --mapper090.counter;
    if (mapper090.counter == 0) {
        if (mapper090.irq_enable) irq_line = 0;
        mapper090.latch = 0;
        mapper090.irq_enable = 0;
    }
}

void mapper090_init() {
    map_last_32k();
    chr_start_rom();
    mapper090.counter = mapper090.latch = mapper090.irq_enable = 0;
    const uint32_t n = prg_bank_count();
    for (int i = 0; i < 4; ++i) mapper090.prg[i] = static_cast<uint8_t>(n - 4 + i);
    for (int i = 0; i < 8; ++i) {
        mapper090.chr_low[i] = static_cast<uint8_t>(i);
        mapper090.chr_high[i] = 0;
    }
    for (int i = 0; i < 4; ++i) mapper090.nt_low[i] = mapper090.nt_high[i] = 0;
    mapper090.sram_view = SRAM_VIEW_NONE;
    board_finish_init(mapper090_init, {.write = mapper090_write,
                                       .exp_write = mapper090_exp_write,
                                       .exp_read = mapper090_exp_read,
                                       .hsync = mapper090_hsync,
                                       .state = {&mapper090, sizeof mapper090}});
}
