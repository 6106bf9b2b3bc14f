// Mappers 21, 22, 23 and 25: one Konami register set (two 8 KB PRG
// registers with a swap flag, a mirroring register, eight 1 KB CHR registers
// written a nibble at a time, and on 21 and 25 a line counter), wired to the
// address lines in four different ways.
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/vrc2_vrc4.h"

namespace {

struct Vrc021State {
    uint8_t chr_reg[8];
    uint8_t prg_swap;
    uint8_t irq_latch;
    uint8_t irq_control;  // bit 0 enable after acknowledge, bit 1 enable
    uint8_t irq_counter;
    VrcIrq chip;  // the exact machine's counter
};
Vrc021State mapper021;

struct Vrc023State {
    uint8_t chr_reg[8];
    uint8_t prg_swap;
};
Vrc023State mapper023;

// 25 keeps its swap flag and counter state across resets.
struct Vrc025State {
    uint8_t chr_reg[8];
    uint8_t prg_swap;
    uint8_t irq_latch;
    uint8_t irq_control;
    uint8_t irq_counter;
    VrcIrq chip;
};
Vrc025State mapper025;

// $9000 codes: the two wirings disagree on which single screen is which.
constexpr uint8_t MIRROR_CODES_A[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_SINGLE_LOW,
                                       MIRROR_SINGLE_HIGH};
constexpr uint8_t MIRROR_CODES_B[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_SINGLE_HIGH,
                                       MIRROR_SINGLE_LOW};

// Where the low four address bits of a $B000-$EFFF write put its nibble:
// -1 for none, else (register within the pair << 1) | (1 for bits 4-7).
constexpr int8_t NIBBLE_21[16] = {0, 2, 1, 3, 2, -1, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr int8_t NIBBLE_23[16] = {0, 1, 2, 3, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1};
constexpr int8_t NIBBLE_25[16] = {0, 2, 1, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

uint8_t with_low_nibble(uint8_t reg, uint8_t value) {
    return static_cast<uint8_t>((reg & 0xF0) | (value & 0x0F));
}

uint8_t with_high_nibble(uint8_t reg, uint8_t value) {
    return static_cast<uint8_t>((reg & 0x0F) | ((value & 0x0F) << 4));
}

void vrc_prg_low(uint8_t swap, uint8_t value) { prg_map_8k((swap & 2) ? 2 : 0, value); }

// decoded: the write's address with the lines the board ignores cleared, in
// $B000-$EFFF.
void vrc_chr_nibble(uint8_t* chr_reg, const int8_t* wiring, uint16_t decoded, uint8_t value) {
    const int code = wiring[decoded & 0xF];
    if (code < 0) return;
    const int n = (((decoded >> 12) - 0xB) << 1) | (code >> 1);
    chr_reg[n] = (code & 1) ? with_high_nibble(chr_reg[n], value) : with_low_nibble(chr_reg[n], value);
    chr_map_1k(n, chr_reg[n]);
}

bool in_chr_range(uint16_t address) { return address >= 0xB000 && address < 0xF000; }

}  // namespace

// ---- Mapper 21 ------------------------------------------------------------------

// ---- The IRQ unit on the exact machine ---------------------------------------------

void vrc_irq_write(VrcIrq* irq, int reg, uint8_t value) {
    switch (reg & 3) {
    case 0: irq->latch = static_cast<uint8_t>((irq->latch & 0xF0) | (value & 0x0F)); return;
    case 1: irq->latch = static_cast<uint8_t>((irq->latch & 0x0F) | (value << 4)); return;
    case 2:
        irq->control = value & 7;
        if (irq->control & 2) {
            irq->counter = irq->latch;
            irq->prescaler = VRC_PRESCALER_LINE;
        }
        break;
    default:
        irq->control = static_cast<uint8_t>((irq->control & ~2) | ((irq->control & 1) << 1));
        break;
    }
    irq->pending = 0;
    irq_line = irq_idle;
}

void vrc_irq_cycle(VrcIrq* irq) {
    if (irq->control & 2) {
        bool clock = true;
        if (!(irq->control & 4)) {
            irq->prescaler = static_cast<int16_t>(irq->prescaler - 3);
            clock = irq->prescaler <= 0;
            if (clock) irq->prescaler = static_cast<int16_t>(irq->prescaler + VRC_PRESCALER_LINE);
        }
        if (clock) {
            if (irq->counter == 0xFF) {
                irq->counter = irq->latch;
                irq->pending = 1;
            } else {
                ++irq->counter;
            }
        }
    }
    if (irq->pending) irq_line = 0;
}

uint32_t vrc_irq_quiet(const VrcIrq* irq) {
    if (irq->pending) return 0;
    if (!(irq->control & 2)) return UINT32_MAX;
    const uint32_t plain = 0xFFu - irq->counter;  // clocks that only count up
    if (irq->control & 4) return plain;
    // Line mode: the first clock comes once the prescaler has run out, and
    // every later one at least 113 cycles after the one before (341 taken
    // off in steps of 3 from what the last left, 339 to 341).
    const int p = irq->prescaler;
    const uint32_t first = p > 0 ? static_cast<uint32_t>(p + 2) / 3 : 1;
    return first - 1 + plain * 113;
}

void vrc_irq_cycles(VrcIrq* irq, uint32_t n) {
    if (!(irq->control & 2)) return;
    if (irq->control & 4) {
        const uint32_t plain = n < 0xFFu - irq->counter ? n : 0xFFu - irq->counter;
        irq->counter = static_cast<uint8_t>(irq->counter + plain);
        for (n -= plain; n; --n) vrc_irq_cycle(irq);
        return;
    }
    // Up to each clock at once, the clock's own cycle as the hook makes it.
    while (n) {
        const int p = irq->prescaler;
        const uint32_t to_clock = p > 0 ? static_cast<uint32_t>(p + 2) / 3 : 1;
        if (to_clock > n) {
            irq->prescaler = static_cast<int16_t>(p - 3 * static_cast<int>(n));
            return;
        }
        irq->prescaler = static_cast<int16_t>(p - 3 * static_cast<int>(to_clock - 1));
        n -= to_clock;
        vrc_irq_cycle(irq);
    }
}

namespace {

// The exact machine's unit for 21 and 25, in their state blocks.
VrcIrq* vrc_exact_irq;
void vrc_exact_cycle() {
    if (vrc_exact_irq) vrc_irq_cycle(vrc_exact_irq);
}
uint32_t vrc_exact_quiet() { return vrc_exact_irq ? vrc_irq_quiet(vrc_exact_irq) : UINT32_MAX; }
void vrc_exact_cycles(uint32_t n) {
    if (vrc_exact_irq) vrc_irq_cycles(vrc_exact_irq, n);
}

}  // namespace

void mapper021_write(uint16_t address, uint8_t value) {
    // VRC4a and VRC4c wire A1/A2 or A6/A7 to the register select; the
    // exact machine decodes the IRQ registers as the chip does.
    if (vrc_exact_irq && (address & 0xF000) == 0xF000) {
        const int reg = (((address >> 1) | (address >> 6)) & 1) | ((((address >> 2) | (address >> 7)) & 1) << 1);
        vrc_irq_write(&mapper021.chip, reg, value);
        return;
    }
    const uint16_t a = address & 0xF00F;
    switch (a) {
        case 0x8000: vrc_prg_low(mapper021.prg_swap, value); return;
        case 0x9000: set_mirroring(MIRROR_CODES_A[value & 3]); return;
        case 0x9002: mapper021.prg_swap = value; return;
        case 0xA000: prg_map_8k(1, value); return;
        case 0xF000: mapper021.irq_latch = with_low_nibble(mapper021.irq_latch, value); return;
        case 0xF002: mapper021.irq_latch = with_high_nibble(mapper021.irq_latch, value); return;
        case 0xF003:  // acknowledge: enable = enable-after-acknowledge
            mapper021.irq_control =
                static_cast<uint8_t>((mapper021.irq_control & ~2) | ((mapper021.irq_control & 1) << 1));
            return;
        case 0xF004:
            mapper021.irq_control = value & 3;
            if (mapper021.irq_control & 2) mapper021.irq_counter = mapper021.irq_latch;
            return;
        default:
            if (in_chr_range(a)) vrc_chr_nibble(mapper021.chr_reg, NIBBLE_21, a, value);
            return;
    }
}

void mapper021_hsync() {
    if (!(mapper021.irq_control & 2)) return;
    if (mapper021.irq_counter == 0xFF) {
        mapper021.irq_counter = mapper021.irq_latch;
        irq_line = 0;
        if (!(mapper021.irq_control & 1)) mapper021.irq_control = 0;
    } else {
        ++mapper021.irq_counter;
    }
}

void mapper021_init() {
    for (int i = 0; i < 8; ++i) mapper021.chr_reg[i] = static_cast<uint8_t>(i);
    mapper021.prg_swap = 0;
    mapper021.irq_latch = mapper021.irq_control = mapper021.irq_counter = 0;
    // Pattern windows stay on pattern RAM until the game's first CHR write.
    prg_start_first_last();
    mapper021.chip = VrcIrq{};
    if (board_on_exact_machine()) {
        vrc_exact_irq = &mapper021.chip;
        board_finish_init(mapper021_init, {.write = mapper021_write,
                                           .cpu_cycle = vrc_exact_cycle,
                                           .cpu_quiet = vrc_exact_quiet,
                                           .cpu_cycles = vrc_exact_cycles,
                                           .state = {&mapper021, sizeof mapper021}});
        return;
    }
    vrc_exact_irq = nullptr;
    board_finish_init(mapper021_init, {.write = mapper021_write,
                                       .hsync = mapper021_hsync,
                                       .state = {&mapper021, sizeof mapper021}});
}

// ---- Mapper 22: no swap, no counter, CHR numbers halved ---------------------------

void mapper022_write(uint16_t address, uint8_t value) {
    switch (address) {
        case 0x8000: prg_map_8k(0, value); return;
        case 0x9000: set_mirroring(MIRROR_CODES_B[value & 3]); return;
        case 0xA000: prg_map_8k(1, value); return;
        case 0xB000: case 0xB001: case 0xC000: case 0xC001:
        case 0xD000: case 0xD001: case 0xE000: case 0xE001:
            chr_map_1k(((address >> 12) - 0xB) * 2 + (address & 1), value >> 1);
            return;
        default: return;
    }
}

// The chip itself (the exact machine): address lines A1 and A0 swapped onto
// the register select, pattern numbers written a nibble at a time, and the
// pattern ROM wired without its lowest address bit.
namespace {

struct Mapper022State {
    uint8_t chr[8];
};
Mapper022State mapper022;

void mapper022_chip_write(uint16_t address, uint8_t value) {
    const int reg = ((address & 1) << 1) | ((address >> 1) & 1);
    switch (address & 0xF000) {
    case 0x8000: prg_map_8k(0, value & 0x1F); return;
    case 0x9000: set_mirroring((value & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL); return;
    case 0xA000: prg_map_8k(1, value & 0x1F); return;
    case 0xB000: case 0xC000: case 0xD000: case 0xE000: {
        const int window = (((address >> 12) - 0xB) << 1) | (reg >> 1);
        uint8_t& r = mapper022.chr[window];
        r = (reg & 1) ? static_cast<uint8_t>((r & 0x0F) | ((value & 0x0F) << 4))
                      : static_cast<uint8_t>((r & 0xF0) | (value & 0x0F));
        chr_map_1k(window, r >> 1);
        return;
    }
    default: return;
    }
}

}  // namespace

void mapper022_init() {
    prg_start_first_last();
    chr_start_rom();
    if (board_on_exact_machine()) {
        for (uint8_t i = 0; i < 8; ++i) mapper022.chr[i] = static_cast<uint8_t>(i << 1);
        board_finish_init(mapper022_init, {.write = mapper022_chip_write, .state = {&mapper022, sizeof mapper022}});
        return;
    }
    board_finish_init(mapper022_init, {.write = mapper022_write});
}

// ---- Mapper 23: exact addresses, no interrupt ---------------------------------------

void mapper023_write(uint16_t address, uint8_t value) {
    // Only $x000-$x00F of each 4 KB range are registers.
    if (address & 0x0FF0) return;
    switch (address) {
        case 0x8000: case 0x8004: case 0x8008: case 0x800C: vrc_prg_low(mapper023.prg_swap, value); return;
        case 0x9000: set_mirroring(MIRROR_CODES_A[value & 3]); return;
        case 0x9008: mapper023.prg_swap = value & 2; return;
        case 0xA000: case 0xA004: case 0xA008: case 0xA00C: prg_map_8k(1, value); return;
        default:
            // $F000-$F00C are accepted by the chip but the board wires no IRQ.
            if (in_chr_range(address)) vrc_chr_nibble(mapper023.chr_reg, NIBBLE_23, address, value);
            return;
    }
}

void mapper023_init() {
    for (int i = 0; i < 8; ++i) mapper023.chr_reg[i] = static_cast<uint8_t>(i);
    mapper023.prg_swap = 0;
    prg_start_first_last();
    chr_start_rom();
    board_finish_init(mapper023_init, {.write = mapper023_write, .state = {&mapper023, sizeof mapper023}});
}

// ---- Mapper 25: swapped register lines, whole-byte latch ------------------------------

void mapper025_write(uint16_t address, uint8_t value) {
    // VRC4b and VRC4d: A1/A0 or A3/A2 onto the register select.
    if (vrc_exact_irq && (address & 0xF000) == 0xF000) {
        const int reg = (((address >> 1) | (address >> 3)) & 1) | (((address | (address >> 2)) & 1) << 1);
        vrc_irq_write(&mapper025.chip, reg, value);
        return;
    }
    switch (address) {
        case 0x8000: vrc_prg_low(mapper025.prg_swap, value); return;
        case 0x9000: set_mirroring(MIRROR_CODES_B[value & 3]); return;
        case 0x9002: mapper025.prg_swap = value & 2; return;
        case 0xA000: prg_map_8k(1, value); return;
        default: break;
    }
    if (address < 0xB000) return;
    // From $B000 up only the top four and the low two address lines decode.
    const uint16_t a = address & 0xF003;
    if (in_chr_range(a)) {
        vrc_chr_nibble(mapper025.chr_reg, NIBBLE_25, a, value);
        return;
    }
    switch (a) {
        case 0xF000:
        case 0xF001: mapper025.irq_latch = value; return;
        case 0xF002:
            if (value & 2)
                mapper025.irq_control = 1;
            else if (!(value & 1))
                mapper025.irq_control = 0;
            mapper025.irq_counter = mapper025.irq_latch;
            return;
        case 0xF003:
            mapper025.irq_control =
                static_cast<uint8_t>(((mapper025.irq_control << 1) & 0xFF) | (mapper025.irq_control & 1));
            return;
        default: return;
    }
}

void mapper025_hsync() {
    if (!(mapper025.irq_control & 2)) return;
    if (++mapper025.irq_counter == 0) {
        irq_line = 0;
        mapper025.irq_counter = mapper025.irq_latch;
    }
}

void mapper025_init() {
    for (uint8_t& r : mapper025.chr_reg) r = 0;
    // On pattern RAM until the game's first CHR write, as 21.
    prg_start_first_last();
    mapper025.chip = VrcIrq{};
    if (board_on_exact_machine()) {
        vrc_exact_irq = &mapper025.chip;
        board_finish_init(mapper025_init, {.write = mapper025_write,
                                           .cpu_cycle = vrc_exact_cycle,
                                           .cpu_quiet = vrc_exact_quiet,
                                           .cpu_cycles = vrc_exact_cycles,
                                           .state = {&mapper025, sizeof mapper025}});
        return;
    }
    vrc_exact_irq = nullptr;
    board_finish_init(mapper025_init, {.write = mapper025_write,
                                       .hsync = mapper025_hsync,
                                       .state = {&mapper025, sizeof mapper025}});
}
