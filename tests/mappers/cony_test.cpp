// Board 83.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/register_script.h"

namespace {

using marked::Script;
using V = std::vector<int>;

constexpr int VERT = 0x8989, HORZ = 0x8899, LOW = 0x8888, HIGH = 0x9999;
const V CHR0 = {0, 1, 2, 3, 4, 5, 6, 7};

// Header: horizontal.
struct Case {
    int prg16;
    int chr8;
    marked::WindowCase windows;
};

void check(const Case& c) { marked::check_windows(c.windows, c.prg16, c.chr8); }

TEST(ConyBoard, StartLayouts) {
    const Case cases[] = {
        {32, 16, {"512 KB: block 0's last 16 KB", 83, {}, {0, 1, 30, 31}, CHR0, HORZ}},
        {16, 16, {"256 KB", 83, {}, {0, 1, 30, 31}, CHR0, HORZ}},
        {8, 16, {"128 KB", 83, {}, {0, 1, 14, 15}, CHR0, HORZ}},
        // 512 KB starts in 1 KB mode; 128 KB has the registers off.
        {32, 16, {"1 KB mode at once", 83, {{0x8314, 9}}, {0, 1, 30, 31}, {0, 1, 2, 3, 9, 5, 6, 7}, HORZ}},
        {8, 16, {"registers off", 83, {{0x8314, 9}}, {0, 1, 14, 15}, CHR0, HORZ}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ConyBoard, Registers) {
    const V B0 = {0, 1, 30, 31};
    const Case cases[] = {
        {32, 16, {"bank $15, 512 KB", 83, {{0x8000, 0x15}}, {42, 43, 62, 63}, CHR0, HORZ}},
        {16, 16, {"bank $15, 256 KB", 83, {{0x8000, 0x15}}, {10, 11, 30, 31}, CHR0, HORZ}},
        {32, 16, {"bank at $B0FF", 83, {{0xB0FF, 0x11}}, {34, 35, 62, 63}, CHR0, HORZ}},
        {32, 16, {"bank at $B000 and $B1FF", 83, {{0xB000, 3}, {0xB1FF, 4}}, {8, 9, 30, 31}, CHR0, HORZ}},
        {32, 16, {"not $B001", 83, {{0xB001, 4}, {0x8001, 4}}, B0, CHR0, HORZ}},
        {32, 16, {"direct 8 KB", 83, {{0x8300, 5}, {0x8301, 6}, {0x8302, 70}}, {5, 6, 6, 31}, CHR0, HORZ}},
        {32, 16, {"$8318 in the block", 83, {{0x8000, 0x10}, {0x8318, 2}}, {36, 37, 62, 63}, CHR0, HORZ}},
        {32, 64, {"1 KB with the high part", 83, {{0x8000, 0x10}, {0x8314, 9}}, {32, 33, 62, 63},
         {0, 1, 2, 3, 0x109 % 512, 5, 6, 7}, HORZ}},
        {8, 16, {"2 KB mode", 83, {{0x8100, 0x12}, {0x8316, 3}}, {0, 1, 14, 15}, {0, 1, 2, 3, 6, 7, 6, 7}, LOW}},
        {8, 16, {"2 KB register 0, 1, 7", 83, {{0x8100, 0x20}, {0x8310, 4}, {0x8311, 5}, {0x8317, 6}},
         {0, 1, 14, 15}, {8, 9, 10, 11, 4, 5, 12, 13}, VERT}},
        {8, 64, {"mode locked on big CHR", 83, {{0x8100, 0x13}, {0x8316, 3}}, {0, 1, 14, 15}, CHR0, HIGH}},
        {32, 16, {"mode off again", 83, {{0x8100, 0x01}, {0x8314, 9}}, B0, CHR0, HORZ}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ConyBoard, ScratchRegister) {
    ASSERT_EQ(marked::load(83, 8, 16), 0);
    cpu_write(0x5102, 0x5A);
    EXPECT_EQ(cpu_read(0x5100), 0x5A);
    EXPECT_EQ(cpu_read(0x5300), 0x5A);
    EXPECT_EQ(cpu_read(0x5FFF), 0x5A);
    EXPECT_EQ(cpu_read(0x5000), 0x50);
    EXPECT_EQ(cpu_read(0x4100), 0x41);
    for (uint16_t a : {0x5100, 0x5104, 0x5300}) cpu_write(a, 0x11);
    EXPECT_EQ(cpu_read(0x5100), 0x5A);
    cpu_write(0x5101, 0x22);
    cpu_write(0x5103, 0x33);
    EXPECT_EQ(cpu_read(0x5100), 0x33);
}

TEST(ConyBoard, CycleCounter) {
    const marked::IrqCase cases[] = {
        {"484, once", 83, {{0x8200, 0xE4}, {0x8201, 1}}, 8, {5}},
        {"a zero high byte disables", 83, {{0x8200, 0x10}, {0x8201, 1}, {0x8201, 0}}, 8, {}},
        {"enabled by any non-zero high byte", 83, {{0x8200, 0}, {0x8201, 0x02}}, 8, {5}},
        {"low byte while running", 83, {{0x8201, 1}, {0x8200, 10}}, 8, {3}},
    };
    for (const auto& c : cases) marked::check_irqs(c, 8, 16);
}

}  // namespace
