// Bank arithmetic shared by every cartridge board: how register values become
// CPU windows (prg_bank), pattern windows (ppu_bank 0-7) and name-table
// windows (ppu_bank 8-11), and the common tail of every board's init.
//
// One policy holds for every board, so that no register stream can ever make
// a window point outside its memory:
//  - PRG: a bank number is an 8 KB bank taken modulo the image's 8 KB bank
//    count (unsigned). Groups of consecutive windows start at the reduced
//    base and every later window is taken modulo the count again, so a group
//    that would run past the end of the image (32 KB switching on an image
//    that is not a multiple of 32 KB, fixed bank numbers beyond a small
//    image, a start bank counted back from the end of a 16 KB image) wraps
//    round to its start. On images of the sizes the boards were built in this
//    never changes a result.
//  - CHR ROM: the same with 1 KB banks modulo the 1 KB bank count. On an image
//    without CHR ROM a selection from CHR ROM is ignored: the windows keep
//    what they show (pattern RAM), and nothing is refreshed.
//  - Pattern-RAM and name-table pages are 1 KB pages of ppu_ram, taken modulo
//    its 16 pages.
//
// Every helper that changes pattern windows ends with one chr_cache_refresh,
// except the *_point functions, which let a board set several windows and
// then refresh once itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/machine.h"
#include "core/state.h"
#include "mappers/mapper.h"

// ---- PRG (8 KB CPU windows 0-3 = $8000, $A000, $C000, $E000) ---------------

uint32_t prg_bank_count();                 // 8 KB banks: 2 x prg_count
uint32_t prg_reduce(uint32_t bank8);       // bank8 mod the 8 KB count
uint32_t prg_reduce_16k(uint32_t bank16);  // bank16 mod prg_count (16 KB units)
uint32_t prg_last_bank();                  // last 8 KB bank
uint32_t prg_second_last_bank();           // the one before it
uint8_t* prg_bank_ptr(uint32_t bank8);     // start of 8 KB bank, reduced

// Window w shows 8 KB bank bank8 (reduced).
void prg_map_8k(int window, uint32_t bank8);
// `windows` consecutive windows from first_window show consecutive 8 KB banks
// starting at bank8 (reduced as an 8 KB bank; the rest follow, folded).
void prg_map_run(int first_window, int windows, uint32_t bank8);
// 16 KB bank bank16, reduced modulo prg_count, at first_window and the next.
void prg_map_16k(int first_window, uint32_t bank16);
// 32 KB bank bank32 at $8000-$FFFF, reduced as an 8 KB bank (4 x bank32).
void prg_map_32k(uint32_t bank32);
// $C000-$FFFF = the last 16 KB.
void prg_map_last_16k();
// Start layouts: banks 0, 1, second-to-last, last; and banks 0, 1, 2, 3.
void prg_start_first_last();
void prg_start_first_32k();

// ---- Pattern windows (ppu_bank 0-7) ------------------------------------------

bool chr_has_rom();                        // chr_count != 0
uint32_t chr_bank_count();                 // 1 KB banks: 8 x chr_count (0 without CHR ROM)
uint32_t chr_reduce(uint32_t bank1k);      // bank1k mod the 1 KB count; 0 without CHR ROM
uint8_t* chr_bank_ptr(uint32_t bank1k);    // reduced; null without CHR ROM

// No refresh: the caller ends its write with chr_cache_refresh.
void chr_point(int window, uint32_t bank1k);       // ignored without CHR ROM
void chr_ram_point(int window, uint32_t page);     // ppu_ram page, mod 16

// Each of these ends with one chr_cache_refresh; without CHR ROM the ROM forms
// change nothing and skip it.
void chr_map_run(int first_window, int windows, uint32_t bank1k);
void chr_map_1k(int window, uint32_t bank1k);
void chr_map_2k(int first_window, uint32_t bank2k);   // 2 KB units
void chr_map_4k(int first_window, uint32_t bank4k);   // 4 KB units
void chr_map_8k(uint32_t bank8k);                     // 8 KB units
void chr_map_banks(const uint32_t banks1k[8]);        // all eight windows
void chr_ram_map(int first_window, int windows, uint32_t first_page);
// Start layout: windows 0-7 = CHR banks 0-7 when the image has CHR ROM.
void chr_start_rom();

// ---- Name-table windows (ppu_bank 8-11) ----------------------------------------

// set_mirroring unless the header asks for four screens.
void nt_mirroring_unless_four_screen(int mode);
// Name table t (0-3) on ppu_ram page `page` (mod 16).
void nt_map_page(int table, uint32_t page);
// Name table t on CHR ROM 1 KB bank bank1k (reduced); ignored without CHR ROM.
void nt_map_chr(int table, uint32_t bank1k);

// ---- What the board is running on -------------------------------------------------

// The exact machine runs the loaded game (its boards may install the exact
// slots and time themselves by the cycle or the PPU address).
bool board_on_exact_machine();
// Whether the exact machine's picture unit is fetching now (rendering on, on
// a drawn line or the pre-render line): then it puts out an address every two
// dots; otherwise its bus rests and a board times what it sees by the CPU.
inline bool board_ppu_fetching() {
    if (!(ppu_mask & 0x18)) return false;
    const int pre_render = machine_region == REGION_NTSC ? 261 : 311;
    return scanline < 240 || scanline == pre_render;
}
// The NES 2.0 submapper number (header byte 8, bits 4-7); -1 in an iNES header.
int board_submapper();
// The ROM byte the CPU sees at a cartridge address: what a board without
// bus-conflict protection ANDs into the written value.
uint8_t board_rom_byte(uint16_t address);

// ---- Init epilogue ----------------------------------------------------------------

// Memory of a board's own that its windows may show (PRG RAM, pattern RAM).
struct BoardMemory {
    const uint8_t* start;
    uint32_t size;
};

// The board's mutable register state, as one block of plain bytes.
struct BoardState {
    void* start;
    uint32_t size;
};
// The block the running board declared (start null when it has none).
extern BoardState board_state;
// The memory of its own the running board declared (start null when unused).
extern BoardMemory board_memory[3];
// Puts every board's registers back as at program start (zero), including
// those that survive a reset or a load: for tests that must not see what an
// earlier test left behind.
void board_forget_all_states();

// What a board installs; null hooks get the defaults. Use designated
// initialisers: board_finish_init(mapper004_init, {.write = ..., .hsync = ...}).
struct BoardSetup {
    MapperWriteFn write = nullptr;
    MapperWriteFn sram_write = nullptr;
    MapperWriteFn exp_write = nullptr;
    MapperReadFn exp_read = nullptr;
    MapperTickFn vsync = nullptr;
    MapperTickFn hsync = nullptr;
    MapperLatchFn ppu_latch = nullptr;
    MapperRenderFn render_hook = nullptr;
    // The exact machine's slots: a board fills them only when machine_kind
    // is exact (the handheld machine never calls them).
    MapperAddressFn ppu_address = nullptr;
    MapperCountFn ppu_a12_steady = nullptr;  // with ppu_address: only A12 matters
    MapperTickFn cpu_cycle = nullptr;
    // With cpu_cycle, for a board whose cycle hook only counts (both or
    // neither; see mapper_cpu_quiet).
    MapperQuietFn cpu_quiet = nullptr;
    MapperCyclesFn cpu_cycles = nullptr;
    // The board holds its IRQ output low until the program acknowledges it:
    // taking the interrupt leaves the line as it is (mapper_irq_held).
    bool irq_held = false;
    MapperFetchFn ppu_fetch = nullptr;
    uint8_t* sram_view = nullptr;   // what sram_window shows; null = sram
    uint8_t irq_idle = 1;           // IRQ rest level for cpu_wire_interrupts
    BoardMemory own_memory[3] = {};
    // The board ignores its mirroring register when the header asks for four
    // screens, so it carries the other two name tables and must show them
    // from the start: nothing else would ever select that layout.
    bool four_screen_header = false;
    // The board's registers, counters and latches: plain data without
    // pointers, so that a machine snapshot can store and restore it as bytes
    // (the windows themselves are stored as offsets). A board keeps all of its
    // mutable state in this one block.
    BoardState state = {};
};

// The last call of every board init: installs all the slots, points
// sram_window, records the board's own memory and wires the interrupt lines
// (NMI idle 1, IRQ idle setup.irq_idle).
void board_finish_init(MapperInitFn init, const BoardSetup& setup);

// Whether a window pointer shows memory it may show, whole: a CPU window
// (8 KB) inside the PRG image, sram or the board's own memory; a PPU window
// (1 KB) inside the CHR image, ppu_ram or the board's own memory.
bool bank_prg_window_valid(const uint8_t* p);
bool bank_ppu_window_valid(const uint8_t* p);

// Every CPU window (and sram_window) and every pattern and name-table window
// checked as above, and the hook slots for null: an empty string when all is
// well, else the names of the windows at fault. For tests and fuzzing.
std::string bank_windows_fault();
