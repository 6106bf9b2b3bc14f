#include "mappers/command_register.h"
#include "mappers/irem.h"
#include "mappers/jy_company.h"
#include "mappers/latch.h"
#include "mappers/latch_chr.h"
#include "mappers/mapper.h"
#include "mappers/mmc1.h"
#include "mappers/mmc3.h"
#include "mappers/mmc5.h"
#include "mappers/multicart.h"
#include "mappers/multicart_latch.h"
#include "mappers/vrc2_vrc4.h"

// Sorted by number; the last row ends the scan.
const MapperRow mapper_table[] = {
    {0, mapper000_init, "NROM (fixed banks)"},
    {1, mapper001_init, "Serial shift-register board (MMC1)"},
    {2, mapper002_init, "Discrete latch (UxROM)"},
    {3, mapper003_init, "Discrete latch (CNROM)"},
    {4, mapper004_init, "Scanline-counter board (MMC3)"},
    {5, mapper005_init, "Extended board with PRG RAM and split pattern sets (MMC5)"},
    {7, mapper007_init, "Discrete latch (AxROM)"},
    {8, mapper008_init, "Discrete latch (FFE F3)"},
    {9, mapper009_init, "Pattern-latch board (MMC2)"},
    {10, mapper010_init, "Pattern-latch board (MMC4)"},
    {11, mapper011_init, "Discrete latch (Color Dreams)"},
    {13, mapper013_init, "Discrete latch (CPROM)"},
    {15, mapper015_init, "Multicart board (four PRG modes at $8000-$8003)"},
    {21, mapper021_init, "Konami VRC4 (line counter)"},
    {22, mapper022_init, "Konami VRC2 (halved CHR numbers)"},
    {23, mapper023_init, "Konami VRC2/VRC4 (no interrupt)"},
    {25, mapper025_init, "Konami VRC4 (swapped register lines, line counter)"},
    {32, mapper032_init, "Irem board (G-101)"},
    {34, mapper034_init, "Discrete latch (BNROM / NINA-001)"},
    {41, mapper041_init, "Multicart board (outer latch in $6000 addresses)"},
    {46, mapper046_init, "Multicart board (outer register at $6000, inner at $8000)"},
    {51, mapper051_init, "Multicart board (PRG ROM at $6000)"},
    {57, mapper057_init, "Multicart board (mode register at $8800)"},
    {58, mapper058_init, "Multicart board (address latch, value mirroring)"},
    {60, mapper060_init, "Multicart board (address latch, 8 KB pairs)"},
    {62, mapper062_init, "Multicart board (high address byte registers)"},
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
    {90, mapper090_init, "J.Y. Company board (multiplier, line counter)"},
    {225, mapper225_init, "Multicart latch (address: 16 KB/32 KB, CHR, mirroring)"},
    {226, mapper226_init, "Multicart latch (two registers by A0)"},
    {227, mapper227_init, "Multicart latch (address, fixed upper half in a 128 KB block)"},
    {228, mapper228_init, "Multicart latch (three PRG chips)"},
    {229, mapper229_init, "Multicart latch (address, game 0 is 32 KB)"},
    {230, mapper230_init, "Multicart latch (game and menu alternate at reset)"},
    {231, mapper231_init, "Multicart latch (address, 16 KB/32 KB)"},
    {232, mapper232_init, "Multicart latch (outer and inner 16 KB registers)"},
    {233, mapper233_init, "Multicart latch (value, three-one mirroring)"},
    {234, mapper234_init, "Multicart latch (locking register at $FF80)"},
    {235, mapper235_init, "Multicart latch (up to four 1 MB chips)"},
    {236, mapper236_init, "Multicart latch (outer and mode registers)"},
    {241, mapper241_init, "Multicart latch (32 KB at $8000)"},
    {242, mapper242_init, "Multicart latch (address, odd addresses)"},
    {244, mapper244_init, "Multicart latch (two address windows)"},
    {255, mapper255_init, "Multicart latch (address, outer bit A14, cells at $5800)"},
    {-1, nullptr, nullptr},
};
