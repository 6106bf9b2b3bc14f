#include "mappers/bandai_jaleco.h"
#include "mappers/command_register.h"
#include "mappers/cony.h"
#include "mappers/copier.h"
#include "mappers/disk_conversion.h"
#include "mappers/irem.h"
#include "mappers/konami_vrc.h"
#include "mappers/latch.h"
#include "mappers/latch_chr.h"
#include "mappers/mapper.h"
#include "mappers/mmc1.h"
#include "mappers/mmc3.h"
#include "mappers/namco163.h"
#include "mappers/sunsoft.h"
#include "mappers/taito.h"
#include "mappers/vrc2_vrc4.h"

// Sorted by number; the last row ends the scan.
const MapperRow mapper_table[] = {
    {0, mapper000_init, "NROM (fixed banks)"},
    {1, mapper001_init, "Serial shift-register board (MMC1)"},
    {2, mapper002_init, "Discrete latch (UxROM)"},
    {3, mapper003_init, "Discrete latch (CNROM)"},
    {4, mapper004_init, "Scanline-counter board (MMC3)"},
    {6, mapper006_init, "Copier-adapter board (board pattern RAM, cycle counter)"},
    {7, mapper007_init, "Discrete latch (AxROM)"},
    {8, mapper008_init, "Discrete latch (FFE F3)"},
    {9, mapper009_init, "Pattern-latch board (MMC2)"},
    {10, mapper010_init, "Pattern-latch board (MMC4)"},
    {11, mapper011_init, "Discrete latch (Color Dreams)"},
    {13, mapper013_init, "Discrete latch (CPROM)"},
    {16, mapper016_init, "Bandai FCG (cycle counter)"},
    {17, mapper017_init, "Copier-adapter board (8 KB PRG and 1 KB CHR registers, cycle counter)"},
    {18, mapper018_init, "Jaleco SS8806 (cycle counter)"},
    {19, mapper019_init, "Namco 163 (board pattern RAM, cycle counter)"},
    {21, mapper021_init, "Konami VRC4 (line counter)"},
    {22, mapper022_init, "Konami VRC2 (halved CHR numbers)"},
    {23, mapper023_init, "Konami VRC2/VRC4 (no interrupt)"},
    {24, mapper024_init, "Konami VRC6 (line counter)"},
    {25, mapper025_init, "Konami VRC4 (swapped register lines, line counter)"},
    {26, mapper026_init, "Konami VRC6 (swapped register lines, line counter)"},
    {32, mapper032_init, "Irem board (G-101)"},
    {33, mapper033_init, "Taito board (TC0190)"},
    {34, mapper034_init, "Discrete latch (BNROM / NINA-001)"},
    {40, mapper040_init, "Disk-conversion board (line timer)"},
    {42, mapper042_init, "Disk-conversion board (switchable $6000 bank, line timer)"},
    {43, mapper043_init, "Disk-conversion board (cycle timer)"},
    {48, mapper048_init, "Taito board (TC0690, line counter)"},
    {50, mapper050_init, "Disk-conversion board (line-21 interrupt)"},
    {64, mapper064_init, "Command-register board (RAMBO-1)"},
    {65, mapper065_init, "Irem board (H-3001, cycle timer)"},
    {66, mapper066_init, "Discrete latch (GxROM)"},
    {67, mapper067_init, "Sunsoft board (Sunsoft-3, line counter)"},
    {68, mapper068_init, "Sunsoft board (Sunsoft-4, CHR-ROM name tables)"},
    {69, mapper069_init, "Sunsoft board (FME-7, cycle counter)"},
    {70, mapper070_init, "Discrete latch (Bandai 74161)"},
    {71, mapper071_init, "Discrete latch (Camerica)"},
    {72, mapper072_init, "Discrete latch (Jaleco JF-17)"},
    {73, mapper073_init, "Konami VRC3 (cycle counter)"},
    {74, mapper074_init, "Scanline-counter board with writable pattern memory"},
    {75, mapper075_init, "Konami VRC1"},
    {76, mapper076_init, "Command-register board (Namco 3446)"},
    {77, mapper077_init, "Discrete latch (Irem 74161, 2 KB CHR)"},
    {78, mapper078_init, "Discrete latch (Irem / Jaleco 74161)"},
    {79, mapper079_init, "Discrete latch (AVE NINA-03/06)"},
    {80, mapper080_init, "Taito board (X1-005)"},
    {82, mapper082_init, "Taito board (X1-017)"},
    {83, mapper083_init, "Cony board (cycle counter)"},
    {85, mapper085_init, "Konami VRC7 (board pattern RAM, line counter)"},
    {86, mapper086_init, "Discrete latch (Jaleco JF-13)"},
    {87, mapper087_init, "Discrete latch (Jaleco J87)"},
    {-1, nullptr, nullptr},
};
