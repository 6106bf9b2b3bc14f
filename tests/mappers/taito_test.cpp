// Boards 33, 48, 80 and 82.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/register_script.h"

namespace {

using marked::Script;
using V = std::vector<int>;

constexpr int PRG16 = 8;  // sixteen 8 KB banks
constexpr int CHR8 = 16;  // 128 1 KB banks
constexpr int VERT = 0x8989, HORZ = 0x8899;

TEST(TaitoBoard, StartLayouts) {
    for (int mapper : {33, 48, 80, 82}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(mapper, PRG16, CHR8), 0);  // header: horizontal
        EXPECT_EQ(marked::prg_all(), (V{0, 1, 14, 15}));
        EXPECT_EQ(marked::chr_all(), (V{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(marked::name_tables(), mapper == 82 ? VERT : HORZ);
        EXPECT_EQ(sram_window, sram);
    }
}

TEST(TaitoBoard, Registers) {
    const V PRG0 = {0, 1, 14, 15}, CHR0 = {0, 1, 2, 3, 4, 5, 6, 7};
    const marked::WindowCase cases[] = {
        {"33 PRG", 33, {{0x8000, 20}, {0x8001, 5}}, {4, 5, 14, 15}, CHR0, HORZ},
        {"33 2 KB masked", 33, {{0x8002, 0x85}, {0x8003, 0x03}}, PRG0, {10, 11, 6, 7, 4, 5, 6, 7}, HORZ},
        {"33 1 KB", 33, {{0xA000, 9}, {0xA003, 200}}, PRG0, {0, 1, 2, 3, 9, 5, 6, 72}, HORZ},
        {"33 $E000 bit 6", 33, {{0xE000, 0x00}}, PRG0, CHR0, VERT},
        {"33 $8000 leaves mirroring", 33, {{0xE000, 0x00}, {0x8000, 0x41}}, {1, 1, 14, 15}, CHR0, VERT},
        {"33 IRQ registers do nothing", 33, {{0xC000, 1}, {0xC001, 1}, {0xE001, 1}, {0xE002, 1}}, PRG0, CHR0, HORZ},
        {"48 $8000 mirrors and maps", 48, {{0x8000, 0x01}, {0x8000, 0x41}}, {1, 1, 14, 15}, CHR0, HORZ},
        {"48 $8000 vertical", 48, {{0x8000, 0x02}}, {2, 1, 14, 15}, CHR0, VERT},
        {"48 $E000 locks", 48, {{0xE000, 0x40}, {0x8000, 0x01}}, {1, 1, 14, 15}, CHR0, HORZ},
        {"48 2 KB unmasked", 48, {{0x8002, 0x45}}, PRG0, {10, 11, 2, 3, 4, 5, 6, 7}, HORZ},
        {"48 1 KB doubled", 48, {{0xA000, 3}, {0xA002, 70}}, PRG0, {0, 1, 2, 3, 6, 5, 12, 7}, HORZ},
        {"80 2 KB pairs", 80, {{0x7EF0, 0x85}, {0x7EF1, 7}}, PRG0, {5, 6, 7, 8, 4, 5, 6, 7}, HORZ},
        {"80 1 KB", 80, {{0x7EF2, 9}, {0x7EF5, 10}}, PRG0, {0, 1, 2, 3, 9, 5, 6, 10}, HORZ},
        {"80 $7EF6 mirrors and maps", 80, {{0x7EF6, 3}}, {3, 1, 14, 15}, CHR0, VERT},
        {"80 PRG pairs", 80, {{0x7EFB, 4}, {0x7EFD, 5}, {0x7EFE, 6}}, {4, 5, 6, 15}, CHR0, HORZ},
        {"80 gaps", 80, {{0x7EF7, 4}, {0x7EF9, 5}, {0x7EEF, 6}, {0x6EFA, 7}}, PRG0, CHR0, HORZ},
        {"82 swapped 1 KB", 82, {{0x7EF6, 2}, {0x7EF2, 9}}, PRG0, {9, 1, 2, 3, 4, 5, 6, 7}, HORZ},
        {"82 swapped 2 KB", 82, {{0x7EF6, 3}, {0x7EF1, 9}}, PRG0, {0, 1, 2, 3, 4, 5, 8, 9}, VERT},
        {"82 plain", 82, {{0x7EF6, 1}, {0x7EF0, 9}, {0x7EF3, 20}}, PRG0, {8, 9, 2, 3, 4, 20, 6, 7}, VERT},
        {"82 swap moves nothing", 82, {{0x7EF6, 0}, {0x7EF2, 9}, {0x7EF6, 2}}, PRG0, {0, 1, 2, 3, 9, 5, 6, 7}, HORZ},
        {"82 PRG", 82, {{0x7EFA, 0x14}, {0x7EFB, 0x18}, {0x7EFC, 0x1F}}, {5, 6, 7, 15}, CHR0, VERT},
        {"82 past $7EFC", 82, {{0x7EFD, 0x14}, {0x7EFF, 0x14}}, PRG0, CHR0, VERT},
    };
    // 82's swap flag outlives the reset between cases: each case sets it.
    for (const auto& c : cases) marked::check_windows(c, PRG16, CHR8);
}

TEST(TaitoBoard, Mapper82SwapFlagSurvivesReset) {
    ASSERT_EQ(marked::load(82, PRG16, CHR8), 0);
    cpu_write(0x7EF6, 2);
    ASSERT_EQ(marked::load(82, PRG16, CHR8), 0);
    cpu_write(0x7EF2, 9);
    EXPECT_EQ(marked::chr(0), 9);
}

TEST(TaitoBoard, RamRangeRegistersNeedABatterylessCart) {
    for (int mapper : {80, 82}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(mapper, PRG16, CHR8, 0x02), 0);  // battery
        marked::run({{0x7EFA, 0x14}, {0x7EF0, 9}});
        EXPECT_EQ(marked::prg(0), 0);
        EXPECT_EQ(marked::chr(0), 0);
    }
}

TEST(TaitoBoard, Mapper48LineCounter) {
    ASSERT_EQ(marked::load(48, PRG16, CHR8), 0);
    marked::run({{0xC000, 0xFD}, {0xC001, 1}});
    // Lines of vertical blank and lines without rendering are not counted.
    board_line(240);
    board_line(100, false);
    board_line(0);
    board_line(1);
    EXPECT_NE(irq_line, 0);
    board_line(2);  // the third counted line
    EXPECT_EQ(irq_line, 0);
    irq_line = 1;
    for (int line = 3; line < 240; ++line) board_line(line);
    EXPECT_EQ(irq_line, 1);  // stopped until re-armed
    marked::run({{0xC000, 0xFF}, {0xC001, 1}});
    board_line(5);
    EXPECT_EQ(irq_line, 0);
}

}  // namespace
