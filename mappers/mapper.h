// Cartridge boards: the hooks the core calls, their do-nothing defaults
// and the table that picks a board by its iNES mapper number.
#pragma once

#include <cstdint>

using MapperInitFn = void (*)();
using MapperWriteFn = void (*)(uint16_t address, uint8_t value);
using MapperReadFn = uint8_t (*)(uint16_t address);
using MapperTickFn = void (*)();
using MapperLatchFn = void (*)(uint16_t address);
using MapperRenderFn = void (*)(int phase);
using MapperAddressFn = void (*)(uint16_t address);
using MapperCountFn = void (*)(int count);
using MapperQuietFn = uint32_t (*)();
using MapperCyclesFn = void (*)(uint32_t cycles);
using MapperFetchFn = uint8_t (*)(int kind, uint16_t address, uint8_t value);

// What a background fetch reads, for mapper_ppu_fetch.
enum PpuFetchKind { PPU_FETCH_NAME, PPU_FETCH_ATTRIBUTE, PPU_FETCH_PATTERN_LOW, PPU_FETCH_PATTERN_HIGH };

// The hook slots (MapperHooks). Never null once a board's init has run:
// unused slots hold the do-nothing defaults below.
extern MapperInitFn mapper_init;
extern MapperWriteFn mapper_write;        // CPU writes $8000-$FFFF
extern MapperWriteFn mapper_sram_write;   // CPU writes $6000-$7FFF, battery-less carts only
extern MapperWriteFn mapper_exp_write;    // CPU writes $4018-$5FFF
extern MapperReadFn mapper_exp_read;      // CPU reads $4000-$5FFF except $4015-$4017
extern MapperTickFn mapper_vsync;         // once per frame, start of vertical blank
extern MapperTickFn mapper_hsync;         // once per line, after the line's CPU slice
extern MapperLatchFn mapper_ppu_latch;    // each background tile the renderer fetches
extern MapperRenderFn mapper_render_hook; // 1 before a line's background, 0 before its sprites
// Every address the exact machine's picture unit puts out for its pattern
// and name-table fetches; the handheld machine never calls it.
extern MapperAddressFn mapper_ppu_address;
// For a board that watches only A12 (and how long it stays low): the picture
// unit hands over its fetch addresses that leave A12 as the last one did as
// a count, through this, and calls mapper_ppu_address only for those that
// move it. Counts cover fetches in one go of the unit, up to the next
// address it shows; the handheld machine never calls it. Such a board's
// address hook counts and nothing else: it switches no windows, so the unit
// may read on without showing it every address.
extern MapperCountFn mapper_ppu_a12_steady;
// Once per CPU cycle on the exact machine, only while a board has set it;
// the handheld machine never calls it. Boards that time themselves by the
// cycle install it (and leave mapper_hsync alone) when machine_kind is exact.
extern MapperTickFn mapper_cpu_cycle;
// A board whose cycle hook only counts may offer these two, both or
// neither: how many coming cycles can pass without the hook moving the IRQ
// output (0 while it holds it low), and the hook's effect for that many
// cycles or fewer at once. The exact machine then clocks it lazily: it runs
// such cycles without calling the hook and hands them over as a count
// before the board next sees a cycle, an access or the end of a step.
// Null while the running board offers none.
extern MapperQuietFn mapper_cpu_quiet;
extern MapperCyclesFn mapper_cpu_cycles;
// Each background fetch of the exact machine's picture unit (the address on
// its bus and the byte the windows give) returns the byte the picture unit
// uses instead: boards that put bytes of their own on the bus set it. The
// handheld machine never calls it; the picture unit skips it while unset.
extern MapperFetchFn mapper_ppu_fetch;
// The exact machine: the board's IRQ request is a level it keeps until the
// program acknowledges it, so the CPU taking the interrupt does not end it.
extern bool mapper_irq_held;

void mapper_default_write(uint16_t address, uint8_t value);
void mapper_default_sram_write(uint16_t address, uint8_t value);
void mapper_default_exp_write(uint16_t address, uint8_t value);
uint8_t mapper_default_exp_read(uint16_t address);
void mapper_default_vsync();
void mapper_default_hsync();
void mapper_default_ppu_latch(uint16_t address);
void mapper_default_render_hook(int phase);
void mapper_default_ppu_address(uint16_t address);
void mapper_default_cpu_cycle();
void mapper_default_ppu_a12_steady(int count);
uint8_t mapper_default_ppu_fetch(int kind, uint16_t address, uint8_t value);

// Installs init and the defaults; a board then overrides what it uses.
void mapper_install_defaults(MapperInitFn init);

struct MapperRow {
    int32_t number;      // -1 ends the table
    MapperInitFn init;
    const char* family;  // board family, for the properties listing
};
extern const MapperRow mapper_table[];

// Scans the table; returns the matching row or the end row (number -1).
const MapperRow* mapper_find(int number);

void mapper000_init();
