// Mapper 83: a 16 KB bank register that also picks a 256 KB block, three
// direct 8 KB registers, eight pattern registers working as 1 KB or 2 KB
// ones by a mode byte, a cycle counter counting down, and a scratch register
// at $5100-$5103.
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/bank.h"
#include "mappers/cony.h"
#include "mappers/register_forms.h"

namespace {

struct Mapper083State {
    uint8_t bank;         // last $8000/$B000/$B0FF/$B1FF value; bits 4-5 the 256 KB block
    uint8_t mode;         // bits 4-5: 0 pattern registers off, $10/$20 2 KB, $30 1 KB
    uint32_t chr_high;    // (bank & $30) x 16, added to every pattern value
    uint8_t scratch;
    uint32_t irq_counter; // 16 bits used
    uint8_t irq_enable;
};
Mapper083State mapper083;

// Big images start in 1 KB mode and only boards with up to 256 KB of CHR
// ROM can leave it.
constexpr uint8_t CHR_COUNT_WITH_MODE_REGISTER = 32;

void mapper083_select_bank(uint8_t value) {
    mapper083.bank = value;
    mapper083.chr_high = uint32_t(value & 0x30) * 16;
    const uint32_t fixed = (value & 0x30) | 0x0F;  // last 16 KB of the block
    prg_map_8k(0, 2u * value);
    prg_map_8k(1, 2u * value + 1);
    prg_map_8k(2, 2 * fixed);
    prg_map_8k(3, 2 * fixed + 1);
}

void mapper083_pattern(int reg, uint8_t value) {
    const uint32_t w = value + mapper083.chr_high;
    switch (mapper083.mode & 0x30) {
        case 0x30: chr_map_1k(reg, w); return;
        case 0x10: case 0x20: {
            // Registers 0 and 1 reach the low 4 KB; the rest share the high one.
            const int window = reg < 2 ? 2 * reg : 4 + 2 * (reg & 1);
            chr_map_run(window, 2, 2 * w);
            return;
        }
        default: return;
    }
}

void mapper083_write(uint16_t address, uint8_t value) {
    if (address >= 0x8310 && address <= 0x8317) {
        mapper083_pattern(address - 0x8310, value);
        return;
    }
    switch (address) {
        case 0x8000: case 0xB000: case 0xB0FF: case 0xB1FF: mapper083_select_bank(value); return;
        case 0x8100:
            if (chr_count <= CHR_COUNT_WITH_MODE_REGISTER) mapper083.mode = value;
            set_mirroring_code(value);
            return;
        case 0x8200: mapper083.irq_counter = (mapper083.irq_counter & 0xFF00) | value; return;
        case 0x8201:
            mapper083.irq_counter = (mapper083.irq_counter & 0x00FF) | (uint32_t(value) << 8);
            mapper083.irq_enable = value;
            return;
        case 0x8300: case 0x8301: case 0x8302: prg_map_8k(address - 0x8300, value); return;
        case 0x8318: {
            const uint32_t s = (mapper083.bank & 0x30) | value;
            prg_map_8k(0, 2 * s);
            prg_map_8k(1, 2 * s + 1);
            return;
        }
        default: return;
    }
}

void mapper083_exp_write(uint16_t address, uint8_t value) {
    if (address >= 0x5101 && address <= 0x5103) mapper083.scratch = value;
}

uint8_t mapper083_exp_read(uint16_t address) {
    if ((address & 0x5100) == 0x5100) return mapper083.scratch;
    return mapper_default_exp_read(address);
}

// The request disarms the counter, which keeps what was left.
void mapper083_hsync() {
    if (!mapper083.irq_enable) return;
    if (mapper083.irq_counter <= 114) {
        irq_line = 0;
        mapper083.irq_enable = 0;
    } else {
        mapper083.irq_counter -= 114;
    }
}

}  // namespace

void mapper083_init() {
    mapper083 = {};
    if (prg_count < 16) {
        prg_start_first_last();
    } else {
        prg_map_run(0, 2, 0);
        prg_map_run(2, 2, 30);  // the last 16 KB of the first 256 KB
        mapper083.mode = 0x30;
    }
    chr_start_rom();
    board_finish_init(mapper083_init, {.write = mapper083_write,
                                       .exp_write = mapper083_exp_write,
                                       .exp_read = mapper083_exp_read,
                                       .hsync = mapper083_hsync,
                                       .state = {&mapper083, sizeof mapper083}});
}
