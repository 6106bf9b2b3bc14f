// Boards 64 and 76: a command at $8000 picks what the next $8001 value moves.
#include <gtest/gtest.h>

#include <array>

#include "mappers/marked_image.h"

namespace {

// 64 KB PRG (eight 8 KB banks), 64 KB CHR (sixty-four 1 KB banks).
constexpr int PRG16 = 4;
constexpr int CHR8 = 8;

// PRG windows 0-3 then pattern windows 0-7, as bank numbers.
using Layout = std::array<int, 12>;

Layout layout() {
    Layout l{};
    for (int i = 0; i < 4; ++i) l[i] = marked::prg(i);
    for (int i = 0; i < 8; ++i) l[4 + i] = marked::chr(i);
    return l;
}

struct CommandCase {
    uint8_t command;  // $8000 value
    uint8_t value;    // $8001 value
    int window;       // layout index moved (PRG 0-3, pattern 4-11)
    int bank;
    int pair_bank;    // bank for window + 1 on 2 KB commands, else -1
};

// From a fresh start, one command and its data move just the case's windows.
void expect_command(int mapper, const CommandCase& c) {
    SCOPED_TRACE(testing::Message() << mapper << ": command $" << std::hex << int{c.command} << " value $"
                                    << int{c.value});
    ASSERT_EQ(marked::load(mapper, PRG16, CHR8), 0);
    Layout want = layout();
    want[c.window] = c.bank;
    if (c.pair_bank >= 0) want[c.window + 1] = c.pair_bank;
    cpu_write(0x8000, c.command);
    cpu_write(0x8001, c.value);
    EXPECT_EQ(layout(), want);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);
}

TEST(CommandRegisterBoard, Mapper64StartLayout) {
    ASSERT_EQ(marked::load(64, PRG16, CHR8), 0);
    EXPECT_EQ(layout(), (Layout{7, 7, 7, 7, 0, 1, 2, 3, 4, 5, 6, 7}));
    for (uint16_t a : {0x8000, 0xA000, 0xC000, 0xE000}) EXPECT_EQ(cpu_read(a), 7);
    EXPECT_EQ(chr_cache_source[7], ppu_bank[7]);
}

TEST(CommandRegisterBoard, Mapper64Commands) {
    const CommandCase cases[] = {
        {0x00, 10, 4, 10, 11},  {0x80, 10, 8, 10, 11},  {0x01, 20, 6, 20, 21},  {0x81, 20, 10, 20, 21},
        {0x02, 30, 8, 30, -1},  {0x82, 30, 4, 30, -1},  {0x03, 31, 9, 31, -1},  {0x83, 31, 5, 31, -1},
        {0x04, 32, 10, 32, -1}, {0x84, 32, 6, 32, -1},  {0x05, 33, 11, 33, -1}, {0x85, 33, 7, 33, -1},
        {0x08, 40, 5, 40, -1},  {0x88, 40, 5, 40, -1},  {0x09, 41, 7, 41, -1},  {0x89, 41, 7, 41, -1},
        {0x00, 75, 4, 11, 12},  // reduced modulo 64
        {0x06, 3, 0, 3, -1},    {0x46, 3, 1, 3, -1},    {0x07, 4, 1, 4, -1},    {0x47, 4, 2, 4, -1},
        {0x0F, 5, 2, 5, -1},    {0x4F, 5, 0, 5, -1},    {0x36, 13, 0, 5, -1},  // upper bits: not the swaps
    };
    for (const CommandCase& c : cases) expect_command(64, c);
}

TEST(CommandRegisterBoard, Mapper64IgnoredCommandsAndAddresses) {
    ASSERT_EQ(marked::load(64, PRG16, CHR8), 0);
    const Layout start = layout();
    for (uint8_t command = 10; command <= 14; ++command) {
        cpu_write(0x8000, command);
        cpu_write(0x8001, 3);
    }
    EXPECT_EQ(layout(), start);
    cpu_write(0x8000, 0x06);
    cpu_write(0x8003, 2);  // only $8001 carries data
    cpu_write(0x9001, 2);
    cpu_write(0xC001, 2);
    EXPECT_EQ(layout(), start);
    cpu_write(0x8002, 0x47);  // only $8000 takes a command
    cpu_write(0x8001, 2);
    EXPECT_EQ(marked::prg(0), 2);
}

TEST(CommandRegisterBoard, Mapper64ModeChangeMovesNothing) {
    ASSERT_EQ(marked::load(64, PRG16, CHR8), 0);
    cpu_write(0x8000, 0x46);
    cpu_write(0x8001, 3);
    EXPECT_EQ(marked::prg(1), 3);
    cpu_write(0x8000, 0x06);
    EXPECT_EQ(marked::prg(1), 3);
    EXPECT_EQ(marked::prg(0), 7);
    cpu_write(0x8001, 4);
    EXPECT_EQ(marked::prg(0), 4);
    EXPECT_EQ(marked::prg(1), 3);
    EXPECT_EQ(marked::prg(3), 7);
}

TEST(CommandRegisterBoard, Mapper64Mirroring) {
    ASSERT_EQ(marked::load(64, PRG16, CHR8), 0);
    cpu_write(0xA000, 1);
    EXPECT_EQ(marked::name_tables(), 0x8989);
    cpu_write(0xAFFF, 0);
    EXPECT_EQ(marked::name_tables(), 0x8899);
    cpu_write(0xB000, 1);  // outside $A000-$AFFF
    EXPECT_EQ(marked::name_tables(), 0x8899);
}

TEST(CommandRegisterBoard, TwoKilobytePairOnLastBankStaysInside) {
    ASSERT_EQ(marked::load(64, PRG16, CHR8), 0);
    cpu_write(0x8000, 0x00);
    cpu_write(0x8001, 63);  // the last 1 KB bank
    EXPECT_EQ(marked::chr(0), 63);
    EXPECT_NE(marked::chr(1), -1);
}

TEST(CommandRegisterBoard, Mapper76StartAndCommands) {
    ASSERT_EQ(marked::load(76, PRG16, CHR8), 0);
    EXPECT_EQ(layout(), (Layout{0, 1, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7}));
    const CommandCase cases[] = {
        {0x02, 0x85, 4, 10, 11},  // (2 x $85) & $FF = $0A
        {0x03, 5, 6, 10, 11},     {0x04, 6, 8, 12, 13}, {0x05, 40, 10, 16, 17},  // 80 mod 64
        {0x06, 5, 0, 5, -1},      {0x0F, 5, 1, 5, -1},  {0x07, 12, 1, 4, -1},   // 12 mod 8
    };
    for (const CommandCase& c : cases) expect_command(76, c);
    ASSERT_EQ(marked::load(76, PRG16, CHR8), 0);
    const Layout start = layout();
    for (uint8_t command : {0, 1, 8, 9}) {
        cpu_write(0x8000, command);
        cpu_write(0x8001, 3);
    }
    cpu_write(0xA000, 1);  // no mirroring register either
    EXPECT_EQ(layout(), start);
    EXPECT_EQ(marked::name_tables(), 0x8899);
}

TEST(CommandRegisterBoard, Mapper76CommandSurvivesReset) {
    ASSERT_EQ(marked::load(76, PRG16, CHR8, 1), 0);
    cpu_write(0x8000, 0x06);
    ASSERT_EQ(marked::load(76, PRG16, CHR8, 1), 0);
    cpu_write(0x8001, 3);
    EXPECT_EQ(marked::prg(0), 3);
    EXPECT_EQ(marked::name_tables(), 0x8989);  // the header's vertical mirroring
    // 64's command, by contrast, is cleared.
    ASSERT_EQ(marked::load(64, PRG16, CHR8), 0);
    cpu_write(0x8000, 0x06);
    ASSERT_EQ(marked::load(64, PRG16, CHR8), 0);
    cpu_write(0x8001, 3);
    EXPECT_EQ(marked::prg(0), 7);
    EXPECT_EQ(marked::chr(0), 3);
}

TEST(CommandRegisterBoard, PatternRamImagesIgnoreChrCommands) {
    for (int mapper : {64, 76}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(mapper, PRG16, 0), 0);
        for (uint8_t command = 0; command < 16; ++command) {
            cpu_write(0x8000, static_cast<uint8_t>(command | 0x80));
            cpu_write(0x8001, 0x55);
            cpu_write(0x8000, command);
            cpu_write(0x8001, 0x55);
        }
        for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::page(i), i);
        for (int i = 0; i < 4; ++i) EXPECT_NE(marked::prg(i), -1);
    }
}

}  // namespace
