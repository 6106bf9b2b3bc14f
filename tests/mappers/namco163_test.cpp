// Board 19.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mappers/register_script.h"

namespace {

using marked::Script;
using V = std::vector<int>;

constexpr int PRG16 = 8;  // sixteen 8 KB banks
constexpr int CHR8 = 16;  // 128 1 KB banks

// Which memory a window shows, as a short code: "r<bank>" CHR ROM, "p<page>"
// ppu_ram, "b<page>" the board's own RAM (relative to window 0's page 0).
std::string shows(int window, const uint8_t* board_page0) {
    if (marked::chr(window) >= 0) return "r" + std::to_string(marked::chr(window));
    if (marked::page(window) >= 0) return "p" + std::to_string(marked::page(window));
    return "b" + std::to_string((ppu_bank[window] - board_page0) / 1024);
}

TEST(Namco163Board, StartLayout) {
    ASSERT_EQ(marked::load(19, PRG16, CHR8), 0);
    EXPECT_EQ(marked::prg_all(), (V{0, 1, 14, 15}));
    EXPECT_EQ(marked::chr_all(), (V{120, 121, 122, 123, 124, 125, 126, 127}));
    EXPECT_EQ(sram_window, sram);
    ASSERT_EQ(marked::load(19, PRG16, 0), 0);
    EXPECT_EQ(marked::pages_all(), (V{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Namco163Board, WindowRegisters) {
    struct Case {
        const char* what;
        Script writes;
        int window;        // 0-7 pattern, 8-11 name tables
        std::string shows;
    };
    const Case cases[] = {
        {"pattern from ROM", {{0x8000, 5}}, 0, "r5"},
        {"pattern reduced", {{0xB800, 0xDF}}, 7, "r95"},  // $DF mod 128
        {"$E0 picks the board's RAM", {{0x8000, 0xE0}}, 0, "b0"},
        {"window 7 page 7 whatever the value", {{0xB800, 0xFF}}, 7, "b7"},
        {"window 2 through a mirror", {{0x97FF, 0xE5}}, 2, "b2"},
        {"rom_only", {{0xE800, 0x40}, {0x8000, 0xE0}}, 0, "r96"},  // $E0 mod 128
        {"rom_only cleared again", {{0xE800, 0x40}, {0xE800, 0x80}, {0x8000, 0xE0}}, 0, "b0"},
        {"name table from ROM", {{0xC000, 5}}, 8, "r5"},
        {"name table $E0", {{0xC000, 0xE0}}, 8, "p8"},
        {"name table $E1", {{0xC000, 0xE1}}, 8, "p9"},
        {"name table 3", {{0xD800, 0xE3}}, 11, "p9"},
        {"name table rom_only", {{0xE800, 0x40}, {0xC800, 0xE1}}, 9, "r97"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(marked::load(19, PRG16, CHR8), 0);
        // Window 0 on page 0 of the board's RAM gives the reference.
        cpu_write(0x8000, 0xE0);
        const uint8_t* board = ppu_bank[0];
        ASSERT_EQ(marked::load(19, PRG16, CHR8), 0);
        marked::run(c.writes);
        EXPECT_EQ(shows(c.window, board), c.shows);
        if (c.window < 8) {
            EXPECT_EQ(chr_cache_source[c.window], ppu_bank[c.window]);
        }
    }
}

TEST(Namco163Board, PrgRegisters) {
    struct Case {
        Script writes;
        V prg;
    };
    const Case cases[] = {
        {{{0xE000, 0x45}}, {5, 1, 14, 15}},
        {{{0xE800, 0x47}, {0xF000, 0x3C}}, {0, 7, 12, 15}},  // $3C mod 16
        {{{0xF800, 3}, {0xFFFF, 3}}, {0, 1, 14, 15}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(marked::load(19, PRG16, CHR8), 0);
        marked::run(c.writes);
        EXPECT_EQ(marked::prg_all(), c.prg);
    }
}

TEST(Namco163Board, CounterThroughTheExpansionRange) {
    ASSERT_EQ(marked::load(19, PRG16, CHR8), 0);
    marked::run({{0x5800, 0x00}, {0x5000, 0x34}, {0x5800, 0x92}});  // $1234, enabled
    EXPECT_EQ(cpu_read(0x5000), 0x34);
    EXPECT_EQ(cpu_read(0x57FF), 0x34);
    EXPECT_EQ(cpu_read(0x5800), 0x12);  // the enable is not read back
    EXPECT_EQ(cpu_read(0x4800), 0x48);
    EXPECT_EQ(cpu_read(0x5000), 0x34);  // reads change nothing
    marked::run({{0x4800, 0x55}, {0x4FFF, 0x55}});  // sound registers: no effect
    EXPECT_EQ(cpu_read(0x5800), 0x12);
    EXPECT_EQ(marked::lines_until_irq(1), 0);
    EXPECT_EQ(cpu_read(0x5000), 0x34 + 113);

    const marked::IrqCase cases[] = {
        {"at $7F8E: every line", 19, {{0x5000, 0x8E}, {0x5800, 0xFF}}, 6, {1, 2, 3, 4, 5, 6}},
        {"one step below", 19, {{0x5000, 0x8E - 113}, {0x5800, 0xFF}}, 6, {2, 3, 4, 5, 6}},
        {"disabled", 19, {{0x5000, 0x8E}, {0x5800, 0x7F}}, 6, {}},
    };
    for (const auto& c : cases) marked::check_irqs(c, PRG16, CHR8);
    ASSERT_EQ(marked::load(19, PRG16, CHR8), 0);
    marked::run({{0x5000, 0x8E}, {0x5800, 0xFF}});
    EXPECT_EQ(marked::irq_line_list(1), (V{1}));
    EXPECT_EQ(cpu_read(0x5000), 0xFF);
    EXPECT_EQ(cpu_read(0x5800), 0x7F);
    cpu_write(0x5000, 0);  // $7F00, below the top: counts again
    EXPECT_EQ(marked::irq_line_list(3), (V{3}));

    // From 0 the first request comes on line ceil($7F8E / 113) + 1, and the
    // counter and its enable outlive a reset.
    marked::run({{0x5000, 0}, {0x5800, 0x80}});
    EXPECT_EQ(marked::lines_until_irq(100), 0);
    ASSERT_EQ(marked::load(19, PRG16, CHR8), 0);
    EXPECT_EQ(marked::lines_until_irq(400), (0x7F8E + 112) / 113 + 1 - 100);
}

// On images without CHR ROM the board's RAM takes $2007 writes and keeps
// them across a reset; ROM selections are ignored.
TEST(Namco163Board, BoardPatternRam) {
    ASSERT_EQ(marked::load(19, PRG16, 0), 0);
    marked::run({{0x8000, 5}, {0xC000, 5}});
    EXPECT_EQ(marked::page(0), 0);
    EXPECT_EQ(marked::name_tables() >> 12, 8);
    cpu_write(0x8800, 0xE0);
    uint8_t* window1 = ppu_bank[1];
    EXPECT_EQ(marked::page(1), -1);
    cpu_write(0x2006, 0x04);
    cpu_write(0x2006, 0x10);
    cpu_write(0x2007, 0xA5);
    EXPECT_EQ(window1[0x10], 0xA5);
    ASSERT_EQ(marked::load(19, PRG16, 0), 0);
    cpu_write(0x8800, 0xE0);
    EXPECT_EQ(ppu_bank[1][0x10], 0xA5);
    ppu_bank[1][0x10] = 0;
}

}  // namespace
