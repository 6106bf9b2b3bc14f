// Boards 24, 26, 73, 75 and 85.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/register_script.h"

namespace {

using marked::Script;
using V = std::vector<int>;

// 128 KB PRG (sixteen 8 KB banks), 128 KB CHR (128 1 KB banks).
constexpr int PRG16 = 8;
constexpr int CHR8 = 16;

TEST(KonamiVrcBoard, StartLayouts) {
    struct Case {
        int mapper;
        V chr;  // CHR ROM banks of windows 0-7; empty: left on pattern RAM
    };
    const Case cases[] = {
        {24, {}}, {26, {0, 1, 2, 3, 4, 5, 6, 7}}, {73, {}}, {75, {0, 1, 2, 3, 4, 5, 6, 7}},
        {85, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        EXPECT_EQ(marked::prg_all(), (V{0, 1, 14, 15}));
        marked::expect_pattern_start(c.chr);
        EXPECT_EQ(sram_window, sram);
    }
}

TEST(KonamiVrcBoard, PrgRegisters) {
    struct Case {
        int mapper;
        Script writes;
        V prg;
    };
    const Case cases[] = {
        {24, {{0x8000, 3}}, {3, 4, 14, 15}},
        {24, {{0x8000, 15}, {0xC000, 18}}, {15, 0, 2, 15}},  // each window reduced
        {24, {{0x8001, 3}, {0xC001, 5}}, {0, 1, 14, 15}},    // exact addresses only
        {26, {{0x8000, 3}, {0xC000, 9}}, {6, 7, 9, 15}},
        {26, {{0x8000, 0x83}}, {6, 7, 14, 15}},  // bit 7 is not part of the number
        {73, {{0xF000, 5}}, {10, 11, 14, 15}},
        {73, {{0xF000, 0x85}}, {10, 11, 14, 15}},  // (2 x $85) & $FF = $0A
        {75, {{0x8000, 4}, {0xA000, 5}, {0xC000, 6}}, {4, 5, 6, 15}},
        {75, {{0x8FFF, 20}, {0xBFFF, 9}, {0xDFFF, 9}}, {4, 1, 14, 15}},
        {85, {{0x8000, 4}, {0x8010, 5}, {0x9000, 6}}, {4, 5, 6, 15}},
        {85, {{0x8008, 9}, {0x8020, 9}, {0x9020, 9}}, {9, 1, 14, 15}},  // $8008 decodes as $8000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        marked::run(c.writes);
        EXPECT_EQ(marked::prg_all(), c.prg);
    }
}

TEST(KonamiVrcBoard, PatternRegisters) {
    struct Case {
        int mapper;
        Script writes;
        int window;
        int bank;
    };
    const Case cases[] = {
        {24, {{0xD000, 9}}, 0, 9},   {24, {{0xD002, 9}}, 2, 9},   {24, {{0xE001, 9}}, 5, 9},
        {24, {{0xE003, 200}}, 7, 72},  // 200 mod 128
        {26, {{0xD000, 9}}, 0, 9},   {26, {{0xD002, 9}}, 1, 9},   {26, {{0xD001, 9}}, 2, 9},
        {26, {{0xE002, 9}}, 5, 9},   {26, {{0xE001, 9}}, 6, 9},
        // 75: 4 KB halves, bit 4 from $9000.
        {75, {{0x9000, 6}, {0xE000, 1}}, 0, 17 * 4},
        {75, {{0x9000, 6}, {0xE000, 1}}, 3, 17 * 4 + 3},
        {75, {{0xF000, 2}, {0x9000, 4}}, 4, 18 * 4},
        {75, {{0xF000, 2}, {0x9000, 4}}, 0, 0},  // applying $9000 re-points the $0000 half too
        {75, {{0xE000, 3}, {0xD000, 9}, {0xB000, 9}}, 1, 13},
        {85, {{0xA000, 9}}, 0, 9},   {85, {{0x9010, 9}}, 0, 9},   {85, {{0x9030, 9}}, 0, 9},
        {85, {{0xA010, 9}}, 1, 9},   {85, {{0xB000, 9}}, 2, 9},   {85, {{0xB010, 9}}, 3, 9},
        {85, {{0xC000, 9}}, 4, 9},   {85, {{0xC010, 9}}, 5, 9},   {85, {{0xD000, 9}}, 6, 9},
        {85, {{0xD010, 9}}, 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapper << " $" << std::hex << c.writes[0].address);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        marked::run(c.writes);
        EXPECT_EQ(marked::chr(c.window), c.bank);
        EXPECT_EQ(chr_cache_source[c.window], ppu_bank[c.window]);
    }
    // On a 32 KB CHR image 75's 4 KB numbers fold modulo its eight halves.
    ASSERT_EQ(marked::load(75, PRG16, 4), 0);
    marked::run({{0x9000, 2}, {0xE000, 0xF}});  // 4 KB bank 31
    EXPECT_EQ(marked::chr(0), (31 % 8) * 4);
}

TEST(KonamiVrcBoard, Mirroring) {
    constexpr int V_ = 0x8989, H = 0x8899, LOW = 0x8888, HIGH = 0x9999, KEEP = 0;
    struct Case {
        int mapper;
        uint16_t address;
        uint8_t value;
        int layout;  // KEEP: the header's vertical layout stays
    };
    const Case cases[] = {
        {24, 0xB003, 0x00, V_},  {24, 0xB003, 0x04, H},    {24, 0xB003, 0x08, LOW}, {24, 0xB003, 0xFC, HIGH},
        {24, 0xB002, 0x04, KEEP},
        {26, 0xB003, 0x20, V_},  {26, 0xB003, 0x24, H},    {26, 0xB003, 0xA8, LOW}, {26, 0xB003, 0x08, HIGH},
        {26, 0xB003, 0x2C, HIGH}, {26, 0xB003, 0x04, KEEP}, {26, 0xB003, 0x00, KEEP},
        {75, 0x9000, 0x01, H},   {75, 0x9FFF, 0xFE, V_},
        {85, 0xE000, 0x01, H},   {85, 0xE000, 0x02, LOW},  {85, 0xE000, 0x07, HIGH}, {85, 0xE008, 0x01, H},
        {85, 0xE020, 0x01, KEEP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapper << " $" << std::hex << c.address << " <- " << int(c.value));
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8, 0x01), 0);  // header: vertical
        ASSERT_EQ(marked::name_tables(), V_);
        cpu_write(c.address, c.value);
        EXPECT_EQ(marked::name_tables(), c.layout == KEEP ? V_ : c.layout);
    }
}

TEST(KonamiVrcBoard, Interrupts) {
    const marked::IrqCase cases[] = {
        {"24 latch $F0, enable", 24, {{0xF000, 0xF0}, {0xF001, 2}}, 40, {16, 32}},
        {"24 enable without reload", 24, {{0xF000, 0xF0}, {0xF001, 1}}, 40, {}},
        {"24 acknowledge with bit 0 clear stops it", 24, {{0xF000, 0xF0}, {0xF001, 2}, {0xF002, 0}}, 40, {}},
        {"24 acknowledge with bit 0 set goes on", 24, {{0xF000, 0xFC}, {0xF001, 3}, {0xF002, 0}}, 40, {4, 8, 12, 16, 20, 24, 28, 32, 36, 40}},
        {"26 disarms after a request", 26, {{0xF000, 0xF0}, {0xF002, 2}}, 40, {15}},
        {"26 its $F001 arms too", 26, {{0xF000, 0xF8}, {0xF002, 2}, {0xF001, 1}}, 40, {7}},
        {"26 reload from the latch", 26, {{0xF000, 0xFB}, {0xF002, 3}, {0xF000, 0xF0}}, 40, {4}},
        {"73 $FF00 by nibbles", 73, {{0x8000, 0}, {0x9000, 0}, {0xA000, 0xF}, {0xB000, 0xF}, {0xC000, 2}}, 40, {3}},
        {"73 without bit 1", 73, {{0xA000, 0xF}, {0xB000, 0xF}, {0xC000, 1}}, 40, {}},
        {"85 latch $03", 85, {{0xE010, 0xFC}, {0xF000, 2}}, 40, {4}},
        {"85 acknowledge re-arms with enable-after-ack", 85, {{0xE010, 0xFE}, {0xF000, 3}, {0xF010, 0}}, 40, {2}},
        {"85 enable-after-ack alone", 85, {{0xE010, 0xFE}, {0xF000, 1}}, 40, {}},
    };
    for (const auto& c : cases) marked::check_irqs(c, PRG16, CHR8);
    // 73 leaves its counter at the low 16 bits of the sum.
    ASSERT_EQ(marked::load(73, PRG16, CHR8), 0);
    marked::run({{0xA000, 0xF}, {0xB000, 0xF}, {0xC000, 2}});
    EXPECT_EQ(marked::lines_until_irq(3), 3);
    marked::run({{0xC000, 2}});  // counting on from $0050
    EXPECT_EQ(marked::lines_until_irq(600), (0x10000 - 0x50 + 111) / 112);
    // 85 after a $F010 acknowledge requests again, 256 - v lines on.
    ASSERT_EQ(marked::load(85, PRG16, CHR8), 0);
    marked::run({{0xE010, 0xFD}, {0xF000, 3}});
    EXPECT_EQ(marked::irq_line_list(10), (V{3}));
    marked::run({{0xF010, 0}});
    EXPECT_EQ(marked::irq_line_list(10), (V{3}));
}

TEST(KonamiVrcBoard, CounterStateAcrossReset) {
    struct Case {
        int mapper;
        bool kept;
    };
    for (Case c : {Case{24, true}, Case{26, false}}) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        marked::run({{0xF000, 0xF0}, {0xF001, 3}, {0xF002, 3}});
        EXPECT_EQ(marked::lines_until_irq(5), 0);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        EXPECT_EQ(marked::lines_until_irq(11) != 0, c.kept);
    }
}

// 85 on images without CHR ROM shows its own RAM, pages chosen by value;
// the page contents outlive a reset.
TEST(KonamiVrcBoard, Vrc7BoardPatternRam) {
    ASSERT_EQ(marked::load(85, PRG16, 0), 0);
    const uint8_t* page0 = ppu_bank[0];
    for (int i = 1; i < 8; ++i) EXPECT_EQ(ppu_bank[i], page0);
    EXPECT_EQ(marked::page(0), -1);  // not the console's RAM
    cpu_write(0xA010, 0xFF);
    EXPECT_EQ(ppu_bank[1], page0 + 255 * 1024);
    cpu_write(0x2006, 0x04);
    cpu_write(0x2006, 0x00);
    cpu_write(0x2007, 0x5A);  // through window 1 into page 255
    ASSERT_EQ(marked::load(85, PRG16, 0), 0);
    cpu_write(0xB000, 0xFF);
    EXPECT_EQ(ppu_bank[2][0], 0x5A);
    ppu_bank[2][0] = 0;
}

}  // namespace
