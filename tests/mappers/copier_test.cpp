// Boards 6 and 17.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/register_script.h"

namespace {

using marked::Script;
using V = std::vector<int>;

constexpr int PRG16 = 16;  // 256 KB: 32 8 KB banks
constexpr int CHR8 = 8;    // 64 1 KB banks
const V CHR0 = {0, 1, 2, 3, 4, 5, 6, 7};

// The 8 KB page of 6's own RAM the pattern windows show, or -1 when they do
// not show one page of it in order.
int board_page(const uint8_t* page0) {
    const auto offset = ppu_bank[0] - page0;
    for (int i = 1; i < 8; ++i)
        if (ppu_bank[i] != ppu_bank[0] + i * 1024) return -1;
    return offset % 0x2000 == 0 && offset >= 0 && offset < 0x8000 ? int(offset / 0x2000) : -1;
}

TEST(CopierBoard, StartLayouts) {
    struct Case {
        int mapper;
        int prg16;
        V prg;
    };
    const Case cases[] = {
        {6, PRG16, {0, 1, 14, 15}}, {6, 8, {0, 1, 14, 15}}, {6, 4, {0, 1, 6, 7}},  // 112 KB folded
        {17, PRG16, {0, 1, 30, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapper << ", " << c.prg16 << " x 16 KB");
        ASSERT_EQ(marked::load(c.mapper, c.prg16, CHR8), 0);
        EXPECT_EQ(marked::prg_all(), c.prg);
        EXPECT_EQ(marked::chr_all(), CHR0);
        EXPECT_EQ(sram_window, sram);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);
    }
    ASSERT_EQ(marked::load(17, PRG16, 0), 0);
    EXPECT_EQ(marked::pages_all(), CHR0);
}

TEST(CopierBoard, Mapper6Latch) {
    // Without CHR ROM the pattern windows show the board's RAM pages.
    ASSERT_EQ(marked::load(6, PRG16, 0), 0);
    const uint8_t* page0 = ppu_bank[0];
    EXPECT_EQ(marked::page(0), -1);
    EXPECT_EQ(board_page(page0), 0);
    struct Case {
        uint16_t address;
        uint8_t value;
        V prg;
        int page;
    };
    const Case cases[] = {
        {0x8000, 0x3C, {30, 31, 14, 15}, 0},
        {0xFFFF, 0x03, {0, 1, 14, 15}, 3},
        {0xA123, 0xFE, {30, 31, 14, 15}, 2},
        {0xC000, 0x05, {2, 3, 14, 15}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "$" << std::hex << int(c.value));
        cpu_write(c.address, c.value);
        EXPECT_EQ(marked::prg_all(), c.prg);
        EXPECT_EQ(board_page(page0), c.page);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);
    }
    // $2007 writes land in the page shown and stay there across a reset.
    cpu_write(0x8000, 2);
    cpu_write(0x2006, 0x00);
    cpu_write(0x2006, 0x20);
    cpu_write(0x2007, 0x6B);
    ASSERT_EQ(marked::load(6, PRG16, 0), 0);
    cpu_write(0x8000, 2);
    EXPECT_EQ(ppu_bank[0][0x20], 0x6B);
    ppu_bank[0][0x20] = 0;

    // With CHR ROM the same bits pick 8 KB of it.
    ASSERT_EQ(marked::load(6, PRG16, CHR8), 0);
    cpu_write(0x8000, 0x3E);
    EXPECT_EQ(marked::chr_all(), (V{16, 17, 18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(marked::prg_all(), (V{30, 31, 14, 15}));
    ASSERT_EQ(marked::load(6, PRG16, 2), 0);  // two 8 KB banks: page 3 folds to 1
    cpu_write(0x8000, 0x03);
    EXPECT_EQ(marked::chr(0), 8);
}

TEST(CopierBoard, Mapper17Registers) {
    struct Case {
        int prg16;
        int chr8;
        marked::WindowCase windows;
    };
    const V PRG0 = {0, 1, 30, 31};
    const Case cases[] = {
        {PRG16, CHR8, {"8 KB windows", 17, {{0x4504, 3}, {0x4505, 4}, {0x4506, 5}, {0x4507, 6}}, {3, 4, 5, 6}, CHR0}},
        {4, CHR8, {"reduced on 64 KB", 17, {{0x4504, 7}, {0x4505, 9}}, {7, 1, 6, 7}, CHR0}},
        {PRG16, CHR8, {"1 KB windows", 17, {{0x4510, 9}, {0x4517, 70}}, PRG0, {9, 1, 2, 3, 4, 5, 6, 6}}},
        {PRG16, 0, {"no CHR ROM", 17, {{0x4510, 9}}, PRG0, {-1, -1, -1, -1, -1, -1, -1, -1}}},
        {PRG16, CHR8, {"$8000-$FFFF do nothing", 17, {{0x8000, 0x3C}, {0xFFFF, 3}}, PRG0, CHR0}},
        {PRG16, CHR8, {"gaps", 17, {{0x4508, 3}, {0x450F, 3}, {0x4518, 3}, {0x4500, 3}}, PRG0, CHR0}},
    };
    for (const Case& c : cases) marked::check_windows(c.windows, c.prg16, c.chr8);
}

TEST(CopierBoard, Mirroring) {
    struct Case {
        uint16_t address;
        uint8_t value;
        int layout;
    };
    const Case cases[] = {
        {0x42FE, 0x10, 0x9999}, {0x42FE, 0x00, 0x8888}, {0x42FE, 0xEF, 0x8888},
        {0x42FF, 0x10, 0x8899}, {0x42FF, 0x00, 0x8989},
    };
    for (int mapper : {6, 17}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << mapper << " $" << std::hex << c.address << " <- " << int(c.value));
            ASSERT_EQ(marked::load(mapper, PRG16, CHR8), 0);
            cpu_write(0x42FF, 0x10);
            cpu_write(c.address, c.value);
            EXPECT_EQ(marked::name_tables(), c.layout);
        }
    }
}

TEST(CopierBoard, CycleCounters) {
    const marked::IrqCase cases[] = {
        {"6 $FF00", 6, {{0x4502, 0x00}, {0x4503, 0xFF}}, 500, {2, 495}},
        {"6 stopped", 6, {{0x4502, 0x00}, {0x4503, 0xFF}, {0x4501, 0}}, 500, {}},
        {"6 $FFFE", 6, {{0x4502, 0xFE}, {0x4503, 0xFF}}, 3, {1}},
        {"17 $FF8E", 17, {{0x4502, 0x8E}, {0x4503, 0xFF}}, 600, {1}},
        {"17 stopped first", 17, {{0x4502, 0x8E}, {0x4503, 0xFF}, {0x4501, 0}}, 600, {}},
        {"17 one step below", 17, {{0x4502, 0x8E - 113}, {0x4503, 0xFF}}, 600, {2}},
        {"17 latch alone does not count", 17, {{0x4502, 0x8E}}, 600, {}},
    };
    // 6's counter outlives the reset between cases: each starts stopped.
    for (const auto& c : cases) marked::check_irqs(c, PRG16, CHR8, {{0x4501, 0}});
    // 6 goes on counting after a reset; 17 starts cleared.
    ASSERT_EQ(marked::load(6, PRG16, CHR8), 0);
    marked::run({{0x4502, 0x00}, {0x4503, 0xFF}});
    ASSERT_EQ(marked::load(6, PRG16, CHR8), 0);
    EXPECT_EQ(marked::lines_until_irq(3), 2);
    ASSERT_EQ(marked::load(17, PRG16, CHR8), 0);
    marked::run({{0x4502, 0x00}, {0x4503, 0xFF}});
    ASSERT_EQ(marked::load(17, PRG16, CHR8), 0);
    EXPECT_EQ(marked::lines_until_irq(600), 0);
}

}  // namespace
