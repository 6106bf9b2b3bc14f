// Boards whose interrupt is not a scanline counter of the mapper-4 kind: a
// frame-counted timer (105), a line compare (117), 8-bit line up-counters
// (160, 252) and a 16-bit CPU-cycle counter stepped a line at a time (183).
#include "mappers/irq_timer.h"

#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/mmc1.h"

namespace {

// ---- 105: the serial-register controller with a frame timer --------------------

// CPU clocks the timer counts per frame, and the bits that must all be set
// for it to request (reached after 16,901 frames from 0).
constexpr uint32_t MAPPER105_CLOCKS_PER_FRAME = 29781;
constexpr uint32_t MAPPER105_TIMER_DUE = 0x1E000000;

struct Mapper105State {
    uint8_t reg[4];       // 5 bits each
    uint8_t shift;
    uint8_t shift_count;
    uint8_t startup;      // writes seen since init, up to 2
    uint8_t timer_enabled;
    uint32_t timer;       // wraps round at 32 bits, which is well defined
};
Mapper105State mapper105;

void mapper105_banks() {
    const Mapper105State& s = mapper105;
    const uint8_t r0 = s.reg[0], r1 = s.reg[1], r3 = s.reg[3];
    if (!(r1 & 0x08)) {
        prg_map_32k((r1 >> 1) & 3);
    } else if (!(r0 & 0x08)) {
        prg_map_run(0, 4, 2u * (r3 & 6) + 16);  // 32 KB from the upper 128 KB
    } else if (r0 & 0x04) {
        prg_map_run(0, 2, 2u * ((r3 & 7) + 8));
        prg_map_8k(2, 30);
        prg_map_8k(3, 31);
    } else {
        prg_map_run(0, 2, 16);
        prg_map_run(2, 2, 2u * ((r3 & 7) | 8));
    }
}

void mapper105_write(uint16_t address, uint8_t value) {
    Mapper105State& s = mapper105;
    const int r = (address >> 13) & 3;
    if (value & 0x80) {
        s.shift = 0;
        s.shift_count = 0;
        if (r == 0) s.reg[0] |= 0x0C;
    } else {
        // A count past the five bits only a restored snapshot can hold.
        if (s.shift_count > 4) s.shift = s.shift_count = 0;
        s.shift = static_cast<uint8_t>(s.shift | ((value & 1) << s.shift_count));
        if (++s.shift_count == 5) {
            s.reg[r] = s.shift & 0x1F;
            s.shift = 0;
            s.shift_count = 0;
        }
    }
    // The controller is mapper 1's, and so is its name-table decode.
    set_mirroring(mapper001_mirroring(s.reg[0]));
    // The first two writes after an init reach the registers only.
    if (s.startup < 2) {
        ++s.startup;
        return;
    }
    mapper105_banks();
    if (s.reg[1] & 0x10) {
        s.timer = 0;
        s.timer_enabled = 0;
    } else {
        s.timer_enabled = 1;
    }
}

void mapper105_hsync() {
    if (scanline != 0) return;
    Mapper105State& s = mapper105;
    if (s.timer_enabled) s.timer += MAPPER105_CLOCKS_PER_FRAME;
    if ((s.timer & MAPPER105_TIMER_DUE) == MAPPER105_TIMER_DUE) irq_line = 0;
}

// ---- 117: per-window registers and a line compare -------------------------------

struct Mapper117State {
    uint8_t compare;
    uint8_t armed;
    uint8_t enable;
};
Mapper117State mapper117;

void mapper117_write(uint16_t address, uint8_t value) {
    Mapper117State& s = mapper117;
    switch (address) {
    case 0x8000: case 0x8001: case 0x8002: prg_map_8k(address & 3, value); break;
    case 0xC001: case 0xC002: case 0xC003:
        s.compare = value;
        s.armed = value;
        break;
    case 0xE000: s.enable = value & 1; break;
    default:
        if (address >= 0xA000 && address <= 0xA007) chr_map_1k(address & 7, value);
        break;
    }
}

void mapper117_hsync() {
    Mapper117State& s = mapper117;
    if (s.armed && s.enable && s.compare == scanline) {
        s.armed = 0;
        irq_line = 0;
    }
}

// ---- 160: a line up-counter and a pattern schedule picked by $9000 ------------------

struct Mapper160State {
    uint8_t mode;  // 0-6
    uint8_t counter;
    uint8_t latch;
    uint8_t enable;
};
Mapper160State mapper160;

void mapper160_write(uint16_t address, uint8_t value) {
    Mapper160State& s = mapper160;
    switch (address) {
    case 0x8000: case 0x8001: case 0x8002: prg_map_8k(address & 3, value); break;
    case 0x9000:
        switch (value) {
        case 0x18: s.mode = 5; break;
        case 0x1F: s.mode = 3; break;
        case 0x2B: s.mode = 1; break;
        case 0x7C: s.mode = 4; break;
        case 0xA8: s.mode = 2; break;
        case 0x60: s.mode = 6; break;
        default: s.mode = 0; break;
        }
        chr_map_1k(0, value);
        break;
    case 0x9002:
        if (s.mode == 2 && value != 0xE8) s.mode = 0;
        chr_map_1k(2, value);
        break;
    case 0x9001: case 0x9003: case 0x9004: case 0x9005: case 0x9006: case 0x9007:
        chr_map_1k(address & 7, value);
        break;
    case 0xC000:
        s.counter = s.latch;
        s.enable = s.latch;
        break;
    case 0xC001: s.latch = value; break;
    case 0xC002: s.enable = 0; break;
    case 0xC003: s.counter = value; break;
    default: break;
    }
}

// Both pattern tables on the same four banks.
void mapper160_both_tables(uint32_t first) {
    const uint32_t banks[8] = {first, first + 1, first + 2, first + 3,
                               first, first + 1, first + 2, first + 3};
    chr_map_banks(banks);
}

void mapper160_schedule() {
    const uint8_t m = mapper160.mode;
    switch (scanline) {
    case 0: case 239:
        if (m == 1) mapper160_both_tables(88);
        if (m == 2) mapper160_both_tables(120);
        if (m == 3) mapper160_both_tables(124);
        if (m == 5) chr_map_run(0, 8, 112);
        if (m == 6) {
            static constexpr uint32_t BANKS[8] = {92, 93, 94, 95, 124, 125, 126, 127};
            chr_map_banks(BANKS);
        }
        break;
    case 64:
        if (m == 4) chr_map_run(0, 4, 108);
        break;
    case 128:
        if (m == 4) chr_map_run(0, 4, 104);
        if (m == 5) mapper160_both_tables(116);
        break;
    case 160:
        if (m == 6) {
            static constexpr uint32_t BANKS[8] = {96, 97, 94, 95, 124, 125, 126, 127};
            chr_map_banks(BANKS);
        }
        break;
    default: break;
    }
}

void mapper160_hsync() {
    mapper160_schedule();
    Mapper160State& s = mapper160;
    if (!s.enable) return;
    if (s.counter == 255) {
        irq_line = 0;
        s.counter = 0;
        s.enable = 0;
    } else {
        ++s.counter;
    }
}

// ---- 183 and 252: nibble-wide 1 KB pattern registers -------------------------------

// decoded is $B000-$E00C with only bits 2 and 3 set below bit 12: bits 12-15
// and 3 pick the register, bit 2 the nibble. False for other addresses.
bool nibble_chr_write(uint8_t p[8], uint16_t decoded, uint8_t value) {
    if (decoded < 0xB000 || decoded > 0xEFFF || (decoded & 0x0FF3) != 0) return false;
    const int k = 2 * ((decoded >> 12) - 0xB) + ((decoded >> 3) & 1);
    if (decoded & 4)
        p[k] = static_cast<uint8_t>(((value << 4) & 0xF0) | (p[k] & 0x0F));
    else
        p[k] = static_cast<uint8_t>((p[k] & 0xF0) | (value & 0x0F));
    chr_map_1k(k, p[k]);
    return true;
}

void nibble_chr_start(uint8_t p[8]) {
    for (int k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(k);
    prg_start_first_last();
    chr_start_rom();
}

// ---- 183: a 16-bit counter of CPU clocks, stepped by a line's worth ------------------

constexpr uint16_t MAPPER183_CLOCKS_PER_LINE = 113;

struct Mapper183State {
    uint8_t p[8];
    uint16_t counter;
    uint8_t control;
};
Mapper183State mapper183;

void mapper183_write(uint16_t address, uint8_t value) {
    Mapper183State& s = mapper183;
    if (nibble_chr_write(s.p, address, value)) return;
    switch (address) {
    case 0x8800: prg_map_8k(0, value); break;
    case 0xA800: prg_map_8k(1, value); break;
    case 0xA000: prg_map_8k(2, value); break;
    case 0x9008:
        if (value == 1) nibble_chr_start(s.p);  // the banks only; the counter runs on
        break;
    case 0x9800: {
        static constexpr int MODES[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_SINGLE_HIGH,
                                         MIRROR_SINGLE_LOW};
        if (value < 4) set_mirroring(MODES[value]);
        break;
    }
    case 0xF000: s.counter = static_cast<uint16_t>((s.counter & 0xFF00) | value); break;
    case 0xF004: s.counter = static_cast<uint16_t>((s.counter & 0x00FF) | (value << 8)); break;
    case 0xF008: s.control = value; break;
    default: break;
    }
}

void mapper183_hsync() {
    Mapper183State& s = mapper183;
    if (!(s.control & 2)) return;
    // Stops at 0 rather than running below it, and then asks on every line.
    if (s.counter <= MAPPER183_CLOCKS_PER_LINE) {
        s.counter = 0;
        irq_line = 0;
    } else {
        s.counter = static_cast<uint16_t>(s.counter - MAPPER183_CLOCKS_PER_LINE);
    }
}

// ---- 252: an 8-bit line up-counter with reload and a held request ------------------

struct Mapper252State {
    uint8_t p[8];
    uint8_t latch;
    uint8_t counter;
    uint8_t control;  // bit 1 counting, bit 0 counting again after a reload
    uint8_t pending;
};
Mapper252State mapper252;

void mapper252_write(uint16_t address, uint8_t value) {
    Mapper252State& s = mapper252;
    switch (address & 0xF000) {
    case 0x8000: prg_map_8k(0, value); return;
    case 0xA000: prg_map_8k(1, value); return;
    default: break;
    }
    const uint16_t decoded = address & 0xF00C;
    if (nibble_chr_write(s.p, decoded, value)) return;
    switch (decoded) {
    case 0xF000: s.latch = static_cast<uint8_t>((s.latch & 0xF0) | (value & 0x0F)); break;
    case 0xF004: s.latch = static_cast<uint8_t>((s.latch & 0x0F) | ((value << 4) & 0xF0)); break;
    case 0xF008:
        s.control = value & 3;
        if (value & 2) s.counter = s.latch;
        break;
    case 0xF00C: s.control = static_cast<uint8_t>((s.control & 1) * 3); break;
    default: return;
    }
    s.pending = 0;
}

void mapper252_hsync() {
    Mapper252State& s = mapper252;
    if (s.control & 2) {
        if (s.counter == 255) {
            s.pending = 0xFF;
            s.counter = s.latch;
            s.control = static_cast<uint8_t>((s.control & 1) * 3);
        } else {
            ++s.counter;
        }
    }
    if (s.pending) irq_line = 0;
}

}  // namespace

void mapper105_init() {
    mapper105 = {};
    mapper105.reg[0] = 0x0C;
    mapper105.reg[3] = 0x10;
    prg_start_first_32k();
    board_finish_init(mapper105_init, {.write = mapper105_write,
                                       .hsync = mapper105_hsync,
                                       .state = {&mapper105, sizeof mapper105}});
}

void mapper117_init() {
    mapper117 = {.compare = 0, .armed = 0, .enable = 1};
    prg_start_first_last();
    chr_start_rom();
    board_finish_init(mapper117_init, {.write = mapper117_write,
                                       .hsync = mapper117_hsync,
                                       .state = {&mapper117, sizeof mapper117}});
}

void mapper160_init() {
    mapper160 = {};
    prg_start_first_last();
    board_finish_init(mapper160_init, {.write = mapper160_write,
                                       .hsync = mapper160_hsync,
                                       .state = {&mapper160, sizeof mapper160}});
}

void mapper183_init() {
    mapper183 = {};
    nibble_chr_start(mapper183.p);
    board_finish_init(mapper183_init, {.write = mapper183_write,
                                       .hsync = mapper183_hsync,
                                       .state = {&mapper183, sizeof mapper183}});
}

void mapper252_init() {
    mapper252 = {};
    nibble_chr_start(mapper252.p);
    board_finish_init(mapper252_init, {.write = mapper252_write,
                                       .hsync = mapper252_hsync,
                                       .state = {&mapper252, sizeof mapper252}});
}
