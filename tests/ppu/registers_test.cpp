#include <gtest/gtest.h>

#include <cstring>

#include "core/cart.h"
#include "core/state.h"
#include "ppu/ppu.h"

namespace {

class PpuRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        mirror_vertical = 0;
        chr_count = 0;
        ppu_reset();
        std::memset(palette_colors, 0, sizeof palette_colors);
        chr_dirty = 0;
    }
    static void set_address(uint16_t a) {
        ppu_write_register(6, static_cast<uint8_t>(a >> 8));
        ppu_write_register(6, static_cast<uint8_t>(a));
    }
    static uint8_t peek(uint16_t a) { return ppu_bank[a >> 10][a & 0x3FF]; }
};

TEST_F(PpuRegisters, BackdropWritesReachAllEightColourZeroEntries) {
    struct Case {
        uint16_t address;
        uint8_t value;
        uint16_t colour;  // expected in entries 0, 4, ..., 28
    };
    const Case cases[] = {
        {0x3F00, 0x0F, 0x8000},                   // black still carries the mark
        {0x3F10, 0x21, static_cast<uint16_t>(NES_PALETTE[0x21] | 0x8000)},  // the sprite side's colour 0 too
        {0x3F00, 0x4F, 0x8000},                   // only the low 6 bits pick the colour
    };
    for (const Case& c : cases) {
        std::memset(palette_colors, 0, sizeof palette_colors);
        set_address(c.address);
        ppu_write_register(7, c.value);
        for (int k = 0; k < 32; ++k) {
            const uint16_t want = (k % 4 == 0) ? c.colour : 0;
            EXPECT_EQ(palette_colors[k], want) << "entry " << k << " after $" << std::hex << c.address;
        }
        for (int k = 0; k < 8; ++k) EXPECT_EQ(ppu_ram[0x3F00 + k * 4], c.value);
    }
}

TEST_F(PpuRegisters, OtherPaletteEntriesAndTheIgnoredOnes) {
    set_address(0x3F14);  // colour 0 of a sprite palette other than the first: ignored
    ppu_write_register(7, 0x16);
    EXPECT_EQ(palette_colors[20], 0);
    EXPECT_EQ(ppu_ram[0x3F14], 0);

    set_address(0x3F25);  // a mirror above $3F1F: entry 5, stored where written
    ppu_write_register(7, 0x30);
    EXPECT_EQ(palette_colors[5], NES_PALETTE[0x30]);
    EXPECT_EQ(palette_colors[5] & 0x8000, 0);
    EXPECT_EQ(ppu_ram[0x3F25], 0x30);
    EXPECT_EQ(ppu_ram[0x3F05], 0);
}

TEST_F(PpuRegisters, ReadsAreBufferedEverywhere) {
    ppu_bank[8][0x005] = 0x5A;
    ppu_ram[0x3F01] = 0x2C;
    ppu_read_buffer = 0x77;
    set_address(0x2005);
    EXPECT_EQ(ppu_read_register(7), 0x77);  // the old buffer first
    EXPECT_EQ(ppu_read_register(7), 0x5A);
    set_address(0x3F01);
    ppu_read_register(7);
    EXPECT_EQ(ppu_read_register(7), 0x2C);  // palette reads are delayed as well
    EXPECT_EQ(vram_addr, 0x3F03);

    // Reads step by 32 as writes do: down a column.
    for (int row = 0; row < 3; ++row) ppu_bank[8][row * 32] = static_cast<uint8_t>(0x60 + row);
    ppu_write_register(0, 0x04);
    set_address(0x2000);
    ppu_read_register(7);
    EXPECT_EQ(ppu_read_register(7), 0x60);
    EXPECT_EQ(ppu_read_register(7), 0x61);
    EXPECT_EQ(vram_addr, 0x2060);
}

TEST_F(PpuRegisters, NameTableWritesStepAndEchoAbove3000) {
    ppu_write_register(0, 0x04);  // step 32
    set_address(0x2000);
    for (uint8_t v : {0x11, 0x22, 0x33}) ppu_write_register(7, v);
    EXPECT_EQ(peek(0x2000), 0x11);
    EXPECT_EQ(peek(0x2020), 0x22);
    EXPECT_EQ(peek(0x2040), 0x33);
    EXPECT_EQ(peek(0x3000), 0x11);
    EXPECT_EQ(peek(0x3040), 0x33);
    EXPECT_EQ(vram_addr, 0x2060);

    // $2F00-$2FFF also lands under the palette bytes of window 15.
    ppu_write_register(0, 0x00);
    set_address(0x2F10);
    ppu_write_register(7, 0x44);
    EXPECT_EQ(ppu_ram[0x3F10], 0x44);
}

TEST_F(PpuRegisters, NameTablesShownFromPatternRomTakeNoWrites) {
    uint8_t rom[0x2000];
    std::memset(rom, 0x11, sizeof rom);
    uint8_t* const kept_rom = chr_rom;
    const uint8_t kept_count = chr_count;
    chr_rom = rom;
    chr_count = 1;
    ppu_bank[9] = rom + 0x400;  // table 1 from pattern ROM, as some boards show it
    set_address(0x2005);
    ppu_write_register(7, 0x22);  // table 0: RAM
    set_address(0x2405);
    ppu_write_register(7, 0x33);
    EXPECT_EQ(peek(0x2005), 0x22);
    EXPECT_EQ(rom[0x405], 0x11);
    chr_rom = kept_rom;
    chr_count = kept_count;
}

TEST_F(PpuRegisters, PatternWritesNeedPatternRamAndMarkTheBank) {
    chr_ram_enabled = 0;
    set_address(0x0100);
    ppu_write_register(7, 0x99);
    EXPECT_EQ(ppu_ram[0x0100], 0);
    EXPECT_EQ(chr_dirty, 0);

    chr_ram_enabled = 1;
    set_address(0x0100);
    ppu_write_register(7, 0x99);
    EXPECT_EQ(ppu_ram[0x0100], 0x99);
    EXPECT_EQ(chr_dirty, 0x01);
    set_address(0x1C00);
    ppu_write_register(7, 0x01);
    EXPECT_EQ(chr_dirty, 0x81);

    // A board with both: its RAM windows take writes, its ROM windows not.
    uint8_t rom[0x400] = {};
    chr_ram_enabled = CHR_WRITES_RAM_WINDOWS;
    ppu_bank[1] = rom;
    chr_dirty = 0;
    for (uint16_t a : {0x0010, 0x0410}) {
        set_address(a);
        ppu_write_register(7, 0x42);
    }
    EXPECT_EQ(ppu_ram[0x0010], 0x42);
    EXPECT_EQ(rom[0x010], 0);
    EXPECT_EQ(chr_dirty, 0x01);
}

TEST_F(PpuRegisters, ControlSetsStepTablesHeightAndLatch) {
    ppu_write_register(0, 0x3F);  // step 32, sprites and background from $1000, 8 x 16, table 3
    EXPECT_EQ(vram_step, 32);
    EXPECT_EQ(name_table_bank, 11);
    EXPECT_EQ(bg_pattern_cache, chr_cache + 0x4000);
    EXPECT_EQ(sprite_pattern_cache, chr_cache + 0x4000);
    EXPECT_EQ(sprite_height, 16);
    EXPECT_EQ(vram_latch, 0x0C00);
    EXPECT_EQ(ppu_write_toggle, 0);

    ppu_write_register(0, 0x00);
    EXPECT_EQ(vram_step, 1);
    EXPECT_EQ(name_table_bank, 8);
    EXPECT_EQ(bg_pattern_cache, chr_cache);
    EXPECT_EQ(sprite_pattern_cache, chr_cache);
    EXPECT_EQ(sprite_height, 8);
    EXPECT_EQ(vram_latch, 0x0000);
}

TEST_F(PpuRegisters, ScrollWritesSetPendingScrollAndLatch) {
    ppu_write_register(5, 0x7D);  // X 125: tile 15, pixel 5
    EXPECT_EQ(scroll_coarse_x, 15);
    EXPECT_EQ(scroll_fine_x, 5);
    EXPECT_EQ(vram_latch, 0x000F);
    EXPECT_EQ(ppu_write_toggle, 1);

    ppu_write_register(5, 250);  // past the picture: scroll from the top
    EXPECT_EQ(scroll_coarse_y, 0);
    EXPECT_EQ(scroll_fine_y, 0);
    // ...but the latch still gets 250's bits: coarse 31, fine 2.
    EXPECT_EQ(vram_latch, 0x000F | (31 << 5) | (2 << 12));
    EXPECT_EQ(ppu_write_toggle, 0);

    ppu_write_register(5, 0);
    ppu_write_register(5, 0x5B);  // Y 91: row 11, line 3
    EXPECT_EQ(scroll_coarse_y, 11);
    EXPECT_EQ(scroll_fine_y, 3);
}

TEST_F(PpuRegisters, AddressWriteMovesThePendingScroll) {
    ppu_write_register(0, 0x01);
    ppu_write_register(5, 0x03);  // fine X 3
    ppu_write_register(5, 0x00);
    set_address(0x6B7E);  // the first byte loses its top two bits: $2B7E
    EXPECT_EQ(vram_latch, 0x2B7E);
    EXPECT_EQ(vram_addr, 0x2B7E);
    EXPECT_EQ(scroll_coarse_x, 30);
    EXPECT_EQ(scroll_coarse_y, 27);
    EXPECT_EQ(scroll_fine_y, 2);
    EXPECT_EQ(scroll_fine_x, 3);      // not part of an address
    EXPECT_EQ(name_table_bank, 9);    // until the line ends
    EXPECT_EQ(name_table_pending, 10);
}

TEST_F(PpuRegisters, StatusReadClearsVblankAndToggle) {
    ppu_status = 0xE0;
    ppu_write_register(5, 0x10);  // toggle now 1
    scanline = 100;
    EXPECT_EQ(ppu_read_register(2), 0xE0);
    EXPECT_EQ(ppu_status, 0x60);
    EXPECT_EQ(ppu_write_toggle, 0);

    // In vertical blank with the NMI off the read also resets the table.
    struct Case {
        uint8_t ctrl;
        uint16_t line;
        uint8_t ctrl_after;
        uint8_t bank_after;
    };
    const Case cases[] = {
        {0x01, 250, 0x00, 8},
        {0x81, 250, 0x81, 9},
        {0x03, 242, 0x03, 11},
        {0x03, 243, 0x00, 8},
    };
    for (const Case& c : cases) {
        ppu_write_register(0, c.ctrl);
        scanline = c.line;
        ppu_read_register(2);
        EXPECT_EQ(ppu_ctrl, c.ctrl_after) << "line " << c.line;
        EXPECT_EQ(name_table_bank, c.bank_after) << "line " << c.line;
    }
}

TEST_F(PpuRegisters, SpriteMemoryPort) {
    ppu_write_register(3, 0xFE);
    for (uint8_t v : {0x10, 0x20, 0x30}) ppu_write_register(4, v);
    EXPECT_EQ(sprite_ram[0xFE], 0x10);
    EXPECT_EQ(sprite_ram[0xFF], 0x20);
    EXPECT_EQ(sprite_ram[0x00], 0x30);  // the address wraps
    ppu_write_register(3, 0xFE);
    EXPECT_EQ(ppu_read_register(4), 0x10);
    EXPECT_EQ(ppu_read_register(4), 0x20);
    EXPECT_EQ(oam_addr, 0x00);
}

}  // namespace
