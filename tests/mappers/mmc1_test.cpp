// Serial shift-register board: the serial port, the PRG and CHR modes and
// the outer block of the big images.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <utility>

#include "board_fixture.h"
#include "core/state.h"
#include "mappers/mapper.h"

namespace {

// Five serial writes of value's low five bits to the register at address.
void load_register(uint16_t address, uint8_t value) {
    for (int bit = 0; bit < 5; ++bit) mapper_write(address, (value >> bit) & 1);
}

std::array<int, 4> prg() { return {prg_window(0), prg_window(1), prg_window(2), prg_window(3)}; }

TEST(Mapper001, SerialPort) {
    ASSERT_TRUE(board_load({1, 16, 4}));
    for (uint8_t v : {1, 0, 0, 1, 1}) mapper_write(0x8000, v);  // control $19
    EXPECT_EQ(ppu_ram_window(8), 9);                             // one screen high
    EXPECT_EQ(ppu_ram_window(11), 9);
    EXPECT_EQ(prg(), (std::array<int, 4>{0, 1, 30, 31}));       // PRG untouched

    // Four bits to $E000, then $A000 restarts the sequence: nothing loads.
    for (int i = 0; i < 4; ++i) mapper_write(0xE000, 1);
    mapper_write(0xA000, 1);
    EXPECT_EQ(prg(), (std::array<int, 4>{0, 1, 30, 31}));
    // ... and that $A000 write was the first bit of a new sequence.
    for (int i = 0; i < 4; ++i) mapper_write(0xA000, 0);
    EXPECT_EQ(chr_window(0), 4);  // register 1 = 1 in 4 KB mode
    EXPECT_EQ(chr_window(4), 4);  // the upper half keeps the start bank
    // A reset bit discards three bits; the next five form a fresh value.
    for (int i = 0; i < 3; ++i) mapper_write(0xE000, 1);
    mapper_write(0xE000, 0x80);
    load_register(0xE000, 2);
    EXPECT_EQ(prg(), (std::array<int, 4>{0, 1, 4, 5}));  // control $19: $C000 switchable
    board_release();
}

struct PrgCase {
    const char* what;
    BoardImage image;
    std::initializer_list<std::pair<uint16_t, uint8_t>> registers;
    std::array<int, 4> prg;
};

const PrgCase PRG_CASES[] = {
    {"start on 256 KB", {1, 16, 0}, {}, {0, 1, 30, 31}},
    {"16 KB at $8000", {1, 16, 0}, {{0x8000, 0x0C}, {0xE000, 5}}, {10, 11, 30, 31}},
    {"16 KB at $C000", {1, 16, 0}, {{0x8000, 0x08}, {0xE000, 5}}, {0, 1, 10, 11}},
    {"32 KB from any 16 KB boundary", {1, 16, 0}, {{0x8000, 0x00}, {0xE000, 3}}, {6, 7, 8, 9}},
    {"384 KB: fixed banks cut to 5 bits", {1, 24, 0}, {}, {0, 1, 14, 15}},
    {"512 KB: start in the first 256 KB", {1, 32, 0}, {}, {0, 1, 30, 31}},
    {"512 KB: register 1 bit 4 picks the block", {1, 32, 0}, {{0xA000, 0x10}, {0xE000, 3}},
     {38, 39, 62, 63}},
    {"512 KB: $C000 mode leaves the banks", {1, 32, 0}, {{0x8000, 0x08}, {0xE000, 3}}, {0, 1, 30, 31}},
    {"1 MB, 8 KB CHR mode: register 1 bit 4 is block 3", {1, 64, 0}, {{0x8000, 0x0C}, {0xA000, 0x10}},
     {96, 97, 126, 127}},
    {"1 MB, 4 KB CHR mode: every second write", {1, 64, 0},
     {{0x8000, 0x1C}, {0xA000, 0x10}}, {0, 1, 30, 31}},
    {"1 MB, 4 KB CHR mode: second write applies", {1, 64, 0},
     {{0x8000, 0x1C}, {0xA000, 0x10}, {0xA000, 0x10}}, {32, 33, 62, 63}},
    {"1 MB: register 2 adds 2 in 16 KB mode", {1, 64, 0},
     {{0x8000, 0x1C}, {0xC000, 0x10}, {0xC000, 0x10}}, {64, 65, 94, 95}},
    {"16 KB image", {1, 1, 0}, {{0xE000, 7}}, {0, 1, 0, 1}},
};

TEST(Mapper001, PrgModesAndOuterBlocks) {
    for (const PrgCase& c : PRG_CASES) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(board_load(c.image));
        for (const auto& [address, value] : c.registers) load_register(address, value);
        EXPECT_EQ(prg(), c.prg);
    }
    board_release();
}

TEST(Mapper001, ChrModes) {
    ASSERT_TRUE(board_load({1, 2, 4}));  // 32 KB CHR
    // Before any CHR write the windows show what the start registers select.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_window(i), i);
    load_register(0x8000, 0x0C);  // 8 KB mode
    load_register(0xA000, 1);     // starts at a 4 KB boundary
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_window(i), 4 + i);
    load_register(0xC000, 3);     // no effect in 8 KB mode
    EXPECT_EQ(chr_window(4), 8);
    load_register(0x8000, 0x1C);  // 4 KB mode
    load_register(0xC000, 9);     // 1 KB banks 36-39 reduced to 4-7
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chr_window(4 + i), 4 + i);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);

    // Pattern RAM: register 2 in 4 KB mode maps RAM pages, wrapping inside PPU RAM.
    ASSERT_TRUE(board_load({1, 2, 0}));
    load_register(0x8000, 0x1C);
    load_register(0xC000, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ppu_ram_window(4 + i), 4 + i);
    load_register(0xC000, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ppu_ram_window(4 + i), i);
    load_register(0xC000, 5);  // pages 20-23 -> 4-7
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ppu_ram_window(4 + i), 4 + i);
    load_register(0xA000, 3);  // register 1 maps nothing without CHR ROM
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ppu_ram_window(i), i);
    board_release();
}

TEST(Mapper001, MirroringByControl) {
    ASSERT_TRUE(board_load({1, 2, 1}));
    const int nt1[4] = {8, 9, 9, 8};  // control 0-3: low, high, vertical, horizontal
    for (uint8_t control = 0; control < 4; ++control) {
        load_register(0x8000, 0x0C | control);
        EXPECT_EQ(ppu_ram_window(9), nt1[control]) << int{control};
    }
    board_release();
}

}  // namespace
