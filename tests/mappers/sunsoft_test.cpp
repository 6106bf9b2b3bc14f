// Boards 67, 68 and 69.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/register_script.h"

namespace {

using marked::Script;
using V = std::vector<int>;

constexpr int PRG16 = 8;  // sixteen 8 KB banks
constexpr int CHR8 = 32;  // 256 1 KB banks: 68's name tables at 128 KB and up
constexpr int VERT = 0x8989, HORZ = 0x8899, LOW = 0x8888, HIGH = 0x9999;

TEST(SunsoftBoard, StartLayouts) {
    struct Case {
        int mapper;
        V chr;  // empty: left on pattern RAM
    };
    const Case cases[] = {
        {67, {0, 1, 2, 3, 252, 253, 254, 255}},
        {68, {}},
        {69, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        EXPECT_EQ(marked::prg_all(), (V{0, 1, 14, 15}));
        marked::expect_pattern_start(c.chr);
    }
    // 67's last 4 KB on the smallest CHR image.
    ASSERT_EQ(marked::load(67, PRG16, 1), 0);
    EXPECT_EQ(marked::chr_all(), (V{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(SunsoftBoard, Registers) {
    // Header: horizontal.
    const V PRG0 = {0, 1, 14, 15}, CHR67 = {0, 1, 2, 3, 252, 253, 254, 255}, CHR69 = {0, 1, 2, 3, 4, 5, 6, 7};
    const marked::WindowCase cases[] = {
        {"67 2 KB", 67, {{0x8800, 3}, {0xB800, 0x85}}, PRG0, {6, 7, 2, 3, 252, 253, 10, 11}, HORZ},
        {"67 mirrors of $9800", 67, {{0x9FFF, 4}}, PRG0, {0, 1, 8, 9, 252, 253, 254, 255}, HORZ},
        {"67 ignored ranges", 67, {{0x8000, 3}, {0x9000, 3}, {0xF000, 3}, {0xE000, 1}}, PRG0, CHR67, HORZ},
        {"67 16 KB", 67, {{0xF800, 0x83}}, {6, 7, 14, 15}, CHR67, HORZ},
        {"67 mirroring", 67, {{0xE800, 0}}, PRG0, CHR67, VERT},
        {"67 one screen", 67, {{0xEFFF, 3}}, PRG0, CHR67, HIGH},
        {"68 2 KB", 68, {{0x8000, 3}, {0xB000, 0x85}}, PRG0, {6, 7, -1, -1, -1, -1, 10, 11}, HORZ},
        {"68 16 KB", 68, {{0xF000, 11}}, {6, 7, 14, 15}, {-1, -1, -1, -1, -1, -1, -1, -1}, HORZ},
        {"69 1 KB", 69, {{0x8000, 0}, {0xA000, 9}, {0x8000, 7}, {0xA000, 200}}, PRG0, {9, 1, 2, 3, 4, 5, 6, 200}, HORZ},
        {"69 PRG", 69, {{0x8000, 9}, {0xA000, 5}, {0x8000, 10}, {0xA000, 6}, {0x8000, 11}, {0xA000, 23}},
         {5, 6, 7, 15}, CHR69, HORZ},
        {"69 command 8", 69, {{0x8000, 8}, {0xA000, 5}}, PRG0, CHR69, HORZ},
        {"69 command from the low bits", 69, {{0x8000, 0xF9}, {0xA000, 5}}, {5, 1, 14, 15}, CHR69, HORZ},
        {"69 single high", 69, {{0x8000, 12}, {0xA000, 3}}, PRG0, CHR69, HIGH},
        {"69 single low", 69, {{0x8000, 12}, {0xA000, 2}}, PRG0, CHR69, LOW},
        {"69 exact addresses", 69, {{0x8000, 9}, {0xA001, 5}, {0x8001, 10}, {0xA000, 4}}, {4, 1, 14, 15}, CHR69, HORZ},
    };
    for (const auto& c : cases) marked::check_windows(c, PRG16, CHR8);
}

// Name tables by code: PPU RAM with the machine's mode numbers, or CHR ROM
// with the board's own arrangement.
TEST(SunsoftBoard, Mapper68NameTables) {
    struct Case {
        uint8_t e000;
        int ram_layout;  // 0: CHR ROM
        V rom;           // CHR ROM banks of name tables 0-3
    };
    const Case cases[] = {
        {0x00, HORZ, {}},        {0x01, VERT, {}},        {0x02, HIGH, {}},        {0x03, LOW, {}},
        {0x10, 0, {129, 130, 129, 130}}, {0x11, 0, {129, 129, 130, 130}}, {0x12, 0, {129, 129, 129, 129}},
        {0x13, 0, {130, 130, 130, 130}}, {0xF3, 0, {130, 130, 130, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.e000));
        ASSERT_EQ(marked::load(68, PRG16, CHR8, 0x01), 0);
        marked::run({{0xC000, 1}, {0xD000, 2}, {0xE000, c.e000}});
        if (c.ram_layout) {
            EXPECT_EQ(marked::name_tables(), c.ram_layout);
        } else {
            EXPECT_EQ((V{marked::chr(8), marked::chr(9), marked::chr(10), marked::chr(11)}), c.rom);
        }
    }
    // Back to PPU RAM, and registers re-applied while in CHR ROM mode.
    ASSERT_EQ(marked::load(68, PRG16, CHR8, 0x01), 0);
    marked::run({{0xE000, 0x10}, {0xC000, 5}});
    EXPECT_EQ(marked::chr(8), 133);
    marked::run({{0xE000, 0x00}});
    EXPECT_EQ(marked::name_tables(), HORZ);
    // On 128 KB of CHR ROM the banks fold back; without CHR ROM they are ignored.
    ASSERT_EQ(marked::load(68, PRG16, 16, 0x01), 0);
    marked::run({{0xC000, 1}, {0xE000, 0x12}});
    EXPECT_EQ(marked::chr(8), 1);
    ASSERT_EQ(marked::load(68, PRG16, 0, 0x01), 0);
    marked::run({{0xC000, 1}, {0xE000, 0x12}, {0x8000, 3}});
    EXPECT_EQ(marked::name_tables(), HORZ);  // as the $C000 write in mode 0 left it
    EXPECT_EQ(marked::pages_all(), (V{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(SunsoftBoard, Mapper67LineCounter) {
    ASSERT_EQ(marked::load(67, PRG16, CHR8), 0);
    marked::run({{0xC800, 0xF9}, {0xC800, 0xFA}, {0xD800, 0x10}});
    std::vector<int> counted;
    irq_line = 1;
    for (int n = 1, line = 0; n <= 12; ++line) {
        board_line(line % 262, line % 262 < 240);
        if (line % 262 >= 240) continue;
        if (irq_line == 0) counted.push_back(n);
        irq_line = 1;
        ++n;
    }
    EXPECT_EQ(counted, (V{3, 7, 11}));
    board_line(245);  // vertical blank lines do not count
    board_line(10, false);
    marked::run({{0xD800, 0x0F}});
    for (int line = 0; line < 240; ++line) board_line(line);
    EXPECT_EQ(irq_line, 1);
}

TEST(SunsoftBoard, Mapper69CycleCounter) {
    const marked::IrqCase cases[] = {
        {"300, then every line", 69, {{0x8000, 14}, {0xA000, 0x2C}, {0x8000, 15}, {0xA000, 1}, {0x8000, 13}, {0xA000, 1}},
         6, {3, 4, 5, 6}},
        {"113 requests on the first", 69, {{0x8000, 14}, {0xA000, 113}, {0x8000, 13}, {0xA000, 0x80}}, 6,
         {1, 2, 3, 4, 5, 6}},
        {"disabled", 69, {{0x8000, 14}, {0xA000, 1}, {0x8000, 13}, {0xA000, 0}}, 6, {}},
    };
    for (const auto& c : cases) marked::check_irqs(c, PRG16, CHR8);
    // Reloading the counter ends the repeats; the command survives a reset.
    ASSERT_EQ(marked::load(69, PRG16, CHR8), 0);
    marked::run({{0x8000, 13}, {0xA000, 1}, {0x8000, 15}, {0xA000, 2}});  // 512
    EXPECT_EQ(marked::irq_line_list(6), (V{5, 6}));
    ASSERT_EQ(marked::load(69, PRG16, CHR8), 0);
    cpu_write(0xA000, 4);  // command 15 still
    marked::run({{0x8000, 13}, {0xA000, 1}});
    EXPECT_EQ(marked::irq_line_list(12), (V{10, 11, 12}));
}

}  // namespace
