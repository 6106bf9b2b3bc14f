// Boards 40, 42, 43 and 50.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/register_script.h"

namespace {

using marked::Script;
using V = std::vector<int>;

constexpr int PRG16 = 8;  // 128 KB: sixteen 8 KB banks
constexpr int VERT = 0x8989, HORZ = 0x8899;

// The 8 KB bank the CPU reads at $6000 on a battery-less cart (every byte
// of a marked bank is its number).
int ram_range_bank() { return cpu_read(0x6000); }

TEST(DiskConversionBoard, StartLayouts) {
    struct Case {
        int mapper;
        int prg16;
        int ram_bank;
        V prg;
    };
    const Case cases[] = {
        {40, PRG16, 6, {4, 5, 0, 7}},   {42, PRG16, 0, {12, 13, 14, 15}},
        {43, PRG16, 2, {1, 0, 4, 9}},   {50, PRG16, 15, {8, 9, 0, 11}},
        // Smaller images fold the fixed banks inside themselves.
        {40, 2, 2, {0, 1, 0, 3}},       {42, 1, 0, {0, 1, 0, 1}},
        {43, 4, 2, {1, 0, 4, 1}},       {50, 4, 7, {0, 1, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapper << ", " << c.prg16 << " x 16 KB");
        ASSERT_EQ(marked::load(c.mapper, c.prg16, 1), 0);
        EXPECT_EQ(ram_range_bank(), c.ram_bank);
        EXPECT_EQ(marked::prg_all(), c.prg);
        EXPECT_EQ(marked::chr_all(), (V{0, 1, 2, 3, 4, 5, 6, 7}));
    }
    // With a battery $6000-$7FFF reads the cartridge RAM.
    ASSERT_EQ(marked::load(40, PRG16, 1, 0x02), 0);
    sram[0] = 0x77;
    EXPECT_EQ(cpu_read(0x6000), 0x77);
    sram[0] = 0;
}

TEST(DiskConversionBoard, Registers) {
    struct Case {
        const char* what;
        int mapper;
        Script writes;
        int ram_bank;
        V prg;
        int name_tables;  // header: horizontal
    };
    const Case cases[] = {
        {"40 $E000", 40, {{0xE000, 0xFB}}, 6, {4, 5, 3, 7}, HORZ},
        {"40 $C000 ignored", 40, {{0xC000, 3}, {0xDFFF, 3}}, 6, {4, 5, 0, 7}, HORZ},
        {"42 $6000 bank", 42, {{0xE000, 3}}, 3, {12, 13, 14, 15}, HORZ},
        {"42 $6000 bank, mirror address", 42, {{0xFFFC, 0x1B}}, 11, {12, 13, 14, 15}, HORZ},
        {"42 vertical", 42, {{0xE001, 0}}, 0, {12, 13, 14, 15}, VERT},
        {"42 horizontal", 42, {{0xE001, 0}, {0xE005, 8}}, 0, {12, 13, 14, 15}, HORZ},
        {"43 $4022", 43, {{0x4022, 1}}, 2, {1, 0, 3, 9}, HORZ},
        {"43 mirror $4122", 43, {{0x4122, 5}}, 2, {1, 0, 7, 9}, HORZ},
        {"43 codes 6 and 7", 43, {{0x4F22, 6}}, 2, {1, 0, 5, 9}, HORZ},
        {"43 code 7", 43, {{0x4022, 0xFF}}, 2, {1, 0, 6, 9}, HORZ},
        {"43 code 0", 43, {{0x4022, 6}, {0x4022, 0}}, 2, {1, 0, 4, 9}, HORZ},
        {"43 not $4023", 43, {{0x4023, 1}, {0x5022, 1}}, 2, {1, 0, 4, 9}, HORZ},
        {"50 $4020 scrambled", 50, {{0x4020, 0x09}}, 15, {8, 9, 12, 11}, HORZ},
        {"50 bits 1-2", 50, {{0x4020, 0x06}}, 15, {8, 9, 3, 11}, HORZ},
        {"50 mirrors", 50, {{0x40A0, 0x0F}}, 15, {8, 9, 15, 11}, HORZ},
        {"50 bit 8 is the timer", 50, {{0x4120, 0x09}}, 15, {8, 9, 0, 11}, HORZ},
        {"50 outside its decode", 50, {{0x4040, 0x09}, {0x6020, 0x09}}, 15, {8, 9, 0, 11}, HORZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(marked::load(c.mapper, PRG16, 1), 0);
        marked::run(c.writes);
        EXPECT_EQ(ram_range_bank(), c.ram_bank);
        EXPECT_EQ(marked::prg_all(), c.prg);
        EXPECT_EQ(marked::name_tables(), c.name_tables);
    }
}

TEST(DiskConversionBoard, Mapper43ReadsImageBytesAt5000) {
    ASSERT_EQ(marked::load(43, PRG16, 1), 0);
    prg_rom[0x11000] = 0xC3;
    prg_rom[0x11FFF] = 0x3C;
    EXPECT_EQ(cpu_read(0x5000), 0xC3);
    EXPECT_EQ(cpu_read(0x5FFF), 0x3C);
    EXPECT_EQ(cpu_read(0x4800), 0x48);
    // On a 48 KB image the range folds back inside it.
    ASSERT_EQ(marked::load(43, 3, 1), 0);
    EXPECT_EQ(cpu_read(0x5000), 0x11000 % 0xC000 / 0x2000);
}

TEST(DiskConversionBoard, Timers) {
    const marked::IrqCase cases[] = {
        {"40 once, 37 lines on", 40, {{0xA000, 0}}, 300, {37}},
        {"40 cancelled", 40, {{0xA000, 0}, {0x8000, 0}}, 300, {}},
        {"40 re-armed", 40, {{0xBFFF, 0}, {0xA000, 0}}, 300, {37}},
        {"42 215 lines", 42, {{0xE002, 0}, {0xE002, 2}}, 600, {215}},
        {"42 stopped", 42, {{0xE002, 0}}, 600, {}},
        {"43 runs from the start", 43, {}, 80, {36, 72}},
        {"43 stopped and cleared", 43, {{0x8122, 0}}, 80, {}},
        {"43 restarted", 43, {{0x8122, 0}, {0x8122, 2}}, 40, {36}},
        {"43 only at $8122", 43, {{0x8123, 0}, {0x8022, 0}}, 40, {36}},
    };
    for (const auto& c : cases) marked::check_irqs(c, PRG16, 1);
    // 42 re-enabled without clearing requests on the next line; its timer
    // outlives a reset.
    ASSERT_EQ(marked::load(42, PRG16, 1), 0);
    marked::run({{0xE002, 0}, {0xE002, 2}});
    EXPECT_EQ(marked::lines_until_irq(215), 215);
    cpu_write(0xE002, 2);
    EXPECT_EQ(marked::irq_line_list(5), (V{1}));
    marked::run({{0xE002, 0}, {0xE002, 2}});
    EXPECT_EQ(marked::lines_until_irq(100), 0);
    ASSERT_EQ(marked::load(42, PRG16, 1), 0);
    EXPECT_EQ(marked::lines_until_irq(200), 115);
}

TEST(DiskConversionBoard, Mapper50Line21) {
    ASSERT_EQ(marked::load(50, PRG16, 1), 0);
    auto frame_requests = [] {
        V lines;
        for (int line = 0; line < 263; ++line) {
            irq_line = 1;
            board_line(line, line < 240);
            if (irq_line == 0) lines.push_back(line);
        }
        irq_line = 1;
        return lines;
    };
    EXPECT_EQ(frame_requests(), V{});
    cpu_write(0x4120, 1);
    EXPECT_EQ(frame_requests(), (V{21}));
    EXPECT_EQ(frame_requests(), (V{21}));
    cpu_write(0x4120, 0);
    EXPECT_EQ(frame_requests(), V{});
}

}  // namespace
