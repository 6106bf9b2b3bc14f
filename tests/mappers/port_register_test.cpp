// Port-register boards: latches and index/data pairs below $8000.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "core/cart.h"
#include "cpu/bus.h"
#include "window_case.h"

namespace {

using namespace window_case;

constexpr int H = 0x8899, V = 0x8989, ONE_HIGH = 0x9999;

// 128 KB of PRG (16 banks) unless a case says; CHR as stated.
const Case CASES[] = {
    {"133: start", {133, 8, 4}, {}, {0, 1, 2, 3}, rom(0)},
    {"133: $4120 only", {133, 8, 4}, {{0x4121, 7}, {0x4020, 7}}, {0, 1, 2, 3}, rom(0)},
    {"133: page bit 2, CHR bits 0-1", {133, 8, 4}, {{0x4120, 0x07}}, {4, 5, 6, 7}, rom(24)},
    {"140: $6000 on a battery-less cart", {140, 8, 8}, {{0x6000, 0x25}}, {8, 9, 10, 11}, rom(40)},
    {"140: with a battery only RAM", {140, 8, 8, 0x02}, {{0x6000, 0x25}}, {0, 1, 2, 3}, rom(0)},
    {"140: expansion range too", {140, 8, 8}, {{0x4018, 0x13}}, {4, 5, 6, 7}, rom(24)},
    {"181: page bit 3, CHR bits 0-2", {181, 8, 8}, {{0x4120, 0x0B}}, {4, 5, 6, 7}, rom(24)},
    {"240: start first and last 16 KB", {240, 8, 4}, {}, {0, 1, 14, 15}, rom(0)},
    {"240: $4018-$401F ignored", {240, 8, 4}, {{0x4018, 0x21}, {0x401F, 0x21}}, {0, 1, 14, 15}, rom(0)},
    {"240: $4020", {240, 8, 4}, {{0x4020, 0x21}}, {8, 9, 10, 11}, rom(8)},
    {"113: 64 KB PRG, 128 KB CHR: bit 6 is CHR bit 3", {113, 4, 16}, {{0x4100, 0x47}}, {0, 1, 2, 3}, rom(120)},
    {"113: 256 KB PRG: bit 6 is PRG", {113, 16, 16}, {{0x4100, 0x47}}, {0, 1, 2, 3}, rom(56)},
    {"113: $4111, $4120, $4900", {113, 8, 4}, {{0x4111, 0x08}, {0x4120, 0x09}, {0x4900, 0x0A}}, {4, 5, 6, 7}, rom(16)},
    {"113: $8008-$8009 but not $8000", {113, 8, 4}, {{0x8009, 0x09}, {0x8000, 0x12}, {0x4101, 0x12}}, {4, 5, 6, 7}, rom(8)},
    {"109: start", {109, 8, 4}, {}, {0, 1, 2, 3}, {0, 0, 0, 0, 28, 29, 30, 31}},
    {"109: 32 KB from 8 KB bank 1", {109, 8, 4}, {{0x4100, 5}, {0x4101, 1}}, {1, 2, 3, 4}},
    {"109: R6 and R4 add high bits",
     {109, 8, 4},
     {{0x4100, 6}, {0x4101, 7}, {0x4100, 4}, {0x4101, 1}, {0x4100, 1}, {0x4101, 1},
      {0x4100, 2}, {0x4101, 2}, {0x4100, 3}, {0x4101, 3}},
     {0, 1, 2, 3},
     {0, 9, 10, 27, 28, 29, 30, 31}},
    {"109: index above 7 reaches nothing", {109, 8, 4}, {{0x4100, 0x0D}, {0x4101, 3}}, {0, 1, 2, 3}, {0, 0, 0, 0, 28, 29, 30, 31}},
    {"109: mirroring", {109, 8, 4}, {{0x4100, 7}, {0x4101, 1}}, {0, 1, 2, 3}, UNCHECKED, H},
    {"109: pattern RAM untouched", {109, 8, 0}, {{0x4100, 0}, {0x4101, 3}}, {0, 1, 2, 3}, RAM_0_7},
    {"110: accumulator ORs shifted values",
     {110, 8, 8}, {{0x4100, 2}, {0x4101, 1}, {0x4100, 4}, {0x4101, 1}}, {0, 1, 2, 3}, rom(24)},
    {"110: and again",
     {110, 8, 8}, {{0x4100, 2}, {0x4101, 1}, {0x4100, 4}, {0x4101, 1}, {0x4100, 6}, {0x4101, 1}}, {0, 1, 2, 3}, rom(56)},
    {"110: index 0 keeps bit 0", {110, 8, 8}, {{0x4100, 0}, {0x4101, 3}, {0x4100, 3}, {0x4101, 5}}, {0, 1, 2, 3}, rom(8)},
    {"110: PRG page", {110, 8, 8}, {{0x4100, 0x0D}, {0x4101, 3}}, {12, 13, 14, 15}, rom(0)},
    {"134: index 0 data: page 0, CHR 3", {134, 8, 8}, {{0x4100, 5}, {0x4101, 2}, {0x4100, 0}, {0x4101, 9}}, {0, 1, 2, 3}, rom(24)},
    {"134: fields, decoded by A8 and A0",
     {134, 8, 8},
     {{0x4100, 0}, {0x4101, 0}, {0x4102, 4}, {0x4103, 1}, {0x4300, 6}, {0x5301, 2}, {0x4100, 5}, {0x4101, 3}, {0x4100, 7}, {0x4101, 1}},
     {12, 13, 14, 15},
     rom(48),
     H},
    {"135: start", {135, 8, 8}, {}, {0, 1, 2, 3}, {0, 1, 2, 3, 0, 1, 2, 3}},
    {"135: page is the value modulo 7", {135, 8, 8}, {{0x4100, 5}, {0x4101, 8}}, {4, 5, 6, 7}},
    {"135: 7 is page 0", {135, 8, 8}, {{0x4100, 5}, {0x4101, 8}, {0x4101, 7}}, {0, 1, 2, 3}},
    {"135: halves of 4 KB banks over H",
     {135, 8, 8}, {{0x4100, 4}, {0x4101, 1}, {0x4100, 1}, {0x4101, 3}}, {0, 1, 2, 3}, {32, 33, 46, 47, 32, 33, 34, 35}},
    {"135: mirroring 0", {135, 8, 8}, {{0x4100, 7}, {0x4101, 0}}, {0, 1, 2, 3}, UNCHECKED, ONE_HIGH},
    {"135: mirroring 1", {135, 8, 8}, {{0x4100, 7}, {0x4101, 2}}, {0, 1, 2, 3}, UNCHECKED, H},
    {"135: mirroring 2", {135, 8, 8}, {{0x4100, 7}, {0x4101, 4}}, {0, 1, 2, 3}, UNCHECKED, V},
    {"135: mirroring 3", {135, 8, 8}, {{0x4100, 7}, {0x4101, 4}, {0x4101, 6}}, {0, 1, 2, 3}, UNCHECKED, ONE_HIGH},
    {"191: the whole byte indexes", {191, 8, 8}, {{0x4100, 0x0D}, {0x4101, 5}}, {0, 1, 2, 3}, {0, 1, 2, 3, 0, 1, 2, 3}},
    {"191: exact addresses", {191, 8, 8}, {{0x4102, 5}, {0x4103, 2}}, {0, 1, 2, 3}},
    {"191: page and patterns",
     {191, 8, 8}, {{0x4100, 5}, {0x4101, 0x0A}, {0x4100, 4}, {0x4101, 1}, {0x4100, 2}, {0x4101, 1}}, {8, 9, 10, 11}, {32, 33, 34, 35, 36, 37, 34, 35}},
    {"191: mirroring bit 1", {191, 8, 8}, {{0x4100, 7}, {0x4101, 2}}, {0, 1, 2, 3}, UNCHECKED, H},
    {"243: 32 KB CHR halves the sum", {243, 8, 4}, {{0x4100, 0}, {0x4101, 1}, {0x4100, 6}, {0x4101, 1}}, {0, 1, 2, 3}, rom(24)},
    {"243: 128 KB CHR adds S1",
     {243, 8, 16}, {{0x4100, 0}, {0x4101, 1}, {0x4100, 6}, {0x4101, 1}, {0x4100, 0x0A}, {0x4101, 1}}, {0, 1, 2, 3}, rom(56)},
    {"243: page", {243, 8, 4}, {{0x4100, 0x0D}, {0x4101, 2}}, {8, 9, 10, 11}, rom(0)},
};

TEST(PortRegisterBoards, EachMemberDecodesItsRegisters) {
    for (const Case& c : CASES) expect(c);
    board_release();
}

TEST(PortRegisterBoards, Board134KeepsItsRegistersAcrossReset) {
    ASSERT_TRUE(board_load({134, 8, 8}));
    cpu_write(0x4100, 5);
    cpu_write(0x4101, 2);
    ASSERT_EQ(prg_window(0), 8);
    ASSERT_EQ(emu_reset(), 0);
    EXPECT_EQ(prg_window(0), 0) << "the init maps the first 32 KB";
    cpu_write(0x5000, 0);  // any expansion write re-applies the kept banks
    EXPECT_EQ(prg_window(0), 8);
    board_release();
}

}  // namespace
