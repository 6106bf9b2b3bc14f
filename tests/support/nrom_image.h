// Tiny mapper-0 cartridge images assembled inside a test: 16 KB of program
// (seen at $8000 and $C000), optional 8 KB of patterns, written to a
// temporary file for emu_load.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct NromImage {
    std::vector<uint8_t> prg = std::vector<uint8_t>(0x4000, 0xEA);  // NOP-filled
    std::vector<uint8_t> chr;                                       // empty: pattern RAM
    uint8_t flags6 = 0;
    uint8_t flags7 = 0;  // the mapper number's high nibble in bits 7-4
};

// Copies bytes to CPU address `address` ($8000-$BFFF or its $C000 mirror).
void nrom_put(NromImage& image, uint16_t address, std::initializer_list<uint8_t> bytes);
// Sets the NMI, reset and IRQ vectors.
void nrom_vectors(NromImage& image, uint16_t nmi, uint16_t reset, uint16_t irq);
// A path in the temporary directory that no other test process uses.
std::string test_temp_path(const std::string& name);
// Writes the image to test_temp_path(name); returns that path.
std::string nrom_write(const NromImage& image, const std::string& name);
// Writes the image to exactly this path.
void nrom_write_to(const NromImage& image, const std::string& path);
// Writes and loads it (cpu tables included); false when emu_load refused it.
bool nrom_load(const NromImage& image, const std::string& name);
