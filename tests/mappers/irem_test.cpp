// Boards 32 and 65: 8 KB PRG and 1 KB CHR registers; 65 adds a cycle timer.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/marked_image.h"

namespace {

// 128 KB PRG (sixteen 8 KB banks), 64 KB CHR (sixty-four 1 KB banks).
constexpr int PRG16 = 8;
constexpr int CHR8 = 8;

void expect_start_layout() {
    EXPECT_EQ(marked::prg(0), 0);
    EXPECT_EQ(marked::prg(1), 1);
    EXPECT_EQ(marked::prg(2), 14);
    EXPECT_EQ(marked::prg(3), 15);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::chr(i), i);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);
}

TEST(IremBoard, StartLayouts) {
    for (int mapper : {32, 65}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(mapper, PRG16, CHR8), 0);
        expect_start_layout();
    }
}

TEST(IremBoard, Mapper32PrgModeAndMirroring) {
    ASSERT_EQ(marked::load(32, PRG16, CHR8), 0);
    cpu_write(0x9000, 2);
    EXPECT_EQ(marked::name_tables(), 0x8899);
    EXPECT_EQ(marked::prg(0), 0);  // the mode alone moves nothing
    EXPECT_EQ(marked::prg(2), 14);
    cpu_write(0x8000, 5);
    EXPECT_EQ(marked::prg(2), 5);
    EXPECT_EQ(marked::prg(0), 0);
    cpu_write(0x9FFF, 1);  // decoded by the top four address bits
    EXPECT_EQ(marked::name_tables(), 0x8989);
    cpu_write(0x8ABC, 21);  // 21 mod 16, back at $8000
    EXPECT_EQ(marked::prg(0), 5);
    EXPECT_EQ(marked::prg(2), 5);
    cpu_write(0xA123, 9);
    EXPECT_EQ(marked::prg(1), 9);
    EXPECT_EQ(marked::prg(3), 15);
}

TEST(IremBoard, Mapper32PatternWindowsByLowAddressBits) {
    ASSERT_EQ(marked::load(32, PRG16, CHR8), 0);
    cpu_write(0xB00D, 20);
    EXPECT_EQ(marked::chr(5), 20);
    for (int i = 0; i < 8; ++i) cpu_write(static_cast<uint16_t>(0xB000 + i), static_cast<uint8_t>(70 + i));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::chr(i), (70 + i) % 64);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);
    const int tables = marked::name_tables();
    for (uint16_t a : {0xC000, 0xD000, 0xE000, 0xF000, 0xFFFF}) cpu_write(a, 3);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::chr(i), (70 + i) % 64);
    EXPECT_EQ(marked::name_tables(), tables);
    EXPECT_EQ(marked::prg(2), 14);
    EXPECT_EQ(marked::prg(3), 15);
}

TEST(IremBoard, Mapper65Registers) {
    ASSERT_EQ(marked::load(65, PRG16, CHR8), 0);
    cpu_write(0x8000, 3);
    cpu_write(0xA000, 20);  // 20 mod 16
    cpu_write(0xC000, 9);
    EXPECT_EQ(marked::prg(0), 3);
    EXPECT_EQ(marked::prg(1), 4);
    EXPECT_EQ(marked::prg(2), 9);
    EXPECT_EQ(marked::prg(3), 15);
    for (int i = 0; i < 8; ++i) cpu_write(static_cast<uint16_t>(0xB000 + i), static_cast<uint8_t>(30 + i));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::chr(i), 30 + i);
    cpu_write(0x9000, 0x40);
    EXPECT_EQ(marked::name_tables(), 0x8989);
    cpu_write(0x9000, 0xBF);
    EXPECT_EQ(marked::name_tables(), 0x8899);

    // Exact addresses only.
    for (uint16_t a : {0x8001, 0xA001, 0xC001, 0xB008, 0x9001, 0xD000, 0xE000}) cpu_write(a, 0x40);
    EXPECT_EQ(marked::prg(0), 3);
    EXPECT_EQ(marked::prg(1), 4);
    EXPECT_EQ(marked::prg(2), 9);
    EXPECT_EQ(marked::chr(0), 30);
    EXPECT_EQ(marked::name_tables(), 0x8899);
}

void arm65(uint16_t latch) {
    cpu_write(0x9005, static_cast<uint8_t>(latch >> 8));
    cpu_write(0x9006, static_cast<uint8_t>(latch));
    cpu_write(0x9004, 0);
    cpu_write(0x9003, 0x80);
}

TEST(IremBoard, Mapper65CycleTimer) {
    ASSERT_EQ(marked::load(65, PRG16, CHR8), 0);
    cpu_write(0x9003, 0);
    EXPECT_EQ(marked::lines_until_irq(300), 0);

    arm65(256);  // 256 - 113 - 113 = 30: the third line
    std::vector<int> lines;
    marked::irq_lines(700, lines);
    EXPECT_EQ(lines, (std::vector<int>{3}));
    // Left at $FFFF: enabling again without a reload takes ceil(65535 / 113) lines.
    cpu_write(0x9003, 0x80);
    EXPECT_EQ(marked::lines_until_irq(700), 580);

    struct Case {
        uint16_t latch;
        int line;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{113, 1}, Case{114, 2}, Case{226, 2}, Case{227, 3}}) {
        arm65(c.latch);
        EXPECT_EQ(marked::lines_until_irq(10), c.line) << "latch " << c.latch;
    }
    arm65(500);
    cpu_write(0x9003, 0x7F);  // only bit 7 enables
    EXPECT_EQ(marked::lines_until_irq(20), 0);
}

TEST(IremBoard, Mapper65TimerSurvivesReset) {
    ASSERT_EQ(marked::load(65, PRG16, CHR8), 0);
    arm65(1000);  // nine lines
    EXPECT_EQ(marked::lines_until_irq(4), 0);
    ASSERT_EQ(marked::load(65, PRG16, CHR8), 0);
    EXPECT_EQ(marked::lines_until_irq(10), 5);
    cpu_write(0x9004, 0);  // the latch survived too
    cpu_write(0x9003, 0x80);
    EXPECT_EQ(marked::lines_until_irq(10), 9);
}

TEST(IremBoard, PatternRamImagesIgnoreChrWrites) {
    for (int mapper : {32, 65}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(mapper, PRG16, 0), 0);
        for (int i = 0; i < 16; ++i) cpu_write(static_cast<uint16_t>(0xB000 + i), 0x21);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::page(i), i);
    }
}

}  // namespace
