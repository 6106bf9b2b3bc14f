// Scanline-counter board: bank select, layouts, mirroring and the counter.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "board_fixture.h"
#include "core/state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "mappers/mapper.h"
#include "mappers/mmc3.h"

namespace {

void expect_prg(int b0, int b1, int b2, int b3) {
    EXPECT_EQ(prg_window(0), b0);
    EXPECT_EQ(prg_window(1), b1);
    EXPECT_EQ(prg_window(2), b2);
    EXPECT_EQ(prg_window(3), b3);
}

TEST(Mapper004, StartLayoutAndBankRegisters) {
    ASSERT_TRUE(board_load({4, 8, 16}));  // 128 KB PRG, 128 KB CHR
    expect_prg(0, 1, 14, 15);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_window(i), i);

    mapper_write(0x8000, 0x46);
    mapper_write(0x8001, 3);
    expect_prg(14, 1, 3, 15);
    mapper_write(0x8000, 0x07);
    mapper_write(0x8001, 20);  // R7, reduced modulo 16
    expect_prg(3, 4, 14, 15);

    mapper_write(0x8000, 0x80);
    mapper_write(0x8001, 9);  // R0, stored as 8
    const int swapped[8] = {4, 5, 6, 7, 8, 9, 2, 3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_window(i), swapped[i]) << i;
    mapper_write(0x8000, 0x05);
    mapper_write(0x8001, 200);  // R5 -> 200 mod 128
    const int plain[8] = {8, 9, 2, 3, 4, 5, 6, 72};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_window(i), plain[i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);
    board_release();
}

TEST(Mapper004, WithoutChrRomPatternWritesAreIgnored) {
    ASSERT_TRUE(board_load({4, 2, 0}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ppu_ram_window(i), i);
    mapper_write(0x8000, 0x82);
    mapper_write(0x8001, 7);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ppu_ram_window(i), i);
    board_release();
}

TEST(Mapper004, MirroringUnlessFourScreen) {
    ASSERT_TRUE(board_load({4, 2, 1}));
    mapper_write(0xA000, 1);
    EXPECT_EQ(ppu_ram_window(9), 8);  // horizontal: $2400 = $2000
    mapper_write(0xBFFE, 0);          // mirror of $A000
    EXPECT_EQ(ppu_ram_window(9), 9);
    EXPECT_EQ(ppu_ram_window(10), 8);
    // Four screens from the init on (also over a vertical header bit, and on
    // the writable-pattern board); $A000 leaves them.
    for (int mapper : {4, 74}) {
        ASSERT_TRUE(board_load({mapper, 2, 1, 0x09}));
        mapper_write(0xA000, 1);
        for (int t = 0; t < 4; ++t) EXPECT_EQ(ppu_ram_window(8 + t), 8 + t) << mapper;
    }
    board_release();
}

// Runs lines first..last (wrapping at 263) and lists those whose hsync left
// an IRQ request; the request is taken (line restored) after each line.
std::vector<int> irq_lines(int first, int count, bool rendering = true) {
    std::vector<int> hits;
    for (int k = 0; k < count; ++k) {
        const int line = (first + k) % 263;
        irq_line = 1;
        board_line(line, rendering);
        if (irq_line == 0) hits.push_back(line);
    }
    return hits;
}

TEST(Mapper004, CounterReloadsAndRaisesOnTheRightLine) {
    ASSERT_TRUE(board_load({4, 2, 1}));
    mapper_write(0xC000, 3);
    mapper_write(0xE001, 0);
    scanline = 100;
    mapper_write(0xC001, 0);
    EXPECT_EQ(irq_lines(100, 4), (std::vector<int>{103}));
    // Still pending: raised at every following line, vertical blank included.
    EXPECT_EQ(irq_lines(104, 3), (std::vector<int>{104, 105, 106}));
    // Meanwhile 104 reloaded and 105-107 counted down: every fourth line.
    mapper_write(0xE001, 0);  // acknowledge, stay enabled
    EXPECT_EQ(irq_lines(107, 1), (std::vector<int>{107}));
    mapper_write(0xE001, 0);
    EXPECT_EQ(irq_lines(108, 4), (std::vector<int>{111}));

    // Reload asked for in vertical blank: line 0 loads and counts at once.
    ASSERT_TRUE(board_load({4, 2, 1}));
    mapper_write(0xC000, 3);
    mapper_write(0xE001, 0);
    scanline = 250;
    mapper_write(0xC001, 0);
    EXPECT_EQ(irq_lines(250, 16), (std::vector<int>{2}));
    board_release();
}

TEST(Mapper004, LatchZeroRaisesEveryLineAndDisabledRenderingFreezes) {
    ASSERT_TRUE(board_load({4, 2, 1}));
    mapper_write(0xC000, 0);
    mapper_write(0xE001, 0);
    scanline = 10;
    mapper_write(0xC001, 0);
    for (int line = 10; line < 14; ++line) {
        mapper_write(0xE001, 0);
        EXPECT_EQ(irq_lines(line, 1), (std::vector<int>{line}));
    }

    ASSERT_TRUE(board_load({4, 2, 1}));
    mapper_write(0xC000, 5);
    mapper_write(0xE001, 0);
    scanline = 10;
    mapper_write(0xC001, 0);
    EXPECT_TRUE(irq_lines(0, 263, false).empty());
    EXPECT_EQ(irq_lines(10, 7), (std::vector<int>{15, 16}));  // reload on 10, 5 lines, pending
    mapper_write(0xE000, 0);  // disable clears the output
    EXPECT_TRUE(irq_lines(17, 100).empty());
    // Lines 240-262 never count.
    mapper_write(0xE001, 0);
    scanline = 240;
    mapper_write(0xC001, 0);
    EXPECT_TRUE(irq_lines(240, 23).empty());
    board_release();
}

TEST(Mapper074, PatternMemoryIsWritable) {
    ASSERT_TRUE(board_load({74, 2, 1}));
    EXPECT_EQ(chr_ram_enabled, 1);
    // A $2007 write to $0400 lands in the CHR image shown there.
    chr_dirty = 0;
    cpu_write(0x2006, 0x04);
    cpu_write(0x2006, 0x00);
    cpu_write(0x2007, 0xA5);
    EXPECT_EQ(chr_rom[0x400], 0xA5);
    EXPECT_EQ(chr_dirty, 0x02);
    ASSERT_TRUE(board_load({4, 2, 1}));
    cpu_write(0x2006, 0x04);
    cpu_write(0x2006, 0x00);
    cpu_write(0x2007, 0xA5);
    EXPECT_EQ(chr_rom[0x400], 1);  // mapper 4 keeps its image read-only
    ASSERT_TRUE(board_load({74, 2, 1}));
    EXPECT_EQ(mapper_init, mapper074_init);
    expect_prg(0, 1, 2, 3);
    mapper_write(0x8000, 0x06);
    mapper_write(0x8001, 1);
    expect_prg(1, 1, 2, 3);
    board_release();
}

}  // namespace
