// Boards 21, 22, 23 and 25: one register set wired four ways.
#include <gtest/gtest.h>

#include <vector>

#include "mappers/marked_image.h"

namespace {

// 128 KB PRG (sixteen 8 KB banks), 32 KB CHR (thirty-two 1 KB banks).
constexpr int PRG16 = 8;
constexpr int CHR8 = 4;

TEST(Vrc2Vrc4Board, StartLayouts) {
    struct Case {
        int mapper;
        bool chr_mapped;  // false: pattern windows left on pattern RAM
    };
    for (Case c : {Case{21, false}, Case{22, true}, Case{23, true}, Case{25, false}}) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        EXPECT_EQ(marked::prg(0), 0);
        EXPECT_EQ(marked::prg(1), 1);
        EXPECT_EQ(marked::prg(2), 14);
        EXPECT_EQ(marked::prg(3), 15);
        for (int i = 0; i < 8; ++i) {
            if (c.chr_mapped)
                EXPECT_EQ(marked::chr(i), i);
            else
                EXPECT_EQ(marked::page(i), i);
        }
        EXPECT_EQ(sram_window, sram);
    }
}

// 21 and 25 start on pattern RAM even with CHR ROM; the picture must show that
// RAM, not the tiles the previous image left decoded.
TEST(Vrc2Vrc4Board, PatternRamStartIsDecoded) {
    for (int mapper : {21, 25}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(0, PRG16, CHR8), 0);  // decodes CHR banks 0-7
        ASSERT_EQ(marked::load(mapper, PRG16, CHR8), 0);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]) << "cache bank " << i;
        int lit = 0;
        for (uint8_t pixel : chr_cache) lit += pixel != 0;
        EXPECT_EQ(lit, 0);
    }
}

// Where each address puts a CHR nibble. A low write of $A gives bank 10; a
// high write of 1 gives $10 plus the register's start value.
struct NibbleCase {
    int mapper;
    uint16_t address;
    int window;
    bool high;
};

TEST(Vrc2Vrc4Board, ChrNibbleDecode) {
    const NibbleCase cases[] = {
        {21, 0xB000, 0, false}, {21, 0xB002, 0, true},  {21, 0xB001, 1, false}, {21, 0xB004, 1, false},
        {21, 0xB003, 1, true},  {21, 0xB006, 1, true},  {21, 0xC000, 2, false}, {21, 0xC006, 3, true},
        {21, 0xD004, 5, false}, {21, 0xE002, 6, true},  {21, 0xEFF3, 7, true},
        {23, 0xB000, 0, false}, {23, 0xB001, 0, true},  {23, 0xB004, 0, true},  {23, 0xB002, 1, false},
        {23, 0xB008, 1, false}, {23, 0xB003, 1, true},  {23, 0xB00C, 1, true},  {23, 0xD001, 4, true},
        {23, 0xE00C, 7, true},
        {25, 0xB000, 0, false}, {25, 0xB001, 1, false}, {25, 0xB002, 0, true},  {25, 0xB003, 1, true},
        {25, 0xC002, 2, true},  {25, 0xD001, 5, false}, {25, 0xE003, 7, true},  {25, 0xC00B, 3, true},
    };
    for (const NibbleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapper << " $" << std::hex << c.address);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        const int start = c.mapper == 25 ? 0 : c.window;  // register start values
        cpu_write(c.address, c.high ? 1 : 0xA);
        EXPECT_EQ(marked::chr(c.window), c.high ? 0x10 + start : 0xA);
        for (int i = 0; i < 8; ++i) {
            if (i == c.window) continue;
            if (c.mapper == 23)
                EXPECT_EQ(marked::chr(i), i);
            else
                EXPECT_EQ(marked::page(i), i);  // untouched windows stay on pattern RAM
        }
        EXPECT_EQ(chr_cache_source[c.window], ppu_bank[c.window]);
    }
}

TEST(Vrc2Vrc4Board, ChrRegistersAssembleAndReduce) {
    ASSERT_EQ(marked::load(21, PRG16, 3), 0);  // 24 1 KB banks
    cpu_write(0xB000, 5);
    cpu_write(0xB002, 1);
    EXPECT_EQ(marked::chr(0), 0x15);
    cpu_write(0xB004, 3);
    EXPECT_EQ(marked::chr(1), 3);
    EXPECT_EQ(marked::chr(0), 0x15);
    cpu_write(0xB002, 0xF);  // $F5 mod 24
    EXPECT_EQ(marked::chr(0), 0xF5 % 24);

    ASSERT_EQ(marked::load(22, PRG16, CHR8), 0);
    cpu_write(0xB000, 9);  // the low address line is not wired: bank 9 >> 1
    EXPECT_EQ(marked::chr(0), 4);
    const uint16_t windows22[8] = {0xB000, 0xB001, 0xC000, 0xC001, 0xD000, 0xD001, 0xE000, 0xE001};
    for (int i = 0; i < 8; ++i) cpu_write(windows22[i], static_cast<uint8_t>(2 * (20 + i) + 1));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::chr(i), 20 + i);
    cpu_write(0xB002, 0);  // not a register on this board
    cpu_write(0xB004, 0);
    EXPECT_EQ(marked::chr(0), 20);
    EXPECT_EQ(marked::chr(2), 22);
}

TEST(Vrc2Vrc4Board, UndecodedAddressesAreIgnored) {
    struct Case {
        int mapper;
        uint16_t address;
    };
    for (Case c : {Case{21, 0xB008}, Case{21, 0xC005}, Case{21, 0x8004}, Case{22, 0xB002}, Case{22, 0xB004},
                   Case{22, 0x8001}, Case{23, 0xB005}, Case{23, 0xB010}, Case{23, 0x8001}, Case{25, 0x8001},
                   Case{25, 0xA004}}) {
        SCOPED_TRACE(testing::Message() << c.mapper << " $" << std::hex << c.address);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        uint8_t* before[16];
        for (int i = 0; i < 16; ++i) before[i] = ppu_bank[i];
        uint8_t* prg_before[4];
        for (int i = 0; i < 4; ++i) prg_before[i] = prg_bank[i];
        cpu_write(c.address, 0x0B);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(ppu_bank[i], before[i]) << "PPU window " << i;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(prg_bank[i], prg_before[i]) << "PRG window " << i;
    }
}

TEST(Vrc2Vrc4Board, PrgRegistersAndSwap) {
    struct Case {
        int mapper;
        uint16_t swap_address;
        uint16_t prg0_address;
        uint16_t prg1_address;
        bool has_swap;
    };
    for (Case c : {Case{21, 0x9002, 0x8000, 0xA000, true}, Case{22, 0x9002, 0x8000, 0xA000, false},
                   Case{23, 0x9008, 0x800C, 0xA008, true}, Case{25, 0x9002, 0x8000, 0xA000, true}}) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        cpu_write(c.prg0_address, 20);  // 20 mod 16
        cpu_write(c.prg1_address, 5);
        EXPECT_EQ(marked::prg(0), 4);
        EXPECT_EQ(marked::prg(1), 5);
        cpu_write(c.swap_address, 2);  // the flag alone moves nothing
        EXPECT_EQ(marked::prg(0), 4);
        EXPECT_EQ(marked::prg(2), 14);
        cpu_write(c.prg0_address, 9);
        if (c.has_swap) {
            EXPECT_EQ(marked::prg(0), 4);
            EXPECT_EQ(marked::prg(2), 9);
        } else {
            EXPECT_EQ(marked::prg(0), 9);
            EXPECT_EQ(marked::prg(2), 14);
        }
        EXPECT_EQ(marked::prg(1), 5);
        EXPECT_EQ(marked::prg(3), 15);
    }
    // Only bit 1 of the swap value counts.
    ASSERT_EQ(marked::load(25, PRG16, CHR8), 0);
    cpu_write(0x9002, 0xFD);
    cpu_write(0x8000, 3);
    EXPECT_EQ(marked::prg(0), 3);
    ASSERT_EQ(marked::load(23, PRG16, CHR8), 0);
    cpu_write(0x9008, 0x02);
    for (uint16_t a : {0x8000, 0x8004, 0x8008}) {
        cpu_write(a, static_cast<uint8_t>(a & 0xF));
        EXPECT_EQ(marked::prg(2), a & 0xF);
    }
    cpu_write(0xA004, 7);
    EXPECT_EQ(marked::prg(1), 7);
}

TEST(Vrc2Vrc4Board, Mirroring) {
    constexpr int V = 0x8989, H = 0x8899, LOW = 0x8888, HIGH = 0x9999;
    struct Case {
        int mapper;
        int layouts[4];
    };
    for (Case c : {Case{21, {V, H, LOW, HIGH}}, Case{22, {V, H, HIGH, LOW}}, Case{23, {V, H, LOW, HIGH}},
                   Case{25, {V, H, HIGH, LOW}}}) {
        SCOPED_TRACE(c.mapper);
        ASSERT_EQ(marked::load(c.mapper, PRG16, CHR8), 0);
        for (int v : {1, 2, 3, 0, 5}) {
            cpu_write(0x9000, static_cast<uint8_t>(v));
            EXPECT_EQ(marked::name_tables(), c.layouts[v & 3]) << "value " << v;
        }
    }
}

TEST(Vrc2Vrc4Board, Mapper21LineCounter) {
    ASSERT_EQ(marked::load(21, PRG16, CHR8), 0);
    EXPECT_EQ(marked::lines_until_irq(300), 0);
    cpu_write(0xF000, 0xE);
    cpu_write(0xF002, 0xF);  // latch $FE
    cpu_write(0xF004, 2);
    EXPECT_EQ(marked::lines_until_irq(1), 0);
    EXPECT_EQ(irq_line, 1);
    EXPECT_EQ(marked::lines_until_irq(1), 1);  // the second line
    // Enable-after-acknowledge was clear: the counter has stopped.
    EXPECT_EQ(marked::lines_until_irq(600), 0);

    // With bit 0 set it reloads and goes on every 256 - L lines.
    cpu_write(0xF000, 0xA);
    cpu_write(0xF002, 0xF);  // latch $FA: every 6 lines
    cpu_write(0xF004, 3);
    std::vector<int> lines;
    marked::irq_lines(20, lines);
    EXPECT_EQ(lines, (std::vector<int>{6, 12, 18}));

    // Enabled by the acknowledge alone, counting on from the stopped value.
    cpu_write(0xF004, 1);  // enable clear, counter untouched
    EXPECT_EQ(marked::lines_until_irq(300), 0);
    cpu_write(0xF003, 0);  // enable = bit 0; the counter stood at $FC
    EXPECT_EQ(marked::lines_until_irq(300), 4);
}

TEST(Vrc2Vrc4Board, Mapper25LineCounter) {
    ASSERT_EQ(marked::load(25, PRG16, CHR8), 0);
    cpu_write(0xF000, 0xF0);
    cpu_write(0xF002, 2);  // control 1, counter = $F0: not counting yet
    EXPECT_EQ(marked::lines_until_irq(300), 0);
    cpu_write(0xF003, 0);  // control 3
    std::vector<int> lines;
    marked::irq_lines(50, lines);
    EXPECT_EQ(lines, (std::vector<int>{16, 32, 48}));

    cpu_write(0xF001, 0xFC);  // whole latch through $F001 too
    cpu_write(0xF002, 1);     // bit 0 alone keeps control; reloads the counter
    lines.clear();
    marked::irq_lines(9, lines);
    EXPECT_EQ(lines, (std::vector<int>{4, 8}));
    cpu_write(0xF002, 0);  // control 0
    EXPECT_EQ(marked::lines_until_irq(600), 0);
}

TEST(Vrc2Vrc4Board, Mapper25KeepsSwapAndCounterAcrossReset) {
    ASSERT_EQ(marked::load(25, PRG16, CHR8), 0);
    cpu_write(0x9002, 2);
    cpu_write(0xF000, 0xF8);
    cpu_write(0xF002, 2);
    cpu_write(0xF003, 0);
    EXPECT_EQ(marked::lines_until_irq(5), 0);  // counter now $FD
    ASSERT_EQ(marked::load(25, PRG16, CHR8), 0);
    EXPECT_EQ(marked::prg(0), 0);
    EXPECT_EQ(marked::prg(2), 14);
    cpu_write(0x8000, 4);
    EXPECT_EQ(marked::prg(2), 4);
    EXPECT_EQ(marked::lines_until_irq(10), 3);
    // Mapper 21 starts from scratch.
    ASSERT_EQ(marked::load(21, PRG16, CHR8), 0);
    cpu_write(0x9002, 2);
    ASSERT_EQ(marked::load(21, PRG16, CHR8), 0);
    cpu_write(0x8000, 4);
    EXPECT_EQ(marked::prg(0), 4);
}

TEST(Vrc2Vrc4Board, Mapper23RaisesNoInterrupt) {
    ASSERT_EQ(marked::load(23, PRG16, CHR8), 0);
    for (uint16_t a = 0xF000; a <= 0xF00C; ++a) cpu_write(a, 0xFF);
    cpu_write(0xF008, 3);
    cpu_write(0xF004, 3);
    EXPECT_EQ(marked::lines_until_irq(600), 0);
}

TEST(Vrc2Vrc4Board, PatternRamImagesIgnoreChrWrites) {
    for (int mapper : {21, 22, 23, 25}) {
        SCOPED_TRACE(mapper);
        ASSERT_EQ(marked::load(mapper, PRG16, 0), 0);
        for (int hi = 0xB; hi <= 0xE; ++hi)
            for (int lo = 0; lo < 16; ++lo) cpu_write(static_cast<uint16_t>(hi << 12 | lo), 0x37);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::page(i), i);
    }
}

}  // namespace
