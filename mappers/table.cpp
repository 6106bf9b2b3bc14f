#include "mappers/command_register.h"
#include "mappers/irem.h"
#include "mappers/latch.h"
#include "mappers/latch_chr.h"
#include "mappers/mapper.h"
#include "mappers/mmc1.h"
#include "mappers/mmc3.h"
#include "mappers/port_register.h"
#include "mappers/vrc2_vrc4.h"

// Sorted by number; the last row ends the scan.
const MapperRow mapper_table[] = {
    {0, mapper000_init, "NROM (fixed banks)"},
    {1, mapper001_init, "Serial shift-register board (MMC1)"},
    {2, mapper002_init, "Discrete latch (UxROM)"},
    {3, mapper003_init, "Discrete latch (CNROM)"},
    {4, mapper004_init, "Scanline-counter board (MMC3)"},
    {7, mapper007_init, "Discrete latch (AxROM)"},
    {8, mapper008_init, "Discrete latch (FFE F3)"},
    {9, mapper009_init, "Pattern-latch board (MMC2)"},
    {10, mapper010_init, "Pattern-latch board (MMC4)"},
    {11, mapper011_init, "Discrete latch (Color Dreams)"},
    {13, mapper013_init, "Discrete latch (CPROM)"},
    {21, mapper021_init, "Konami VRC4 (line counter)"},
    {22, mapper022_init, "Konami VRC2 (halved CHR numbers)"},
    {23, mapper023_init, "Konami VRC2/VRC4 (no interrupt)"},
    {25, mapper025_init, "Konami VRC4 (swapped register lines, line counter)"},
    {32, mapper032_init, "Irem board (G-101)"},
    {34, mapper034_init, "Discrete latch (BNROM / NINA-001)"},
    {64, mapper064_init, "Command-register board (RAMBO-1)"},
    {65, mapper065_init, "Irem board (H-3001, cycle timer)"},
    {66, mapper066_init, "Discrete latch (GxROM)"},
    {70, mapper070_init, "Discrete latch (Bandai 74161)"},
    {71, mapper071_init, "Discrete latch (Camerica)"},
    {72, mapper072_init, "Discrete latch (Jaleco JF-17)"},
    {74, mapper074_init, "Scanline-counter board with writable pattern memory"},
    {76, mapper076_init, "Command-register board (Namco 3446)"},
    {77, mapper077_init, "Discrete latch (Irem 74161, 2 KB CHR)"},
    {78, mapper078_init, "Discrete latch (Irem / Jaleco 74161)"},
    {79, mapper079_init, "Discrete latch (AVE NINA-03/06)"},
    {86, mapper086_init, "Discrete latch (Jaleco JF-13)"},
    {87, mapper087_init, "Discrete latch (Jaleco J87)"},
    {109, mapper109_init, "Port-register board ($4100/$4101, 1 KB CHR)"},
    {110, mapper110_init, "Port-register board ($4100/$4101, accumulated CHR)"},
    {113, mapper113_init, "Port latch ($4100-$4900 and $8008)"},
    {133, mapper133_init, "Port latch ($4120, 32 KB PRG / 8 KB CHR)"},
    {134, mapper134_init, "Port-register board ($4100/$4101, banks kept over reset)"},
    {135, mapper135_init, "Port-register board ($4100/$4101, 2 KB CHR)"},
    {140, mapper140_init, "Port latch ($4018-$7FFF)"},
    {181, mapper181_init, "Port latch ($4120, 32 KB PRG / 8 KB CHR)"},
    {191, mapper191_init, "Port-register board ($4100/$4101 exact, 2 KB CHR)"},
    {240, mapper240_init, "Port latch ($4020-$5FFF)"},
    {243, mapper243_init, "Port-register board ($4100/$4101, summed CHR fields)"},
    {-1, nullptr, nullptr},
};
