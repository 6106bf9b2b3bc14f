// Boards 16 and 18.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/register_script.h"

namespace {

using marked::Script;
using V = std::vector<int>;

constexpr int PRG16 = 16;  // 32 8 KB banks
constexpr int CHR8 = 16;   // 128 1 KB banks
constexpr int VERT = 0x8989, HORZ = 0x8899, LOW = 0x8888;

TEST(BandaiJalecoBoard, StartOnPatternRam) {
    for (int mapper : {16, 18}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(0, PRG16, CHR8), 0);  // decodes CHR banks 0-7
        ASSERT_EQ(marked::load(mapper, PRG16, CHR8), 0);
        EXPECT_EQ(marked::prg_all(), (V{0, 1, 30, 31}));
        marked::expect_pattern_start({});
        EXPECT_EQ(sram_window, sram);
    }
}

TEST(BandaiJalecoBoard, Registers) {
    struct Case {
        const char* what;
        int mapper;
        uint8_t flags6;  // header: horizontal; 2 adds a battery
        Script writes;
        V prg;
        int window;  // pattern window checked, with its bank (-1: pattern RAM)
        int bank;
        int name_tables;
    };
    const V PRG0 = {0, 1, 30, 31};
    const Case cases[] = {
        {"16 CHR through $8000", 16, 0, {{0x8003, 5}}, PRG0, 3, 5, HORZ},
        {"16 CHR through $6000", 16, 0, {{0x6003, 5}}, PRG0, 3, 5, HORZ},
        {"16 $6000 with a battery", 16, 2, {{0x6003, 5}}, PRG0, 3, -1, HORZ},
        {"16 low address bits only", 16, 0, {{0xFFF7, 200}}, PRG0, 7, 72, HORZ},
        {"16 16 KB", 16, 0, {{0x8008, 0x8B}}, {22, 23, 30, 31}, 0, -1, HORZ},
        {"16 16 KB folded", 16, 0, {{0x8008, 0x13}}, {6, 7, 30, 31}, 0, -1, HORZ},
        {"16 mirroring", 16, 0, {{0x8009, 0}}, PRG0, 0, -1, VERT},
        {"16 one screen", 16, 0, {{0x6009, 2}}, PRG0, 0, -1, LOW},
        {"16 unused registers", 16, 0, {{0x800D, 1}, {0x800E, 1}, {0x800F, 1}}, PRG0, 0, -1, HORZ},
        {"18 PRG nibbles", 18, 0, {{0x8000, 5}, {0x8001, 1}}, {0x15, 1, 30, 31}, 0, -1, HORZ},
        {"18 PRG $A000 and $C000", 18, 0, {{0x8002, 7}, {0x9000, 4}, {0x9001, 1}}, {0, 7, 20, 31}, 0, -1, HORZ},
        {"18 PRG folded", 18, 0, {{0x8002, 0xF}, {0x8003, 0xF}}, {0, 0xFF % 32, 30, 31}, 0, -1, HORZ},
        {"18 $9002 is no register", 18, 0, {{0x9002, 7}, {0x9003, 1}}, PRG0, 0, -1, HORZ},
        {"18 CHR window 0", 18, 0, {{0xA000, 9}, {0xA001, 2}}, PRG0, 0, 0x29, HORZ},
        {"18 CHR window 3", 18, 0, {{0xB002, 3}}, PRG0, 3, 3, HORZ},
        {"18 CHR window 7", 18, 0, {{0xD003, 0xF}, {0xD002, 0xF}}, PRG0, 7, 0xFF % 128, HORZ},
        {"18 CHR mirrors ignored", 18, 0, {{0xA004, 9}, {0xA010, 9}}, PRG0, 0, -1, HORZ},
        {"18 vertical", 18, 0, {{0xF002, 1}}, PRG0, 0, -1, VERT},
        {"18 horizontal", 18, 1, {{0xF002, 0}}, PRG0, 0, -1, HORZ},
        {"18 single low", 18, 0, {{0xF002, 2}}, PRG0, 0, -1, LOW},
        {"18 code 3 keeps", 18, 0, {{0xF002, 3}}, PRG0, 0, -1, HORZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8, c.flags6), 0);
        marked::run(c.writes);
        EXPECT_EQ(marked::prg_all(), c.prg);
        EXPECT_EQ(marked::chr(c.window), c.bank);
        EXPECT_EQ(marked::name_tables(), c.name_tables);
    }
}

TEST(BandaiJalecoBoard, CycleCounters) {
    const marked::IrqCase cases[] = {
        {"16 latch 300", 16, {{0x800B, 0x2C}, {0x800C, 0x01}, {0x800A, 1}}, 8, {3}},
        {"16 latch 114", 16, {{0x800B, 114}, {0x800A, 1}}, 8, {1}},
        {"16 latch 115", 16, {{0x800B, 115}, {0x800A, 1}}, 8, {2}},
        {"16 through $6000", 16, {{0x600B, 0x2C}, {0x600C, 0x01}, {0x600A, 1}}, 8, {3}},
        {"16 enable clear", 16, {{0x800B, 1}, {0x800A, 0}}, 8, {}},
        {"16 latch write alone", 16, {{0x800A, 1}, {0x800B, 0x2C}, {0x800C, 0x01}}, 8, {1}},
        {"18 latch $20", 18, {{0xE000, 0}, {0xE001, 2}, {0xF000, 1}, {0xF001, 1}}, 8, {1}},
        {"18 latch by nibbles", 18, {{0xE000, 0xB}, {0xE001, 0xC}, {0xE002, 1}, {0xF000, 1}, {0xF001, 1}}, 8, {5}},  // 459
        {"18 $F000 bit 0 clear loads 0", 18, {{0xE002, 1}, {0xF000, 0}, {0xF001, 1}}, 8, {1}},
        {"18 disabled", 18, {{0xE001, 2}, {0xF000, 1}, {0xF001, 0}}, 8, {}},
    };
    for (const auto& c : cases) marked::check_irqs(c, PRG16, CHR8);
    // A request disarms the counter until it is enabled again.
    ASSERT_EQ(marked::load(18, PRG16, CHR8), 0);
    marked::run({{0xE001, 0xF}, {0xF000, 1}, {0xF001, 1}});  // 240
    EXPECT_EQ(marked::irq_line_list(10), (V{3}));
    marked::run({{0xF001, 1}});  // counter stood at 0
    EXPECT_EQ(marked::irq_line_list(10), (V{1}));
}

}  // namespace
