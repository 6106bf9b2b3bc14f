// Mapper 5: PRG layouts over ROM and RAM, the two pattern sets, name-table
// sources, extended RAM, the compare-line interrupt and the multiplier; and a
// small program drawn through the real runner.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/headless_host.h"
#include "marked_image.h"
#include "ppu/ppu.h"
#include "support/fixtures.h"

namespace {

using marked::chr_windows;
using marked::write_all;
using marked::Writes;

constexpr int RAM = 100;  // a CPU window label: RAM + n is PRG RAM page n

// Writes RAM + n into byte 0 of every PRG RAM page n, then closes the
// protection again and leaves PRG mode 3.
void mark_ram_pages() {
    write_all({{0x5102, 2}, {0x5103, 1}, {0x5100, 3}});
    for (uint8_t p = 0; p < 8; ++p) write_all({{0x5114, p}, {0x8000, static_cast<uint8_t>(RAM + p)}});
    write_all({{0x5102, 0}, {0x5103, 0}});
}

// What each CPU window shows: its ROM bank, or RAM + page.
std::array<int, 4> prg_or_ram_windows() {
    std::array<int, 4> w{};
    for (int i = 0; i < 4; ++i) {
        w[i] = marked::prg(i);
        if (w[i] < 0) w[i] = cpu_read(static_cast<uint16_t>(0x8000 + 0x2000 * i));
    }
    return w;
}

TEST(Mapper005, StartLayout) {
    ASSERT_EQ(marked::load(5, 16, 2), 0);  // 256 KB PRG, 16 KB CHR
    EXPECT_EQ(prg_or_ram_windows(), (std::array<int, 4>{31, 31, 31, 31}));
    EXPECT_EQ(chr_windows(), (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(sram_window, sram);
    EXPECT_EQ(marked::name_tables(), 0x8899);  // the header's mirroring is kept
    ASSERT_EQ(marked::load(5, 1, 0, 0x01), 0);
    EXPECT_EQ(prg_or_ram_windows(), (std::array<int, 4>{1, 1, 1, 1}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::page(i), i);
    EXPECT_EQ(marked::name_tables(), 0x8989);
    board_release();
}

TEST(Mapper005, PrgLayouts) {
    struct Case {
        const char* name;
        Writes writes;
        std::array<int, 4> windows;
    };
    const Case cases[] = {
        {"mode 3: 8 KB each, ROM or RAM",
         {{0x5114, 0x83}, {0x5115, 0x02}, {0x5116, 0x85}, {0x5117, 0xFF}}, {3, RAM + 2, 5, 127 % 32}},
        {"mode 1: two 16 KB halves", {{0x5100, 1}, {0x5115, 0x84}, {0x5117, 0x86}}, {4, 5, 6, 7}},
        {"mode 1: RAM at $8000", {{0x5100, 1}, {0x5115, 0x03}}, {RAM + 2, RAM + 3, 30, 31}},
        {"mode 2: 16 + 8 + 8", {{0x5100, 2}, {0x5115, 0x85}, {0x5116, 0x01}, {0x5117, 0x89}}, {4, 5, RAM + 1, 9}},
        {"mode 2: ROM at $C000", {{0x5100, 2}, {0x5116, 0x8C}}, {RAM + 6, RAM + 7, 12, 31}},
        {"mode 0: 32 KB", {{0x5100, 0}, {0x5117, 0x8D}}, {12, 13, 14, 15}},
        {"$E000 is ROM whatever bit 7 says", {{0x5117, 0x03}}, {31, RAM + 7, RAM + 7, 3}},
        {"a mode waits for the next PRG write", {{0x5100, 0}}, {31, RAM + 7, RAM + 7, 31}},
        {"... or a sprite-set write", {{0x5100, 0}, {0x5120, 0}}, {28, 29, 30, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(marked::load(5, 16, 1), 0);
        mark_ram_pages();
        write_all({{0x5114, 0xFF}, {0x5115, 0x1F}, {0x5116, 0x1F}, {0x5117, 0x1F}});  // start values
        write_all(c.writes);
        EXPECT_EQ(prg_or_ram_windows(), c.windows);
    }
    // Banks are reduced modulo a smaller image.
    ASSERT_EQ(marked::load(5, 8, 1), 0);
    write_all({{0x5114, 0x93}, {0x5117, 0xFF}});
    EXPECT_EQ(marked::prg(0), 3);
    EXPECT_EQ(marked::prg(3), 15);
    board_release();
}

TEST(Mapper005, PrgRamWritesAndTheSramWindow) {
    ASSERT_EQ(marked::load(5, 4, 1), 0);
    write_all({{0x5114, 0x87}, {0x5115, 0x02}});  // $8000 ROM 7, $A000 RAM page 2
    cpu_write(0xA010, 0x5A);
    EXPECT_EQ(cpu_read(0xA010), 0);  // protected
    write_all({{0x5102, 2}, {0x5103, 1}, {0xA010, 0x5A}, {0x8000, 0x11}, {0xE000, 0x22}});
    EXPECT_EQ(cpu_read(0xA010), 0x5A);
    EXPECT_EQ(cpu_read(0x8000), 7);  // ROM windows and $E000 are not written
    EXPECT_EQ(cpu_read(0xE000), 7);
    EXPECT_EQ(prg_rom[0x7 * 0x2000], 7);
    write_all({{0x5103, 0}, {0xA010, 0x66}});
    EXPECT_EQ(cpu_read(0xA010), 0x5A);

    // $5113 shows a page at $6000; with the protection open, writes there
    // reach that page as well as sram.
    cpu_write(0x5113, 2);
    EXPECT_EQ(cpu_read(0x6010), 0x5A);
    cpu_write(0x6011, 0x77);
    EXPECT_EQ(cpu_read(0x6011), 0);
    EXPECT_EQ(sram[0x11], 0x77);
    write_all({{0x5103, 1}, {0x6011, 0x78}});
    EXPECT_EQ(cpu_read(0x6011), 0x78);
    EXPECT_EQ(cpu_read(0xA011), 0x78);
    // A reset clears the board's RAM and shows sram again.
    ASSERT_EQ(marked::load(5, 4, 1), 0);
    EXPECT_EQ(sram_window, sram);
    write_all({{0x5113, 2}});
    EXPECT_EQ(cpu_read(0x6010), 0);
    board_release();
}

TEST(Mapper005, PatternSetsPerPhase) {
    struct Case {
        uint8_t mode;
        std::array<int, 8> background, sprites;
    };
    // Sprite set $5120-$5127 = 8..15, background $5128-$512B = 1, 3, 5, 7.
    const Case cases[] = {
        {0, {56, 57, 58, 59, 60, 61, 62, 63}, {120, 121, 122, 123, 124, 125, 126, 127}},
        {1, {28, 29, 30, 31, 28, 29, 30, 31}, {44, 45, 46, 47, 60, 61, 62, 63}},
        {2, {6, 7, 14, 15, 6, 7, 14, 15}, {18, 19, 22, 23, 26, 27, 30, 31}},
        {3, {1, 3, 5, 7, 1, 3, 5, 7}, {8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(marked::load(5, 2, 16), 0);  // 128 KB CHR
        for (uint8_t i = 0; i < 8; ++i) cpu_write(static_cast<uint16_t>(0x5120 + i), static_cast<uint8_t>(8 + i));
        write_all({{0x5128, 1}, {0x5129, 3}, {0x512A, 5}, {0x512B, 7}, {0x5101, c.mode}});
        EXPECT_EQ(chr_windows(), (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));  // until the next hook
        mapper_render_hook(1);
        EXPECT_EQ(chr_windows(), c.background);
        mapper_render_hook(0);
        EXPECT_EQ(chr_windows(), c.sprites);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_cache_source[i], ppu_bank[i]);
    }
    // Reduced modulo the image; without CHR ROM the hook keeps pattern RAM.
    ASSERT_EQ(marked::load(5, 2, 1), 0);
    write_all({{0x5101, 3}, {0x5127, 0x2B}});
    mapper_render_hook(0);
    EXPECT_EQ(marked::chr(7), 0x2B % 8);
    ASSERT_EQ(marked::load(5, 2, 0), 0);
    write_all({{0x5101, 0}, {0x5127, 9}, {0x512B, 3}});
    for (int phase : {1, 0}) {
        mapper_render_hook(phase);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(marked::page(i), i);
    }
    board_release();
}

// Bank b's bytes are all b, so every row of its tiles has plane 0 = plane 1
// = b: pixel x is 3 where bit 7 - x of b is set, 0 elsewhere.
bool marked_pixel_lit(int bank, int x) { return (bank >> (7 - (x & 7))) & 1; }

TEST(Mapper005, OneLineDrawsItsBackgroundAndSpritesFromTheTwoSets) {
    ASSERT_EQ(marked::load(5, 2, 2), 0);
    write_all({{0x5101, 3}, {0x5120, 9}, {0x5128, 6}});  // sprites: bank 9, background: bank 6
    for (int i = 0; i < 32; ++i) palette_colors[i] = static_cast<uint16_t>(i % 4 == 0 ? 0x8000 : i);
    ppu_write_register(0, 0x00);  // both from pattern table 0
    ppu_mask = 0x1E;
    for (int i = 0; i < 64; ++i) sprite_ram[i * 4] = 0xF0;
    const uint8_t sprite[4] = {49, 0, 0, 16};  // tile 0 on lines 50-57 at x 16
    for (int i = 0; i < 4; ++i) sprite_ram[i] = sprite[i];
    scanline = 50;
    ppu_render_line();
    for (int x = 0; x < 256; ++x) {
        const bool sprite_px = x >= 16 && x < 24 && marked_pixel_lit(9, x - 16);
        const uint16_t want = sprite_px ? 19 : marked_pixel_lit(6, x) ? 3 : 0x8000;
        ASSERT_EQ(frame_buffer[50 * 256 + x], want) << "x " << x;
    }
    EXPECT_EQ(marked::chr(0), 9);  // the sprite set stays until the next line
    board_release();
}

TEST(Mapper005, NameTableSourcesAndFill) {
    ASSERT_EQ(marked::load(5, 2, 1), 0);
    write_all({{0x5105, 0xE4}, {0x5106, 0x2A}, {0x5107, 0x06}});
    EXPECT_EQ(marked::page(8), 8);
    EXPECT_EQ(marked::page(9), 9);
    EXPECT_EQ(marked::page(10), -1);
    EXPECT_EQ(marked::page(11), -1);
    EXPECT_EQ(ppu_bank[11][0], 0x2A);
    EXPECT_EQ(ppu_bank[11][959], 0x2A);
    EXPECT_EQ(ppu_bank[11][960], 0xAA);
    EXPECT_EQ(ppu_bank[11][1023], 0xAA);
    write_all({{0x5105, 0x1B}});  // 3, 2, 1, 0
    EXPECT_EQ(ppu_bank[8][0], 0x2A);
    EXPECT_EQ(marked::page(10), 9);
    EXPECT_EQ(marked::page(11), 8);
    board_release();
}

TEST(Mapper005, ExtendedRamModes) {
    ASSERT_EQ(marked::load(5, 2, 1), 0);
    cpu_write(0x5105, 0x02);  // name table 0 on extended RAM
    // Mode 0: the PPU sees the write, the CPU reads the old value.
    cpu_write(0x5C00, 0x12);
    EXPECT_EQ(ppu_bank[8][0], 0x12);
    EXPECT_EQ(cpu_read(0x5C00), 0x00);
    // Mode 2: the CPU reads back what it wrote; the PPU's copy stays.
    write_all({{0x5104, 2}, {0x5FFF, 0x34}, {0x5C00, 0x56}});
    EXPECT_EQ(cpu_read(0x5FFF), 0x34);
    EXPECT_EQ(cpu_read(0x5C00), 0x56);
    EXPECT_EQ(ppu_bank[8][0], 0x12);
    // Modes 1 and 3 take no writes; reads still come from the CPU's copy.
    for (uint8_t mode : {1, 3}) {
        write_all({{0x5104, mode}, {0x5C00, 0x99}});
        EXPECT_EQ(cpu_read(0x5C00), 0x56);
        EXPECT_EQ(ppu_bank[8][0], 0x12);
    }
    board_release();
}

TEST(Mapper005, MultiplierAndOpenAddresses) {
    ASSERT_EQ(marked::load(5, 2, 1), 0);
    write_all({{0x5205, 200}, {0x5206, 100}});
    EXPECT_EQ(cpu_read(0x5205), 0x20);
    EXPECT_EQ(cpu_read(0x5206), 0x4E);
    EXPECT_EQ(cpu_read(0x5100), 0x51);
    EXPECT_EQ(cpu_read(0x5207), 0x52);
    board_release();
}

// Every line of one frame (0-262) on which the board asked for an interrupt.
std::vector<int> frame_irq_lines() {
    std::vector<int> lines;
    for (int line = 0; line < 263; ++line) {
        irq_line = 1;
        board_line(line);
        if (irq_line == 0) lines.push_back(line);
    }
    irq_line = 1;
    return lines;
}

TEST(Mapper005, CompareLineInterrupt) {
    ASSERT_EQ(marked::load(5, 2, 1), 0);
    write_all({{0x5203, 100}, {0x5204, 0x80}});
    for (int line = 0; line <= 100; ++line) board_line(line);
    EXPECT_EQ(cpu_read(0x5204), 0x80);
    EXPECT_EQ(cpu_read(0x5204), 0x00);
    board_line(241);
    EXPECT_EQ(cpu_read(0x5204), 0x40);
    // A line of 64 or more fires once and disarms.
    ASSERT_EQ(marked::load(5, 2, 1), 0);
    write_all({{0x5203, 100}, {0x5204, 0x80}});
    EXPECT_EQ(frame_irq_lines(), (std::vector<int>{100}));
    EXPECT_EQ(frame_irq_lines(), (std::vector<int>{}));
    EXPECT_EQ(cpu_read(0x5204), 0xC0);
    // Below 64 a write adds to the line, and the interrupt stays armed.
    ASSERT_EQ(marked::load(5, 2, 1), 0);
    write_all({{0x5203, 20}, {0x5203, 20}, {0x5204, 1}});
    EXPECT_EQ(frame_irq_lines(), (std::vector<int>{40}));
    EXPECT_EQ(frame_irq_lines(), (std::vector<int>{40}));
    // Disabled: the status still records the line.
    cpu_write(0x5204, 0);
    (void)cpu_read(0x5204);
    EXPECT_EQ(frame_irq_lines(), (std::vector<int>{}));
    EXPECT_EQ(cpu_read(0x5204) & 0x80, 0x80);
    board_release();
}

// A program a user might try: name table 0 on extended RAM, filled by the
// CPU; the background drawn from one pattern set and two sprites from the
// other. Its 16 KB show at $E000 (every window starts on the last bank).
std::vector<uint8_t> split_set_program() {
    std::vector<uint8_t> image = fixtures::ines_image(1, 2, 0x50);  // CHR bank c holds bytes c
    const std::vector<uint8_t> code = {
        0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // SEI; CLD; LDX #$FF; TXS
        0xA9, 0x03, 0x8D, 0x01, 0x51,  // $5101 = 3: 1 KB pattern windows
        0xA9, 0xD2, 0x8D, 0x05, 0x51,  // $5105: extended RAM, page 8, page 9, fill
        // Sprite set: banks 8-15. Background set: banks 4-7.
        0xA9, 0x08, 0x8D, 0x20, 0x51, 0xA9, 0x09, 0x8D, 0x21, 0x51,
        0xA9, 0x0A, 0x8D, 0x22, 0x51, 0xA9, 0x0B, 0x8D, 0x23, 0x51,
        0xA9, 0x0C, 0x8D, 0x24, 0x51, 0xA9, 0x0D, 0x8D, 0x25, 0x51,
        0xA9, 0x0E, 0x8D, 0x26, 0x51, 0xA9, 0x0F, 0x8D, 0x27, 0x51,
        0xA9, 0x04, 0x8D, 0x28, 0x51, 0xA9, 0x05, 0x8D, 0x29, 0x51,
        0xA9, 0x06, 0x8D, 0x2A, 0x51, 0xA9, 0x07, 0x8D, 0x2B, 0x51,
        // Extended RAM byte x = (x & 3) << 6: column c shows window c & 3.
        0xA2, 0x00,                    // LDX #0
        0x8A, 0x29, 0x03,              // nt: TXA; AND #3
        0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,  // ASL x6
        0x9D, 0x00, 0x5C, 0x9D, 0x00, 0x5D,  // STA $5C00,X; STA $5D00,X
        0x9D, 0x00, 0x5E, 0x9D, 0x00, 0x5F,  // STA $5E00,X; STA $5F00,X
        0xE8, 0xD0, 0xE8,              // INX; BNE nt
        0xA9, 0x00, 0xA2, 0xC0,        // LDA #0; LDX #$C0: attributes 0
        0x9D, 0x00, 0x5F, 0xE8, 0xD0, 0xFA,  // at: STA $5F00,X; INX; BNE at
        // Sprites: all below the picture but two, then DMA from page 2.
        0xA9, 0xF0, 0xA2, 0x00,        // LDA #$F0; LDX #0
        0x9D, 0x00, 0x02, 0xE8, 0xD0, 0xFA,  // sp: STA $0200,X; INX; BNE sp
        0xA9, 0x28, 0x8D, 0x00, 0x02, 0x8D, 0x03, 0x02,  // sprite 0: Y 40, X 40
        0xA9, 0x00, 0x8D, 0x01, 0x02, 0x8D, 0x02, 0x02,  //   tile 0, attributes 0
        0xA9, 0x28, 0x8D, 0x04, 0x02,  // sprite 1: Y 40
        0xA9, 0x40, 0x8D, 0x05, 0x02,  //   tile 64 (window 1)
        0xA9, 0x00, 0x8D, 0x06, 0x02,
        0xA9, 0x50, 0x8D, 0x07, 0x02,  //   X 80
        0xA9, 0x02, 0x8D, 0x14, 0x40,  // sprite DMA
        // Palette from $E100.
        0xA9, 0x3F, 0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20,
        0xA2, 0x00,                    // LDX #0
        0xBD, 0x00, 0xE1, 0x8D, 0x07, 0x20,  // pl: LDA $E100,X; STA $2007
        0xE8, 0xE0, 0x20, 0xD0, 0xF5,  // INX; CPX #32; BNE pl
        0xA9, 0x00, 0x8D, 0x00, 0x20,  // $2000 = 0: both pattern sets from table 0
        0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20,  // scroll 0, 0
        0xA9, 0x1E, 0x8D, 0x01, 0x20,  // background and sprites on
    };
    const size_t e000 = 16 + 0x2000;
    std::copy(code.begin(), code.end(), image.begin() + e000);
    const size_t end = e000 + code.size();
    const uint8_t loop[] = {0x4C, static_cast<uint8_t>((0xE000 + code.size()) & 0xFF),
                            static_cast<uint8_t>((0xE000 + code.size()) >> 8)};  // JMP *
    std::copy(loop, loop + 3, image.begin() + end);
    const uint8_t palette[32] = {0x0F, 0x16, 0x27, 0x30, 0x0F, 0x16, 0x27, 0x30, 0x0F, 0x16, 0x27,
                                 0x30, 0x0F, 0x16, 0x27, 0x30, 0x0F, 0x12, 0x1A, 0x2A, 0x0F, 0x12,
                                 0x1A, 0x2A, 0x0F, 0x12, 0x1A, 0x2A, 0x0F, 0x12, 0x1A, 0x2A};
    std::copy(palette, palette + 32, image.begin() + e000 + 0x100);
    const uint8_t vectors[6] = {0x00, 0xE0, 0x00, 0xE0, 0x00, 0xE0};  // NMI, reset, IRQ
    std::copy(vectors, vectors + 6, image.begin() + 16 + 0x4000 - 6);
    return image;
}

TEST(Mapper005, SplitSetProgramDrawsItsPicture) {
    fixtures::TempDir dir;
    const std::string rom = dir.file("split.nes");
    fixtures::write_file(rom, split_set_program());
    headless_quiet = true;
    RunOptions options;
    options.frames = 3;
    options.hash = true;
    std::ostringstream out;
    ASSERT_EQ(cli_run(rom, options, out), 0);
    headless_quiet = false;

    // Background colour 3 where the background set's bank has a bit, the
    // backdrop elsewhere; sprite colour 3 where the sprite set's bank has one.
    const uint16_t backdrop = palette_colors[0] & 0x7FFF, bg = palette_colors[3], sp = palette_colors[19];
    ASSERT_NE(bg, sp);
    for (int y : {0, 40, 41, 48, 49, 239}) {
        for (int x = 0; x < 256; ++x) {
            uint16_t want = marked_pixel_lit(4 + ((x >> 3) & 3), x) ? bg : backdrop;
            if (y >= 41 && y <= 48) {
                if (x >= 40 && x < 48 && marked_pixel_lit(8, x - 40)) want = sp;
                if (x >= 80 && x < 88 && marked_pixel_lit(9, x - 80)) want = sp;
            }
            ASSERT_EQ(frame_buffer[y * 256 + x] & 0x7FFF, want) << "line " << y << " x " << x;
        }
    }
    EXPECT_EQ(out.str(), "picture: fac37adadc07b725\n");
}

}  // namespace
