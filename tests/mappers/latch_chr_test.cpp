// Boards 9 and 10: PRG switching, and pattern halves that follow the last
// $FD/$FE background tile the renderer fetched.
#include <gtest/gtest.h>

#include "mappers/marked_image.h"
#include "ppu/ppu.h"

namespace {

// Pattern-cache banks must have been decoded from the windows now in force.
void expect_cache_current() {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]) << "cache bank " << i;
}

void expect_half(int half, int first_bank) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(marked::chr(half * 4 + i), first_bank + i) << "window " << half * 4 + i;
}

TEST(LatchChrBoard, Mapper9StartLayoutAndPrgSwitch) {
    ASSERT_EQ(marked::load(9, 8, 4), 0);  // 128 KB PRG: sixteen 8 KB banks
    EXPECT_EQ(marked::prg(0), 0);
    EXPECT_EQ(marked::prg(1), 13);
    EXPECT_EQ(marked::prg(2), 14);
    EXPECT_EQ(marked::prg(3), 15);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::chr(i), i);
    expect_cache_current();
    EXPECT_EQ(cpu_read(0xA000), 13);

    cpu_write(0xA000, 20);  // reduced modulo the sixteen banks
    EXPECT_EQ(marked::prg(0), 4);
    EXPECT_EQ(cpu_read(0x8000), 4);
    cpu_write(0x8000, 7);  // $8000 and $9000 are not registers
    cpu_write(0x9FFF, 7);
    EXPECT_EQ(marked::prg(0), 4);
    EXPECT_EQ(marked::prg(1), 13);
}

TEST(LatchChrBoard, Mapper9StartBanksStayInsideA16KImage) {
    ASSERT_EQ(marked::load(9, 1, 1), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NE(marked::prg(i), -1) << "window " << i;
    EXPECT_EQ(marked::prg(2), 0);
    EXPECT_EQ(marked::prg(3), 1);
}

TEST(LatchChrBoard, Mapper10SwitchesSixteenKilobytes) {
    ASSERT_EQ(marked::load(10, 8, 4), 0);
    EXPECT_EQ(marked::prg(0), 0);
    EXPECT_EQ(marked::prg(1), 1);
    EXPECT_EQ(marked::prg(2), 14);
    EXPECT_EQ(marked::prg(3), 15);
    cpu_write(0xA000, 3);
    EXPECT_EQ(marked::prg(0), 6);
    EXPECT_EQ(marked::prg(1), 7);
    cpu_write(0xAFFF, 11);  // 11 mod 8
    EXPECT_EQ(marked::prg(0), 6);
    EXPECT_EQ(marked::prg(1), 7);
    EXPECT_EQ(marked::prg(3), 15);
}

class LatchChrBoth : public ::testing::TestWithParam<int> {};

TEST_P(LatchChrBoth, SelectionsAndLatches) {
    ASSERT_EQ(marked::load(GetParam(), 2, 4), 0);  // 32 KB CHR: eight 4 KB banks

    cpu_write(0xB000, 2);  // low/$FD: latch is $FE, nothing moves yet
    expect_half(0, 0);
    cpu_write(0xC000, 5);  // low/$FE: in force
    expect_half(0, 20);
    expect_half(1, 4);
    cpu_write(0xD000, 9);  // high/$FD = 9 mod 8 = 1
    expect_half(1, 4);
    cpu_write(0xE000, 3);  // high/$FE
    expect_half(1, 12);
    expect_cache_current();

    // Tile $FD of pattern table 0, any row: the low half follows.
    mapper_ppu_latch(0x0FD0 + 7 * 2);
    expect_half(0, 8);
    expect_half(1, 12);
    expect_cache_current();
    // A new low/$FD selection now moves the low half at once.
    cpu_write(0xB000, 6);
    expect_half(0, 24);
    mapper_ppu_latch(0x0FE0);
    expect_half(0, 20);

    mapper_ppu_latch(0x1FD4);
    expect_half(1, 4);
    expect_cache_current();
    mapper_ppu_latch(0x1FE2);
    expect_half(1, 12);

    // Other tiles leave both halves alone.
    for (uint16_t a : {0x0FC0, 0x0FF0, 0x1FC8, 0x1FFE, 0x0000, 0x1000, 0x0DD0}) mapper_ppu_latch(a);
    expect_half(0, 20);
    expect_half(1, 12);
}

TEST_P(LatchChrBoth, LatchStateSurvivesAcrossWritesUntilReset) {
    ASSERT_EQ(marked::load(GetParam(), 2, 4), 0);
    cpu_write(0xD000, 2);
    mapper_ppu_latch(0x1FD0);
    expect_half(1, 8);
    cpu_write(0xE000, 7);  // high latch is $FD: the $FE selection waits
    expect_half(1, 8);
    ASSERT_EQ(marked::load(GetParam(), 2, 4), 0);
    // Reset brings the latches back to $FE and the selections to 0.
    cpu_write(0xE000, 3);
    expect_half(1, 12);
}

TEST_P(LatchChrBoth, MirroringBit) {
    ASSERT_EQ(marked::load(GetParam(), 2, 4), 0);
    cpu_write(0xF000, 1);
    EXPECT_EQ(marked::name_tables(), 0x8899);
    cpu_write(0xF000, 0xFE);
    EXPECT_EQ(marked::name_tables(), 0x8989);
}

TEST_P(LatchChrBoth, PatternRamImageIgnoresSelectionsAndLatches) {
    ASSERT_EQ(marked::load(GetParam(), 2, 0), 0);
    for (uint16_t a : {0xB000, 0xC000, 0xD000, 0xE000}) cpu_write(a, 3);
    for (uint16_t a : {0x0FD0, 0x0FE0, 0x1FD0, 0x1FE0}) mapper_ppu_latch(a);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::page(i), i);
}

// Through the real renderer: a background tile $FD switches the tiles drawn
// after it on the same line; sprites and a hidden background never switch.
TEST(LatchChrBoard, RendererDrivesTheLatch) {
    ASSERT_EQ(marked::load(9, 2, 4), 0);
    cpu_write(0xB000, 2);  // low/$FD: banks 8-11
    cpu_write(0xC000, 5);  // low/$FE: banks 20-23, in force
    // Tile 0 comes from window 0. Each CHR byte is its bank number, so row
    // pixels are 3 where that number has a bit set: bank 20 ($14) lights
    // pixels 3 and 5, bank 8 lights pixel 4.
    palette_colors[0] = 0x8000;
    palette_colors[3] = 0x0123;
    ppu_bank[8][3] = 0xFD;

    ppu_mask = 0x10;  // sprites only, one of them tile $FD on line 1
    sprite_ram[0] = 0xFF;
    sprite_ram[4] = 0;
    sprite_ram[5] = 0xFD;
    scanline = 1;
    ppu_render_line();
    EXPECT_EQ(marked::chr(0), 20);

    ppu_mask = 0x0A;  // background with its left column
    scanline = 0;
    ppu_render_line();
    EXPECT_EQ(marked::chr(0), 8);
    EXPECT_EQ(frame_buffer[2 * 8 + 3], 0x0123);  // before the $FD tile: bank 20
    EXPECT_EQ(frame_buffer[2 * 8 + 4], 0x8000);
    EXPECT_EQ(frame_buffer[4 * 8 + 3], 0x8000);  // after it: bank 8
    EXPECT_EQ(frame_buffer[4 * 8 + 4], 0x0123);
}

INSTANTIATE_TEST_SUITE_P(Boards, LatchChrBoth, ::testing::Values(9, 10));

}  // namespace
