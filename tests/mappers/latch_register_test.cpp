// Further latch and register boards: latches, per-window registers, PRG in
// the $6000 read window, pattern blanking and paged pattern RAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "core/state.h"
#include "cpu/bus.h"
#include "mappers/bank.h"
#include "mappers/mapper.h"
#include "window_case.h"

namespace {

using namespace window_case;

// Each hex digit is the ppu_ram page behind one name table, windows 8 to 11 from left to right, as
// name_tables() packs them: 0x8989 is pages 8, 9, 8, 9.
constexpr int H = 0x8899, V = 0x8989, ONE_HIGH = 0x9999, ONE_LOW = 0x8888;

// 128 KB of PRG (16 banks) unless a case says; CHR as stated.
const Case CASES[] = {
    {"89: fields and the high screen", {89, 8, 16}, {{0xC000, 0x9B}}, {2, 3, 14, 15}, rom(88), ONE_HIGH},
    {"89: low screen", {89, 8, 16}, {{0xC0FF, 0x10}}, {2, 3, 14, 15}, rom(0), ONE_LOW},
    {"89: $C100 ignored", {89, 8, 16}, {{0xC100, 0x9B}}, {0, 1, 14, 15}, rom(0)},
    {"91: start on the last 16 KB twice", {91, 8, 4}, {}, {14, 15, 14, 15}, rom(0), V},
    {"91: registers by address & $F00F",
     {91, 8, 4}, {{0x6011, 4}, {0x6003, 1}, {0x7000, 5}, {0x7101, 6}, {0x700F, 9}}, {5, 6, 14, 15},
     {0, 1, 8, 9, 4, 5, 2, 3}},
    {"92: $90D3 maps 16 KB bank 3 at $C000", {92, 8, 4}, {{0x90D3, 0}}, {0, 1, 6, 7}, rom(0)},
    {"92: $80B3 the same", {92, 8, 4}, {{0x80B3, 0xFF}}, {0, 1, 6, 7}, rom(0)},
    {"92: $90B3 nothing", {92, 8, 4}, {{0x90B3, 0}}, {0, 1, 14, 15}, rom(0)},
    {"92: CHR from $9xE2 and $8x72", {92, 8, 4}, {{0x90E2, 0}, {0x8071, 0}}, {0, 1, 14, 15}, rom(8)},
    {"93: $6000 only", {93, 8, 4}, {{0x6001, 2}, {0x6000, 5}}, {10, 11, 14, 15}, rom(0)},
    {"93: dead with a battery", {93, 8, 4, 0x02}, {{0x6000, 5}}, {0, 1, 14, 15}},
    {"94: $FF00-$FF0F, no CHR at start", {94, 8, 4}, {{0xFE00, 0x04}, {0xFF0F, 0x0C}}, {6, 7, 14, 15}, RAM_0_7},
    {"97: start swapped halves", {97, 8, 4}, {}, {14, 15, 0, 1}, rom(0)},
    {"97: $8000 maps $C000 and vertical", {97, 8, 4}, {{0x8000, 0x81}}, {14, 15, 2, 3}, rom(0), V},
    {"97: horizontal", {97, 8, 4}, {{0xBFFF, 0x01}}, {14, 15, 2, 3}, rom(0), H},
    {"97: $C000 ignored", {97, 8, 4}, {{0xC000, 0x81}}, {14, 15, 0, 1}, rom(0)},
    {"101: $6000", {101, 8, 4}, {{0x6000, 0x07}}, {0, 1, 2, 3}, rom(24)},
    {"101: $FFFF", {101, 8, 4}, {{0xFFFF, 0x02}}, {0, 1, 2, 3}, rom(16)},
    {"107: page bits 1-2, CHR bits 0-2", {107, 8, 4}, {{0x8000, 0x0B}}, {4, 5, 6, 7}, rom(24)},
    {"107: pattern RAM untouched", {107, 8, 0}, {{0x8000, 0x0B}}, {4, 5, 6, 7}, RAM_0_7},
    {"108: start on banks 12-15, no CHR", {108, 8, 4}, {}, {12, 13, 14, 15}, RAM_0_7},
    {"122: two 4 KB fields", {122, 8, 4}, {{0x6000, 0x21}, {0x6001, 0x77}}, {0, 1, 2, 3}, {4, 5, 6, 7, 8, 9, 10, 11}},
    {"122: no pattern mapping at start", {122, 8, 4}, {}, {0, 1, 2, 3}, RAM_0_7},
    {"151: one register per range",
     {151, 8, 4}, {{0x8000, 1}, {0xAFFF, 2}, {0xC000, 3}, {0x9000, 4}, {0xE000, 2}, {0xF000, 3}}, {1, 2, 3, 15},
     {8, 9, 10, 11, 12, 13, 14, 15}},
    {"180: 16 KB at $C000", {180, 8, 4}, {{0x8000, 3}}, {0, 1, 6, 7}, rom(0)},
    {"188: 128 KB, 0 maps the 16 KB at 112 KB", {188, 8, 0}, {{0x8000, 0}}, {14, 15, 14, 15}},
    {"188: 256 KB, 0 maps the 16 KB at 128 KB", {188, 16, 0}, {{0x8000, 0}}, {16, 17, 14, 15}},
    {"188: bit 4", {188, 16, 0}, {{0x8000, 0x12}}, {4, 5, 14, 15}},
    {"188: upper 128 KB", {188, 16, 0}, {{0x8000, 0x02}}, {20, 21, 14, 15}},
    {"188: start above 128 KB", {188, 32, 0}, {}, {0, 1, 14, 15}},
    {"193: start on the last 32 KB", {193, 8, 4}, {}, {12, 13, 14, 15}, rom(0)},
    {"193: registers", {193, 8, 4}, {{0x6000, 0x0A}, {0x6001, 5}, {0x6002, 9}, {0x6003, 1}}, {4, 5, 6, 7},
     {8, 9, 10, 11, 5, 6, 9, 10}},
    {"193: 16 KB image shows twice", {193, 1, 1}, {}, {0, 1, 0, 1}},
    {"194: start on the last 32 KB, no CHR", {194, 8, 4}, {}, {12, 13, 14, 15}, RAM_0_7},
    {"222: start", {222, 8, 4}, {}, {0, 1, 14, 15}, rom(0), V},
    {"222: registers by address & $F003",
     {222, 8, 4}, {{0x8000, 3}, {0xA000, 4}, {0xB002, 7}, {0xC000, 20}, {0xE006, 9}, {0xB001, 30}, {0x9000, 5}, {0xF000, 11}, {0xF002, 12}},
     {3, 4, 14, 15}, {0, 7, 20, 3, 4, 5, 6, 9}},
    {"246: quarters of a 32 KB page", {246, 8, 4}, {{0x6001, 2}, {0x6003, 1}}, {0, 9, 14, 7}, RAM_0_7},
    {"246: 2 KB pattern registers", {246, 8, 4}, {{0x6006, 3}, {0x6008, 1}}, {0, 1, 14, 15},
     {RAM + 0, RAM + 1, RAM + 2, RAM + 3, 6, 7, RAM + 6, RAM + 7}},
};

// A row gives the image, the CPU writes in order, four 8 KB PRG banks, eight 1 KB pattern banks
// and, where it matters, the packed name tables. For example, board 107 gets 0x0B, binary 1011:
// bits 1-2 hold 1, so PRG shows 32 KB page 1, banks 4 to 7, and bits 0-2 hold 3, so the pattern
// windows start at 3 * 8 = 24. On board 91, $7101 & $F00F is $7001, so that write sets the second
// PRG window to 6.
TEST(LatchRegisterBoards, EachMemberDecodesItsRegisters) {
    for (const Case& c : CASES) expect(c);
    board_release();
}

// One read through the $6000-$7FFF window after the writes have run in order. The expected byte is
// a value the board supplies or one the case itself stored in RAM.
struct ReadWindowCase {
    const char* what;
    BoardImage image;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint16_t address;
    uint8_t reads;  // marked images hold their 8 KB bank number
};

// These images have 16 PRG banks of 8 KB, so bank marks run from 0 to 15 and 0x5A can only come
// from the RAM write: one byte tells which memory the window shows. In the "reduced" case, bank 19
// wraps to 19 - 16 = 3.
TEST(LatchRegisterBoards, SramWindowShowsWhatTheBoardPicks) {
    const ReadWindowCase CASES[] = {
        {"108: bank 0 at start", {108, 8, 0}, {}, 0x6000, 0},
        {"108: a write picks the bank", {108, 8, 0}, {{0x8000, 3}}, 0x7FFF, 3},
        {"108: reduced", {108, 8, 0}, {{0xFFFF, 19}}, 0x6000, 3},
        {"108: a battery keeps RAM", {108, 8, 0, 0x02}, {{0x6000, 0x5A}, {0x8000, 3}}, 0x6000, 0x5A},
        {"194: RAM at start", {194, 8, 0}, {{0x6000, 0x5A}}, 0x6000, 0x5A},
        {"194: a write picks the bank", {194, 8, 0}, {{0x8000, 5}}, 0x6000, 5},
        {"188: 3 at $6000", {188, 8, 0}, {{0x8000, 0x12}}, 0x6000, 3},
        {"188: and not past it", {188, 8, 0}, {}, 0x6001, 0},
    };
    for (const ReadWindowCase& c : CASES) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(board_load(c.image));
        for (const auto& [address, value] : c.writes) cpu_write(address, value);
        EXPECT_EQ(cpu_read(c.address), c.reads);
    }
    board_release();
}

// chr_cache holds one byte per pixel. A 1 KB window is 64 tiles of 16 bytes, each decoded to 64
// pixels, which makes 4096 bytes per window.
bool window_all_colour(int window, uint8_t colour) {
    const uint8_t* decoded = chr_cache + window * 4096;
    for (int i = 0; i < 4096; ++i)
        if (decoded[i] != colour) return false;
    return true;
}

TEST(LatchRegisterBoards, Board185BlanksItsPatternRom) {
    ASSERT_TRUE(board_load({185, 2, 1}));
    for (int w = 0; w < 8; ++w) EXPECT_EQ(ppu_ram_window(w), w) << "untouched until the first write";
    cpu_write(0x8000, 0);
    for (int w = 0; w < 8; ++w) {
        // -1 means the window no longer points into chr_rom. It must still point at usable memory
        // whose decoded pixels are all colour 3, which is what tile bytes of 0xFF give.
        EXPECT_EQ(chr_window(w), -1);
        EXPECT_TRUE(bank_ppu_window_valid(ppu_bank[w]));
        EXPECT_TRUE(window_all_colour(w, 3)) << "window " << w;
    }
    cpu_write(0x8000, 1);
    for (int w = 0; w < 8; ++w) EXPECT_EQ(chr_window(w), w);
    // 0x02 has bit 0 clear, so this fails if the board looks at that bit alone.
    cpu_write(0x8000, 0x02);
    for (int w = 0; w < 8; ++w) EXPECT_EQ(chr_window(w), w) << "any low bit set";

    // Without pattern ROM the game's pattern RAM stays in place.
    ASSERT_TRUE(board_load({185, 2, 0}));
    // With pattern ROM, 0 blanks and 1 maps, so both values are tried here.
    for (uint8_t v : {0, 1}) {
        cpu_write(0x8000, v);
        for (int w = 0; w < 8; ++w) EXPECT_EQ(ppu_ram_window(w), w);
    }
    board_release();
}

TEST(LatchRegisterBoards, Board96PagesItsPatternRam) {
    ASSERT_TRUE(board_load({96, 8, 0}));
    EXPECT_EQ(prg_window(0), 0);
    EXPECT_EQ(name_tables(), ONE_LOW);
    // Pages 0-3 of ppu_ram below, pages 12-15 of the board's own memory above.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ppu_ram_window(k), k);
        EXPECT_EQ(ppu_ram_window(4 + k), -1);
        EXPECT_TRUE(bank_ppu_window_valid(ppu_bank[4 + k]));
    }

    // Name-table and palette writes leave the upper pattern table alone.
    const uint8_t* upper = ppu_bank[4];
    // The addresses cover two name tables and both ends of the palette. A write that went astray
    // into the upper windows would leave 0x55 where the loop below expects 0.
    for (uint16_t address : {0x2000, 0x2400, 0x3F00, 0x3F1F}) {
        cpu_write(0x2006, static_cast<uint8_t>(address >> 8));
        cpu_write(0x2006, static_cast<uint8_t>(address));
        cpu_write(0x2007, 0x55);
    }
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 0x400; ++i) ASSERT_EQ(ppu_bank[4 + k][i], 0) << "window " << 4 + k;

    // Outer 1: pages 16-19 and 28-31, all the board's own.
    cpu_write(0x8000, 5);
    // 5 is binary 101: the low two bits pick 32 KB page 1, whose first 8 KB bank is 4, and bit 2
    // picks outer block 1, which adds 16 to the pattern pages.
    EXPECT_EQ(prg_window(0), 4);
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(ppu_ram_window(w), -1) << w;
        EXPECT_TRUE(bank_ppu_window_valid(ppu_bank[w])) << w;
        EXPECT_EQ(chr_cache_source[w], ppu_bank[w]) << w;
    }
    for (int k = 0; k < 4; ++k) {
        // Page 16 lies 16 - 12 = 4 pages past upper, and page 28 lies 28 - 12 = 16 pages past it.
        EXPECT_EQ(ppu_bank[k] - upper, (4 + k) * 0x400) << "page 16 + k";
        EXPECT_EQ(ppu_bank[4 + k] - upper, (16 + k) * 0x400) << "page 28 + k";
    }

    // A name-table fetch address moves the lower group; pattern addresses don't.
    cpu_write(0x8000, 0);
    // $1300 has bits 8-9 set, as $2300 does below, so if pattern addresses counted, windows 0-3
    // would move to pages 12-15 here.
    mapper_ppu_latch(0x1300);
    EXPECT_EQ(ppu_ram_window(0), 0);
    // Bits 8-9 of $2100 hold 1, which picks the second group of four pages, 4-7.
    mapper_ppu_latch(0x2100);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ppu_ram_window(k), 4 + k);
    mapper_ppu_latch(0x2300);
    // Pages 12-15 are outside ppu_ram, where ppu_ram_window() gives just -1, so the pointers are
    // compared instead.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ppu_bank[k], upper + k * 0x400) << "latch 3: pages 12-15";
    board_release();
}

}  // namespace
