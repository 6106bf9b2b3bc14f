// Mappers 64 and 76: a command written to $8000 says which window the next
// $8001 value moves. Neither board keeps the bank values: a window moves when
// its $8001 write arrives, and a later change of the mode bits moves nothing.
#include "core/state.h"
#include "mappers/bank.h"
#include "mappers/command_register.h"

namespace {

struct Mapper064State {
    uint8_t command;   // $8000 & $0F
    uint8_t prg_swap;  // $8000 bit 6
    uint8_t chr_swap;  // $8000 bit 7
};
Mapper064State mapper064;
struct Mapper076State {
    uint8_t command;   // last $8000 value; survives resets
};
Mapper076State mapper076;

// A 2 KB pair: the second window follows the first bank, folded back to the
// start of the image if the first was the last 1 KB bank.
void chr_pair(int first_window, uint32_t bank1k) { chr_map_run(first_window, 2, bank1k); }

}  // namespace

// ---- Mapper 64 ----------------------------------------------------------------------

static void mapper064_command_data(uint8_t value) {
    const bool chr_swap = mapper064.chr_swap != 0;
    const bool prg_swap = mapper064.prg_swap != 0;
    switch (mapper064.command) {
        case 0: chr_pair(chr_swap ? 4 : 0, value); return;
        case 1: chr_pair(chr_swap ? 6 : 2, value); return;
        case 2: chr_map_1k(chr_swap ? 0 : 4, value); return;
        case 3: chr_map_1k(chr_swap ? 1 : 5, value); return;
        case 4: chr_map_1k(chr_swap ? 2 : 6, value); return;
        case 5: chr_map_1k(chr_swap ? 3 : 7, value); return;
        case 6: prg_map_8k(prg_swap ? 1 : 0, value); return;
        case 7: prg_map_8k(prg_swap ? 2 : 1, value); return;
        case 8: chr_map_1k(1, value); return;
        case 9: chr_map_1k(3, value); return;
        case 15: prg_map_8k(prg_swap ? 0 : 2, value); return;
        default: return;  // 10-14 have no meaning
    }
}

void mapper064_write(uint16_t address, uint8_t value) {
    if (address == 0x8000) {
        mapper064.command = value & 0x0F;
        mapper064.prg_swap = (value >> 6) & 1;
        mapper064.chr_swap = value >> 7;
    } else if (address == 0x8001) {
        mapper064_command_data(value);
    } else if ((address & 0xF000) == 0xA000) {
        set_mirroring((value & 1) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL);
    }
}

void mapper064_init() {
    mapper064.command = mapper064.prg_swap = mapper064.chr_swap = 0;
    // All four windows on the last bank; $E000 never moves from it.
    for (int w = 0; w < 4; ++w) prg_map_8k(w, prg_last_bank());
    chr_start_rom();
    board_finish_init(mapper064_init, {.write = mapper064_write, .state = {&mapper064, sizeof mapper064}});
}

// ---- Mapper 76 ----------------------------------------------------------------------

void mapper076_write(uint16_t address, uint8_t value) {
    if (address == 0x8000) {
        mapper076.command = value;
        return;
    }
    if (address != 0x8001) return;
    // The pattern number is in 2 KB units on seven lines: bit 7 is lost.
    const uint32_t chr = (2u * value) & 0xFF;
    switch (mapper076.command & 7) {
        case 2: chr_pair(0, chr); return;
        case 3: chr_pair(2, chr); return;
        case 4: chr_pair(4, chr); return;
        case 5: chr_pair(6, chr); return;
        case 6: prg_map_8k(0, value); return;
        case 7: prg_map_8k(1, value); return;
        default: return;
    }
}

void mapper076_init() {
    prg_start_first_last();
    chr_start_rom();
    board_finish_init(mapper076_init, {.write = mapper076_write, .state = {&mapper076, sizeof mapper076}});
}
