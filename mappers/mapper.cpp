#include "mappers/mapper.h"

#include "mappers/bank.h"

MapperInitFn mapper_init = mapper000_init;
MapperWriteFn mapper_write = mapper_default_write;
MapperWriteFn mapper_sram_write = mapper_default_sram_write;
MapperWriteFn mapper_exp_write = mapper_default_exp_write;
MapperReadFn mapper_exp_read = mapper_default_exp_read;
MapperTickFn mapper_vsync = mapper_default_vsync;
MapperTickFn mapper_hsync = mapper_default_hsync;
MapperLatchFn mapper_ppu_latch = mapper_default_ppu_latch;
MapperRenderFn mapper_render_hook = mapper_default_render_hook;
MapperAddressFn mapper_ppu_address = mapper_default_ppu_address;
MapperTickFn mapper_cpu_cycle = mapper_default_cpu_cycle;
MapperQuietFn mapper_cpu_quiet = nullptr;
MapperCyclesFn mapper_cpu_cycles = nullptr;
MapperCountFn mapper_ppu_a12_steady = mapper_default_ppu_a12_steady;
MapperFetchFn mapper_ppu_fetch = mapper_default_ppu_fetch;
bool mapper_irq_held = false;

void mapper_default_write(uint16_t, uint8_t) {}
void mapper_default_sram_write(uint16_t, uint8_t) {}
void mapper_default_exp_write(uint16_t, uint8_t) {}
// Nothing drives the data bus: the last byte on it was the address high byte.
uint8_t mapper_default_exp_read(uint16_t address) { return static_cast<uint8_t>(address >> 8); }
void mapper_default_vsync() {}
void mapper_default_hsync() {}
void mapper_default_ppu_latch(uint16_t) {}
void mapper_default_render_hook(int) {}
void mapper_default_ppu_address(uint16_t) {}
void mapper_default_cpu_cycle() {}
void mapper_default_ppu_a12_steady(int) {}
uint8_t mapper_default_ppu_fetch(int, uint16_t, uint8_t value) { return value; }

void mapper_install_defaults(MapperInitFn init) {
    mapper_init = init;
    // A board declares its state and memory after this, or has none: what
    // the previous board declared must not outlive it (a snapshot would
    // carry that board's block and be refused by a fresh session).
    board_state = {};
    for (BoardMemory& m : board_memory) m = {};
    mapper_write = mapper_default_write;
    mapper_sram_write = mapper_default_sram_write;
    mapper_exp_write = mapper_default_exp_write;
    mapper_exp_read = mapper_default_exp_read;
    mapper_vsync = mapper_default_vsync;
    mapper_hsync = mapper_default_hsync;
    mapper_ppu_latch = mapper_default_ppu_latch;
    mapper_render_hook = mapper_default_render_hook;
    mapper_ppu_address = mapper_default_ppu_address;
    mapper_cpu_cycle = mapper_default_cpu_cycle;
    mapper_cpu_quiet = nullptr;
    mapper_cpu_cycles = nullptr;
    mapper_ppu_a12_steady = mapper_default_ppu_a12_steady;
    mapper_ppu_fetch = mapper_default_ppu_fetch;
    mapper_irq_held = false;
}

const MapperRow* mapper_find(int number) {
    const MapperRow* row = mapper_table;
    while (row->number != number && row->number != -1) ++row;
    return row;
}
