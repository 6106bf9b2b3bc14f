// Multicarts on the scanline-counter registers: outer blocks, masks and
// their simpler counters.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/command_cases.h"

namespace {

using namespace command_cases;

constexpr int PRG16 = 64;  // 1 MB: 128 PRG banks
constexpr int CHR8 = 128;  // 1 MB: 1024 CHR banks

// Block 6 starts at PRG bank 6 * 16 = 96 and CHR bank 6 * 128 = 768, so R6 = 2 gives 98 and the
// fixed banks 14 and 15 become 110 and 111. In the bit 7 case, R0 = 9 loses its lowest bit and
// maps the pair 8, 9.
TEST(ScanlineMulticart, Mapper44Blocks) {
    ASSERT_EQ(marked::load(44, PRG16, CHR8), 0);
    EXPECT_EQ(layout(), (Layout{0, 1, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}));
    expect_cases({44, PRG16, CHR8}, {
        {"block 7 selects 6; R6 added unmasked",
         {{0xA001, 7}, {0x8000, 6}, {0x8001, 2}},
         chr_run(768, {{0, 98}, {1, 97}, {2, 110}, {3, 111}})},
        {"swapped layout in block 1",
         {{0xA001, 1}, {0x8000, 0x40}},
         chr_run(128, {{0, 30}, {1, 17}, {2, 16}, {3, 31}})},
        {"pattern layout bit 7, R0 stored even",
         {{0x8000, 0x80}, {0x8001, 9}},
         chr_banks({4, 5, 6, 7, 8, 9, 2, 3})},
        {"mirroring", {{0xA000, 1}}, {}, 0x8899},
        {"mirroring, vertical", {{0xA000, 0}}, {}, 0x8989},
    });
}

// The last write to $A000 is 0, which gives 0x8989 on board 44, so an unchanged 0x8899 shows that
// this board ignores it.
TEST(ScanlineMulticart, Mapper47Blocks) {
    expect_cases({47, PRG16, CHR8}, {
        {"block 1", {{0x6000, 1}}, chr_run(128, {{0, 16}, {1, 17}, {2, 30}, {3, 31}})},
        {"only $6000 itself", {{0x6001, 1}, {0x7000, 1}}, {}},
        {"no mirroring register", {{0xA000, 0}, {0xA000, 1}, {0xA000, 0}}, {}, 0x8899},
    });
}

// 0x7F sets every bit of $A001 except bit 7, so the outer register must stay closed. Once it is
// open, 0x41 combines 128 KB mode in bit 0 with block 1 in bit 6, while 0x10 selects 32 KB page 1,
// PRG banks 4 to 7.
TEST(ScanlineMulticart, Mapper49OuterRegister) {
    ASSERT_EQ(marked::load(49, PRG16, CHR8), 0);
    EXPECT_EQ(layout(), (Layout{0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7}));
    expect_cases({49, PRG16, CHR8}, {
        {"outer writes off until $A001 bit 7", {{0x6000, 0x41}, {0xA001, 0x7F}, {0x7FFF, 0x41}}, {}},
        {"128 KB mode, block 1, CHR high bit",
         {{0xA001, 0x80}, {0x6000, 0x41}},
         chr_run(128, {{0, 16}, {1, 17}, {2, 30}, {3, 31}})},
        {"32 KB mode from bank 4", {{0xA001, 0x80}, {0x7123, 0x10}}, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
        {"bit 6 moves R6 to $C000 at once",
         {{0xA001, 0x80}, {0x6000, 0x01}, {0x8000, 0x40}},
         {{0, 14}, {1, 1}, {2, 0}, {3, 15}}},
    });
}

// Writes to $6000 fill four registers in turn: CHR OR bits, PRG OR bits, CHR high bits with the
// mask selector, and PRG clear bits. The zeros in a case are therefore needed to reach the
// register it means. Outer writes cut PRG numbers to six bits: 126 & 63 = 62, while 0 | 0x10 = 16.
// R6 = 0x45 is cut to 5 in the same way.
TEST(ScanlineMulticart, Mapper45OuterRegisters) {
    expect_cases({45, PRG16, CHR8}, {
        {"start", {}, {{0, 0}, {1, 1}, {2, 126}, {3, 127}}},
        {"PRG OR and clear bits, CHR mask 255",
         {{0x6000, 0x00}, {0x6000, 0x10}, {0x6000, 0x0F}, {0x6000, 0xC0}},
         {{0, 16}, {1, 17}, {2, 62}, {3, 63}}},
        {"mask selector below 8 leaves only the OR bits",
         {{0x6000, 0x05}, {0x6000, 0x00}, {0x6000, 0x00}, {0x6000, 0x00}},
         {{2, 62}, {3, 63}, {CHR0 + 0, 5}, {CHR0 + 1, 5}, {CHR0 + 2, 5}, {CHR0 + 3, 5},
          {CHR0 + 4, 5}, {CHR0 + 5, 5}, {CHR0 + 6, 5}, {CHR0 + 7, 5}}},
        {"CHR bank bit 8",
         {{0x6000, 0x00}, {0x6000, 0x00}, {0x6000, 0x1F}, {0x6000, 0x00}},
         chr_run(256, {{2, 62}, {3, 63}})},
        {"only $6000 itself", {{0x6001, 0x10}, {0x7000, 0x10}}, {}},
        {"R6 into $8000", {{0x8000, 6}, {0x8001, 0x45}}, {{0, 5}}},
        {"bit 6 exchanges $8000 and $C000", {{0x8000, 0x40}}, {{0, 126}, {2, 0}}},
        {"bit 6 set: R6 into $C000", {{0x8000, 0x46}, {0x8001, 9}}, {{0, 126}, {2, 9}}},
        {"bit 7 exchanges the pattern halves",
         {{0x8000, 0x80}},
         chr_banks({4, 5, 6, 7, 0, 1, 2, 3})},
        {"an apply after the exchange uses the bit-7 order again",
         {{0x6000, 0x00}, {0x6000, 0x00}, {0x6000, 0x0F}, {0x6000, 0x00}, {0x8000, 0x80}, {0x8001, 8}},
         {{2, 62}, {3, 63}, {CHR0 + 4, 8}, {CHR0 + 5, 9}, {CHR0 + 6, 6}, {CHR0 + 7, 7}}},
    });
    // Its mirroring register ignores the four-screen flag.
    expect_cases({45, PRG16, CHR8, 0x08}, {
        {"start on the header's mirroring", {}, {}, 0x8899},
        {"mirroring over four screens", {{0xA000, 0}}, {}, 0x8989},
    });
}

// Flags 0x09 set both the four-screen bit and the vertical bit. Four-screen wins, with pages 8 to
// 11 shown once each.
TEST(ScanlineMulticart, FourScreenHeaderLocksTheMirroring) {
    for (int mapper : {44, 49}) {
        expect_cases({mapper, PRG16, CHR8, 0x09}, {
            {"start", {}, {}, 0x89AB},
            {"$A000 ignored", {{0xA000, 1}, {0xA000, 0}}, {}, 0x89AB},
        });
    }
}

TEST(ScanlineMulticart, Counters) {
    struct CounterCase {
        int mapper;
        std::vector<int> lines;
    };
    const CounterCase cases[] = {
        {44, {3, 9, 15}}, {45, {3, 9, 15}}, {49, {3, 9, 15}}, {47, {2, 7, 12, 17}},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, 2, 1), 0);
        write_all({{0xC000, 2}, {0xC001, 5}, {0xE001, 0}});
        EXPECT_EQ(requests(20), c.lines);
        EXPECT_TRUE(requests(30, 240).empty()) << "lines 240-262 do not count";
        ppu_mask = 0;
        std::vector<int> off;
        // irq_lines() only runs the line hook and leaves ppu_mask alone, so the 0 set above holds
        // for all 30 lines.
        marked::irq_lines(30, off);
        EXPECT_TRUE(off.empty()) << "rendering off does not count";
        cpu_write(0xE000, 0);
        EXPECT_TRUE(requests(30).empty()) << "disabled";
    }
}

TEST(ScanlineMulticart, Mapper47CounterZeroCounts256) {
    ASSERT_EQ(marked::load(47, 2, 1), 0);
    write_all({{0xC000, 0}, {0xC001, 0}, {0xE001, 0}});
    const std::vector<int> lines = requests(512);
    EXPECT_EQ(lines, (std::vector<int>{256, 512}));
}

}  // namespace
