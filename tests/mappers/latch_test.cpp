// Discrete latch boards: each member's fields, hook and start layout.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "core/emu.h"
#include "core/state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "ppu/ppu.h"

namespace {

using Chr = std::array<int, 8>;
// ROM banks and RAM pages share one int. The highest bank expected below is 63, so values around
// 100 can't be mistaken for a bank.
constexpr int RAM = 100;  // pattern windows: RAM + n is ppu_ram page n

// Eight consecutive 1 KB banks: rom(16) is banks 16 to 23, the third 8 KB bank.
constexpr Chr rom(int first) {
    Chr c{};
    for (int i = 0; i < 8; ++i) c[i] = first + i;
    return c;
}
constexpr Chr RAM_0_7 = {RAM + 0, RAM + 1, RAM + 2, RAM + 3, RAM + 4, RAM + 5, RAM + 6, RAM + 7};

// A ROM bank is returned as it is and a ppu_ram page as RAM + page. A window in neither gives RAM
// - 1 = 99, which no case expects, so the comparison fails.
int pattern_window(int w) { return chr_window(w) >= 0 ? chr_window(w) : RAM + ppu_ram_window(w); }

struct LatchCase {
    const char* what;
    BoardImage image;
    std::vector<std::pair<uint16_t, uint8_t>> writes;  // through the CPU bus
    std::array<int, 4> prg;
    Chr chr;
    std::array<int, 4> nt;  // ppu_ram pages of the name tables; {} = header layout
};

// 128 KB of PRG (16 banks) and 32 KB of CHR (32 banks) unless a case says.
const LatchCase CASES[] = {
    {"2: 16 KB reduced, CHR ROM never mapped", {2, 8, 4}, {{0x8000, 9}}, {2, 3, 14, 15}, RAM_0_7, {}},
    {"3: 8 KB CHR reduced", {3, 2, 4}, {{0xFFFF, 5}}, {0, 1, 2, 3}, rom(8), {}},
    {"3: 16 KB image twice", {3, 1, 1}, {}, {0, 1, 0, 1}, rom(0), {}},
    {"7: 32 KB, one screen high", {7, 8, 0}, {{0x8000, 0x13}}, {12, 13, 14, 15}, RAM_0_7, {9, 9, 9, 9}},
    {"7: one screen low", {7, 8, 0}, {{0x8000, 0x03}}, {12, 13, 14, 15}, RAM_0_7, {8, 8, 8, 8}},
    {"8: PRG bits 3-7, CHR bits 0-2", {8, 8, 4}, {{0x8000, 0x1A}}, {6, 7, 2, 3}, rom(16), {}},
    {"11: vertical from init", {11, 8, 4}, {{0x8000, 0x31}}, {4, 5, 6, 7}, rom(24), {8, 9, 8, 9}},
    {"13: start on RAM pages 0-3 twice", {13, 4, 0}, {}, {0, 1, 2, 3},
     {RAM + 0, RAM + 1, RAM + 2, RAM + 3, RAM + 0, RAM + 1, RAM + 2, RAM + 3}, {}},
    {"13: upper window on quarter 2", {13, 4, 0}, {{0x8000, 0x12}}, {4, 5, 6, 7},
     {RAM + 0, RAM + 1, RAM + 2, RAM + 3, RAM + 8, RAM + 9, RAM + 10, RAM + 11}, {}},
    {"34: PRG through $8000", {34, 8, 4}, {{0x8000, 3}}, {12, 13, 14, 15}, rom(0), {}},
    {"34: $7FFD-$7FFF", {34, 8, 4}, {{0x7FFD, 1}, {0x7FFE, 2}, {0x7FFF, 3}}, {4, 5, 6, 7},
     {8, 9, 10, 11, 12, 13, 14, 15}, {}},
    {"34: $7FFE dead with a battery", {34, 8, 4, 0x02}, {{0x7FFE, 2}}, {0, 1, 14, 15}, rom(0), {}},
    {"66: PRG bits 4-7, CHR bits 0-3", {66, 8, 4}, {{0x8000, 0x13}}, {4, 5, 6, 7}, rom(24), {}},
    {"70: pattern RAM until the first write", {70, 8, 4}, {}, {0, 1, 14, 15}, RAM_0_7, {}},
    {"70: fields and one screen", {70, 8, 4}, {{0x8000, 0x92}}, {2, 3, 14, 15}, rom(16), {9, 9, 9, 9}},
    {"71: $8000 and $A000 ignored", {71, 8, 0}, {{0x8000, 5}, {0xA000, 5}}, {0, 1, 14, 15}, RAM_0_7, {}},
    {"71: $9000 mirroring only", {71, 8, 0}, {{0x9000, 0x10}}, {0, 1, 14, 15}, RAM_0_7, {9, 9, 9, 9}},
    {"71: $C000 PRG", {71, 8, 0}, {{0xC000, 3}}, {6, 7, 14, 15}, RAM_0_7, {}},
    {"72: bit 7 wins over bit 6", {72, 8, 4}, {{0x8000, 0xC5}}, {10, 11, 14, 15}, rom(0), {}},
    {"72: bit 6 CHR", {72, 8, 4}, {{0x8000, 0x45}}, {0, 1, 14, 15}, rom(8), {}},
    {"72: neither bit", {72, 8, 4}, {{0x8000, 0x05}}, {0, 1, 14, 15}, rom(0), {}},
    {"77: 2 KB CHR over pattern RAM", {77, 8, 4}, {{0x8000, 0x32}}, {8, 9, 10, 11},
     {6, 7, RAM + 2, RAM + 3, RAM + 4, RAM + 5, RAM + 6, RAM + 7}, {}},
    {"78: fields and one screen", {78, 8, 4}, {{0x8000, 0x29}}, {2, 3, 14, 15}, rom(16), {9, 9, 9, 9}},
    {"78: $FE00-$FFFF leave mirroring", {78, 8, 4}, {{0x8000, 0x21}, {0xFFFF, 0x29}}, {2, 3, 14, 15},
     rom(16), {8, 8, 8, 8}},
    {"79: expansion-range latch", {79, 4, 4}, {{0x4100, 0x0B}}, {4, 5, 6, 7}, rom(24), {}},
    {"86: $6000 only", {86, 8, 8}, {{0x6001, 0x63}}, {0, 1, 2, 3}, rom(0), {}},
    {"86: $6000", {86, 8, 8}, {{0x6000, 0x63}}, {8, 9, 10, 11}, rom(56), {}},
    {"86: dead with a battery", {86, 8, 8, 0x02}, {{0x6000, 0x63}}, {0, 1, 2, 3}, rom(0), {}},
    {"87: one CHR bit", {87, 2, 2}, {{0x6000, 0x02}}, {0, 1, 2, 3}, rom(8), {}},
};

// Each case starts from its own load and is judged after its last write. For example, board 86
// gets 0x63, binary 0110 0011: bits 4-5 hold 2, so PRG shows 32 KB page 2, banks 8 to 11. Bits 0-1
// hold 3 and bit 6 adds 4, which makes 8 KB pattern bank 7, so rom(56).
TEST(LatchBoards, EachMemberDecodesItsFields) {
    for (const LatchCase& c : CASES) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(board_load(c.image));
        for (const auto& [address, value] : c.writes) cpu_write(address, value);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(prg_window(w), c.prg[w]) << "PRG window " << w;
        for (int w = 0; w < 8; ++w) EXPECT_EQ(pattern_window(w), c.chr[w]) << "pattern window " << w;
        // A window the board moved has been decoded.
        for (int w = 0; w < 8; ++w) {
            // Windows still on their own ppu_ram page are skipped. A window on ROM gives -1 here,
            // so it is checked too.
            if (ppu_ram_window(w) == w) continue;
            EXPECT_EQ(chr_cache_source[w], ppu_bank[w]) << "refreshed " << w;
        }
        // An empty nt is four zeros. The cases expect pages 8 or 9, so 0 is free to mean that the
        // name tables are not checked.
        if (c.nt[0] != 0) {
            for (int t = 0; t < 4; ++t) EXPECT_EQ(ppu_ram_window(8 + t), c.nt[t]) << "name table " << t;
        }
    }
    board_release();
}

// The boards are loaded one after another, so each must set its own levels: irq_idle goes from 0
// to 1, and chr_ram_enabled goes from 0 to 1 although the image for board 77 has CHR ROM as well.
TEST(LatchBoards, InterruptIdleLevelsAndWritablePatterns) {
    ASSERT_TRUE(board_load({66, 2, 1}));
    EXPECT_EQ(irq_idle, 0);
    ASSERT_TRUE(board_load({3, 2, 1}));
    EXPECT_EQ(irq_idle, 1);
    EXPECT_EQ(chr_ram_enabled, 0);
    ASSERT_TRUE(board_load({77, 2, 1}));
    EXPECT_EQ(chr_ram_enabled, 1);
    board_release();
}

// Members that start on pattern RAM, loaded with CHR ROM over an image whose
// tiles are decoded: the picture must show that RAM, not the old tiles.
TEST(LatchBoards, PatternRamStartIsDecodedOverAChrRomImage) {
    for (int mapper : {2, 7, 70, 71, 77}) {
        SCOPED_TRACE(mapper);
        ASSERT_TRUE(board_load({0, 2, 1}));  // decodes CHR banks 0-7
        ASSERT_TRUE(board_load({mapper, 2, 1}));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]) << "cache bank " << i;
        int lit = 0;
        // Counts the non-zero pixels of the whole cache. The pattern RAM is expected to be blank
        // after the load, so a single pixel left from the first image fails the test.
        for (uint8_t pixel : chr_cache) lit += pixel != 0;
        EXPECT_EQ(lit, 0);
    }
    board_release();
}

// 77 takes pattern writes beside its CHR ROM; tiles uploaded after the last
// latch write show from the next drawn frame.
TEST(LatchBoards, PatternRamBesideChrRomShowsFromTheNextDrawnFrame) {
    ASSERT_TRUE(board_load({77, 2, 1}));
    // Register 6 takes the high byte of the address first, then the low byte. $0800 / $400 = 2
    // gives the window.
    ppu_write_register(6, 0x08);  // $0800: window 2, pattern RAM
    ppu_write_register(6, 0x00);
    // The byte lands in the low bit plane only, and bit 7 is the leftmost pixel, so that pixel
    // alone becomes colour 1.
    ppu_write_register(7, 0x80);  // tile 0 row 0, pixel 0 = 1
    // The write must not have decoded the tile yet. Without this check, the last one couldn't tell
    // a decode at the frame start from one made by the write.
    EXPECT_EQ(chr_cache[2 * 4096], 0);
    scanline = 262;
    ASSERT_EQ(emu_end_line(), 0);
    EXPECT_EQ(scanline, 0);
    EXPECT_EQ(chr_cache[2 * 4096], 1);
    board_release();
}

}  // namespace
