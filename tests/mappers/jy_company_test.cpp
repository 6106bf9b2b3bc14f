// Mapper 90: PRG and pattern modes, CHR name tables, multiplier, counter.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "marked_image.h"

namespace {

using marked::chr_windows;
using marked::prg_windows;
using marked::write_all;
using marked::Writes;

TEST(Mapper090, StartLayout) {
    ASSERT_EQ(marked::load(90, 8, 2), 0);  // 128 KB PRG, 16 KB CHR
    EXPECT_EQ(prg_windows(), (std::array<int, 4>{12, 13, 14, 15}));
    EXPECT_EQ(chr_windows(), (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(sram_window, sram);
    ASSERT_EQ(marked::load(90, 1, 0), 0);  // 16 KB: shown twice
    EXPECT_EQ(prg_windows(), (std::array<int, 4>{0, 1, 0, 1}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::page(i), i);
    board_release();
}

TEST(Mapper090, PrgModes) {
    struct Case {
        const char* name;
        Writes writes;
        std::array<int, 4> banks;
    };
    const Case cases[] = {
        {"mode 0: the last 32 KB", {{0x8000, 1}, {0x8001, 2}, {0xD000, 0x00}}, {12, 13, 14, 15}},
        {"mode 1: 16 KB from PR1", {{0x8001, 2}, {0xD000, 0x01}}, {4, 5, 14, 15}},
        {"mode 2, order clear", {{0xD000, 0x02}, {0x8000, 1}, {0x8001, 2}, {0x8002, 3}, {0x8003, 4}}, {1, 2, 3, 15}},
        {"mode 2, order set", {{0x8000, 1}, {0x8001, 2}, {0x8002, 3}, {0x8003, 4}, {0xD000, 0x06}}, {1, 2, 3, 4}},
        {"mode 3: reversed", {{0x8000, 1}, {0x8001, 2}, {0x8002, 3}, {0x8003, 4}, {0xD000, 0x03}}, {4, 3, 2, 1}},
        {"reduced modulo the image", {{0xD000, 0x03}, {0x8003, 20}}, {4, 14, 13, 12}},
        {"undecoded $8004", {{0xD000, 0x03}, {0x8004, 1}}, {15, 14, 13, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(marked::load(90, 8, 2), 0);
        write_all(c.writes);
        EXPECT_EQ(prg_windows(), c.banks);
    }
    board_release();
}

TEST(Mapper090, LowWindowShowsPr3UntilTheNextInit) {
    ASSERT_EQ(marked::load(90, 8, 0), 0);
    write_all({{0x8003, 5}, {0xD000, 0x82}});
    EXPECT_EQ(sram_window, prg_rom + 5 * 0x2000);
    write_all({{0xD000, 0x86}, {0x8003, 7}});  // order set: the window stays
    EXPECT_EQ(sram_window, prg_rom + 5 * 0x2000);
    EXPECT_EQ(marked::prg(3), 7);
    EXPECT_EQ(cpu_read(0x6000), 5);
    ASSERT_EQ(marked::load(90, 8, 0), 0);
    EXPECT_EQ(sram_window, sram);
    board_release();
}

TEST(Mapper090, PatternModes) {
    struct Case {
        const char* name;
        Writes writes;
        std::array<int, 8> banks;
    };
    const Case cases[] = {
        {"8 KB from V0", {{0x9000, 1}, {0xD000, 0x00}}, {8, 9, 10, 11, 12, 13, 14, 15}},
        {"4 KB from V0 and V4", {{0x9000, 3}, {0x9004, 1}, {0xD000, 0x08}}, {12, 13, 14, 15, 4, 5, 6, 7}},
        {"2 KB from V0, V2, V4, V6", {{0xD000, 0x10}, {0x9000, 1}, {0x9002, 3}, {0x9004, 5}, {0x9006, 7}},
         {2, 3, 6, 7, 10, 11, 14, 15}},
        {"1 KB, high byte included", {{0xD000, 0x18}, {0x9000, 2}, {0xA000, 1}, {0x9007, 31}},
         {258 % 32, 1, 2, 3, 4, 5, 6, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(marked::load(90, 2, 4), 0);  // 32 KB CHR
        write_all(c.writes);
        EXPECT_EQ(chr_windows(), c.banks);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);
    }
    // Without CHR ROM the windows stay on pattern RAM.
    ASSERT_EQ(marked::load(90, 2, 0), 0);
    write_all({{0xD000, 0x18}, {0x9000, 9}, {0xA003, 1}});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::page(i), i);
    board_release();
}

TEST(Mapper090, NameTables) {
    ASSERT_EQ(marked::load(90, 2, 4), 0);
    write_all({{0xD000, 0x00}});
    const std::pair<uint8_t, int> mirroring[] = {{0, 0x8989}, {1, 0x8899}, {2, 0x8888}, {3, 0x8888}};
    for (const auto& [select, packed] : mirroring) {
        cpu_write(0xD001, select);
        EXPECT_EQ(marked::name_tables(), packed) << int{select};
    }
    // A register holding its own index switches CHR name tables off.
    write_all({{0xD001, 0}, {0xB001, 1}, {0xB002, 2}, {0xB003, 3}, {0xD000, 0x20}});
    EXPECT_EQ(marked::name_tables(), 0x8989);
    write_all({{0xB000, 0x10}, {0xB001, 0x11}, {0xB002, 0x12}, {0xB003, 0x13}});
    EXPECT_EQ(marked::name_tables(), 0x8989);  // stays off until $D000 sets it again
    cpu_write(0xD000, 0x20);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(marked::chr(8 + t), 0x10 + t);
    cpu_write(0xB004, 1);  // N0 = $0110, reduced
    EXPECT_EQ(marked::chr(8), 0x110 % 32);
    cpu_write(0xD001, 1);  // mirroring is left alone while they are in effect
    EXPECT_EQ(marked::chr(9), 0x11);
    // On pattern RAM the CHR name tables cannot be shown.
    ASSERT_EQ(marked::load(90, 2, 0), 0);
    write_all({{0xD001, 0}, {0xB000, 0x10}, {0xB001, 0x11}, {0xB002, 0x12}, {0xB003, 0x13}, {0xD000, 0x20}});
    EXPECT_EQ(marked::name_tables(), 0x8989);
    board_release();
}

TEST(Mapper090, Multiplier) {
    ASSERT_EQ(marked::load(90, 2, 1), 0);
    write_all({{0x5000, 7}, {0x5001, 9}});
    EXPECT_EQ(cpu_read(0x5000), 63);
    write_all({{0x5000, 0x10}, {0x5001, 0x10}});
    EXPECT_EQ(cpu_read(0x5000), 0x00);
    EXPECT_EQ(cpu_read(0x5001), 0x50);
    board_release();
}

// The counter steps before it is tested: $C005 = n then $C003 requests on
// the n-th counted line.
TEST(Mapper090, LineCounter) {
    ASSERT_EQ(marked::load(90, 2, 1), 0);
    scanline = 10;
    ppu_mask = 0x18;
    for (const auto& [n, line] : {std::pair{3, 3}, {1, 1}, {0, 1}, {100, 100}}) {
        write_all({{0xC005, static_cast<uint8_t>(n)}, {0xC003, 0}});
        EXPECT_EQ(marked::lines_until_irq(120), line) << n;
    }
    // A second $C003 while enabled does not reload; $C004 acts as $C003.
    write_all({{0xC005, 3}, {0xC004, 0}});
    EXPECT_EQ(marked::lines_until_irq(2), 0);
    cpu_write(0xC003, 0);
    EXPECT_EQ(marked::lines_until_irq(5), 1);
    // After a request the latch is 0: re-enabling asks on the next line.
    cpu_write(0xC003, 0);
    EXPECT_EQ(marked::lines_until_irq(5), 1);
    // $C002 disables; the count runs on and clears the latch at 0.
    write_all({{0xC005, 2}, {0xC003, 0}, {0xC002, 0}});
    EXPECT_EQ(marked::lines_until_irq(5), 0);
    // Lines past 239 or without rendering are not counted.
    write_all({{0xC005, 1}, {0xC003, 0}});
    scanline = 240;
    EXPECT_EQ(marked::lines_until_irq(5), 0);
    scanline = 10;
    ppu_mask = 0;
    EXPECT_EQ(marked::lines_until_irq(5), 0);
    ppu_mask = 0x08;
    EXPECT_EQ(marked::lines_until_irq(5), 1);
    board_release();
}

}  // namespace
