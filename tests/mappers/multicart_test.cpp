// Multicart boards 15-62: start layouts, register and address decoding,
// mirroring, and the $6000-$7FFF registers of battery-less carts.
#include <gtest/gtest.h>

#include "core/cart.h"
#include "mappers/marked_image.h"
#include "window_case.h"

namespace {

using namespace window_case;

constexpr int H = 0x8899, V = 0x8989;
constexpr uint8_t VERTICAL_HEADER = 0x01, BATTERY = 0x02;

const Case CASES[] = {
    // 15 on 1 MB of PRG, pattern RAM.
    {"15: $8000 32 KB and mirroring", {15, 64, 0}, {{0x8000, 0x25}}, {10, 11, 12, 13}, RAM_0_7, H},
    {"15: $8002 one 8 KB bank everywhere", {15, 64, 0}, {{0x8002, 0x83}}, {7, 7, 7, 7}},
    {"15: $8001 upper half, mirroring kept", {15, 64, 0, VERTICAL_HEADER}, {{0x8001, 0x2A}},
     {0, 1, 84, 85}, RAM_0_7, V},
    {"15: $8003 upper half and mirroring", {15, 64, 0, VERTICAL_HEADER}, {{0x8003, 0x25}},
     {0, 1, 10, 11}, RAM_0_7, H},
    {"15: other addresses ignored", {15, 64, 0}, {{0x8004, 0x25}, {0xC000, 3}}, {0, 1, 2, 3}},
    {"15: reduced, doubled, then folded into a small image", {15, 8, 0}, {{0x8000, 0x1F}},
     {14, 15, 0, 1}},
    // 41: 256 KB PRG, 128 KB CHR.
    {"41: start", {41, 16, 16}, {}, {0, 1, 2, 3}, rom(0)},
    {"41: $6004 then CHR through $8000", {41, 16, 16}, {{0x6004, 0}, {0x8000, 2}}, {16, 17, 18, 19},
     rom(16), V},
    {"41: outer CHR bits and horizontal", {41, 16, 16}, {{0x603C, 0}, {0x8000, 1}}, {16, 17, 18, 19},
     rom(104), H},
    {"41: $6000 disables the CHR register", {41, 16, 16},
     {{0x6004, 0}, {0x8000, 1}, {0x6000, 0}, {0x8000, 2}}, {0, 1, 2, 3}, rom(8), V},
    {"41: $6800-$7FFF decode nothing", {41, 16, 16}, {{0x6000, 0}, {0x6827, 0}, {0x8000, 2}},
     {0, 1, 2, 3}, rom(0), V},
    {"41: dead with a battery", {41, 16, 16, BATTERY}, {{0x6004, 0}}, {0, 1, 2, 3}, rom(0)},
    // 46: 256 KB PRG, 256 KB CHR.
    {"46: start, vertical", {46, 16, 32}, {}, {0, 1, 2, 3}, rom(0), V},
    {"46: outer then inner", {46, 16, 32}, {{0x6000, 0x21}, {0x8000, 0x11}}, {12, 13, 14, 15},
     rom(136), V},
    {"46: inner bits beyond its fields ignored", {46, 16, 32}, {{0xFFFF, 0x8E}}, {0, 1, 2, 3},
     rom(0)},
    // 51: 512 KB PRG, pattern RAM.
    {"51: start in mode 1", {51, 32, 0}, {}, {0, 1, 2, 3}, RAM_0_7, V, 35},
    {"51: mode 3 then bank 5", {51, 32, 0}, {{0x6000, 0x12}, {0x8000, 5}}, {20, 21, 22, 23},
     RAM_0_7, H, 55},
    {"51: mode 0", {51, 32, 0}, {{0x6000, 0}, {0x8000, 1}}, {4, 5, 14, 15}, RAM_0_7, V, 47},
    {"51: $C000 sets mode bit 1", {51, 32, 0}, {{0x6000, 0}, {0xC000, 0x11}}, {6, 7, 14, 15},
     RAM_0_7, V, 47},
    {"51: $C000 keeps mode bit 0", {51, 32, 0}, {{0x6000, 2}, {0xC000, 0x10}}, {0, 1, 2, 3},
     RAM_0_7, H, 35},
    {"51: with a battery $6000 is RAM", {51, 32, 0, BATTERY}, {{0x6000, 0x12}, {0x8000, 5}},
     {20, 21, 22, 23}, RAM_0_7, V, 0x12},
    // 57: 128 KB PRG, 128 KB CHR.
    {"57: start", {57, 8, 16}, {}, {0, 1, 0, 1}, rom(0)},
    {"57: $8800 32 KB, then the CHR adder", {57, 8, 16}, {{0x8800, 0xC8}, {0x8000, 0x43}},
     {12, 13, 14, 15}, rom(24), H},
    {"57: adder needs value bit 6", {57, 8, 16}, {{0x8003, 0x03}}, {0, 1, 0, 1}, rom(0)},
    {"57: 16 KB mode", {57, 8, 16}, {{0x8800, 0x25}}, {2, 3, 2, 3}, rom(40), V},
    {"57: high CHR bit from mode bit 4", {57, 8, 16}, {{0x8800, 0x1A}}, {0, 1, 0, 1}, rom(80), H},
    {"57: other addresses ignored", {57, 8, 16}, {{0x8801, 0xC8}, {0x8004, 0x43}}, {0, 1, 0, 1},
     rom(0)},
    // 58 and 60: 128 KB PRG, 64 KB CHR.
    {"58: start", {58, 8, 8}, {}, {0, 1, 0, 1}, rom(0)},
    {"58: 16 KB, CHR from the address, mirroring from the value", {58, 8, 8}, {{0x80C5, 0}},
     {10, 11, 10, 11}, rom(0), H},
    {"58: value bit 1 vertical", {58, 8, 8}, {{0x80C5, 2}}, {10, 11, 10, 11}, rom(0), V},
    {"58: 32 KB", {58, 8, 8}, {{0x801E, 0}}, {12, 13, 14, 15}, rom(24), H},
    {"58: pattern RAM kept", {58, 8, 0}, {{0x8038, 0}}, {0, 1, 2, 3}, RAM_0_7},
    {"60: start", {60, 8, 8}, {}, {0, 1, 2, 3}, rom(0)},
    {"60: A7 set, 8 KB pair twice", {60, 8, 8}, {{0x80A3, 8}}, {4, 5, 4, 5}, rom(24), H},
    {"60: A7 clear, four banks from c", {60, 8, 8}, {{0x8023, 0}}, {4, 5, 6, 7}, rom(24), V},
    {"60: pattern RAM kept", {60, 8, 0}, {{0x8007, 0}}, {0, 1, 2, 3}, RAM_0_7},
    // 62: 128 KB PRG, 64 KB CHR.
    {"62: $8100 pair", {62, 8, 8}, {{0x8100, 9}}, {9, 10, 2, 3}, rom(0)},
    {"62: $8500 and $8700", {62, 8, 8}, {{0x8500, 5}, {0x87FF, 7}}, {5, 7, 2, 3}, rom(0)},
    {"62: anything else 1 KB CHR, reduced", {62, 8, 8}, {{0x9000, 9}, {0xC000, 70}}, {0, 1, 2, 3},
     {6, 7, 8, 9, 10, 11, 12, 13}},
};

TEST(MulticartBoards, EachMemberDecodesItsFields) {
    for (const Case& c : CASES) expect(c);
    board_release();
}

TEST(MulticartBoards, Mapper41LatchOutlivesAReset) {
    ASSERT_EQ(marked::load(41, 16, 16), 0);
    cpu_write(0x6004, 0);
    ASSERT_EQ(emu_reset(), 0);
    EXPECT_EQ(marked::prg(0), 0);
    cpu_write(0x8000, 3);
    EXPECT_EQ(marked::chr(0), 24);
    cpu_write(0x6000, 0);  // leave it disabled for whoever loads 41 next
    board_release();
}

TEST(MulticartBoards, Mapper60StartsOverAtEveryReset) {
    ASSERT_EQ(marked::load(60, 8, 8), 0);
    cpu_write(0x80A3, 8);
    ASSERT_EQ(emu_reset(), 0);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(marked::prg(w), w);
    EXPECT_EQ(marked::chr(0), 0);
    board_release();
}

}  // namespace
