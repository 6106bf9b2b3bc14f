// Multicart boards 225-255: address and value decoding, registers, the
// absent chips of 235, the reset-alternating mode of 230 and 255's cells.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cart.h"
#include "mappers/bank.h"
#include "mappers/marked_image.h"
#include "window_case.h"

namespace {

using namespace window_case;

constexpr int H = 0x8899, V = 0x8989, LOW = 0x8888, HIGH = 0x9999, THREE_ONE = 0x8889;
constexpr int NONE = -1;  // a PRG window outside prg_rom

const Case CASES[] = {
    {"225: start", {225, 64, 64}, {}, {0, 1, 2, 3}, rom(0)},
    {"225: A12 16 KB twice, CHR, A13 horizontal", {225, 64, 64}, {{0xF0C5, 0}}, {6, 7, 6, 7}, rom(40), H},
    {"225: A12 clear 32 KB, vertical", {225, 64, 64}, {{0x80C5, 0}}, {4, 5, 6, 7}, rom(40), V},
    {"225: pattern RAM kept", {225, 64, 0}, {{0xF0C5, 0}}, {6, 7, 6, 7}, RAM_0_7},
    {"226: reg0 16 KB half, horizontal", {226, 128, 0}, {{0x8000, 0x22}}, {4, 5, 4, 5}, RAM_0_7, H},
    {"226: reg1 bit 0 is page bit 5", {226, 128, 0}, {{0x8001, 1}, {0x8000, 0x43}},
     {132, 133, 134, 135}, RAM_0_7, V},
    {"226: reg0 bit 7 is page bit 4, bit 0 the upper half", {226, 128, 0}, {{0x8000, 0xA1}},
     {66, 67, 66, 67}, RAM_0_7, H},
    {"227: start", {227, 64, 0}, {}, {0, 1, 0, 1}},
    {"227: A0 32 KB", {227, 64, 0}, {{0x8089, 0}}, {4, 5, 6, 7}, RAM_0_7, V},
    {"227: A7 clear fixes the first 16 KB of the block", {227, 64, 0}, {{0x8114, 0}},
     {74, 75, 64, 65}, RAM_0_7, V},
    {"227: A9 the last 16 KB of the block, A1 horizontal", {227, 64, 0}, {{0x8316, 0}},
     {74, 75, 78, 79}, RAM_0_7, H},
    {"228: chip 1, 16 KB", {228, 96, 64}, {{0x8860, 2}}, {66, 67, 66, 67}, rom(16), V},
    {"228: chip 3, 32 KB", {228, 96, 64}, {{0x9880, 1}}, {132, 133, 134, 135}, rom(8), V},
    {"228: chip 2 adds nothing", {228, 96, 64}, {{0x9080, 0}}, {4, 5, 6, 7}, rom(0), V},
    {"228: CHR from address and value, horizontal", {228, 96, 64}, {{0xA005, 3}}, {0, 1, 2, 3},
     rom(184), H},
    {"229: $8000 the first 32 KB and CHR", {229, 64, 64}, {{0x8002, 0}, {0x8000, 0}}, {0, 1, 2, 3},
     rom(0), V},
    {"229: $8002 16 KB and CHR 2", {229, 64, 64}, {{0x8002, 0}}, {4, 5, 4, 5}, rom(16), V},
    {"229: widest fields, horizontal", {229, 64, 64}, {{0x803F, 0}}, {62, 63, 62, 63}, rom(504), H},
    {"229: zero case keeps A5 mirroring", {229, 64, 64}, {{0x803F, 0}, {0x8020, 0}}, {0, 1, 2, 3},
     rom(0), H},
    {"231: A5 32 KB", {231, 64, 0}, {{0x803E, 0}}, {60, 61, 62, 63}, RAM_0_7, V},
    {"231: 16 KB twice, A7 horizontal", {231, 64, 0}, {{0x809E, 0}}, {60, 61, 60, 61}, RAM_0_7, H},
    {"232: start", {232, 16, 0}, {}, {0, 1, 30, 31}},
    {"232: inner", {232, 16, 0}, {{0xA000, 2}}, {28, 29, 30, 31}},
    {"232: outer at $9000", {232, 16, 0}, {{0x9000, 0x10}}, {16, 17, 22, 23}},
    {"232: other writes only apply", {232, 16, 0}, {{0x8000, 0x18}, {0x9001, 0x18}}, {24, 25, 30, 31}},
    {"233: 0 gives three-one", {233, 64, 0}, {{0x8000, 0}}, {0, 1, 2, 3}, RAM_0_7, THREE_ONE},
    {"233: $E5 one screen high, 16 KB", {233, 64, 0}, {{0x8000, 0xE5}}, {10, 11, 10, 11}, RAM_0_7,
     HIGH},
    {"233: 32 KB, vertical", {233, 64, 0}, {{0xFFFF, 0x5E}}, {60, 61, 62, 63}, RAM_0_7, V},
    {"233: horizontal", {233, 64, 0}, {{0x8000, 0xA0}}, {0, 1, 0, 1}, RAM_0_7, H},
    {"234: pattern windows untouched at start", {234, 16, 16}, {}, {0, 1, 2, 3}, RAM_0_7},
    {"234: reg0 locks", {234, 16, 16}, {{0xFF80, 0x43}, {0xFF80, 0x02}}, {8, 9, 10, 11}, rom(64), V},
    {"234: a 0 leaves reg0 free", {234, 16, 16}, {{0xFF80, 0}, {0xFF9F, 0x83}}, {12, 13, 14, 15},
     rom(96), H},
    {"234: reg1", {234, 16, 16}, {{0xFF80, 0xC2}, {0xFFE8, 0x71}}, {12, 13, 14, 15}, rom(120), H},
    {"234: outside both ranges", {234, 16, 16}, {{0xFFF8, 0x41}, {0xFF7F, 0x41}}, {0, 1, 2, 3},
     RAM_0_7},
    {"235: 1 MB, chip 1 absent", {235, 64, 0}, {{0x8100, 0}}, {NONE, NONE, NONE, NONE}},
    {"235: 2 MB, chip 2 is page $20", {235, 128, 0}, {{0x8200, 0}}, {128, 129, 130, 131}},
    {"235: 2 MB, chip 3 absent", {235, 128, 0}, {{0x8300, 0}}, {NONE, NONE, NONE, NONE}},
    {"235: 3 MB, chip 3 is page $40", {235, 192, 0}, {{0x8300, 0}}, {256, 257, 258, 259}},
    {"235: 3 MB, chip 1 absent", {235, 192, 0}, {{0x8100, 0}}, {NONE, NONE, NONE, NONE}},
    {"235: A11 16 KB twice", {235, 64, 0}, {{0x8805, 0}}, {20, 21, 20, 21}, RAM_0_7, V},
    {"235: A12 the upper half, A10 one screen low", {235, 64, 0}, {{0x9C05, 0}}, {22, 23, 22, 23},
     RAM_0_7, LOW},
    {"235: A13 horizontal", {235, 64, 0}, {{0xA005, 0}}, {20, 21, 22, 23}, RAM_0_7, H},
    {"236: start", {236, 64, 0}, {}, {0, 1, 126, 127}},
    {"236: mode $10 sets R bits for later writes", {236, 64, 0}, {{0xC010, 0}, {0x8003, 0}},
     {110, 111, 110, 111}},
    {"236: mode $00", {236, 64, 0}, {{0xC003, 0}}, {22, 23, 30, 31}, RAM_0_7, V},
    {"236: mode $20", {236, 64, 0}, {{0xC023, 0}}, {20, 21, 22, 23}, RAM_0_7, H},
    {"236: mode $30", {236, 64, 0}, {{0xC035, 0}}, {26, 27, 26, 27}, RAM_0_7, H},
    {"236: outer bits from $8000-$BFFF", {236, 64, 0}, {{0x8002, 0}, {0xC000, 0}}, {80, 81, 94, 95}},
    {"241: $8000", {241, 32, 4}, {{0x8000, 5}}, {20, 21, 22, 23}, rom(0)},
    {"241: only $8000", {241, 32, 4}, {{0x8001, 5}, {0xC000, 5}}, {0, 1, 2, 3}, rom(0)},
    {"242: odd address", {242, 64, 0}, {{0x80F9, 0}}, {124, 125, 126, 127}},
    {"242: even ignored", {242, 64, 0}, {{0x80F8, 0}}, {0, 1, 2, 3}},
    {"244: first window", {244, 16, 0}, {{0x8066, 0}}, {4, 5, 6, 7}},
    {"244: second window", {244, 16, 0}, {{0x80A6, 0}}, {4, 5, 6, 7}},
    {"244: window ends", {244, 16, 0}, {{0x80E4, 0}, {0x8065, 0}}, {0, 1, 2, 3}},
    {"244: outside", {244, 16, 0}, {{0x80E5, 0}, {0x8064, 0}, {0x80E4, 0}, {0x80E5, 0}},
     {28, 29, 30, 31}},
    {"255: start vertical", {255, 128, 128}, {}, {0, 1, 2, 3}, rom(0), V},
    {"255: A14 outer bit", {255, 128, 128}, {{0xF0C5, 0}}, {134, 135, 134, 135}, rom(552), H},
    {"255: without it", {255, 128, 128}, {{0xB0C5, 0}}, {6, 7, 6, 7}, rom(40), H},
    {"255: 32 KB", {255, 128, 128}, {{0xF0C5, 0}, {0x8080, 0}}, {4, 5, 6, 7}, rom(0), V},
};

TEST(MulticartLatchBoards, EachMemberDecodesItsFields) {
    for (const Case& c : CASES) expect(c);
    board_release();
}

TEST(MulticartLatchBoards, Mapper235AbsentChipReadsFF) {
    ASSERT_EQ(marked::load(235, 64, 0), 0);
    cpu_write(0x8100, 0);
    for (uint16_t a : {0x8000, 0xA123, 0xC000, 0xFFFF}) EXPECT_EQ(cpu_read(a), 0xFF) << a;
    cpu_write(0x8001, 0);  // chip 0 again
    EXPECT_EQ(cpu_read(0x8000), 4);
    board_release();
}

TEST(MulticartLatchBoards, Mapper255Cells) {
    ASSERT_EQ(marked::load(255, 4, 1), 0);
    cpu_write(0x5801, 0xAB);
    cpu_write(0x5FFE, 0x37);
    cpu_write(0x5000, 0x0F);  // below the cells
    EXPECT_EQ(cpu_read(0x5801), 0x0B);
    EXPECT_EQ(cpu_read(0x5805), 0x0B);
    EXPECT_EQ(cpu_read(0x5802), 0x07);
    EXPECT_EQ(cpu_read(0x5800), 0x00);
    EXPECT_EQ(cpu_read(0x5000), 0x50);
    ASSERT_EQ(emu_reset(), 0);
    EXPECT_EQ(cpu_read(0x5801), 0x00);
    board_release();
}

// Game mode: banks 0, 1, 14, 15 and writes move $8000-$BFFF only. Menu mode:
// banks 16, 17 and the last 16 KB, writes move everything and the mirroring.
void expect_game_mode() {
    EXPECT_EQ(marked::prg(0), 0);
    EXPECT_EQ(marked::prg(2), 14);
    const int tables = marked::name_tables();
    cpu_write(0x8000, 0x63);
    EXPECT_EQ(marked::prg(0), 6);
    EXPECT_EQ(marked::prg(1), 7);
    EXPECT_EQ(marked::prg(2), 14);
    EXPECT_EQ(marked::name_tables(), tables);
}
void expect_menu_mode() {
    EXPECT_EQ(marked::prg(0), 16);
    EXPECT_EQ(marked::prg(1), 17);
    EXPECT_EQ(marked::prg(2), 62);
    EXPECT_EQ(marked::prg(3), 63);
    cpu_write(0x8000, 0x63);  // D5 set: 16 KB bank 3 + 8 twice, D6 vertical
    EXPECT_EQ(marked::prg(0), 22);
    EXPECT_EQ(marked::prg(2), 22);
    EXPECT_EQ(marked::name_tables(), V);
    cpu_write(0x8000, 0x06);  // 32 KB: banks 16 + 4 x 3
    EXPECT_EQ(marked::prg(0), 28);
    EXPECT_EQ(marked::prg(3), 31);
    EXPECT_EQ(marked::name_tables(), H);
}

TEST(MulticartLatchBoards, Mapper230AlternatesAtEveryInit) {
    ASSERT_EQ(marked::load(230, 32, 0), 0);
    // As at program start: the flag is still clear before the first init.
    ASSERT_NE(board_state.start, nullptr);
    std::memset(board_state.start, 0, board_state.size);
    ASSERT_EQ(emu_reset(), 0);
    expect_game_mode();
    ASSERT_EQ(emu_reset(), 0);
    expect_menu_mode();
    ASSERT_EQ(emu_reset(), 0);
    expect_game_mode();
    // A fresh load of the image is an init like any other.
    ASSERT_EQ(marked::load(230, 32, 0), 0);
    expect_menu_mode();
    board_release();
}

}  // namespace
