#include "mappers/mapper.h"

void mapper009_init();
void mapper010_init();
void mapper021_init();
void mapper022_init();
void mapper023_init();
void mapper025_init();
void mapper032_init();
void mapper064_init();
void mapper065_init();
void mapper076_init();

// Sorted by number; the last row ends the scan.
const MapperRow mapper_table[] = {
    {0, mapper000_init, "NROM (fixed banks)"},
    {9, mapper009_init, "MMC2 (pattern latch, 8 KB PRG)"},
    {10, mapper010_init, "MMC4 (pattern latch, 16 KB PRG)"},
    {21, mapper021_init, "Konami VRC4 (line counter)"},
    {22, mapper022_init, "Konami VRC2 (halved CHR numbers)"},
    {23, mapper023_init, "Konami VRC2/VRC4 (no interrupt)"},
    {25, mapper025_init, "Konami VRC4 (swapped register lines, line counter)"},
    {32, mapper032_init, "Irem G-101"},
    {64, mapper064_init, "Tengen RAMBO-1 (command register)"},
    {65, mapper065_init, "Irem H-3001 (cycle timer)"},
    {76, mapper076_init, "Namco 3446 (command register)"},
    {-1, nullptr, nullptr},
};
