// Small synthetic cartridges for the board tests: every 8 KB PRG bank and
// every 1 KB CHR bank is filled with its own number, so a window's contents
// name the bank it shows.
#pragma once

#include <cstdint>

struct BoardImage {
    int mapper;
    int prg16;           // 16 KB units
    int chr8;            // 8 KB units, 0 = pattern RAM
    uint8_t flags6 = 0;  // mirroring, battery, four-screen bits
};

// Builds the image in memory and resets the machine with it; false when the
// mapper number has no row.
bool board_load(const BoardImage& image);
// Also puts every board's registers back as at program start (some survive
// a reset and a load, as on the console), so one test leaves nothing behind.
void board_release();

// The bank a window shows, or -1 when it shows other memory.
int prg_window(int window);       // 8 KB bank of prg_rom
int chr_window(int window);       // 1 KB bank of chr_rom, windows 0-15
int ppu_ram_window(int window);   // 1 KB page of ppu_ram, windows 0-15

// Lets the board see one line: sets scanline and runs its hsync.
void board_line(int line, bool rendering = true);
