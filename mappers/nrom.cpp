// Mapper 0: fixed banks, no registers.
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/mapper.h"

void mapper000_init() {
    mapper_install_defaults(mapper000_init);
    sram_window = sram;
    if (prg_count >= 2) {
        for (int i = 0; i < 4; ++i) prg_bank[i] = prg_rom + i * 0x2000;
    } else {
        // A 16 KB image shows at both $8000 and $C000.
        for (int i = 0; i < 4; ++i) prg_bank[i] = prg_rom + (i & 1) * 0x2000;
    }
    if (chr_count != 0) {
        for (int i = 0; i < 8; ++i) ppu_bank[i] = chr_rom + i * 0x400;
        chr_cache_refresh();
    }
    cpu_wire_interrupts(1, 1);
}
