#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/cart.h"
#include "core/emu.h"
#include "core/state.h"
#include "mappers/mapper.h"
#include "ppu/ppu.h"

namespace {

constexpr uint16_t BACKDROP = 0x8000;

// Decoded tiles of the first pattern table.
enum : uint8_t {
    TILE_CLEAR = 0,
    TILE_ONES = 1,      // every pixel 1
    TILE_TWOS = 2,      // every pixel 2
    TILE_TOP_ROW = 3,   // row 0 only, value 1
    TILE_CORNER = 4,    // pixel (0, 0) only, value 3
    TILE_THREES = 5,    // every pixel 3
};

std::vector<uint16_t> latch_calls;
std::vector<int> render_phases;
void record_latch(uint16_t address) { latch_calls.push_back(address); }
void record_phase(int phase) { render_phases.push_back(phase); }

class Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        mirror_vertical = 0;
        chr_count = 0;
        ppu_reset();
        set_mirroring(MIRROR_FOUR_SCREEN);
        mapper_install_defaults(mapper000_init);
        std::memset(chr_cache, 0, sizeof chr_cache);
        std::memset(frame_buffer, 0xAA, sizeof frame_buffer);
        fill_tile(chr_cache, TILE_ONES, 1);
        fill_tile(chr_cache, TILE_TWOS, 2);
        fill_tile(chr_cache, TILE_THREES, 3);
        std::memset(chr_cache + TILE_TOP_ROW * 64, 1, 8);
        chr_cache[TILE_CORNER * 64] = 3;
        // Colour = palette index, so a pixel tells where it came from.
        for (int i = 0; i < 32; ++i) palette_colors[i] = (i % 4 == 0) ? BACKDROP : static_cast<uint16_t>(i);
        ppu_write_register(0, 0x00);
        ppu_mask = 0x1E;
        clip_enabled = 0;
        for (int i = 0; i < 64; ++i) sprite_ram[i * 4] = 0xFF;  // all below the picture
        latch_calls.clear();
        render_phases.clear();
    }
    void TearDown() override { mapper_install_defaults(mapper000_init); }

    static void fill_tile(uint8_t* table, int tile, uint8_t value) { std::memset(table + tile * 64, value, 64); }
    static void put_tile(int bank, int row, int col, uint8_t tile) { ppu_bank[bank][row * 32 + col] = tile; }
    static void put_sprite(int i, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
        uint8_t* s = sprite_ram + i * 4;
        s[0] = y;
        s[1] = tile;
        s[2] = attr;
        s[3] = x;
    }
    static const uint16_t* render(int line) {
        scanline = static_cast<uint16_t>(line);
        ppu_render_line();
        return frame_buffer + line * 256;
    }
    // Checks pixels [from, to] of a rendered line against one value.
    static void expect_run(const uint16_t* px, int from, int to, uint16_t want) {
        for (int x = from; x <= to; ++x) ASSERT_EQ(px[x], want) << "pixel " << x;
    }
};

TEST_F(Renderer, HorizontalScrollRunsIntoTheNeighbouringTable) {
    struct Case {
        uint8_t bank, coarse_x, fine_x;
    };
    // Table 8 holds ones in the scrolled-to column, its neighbour twos in
    // the column where the line continues.
    const Case cases[] = {{8, 0, 3}, {8, 31, 0}, {9, 17, 6}, {11, 5, 1}};
    for (const Case& c : cases) {
        SetUp();
        const int other = c.bank ^ 1;
        put_tile(c.bank, 0, c.coarse_x, TILE_ONES);
        put_tile(other, 0, 0, TILE_TWOS);
        put_tile(other, 0, c.coarse_x, TILE_THREES);  // 33rd tile: only its first fine_x pixels show
        name_table_bank = c.bank;
        line_coarse_x = c.coarse_x;
        line_fine_x = c.fine_x;
        const uint16_t* px = render(0);
        SCOPED_TRACE(testing::Message() << "bank " << int{c.bank} << " x " << int{c.coarse_x} << "." << int{c.fine_x});
        const int ones_end = 7 - c.fine_x;
        expect_run(px, 0, ones_end, 1);
        if (c.coarse_x != 0) {
            const int twos_at = (32 - c.coarse_x) * 8 - c.fine_x;
            expect_run(px, twos_at, twos_at + 7, 2);
        }
        if (c.fine_x) expect_run(px, 256 - c.fine_x, 255, 3);
        else EXPECT_EQ(px[255], BACKDROP);
    }
}

TEST_F(Renderer, VerticalScrollWrapsToTheTableBelow) {
    // Row 29, line 7, drawn on line 1: row 30 is row 0 of the table below.
    line_coarse_y = 29;
    line_fine_y = 7;
    put_tile(10, 0, 0, TILE_TOP_ROW);
    put_tile(8, 29, 1, TILE_ONES);  // would show if the wrap were missed
    const uint16_t* px = render(1);
    expect_run(px, 0, 7, 1);
    expect_run(px, 8, 15, BACKDROP);

    // From the lower table the wrap goes back up.
    SetUp();
    name_table_bank = 10;
    line_coarse_y = 29;
    line_fine_y = 7;
    put_tile(8, 0, 2, TILE_TOP_ROW);
    px = render(1);
    expect_run(px, 16, 23, 1);
}

TEST_F(Renderer, AttributeQuadrantsPickThePalette) {
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) put_tile(8, row, col, TILE_ONES);
    ppu_bank[8][0x3C0] = 0xE4;  // quadrants: top-left 0, top-right 1, bottom-left 2, bottom-right 3
    const uint16_t* top = render(0);
    EXPECT_EQ(top[0], 1);
    EXPECT_EQ(top[16], 5);
    const uint16_t* bottom = render(16);
    EXPECT_EQ(bottom[0], 9);
    EXPECT_EQ(bottom[31], 13);
}

TEST_F(Renderer, ColourWritesShowOnTheNextLineDrawn) {
    put_tile(8, 0, 0, TILE_ONES);
    EXPECT_EQ(render(0)[0], 1);
    ppu_write_register(6, 0x3F);
    ppu_write_register(6, 0x01);
    ppu_write_register(7, 0x16);
    EXPECT_EQ(render(1)[0], NES_PALETTE[0x16]);
    ppu_write_register(6, 0x3F);
    ppu_write_register(6, 0x00);
    ppu_write_register(7, 0x30);  // the backdrop
    EXPECT_EQ(render(2)[8], NES_PALETTE[0x30] | BACKDROP);
}

TEST_F(Renderer, MapperHooksSeeEveryTileFetch) {
    mapper_ppu_latch = record_latch;
    mapper_render_hook = record_phase;
    ppu_write_register(0, 0x10);  // background from $1000
    put_tile(8, 0, 0, 0x12);
    render(3);
    ASSERT_EQ(latch_calls.size(), 33u);
    EXPECT_EQ(latch_calls[0], 0x1000 + 0x12 * 16 + 3 * 2);
    EXPECT_EQ(latch_calls[1], 0x1000 + 3 * 2);
    EXPECT_EQ(render_phases, (std::vector<int>{1, 0}));

    latch_calls.clear();
    ppu_mask = 0x10;  // background off: no fetches
    render(3);
    EXPECT_TRUE(latch_calls.empty());
}

TEST_F(Renderer, MasksAndClippingBlankTheLine) {
    for (int row = 0; row < 30; ++row)
        for (int col = 0; col < 32; ++col) put_tile(8, row, col, TILE_ONES);
    ppu_mask = 0x1C;  // left 8 background pixels hidden
    const uint16_t* px = render(0);
    expect_run(px, 0, 7, 0);
    expect_run(px, 8, 255, 1);

    ppu_mask = 0x10;  // background off
    expect_run(render(0), 0, 255, 0);

    ppu_mask = 0x1E;
    clip_enabled = 1;
    put_sprite(0, 6, TILE_ONES, 0, 40);  // lines 7-14
    px = render(7);
    expect_run(px, 0, 39, 0);            // the clipped background is black...
    expect_run(px, 40, 47, 17);          // ...and a front sprite still shows
    EXPECT_EQ(render(8)[0], 1);
    EXPECT_EQ(render(232)[0], 1);
    expect_run(render(233), 0, 255, 0);

    clip_enabled = 0;
    ppu_mask = 0x1A;  // left 8 sprite pixels hidden: background there too
    put_sprite(0, 0, TILE_ONES, 0, 4);
    px = render(1);
    expect_run(px, 0, 7, 0);
    expect_run(px, 8, 11, 17);
}

TEST_F(Renderer, SpritePriorityAgainstTheBackground) {
    put_tile(8, 12, 12, TILE_ONES);  // background at x 96-103 of lines 96-103
    struct Case {
        uint8_t mask, attr;
        uint16_t at_100, at_104;  // inside the background tile, beside it
    };
    const Case cases[] = {
        {0x1E, 0x00, 19, 19},  // in front: everywhere
        {0x1E, 0x20, 1, 19},   // behind: only through the backdrop
        {0x16, 0x20, 0, 0},    // behind, background off: nothing marks a backdrop
        {0x16, 0x00, 19, 19},  // in front, background off: drawn all the same
    };
    for (const Case& c : cases) {
        ppu_mask = c.mask;
        put_sprite(0, 99, TILE_THREES, c.attr, 100);  // lines 100-107
        const uint16_t* px = render(100);
        EXPECT_EQ(px[100], c.at_100) << "mask " << int{c.mask} << " attr " << int{c.attr};
        EXPECT_EQ(px[104], c.at_104) << "mask " << int{c.mask} << " attr " << int{c.attr};
    }
}

TEST_F(Renderer, LowerSpriteWinsWhateverItsPriority) {
    put_tile(8, 12, 12, TILE_ONES);
    put_sprite(0, 99, TILE_THREES, 0x20, 100);  // behind
    put_sprite(1, 99, TILE_TWOS, 0x01, 100);    // in front, but higher-numbered
    const uint16_t* px = render(100);
    EXPECT_EQ(px[101], 1);   // sprite 0 owns the pixel and hides behind the background
    EXPECT_EQ(px[104], 19);  // over the backdrop sprite 0 shows
    EXPECT_EQ(px[108], BACKDROP);
}

TEST_F(Renderer, FlipsMoveTheCornerPixel) {
    struct Case {
        uint8_t attr;
        int line, x;
    };
    const Case cases[] = {{0x02, 10, 50}, {0x42, 10, 57}, {0x82, 17, 50}, {0xC2, 17, 57}};
    for (const Case& c : cases) {
        put_sprite(0, 9, TILE_CORNER, c.attr, 50);  // lines 10-17
        int found = 0;
        for (int line = 10; line <= 17; ++line) {
            const uint16_t* px = render(line);
            for (int x = 0; x < 256; ++x) {
                if (px[x] == BACKDROP) continue;
                EXPECT_EQ(px[x], 16 + 8 + 3);  // palette 2, value 3
                EXPECT_EQ(line, c.line) << "attr " << int{c.attr};
                EXPECT_EQ(x, c.x) << "attr " << int{c.attr};
                ++found;
            }
        }
        EXPECT_EQ(found, 1) << "attr " << int{c.attr};
    }
}

TEST_F(Renderer, TallSpritesTakeTheirTableFromTileBitZero) {
    uint8_t* second = chr_cache + 0x4000;
    std::memset(second + 8 * 64, 1, 8);           // tile $108, row 0
    std::memset(second + 9 * 64 + 7 * 8, 2, 8);   // tile $109, row 7 (row 15 of the sprite)
    ppu_write_register(0, 0x20);  // 8 x 16; sprite table bit clear does not matter
    struct Case {
        uint8_t attr;
        uint16_t first_line, last_line;
    };
    for (const Case& c : {Case{0x00, 17, 18}, Case{0x80, 18, 17}}) {
        put_sprite(0, 19, 0x09, c.attr, 30);  // lines 20-35
        EXPECT_EQ(render(20)[30], c.first_line);
        EXPECT_EQ(render(35)[30], c.last_line);
        EXPECT_EQ(render(36)[30], BACKDROP);
        EXPECT_EQ(render(27)[30], BACKDROP);
    }
}

TEST_F(Renderer, EightSpritesOnALineSetOverflowAndAllAreDrawn) {
    for (int count : {7, 8, 9}) {
        SetUp();
        ppu_status = 0x20;  // a stale flag is cleared first
        for (int i = 0; i < count; ++i) put_sprite(i, 49, TILE_ONES, 0, static_cast<uint8_t>(i * 20));
        const uint16_t* px = render(50);
        EXPECT_EQ((ppu_status & 0x20) != 0, count >= 8) << count << " sprites";
        for (int i = 0; i < count; ++i) EXPECT_EQ(px[i * 20], 17) << "sprite " << i << " of " << count;
    }
}

TEST_F(Renderer, SpriteAtTheRightEdgeStaysInsideTheLine) {
    put_sprite(0, 0, TILE_THREES, 0, 255);
    const uint16_t* px = render(1);
    EXPECT_EQ(px[255], 19);
    EXPECT_EQ(px[254], BACKDROP);
    EXPECT_EQ(frame_buffer[2 * 256], 0xAAAA);  // the next line is untouched
}

TEST_F(Renderer, SpriteZeroLineIsItsFirstOpaqueRow) {
    uint8_t* row3 = chr_cache + 0x4000 + 7 * 64 + 3 * 8;  // sprites start in the second table
    struct Case {
        uint8_t y, tile, attr, ctrl;
        int32_t line;
    };
    const Case cases[] = {
        {100, 7, 0x00, 0x08, 104},
        {100, 7, 0x80, 0x08, 105},  // flipped: row 3 is drawn fourth from the bottom
        {0, 7, 0x00, 0x08, NO_SPRITE0_LINE},
        {240, 7, 0x00, 0x08, NO_SPRITE0_LINE},
        {239, 7, 0x00, 0x08, 243},  // below the picture: the loop never splits there
        {100, 6, 0x00, 0x08, NO_SPRITE0_LINE},  // all transparent
        {100, 6, 0x00, 0x28, 100 + 1 + 8 + 3},  // 8 x 16: tile 6's lower half is tile 7
    };
    for (const Case& c : cases) {
        std::memset(chr_cache + 0x4000, 0, 0x4000);
        std::memset(chr_cache, 0, 0x4000);
        row3[5] = 2;
        // 8 x 16 reads tiles 6 and 7 of the table picked by bit 0: here the first.
        std::memcpy(chr_cache + 7 * 64 + 3 * 8, row3, 8);
        ppu_write_register(0, c.ctrl);
        sprite0_line = 17;  // stale from an earlier frame
        put_sprite(0, c.y, c.tile, c.attr, 0);
        ppu_find_sprite0_line();
        EXPECT_EQ(sprite0_line, c.line) << "y " << int{c.y} << " tile " << int{c.tile} << " attr " << int{c.attr};
    }
}

// The sprite pass against the plain model: a line buffer filled from sprite
// 63 down to 0, then one composite pass over the background line.
TEST_F(Renderer, SpritesMatchTheLineBufferModel) {
    std::mt19937 rng(7);
    for (auto& b : chr_cache) b = static_cast<uint8_t>(rng() % 5 ? rng() & 3 : 0);
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 64; ++i)  // crowded around line 60, some past the right edge
            put_sprite(i, static_cast<uint8_t>(44 + rng() % 16), static_cast<uint8_t>(rng()),
                       static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 3 ? rng() % 256 : 240 + rng() % 16));
        ppu_write_register(0, static_cast<uint8_t>(rng() & 0x38));
        const int line = 60;
        ppu_mask = 0x0E;
        uint16_t want[256];
        std::memcpy(want, render(line), sizeof want);

        uint8_t buffer[256 + 7] = {};
        for (int i = 63; i >= 0; --i) {
            const uint8_t* s = sprite_ram + i * 4;
            const int r = line - (s[0] + 1);
            if (r < 0 || r >= sprite_height) continue;
            const int row = (s[2] & 0x80) ? sprite_height - 1 - r : r;
            const uint8_t* src = (ppu_ctrl & 0x20) ? chr_cache + ((s[1] & 0xFE) + ((s[1] & 1) ? 256 : 0)) * 64 + row * 8
                                                   : sprite_pattern_cache + s[1] * 64 + row * 8;
            for (int k = 0; k < 8; ++k) {
                const uint8_t p = src[(s[2] & 0x40) ? 7 - k : k];
                if (p) buffer[s[3] + k] = static_cast<uint8_t>(((s[2] & 0x20) ? 0 : 0x80) | (s[2] & 3) << 2 | p);
            }
        }
        for (int x = 0; x < 256; ++x)
            if (buffer[x] && ((buffer[x] & 0x80) || (want[x] & BACKDROP))) want[x] = palette_colors[16 + (buffer[x] & 0x0F)];

        // Twice: just after sprite memory changed, and once it has settled.
        for (int pass = 0; pass < 2; ++pass) {
            ppu_mask = 0x0E;
            render(line);
            ppu_mask = 0x1E;
            const uint16_t* got = render(line);
            for (int x = 0; x < 256; ++x) ASSERT_EQ(got[x], want[x]) << "round " << round << " pass " << pass << " pixel " << x;
            for (int x = 0; x < 8; ++x) ASSERT_EQ(got[256 + x], 0xAAAA) << "the next line, pixel " << x;
        }
    }
}

TEST_F(Renderer, CompletedAddressSelectsTheNameTableFromTheNextLine) {
    // Each table filled with its own tile; table 11 marks column 5.
    std::memset(ppu_bank[8], TILE_ONES, 960);
    std::memset(ppu_bank[9], TILE_CLEAR, 960);
    std::memset(ppu_bank[11], TILE_TWOS, 960);
    for (int row = 0; row < 30; ++row) put_tile(11, row, 5, TILE_THREES);
    frame_skip_count = 0;
    for (int line = 100; line < 104; ++line) line_kind[line] = LINE_RENDER;
    auto end_line = [] {
        const int line = scanline;
        emu_end_line();
        return frame_buffer + line * 256;
    };

    // Written during line 100: that line is drawn as before, the next from
    // table 11 at column 5, running on into table 10 (empty) after 27 tiles.
    scanline = 100;
    ppu_write_register(6, 0x2C);
    ppu_write_register(6, 0x05);
    expect_run(end_line(), 0, 255, 1);
    const uint16_t* px = end_line();
    expect_run(px, 0, 7, 3);
    expect_run(px, 8, 215, 2);
    expect_run(px, 216, 255, BACKDROP);

    // A $2000 write after the address selects at once, as always, and the
    // address no longer does: table 9 (empty), then on into table 8.
    ppu_write_register(6, 0x2C);
    ppu_write_register(6, 0x05);
    ppu_write_register(0, 0x01);
    for (int line = 102; line < 104; ++line) {
        px = end_line();
        expect_run(px, 0, 215, BACKDROP);
        expect_run(px, 216, 255, 1);
    }
}

TEST_F(Renderer, ShufflePathDrawsTheSamePixelsAsThePortableOne) {
    std::mt19937 rng(1985);
    auto byte = [&rng] { return static_cast<uint8_t>(rng()); };
    for (int round = 0; round < 20; ++round) {
        for (int page = 8; page < 12; ++page)
            for (int i = 0; i < 1024; ++i) ppu_bank[page][i] = byte();
        for (auto& b : chr_cache) b = byte();  // pixel values past 3 too
        for (int i = 0; i < 32; ++i) palette_colors[i] = static_cast<uint16_t>(rng());
        ppu_write_register(0, byte());
        ppu_mask = 0x0E;
        name_table_bank = byte();
        line_coarse_x = byte();
        line_fine_x = byte();
        line_coarse_y = byte();
        line_fine_y = byte();
        for (int line = 0; line < 240; line += 7) {
            ppu_shuffle_path = 0;
            uint16_t want[256];
            std::memcpy(want, render(line), sizeof want);
            for (uint8_t path = 1; path <= 2; ++path) {
                ppu_shuffle_path = path;
                const uint16_t* got = render(line);
                for (int x = 0; x < 256; ++x)
                    ASSERT_EQ(got[x], want[x]) << "path " << int{path} << " round " << round << " line " << line
                                               << " pixel " << x;
            }
        }
    }
}

TEST_F(Renderer, GarbageStateStaysInsideTheBuffers) {
    std::mt19937 rng(2002);
    auto byte = [&rng] { return static_cast<uint8_t>(rng()); };
    for (int round = 0; round < 20; ++round) {
        for (auto& b : sprite_ram) b = byte();
        for (int page = 8; page < 12; ++page)
            for (int i = 0; i < 1024; ++i) ppu_bank[page][i] = byte();
        for (auto& b : chr_cache) b = byte();  // even pixel values past 3
        ppu_write_register(0, byte());
        ppu_mask = byte();
        name_table_bank = byte();
        line_coarse_x = byte();
        line_fine_x = byte();
        line_coarse_y = byte();
        line_fine_y = byte();
        sprite_height = static_cast<uint16_t>(rng());
        clip_enabled = byte() & 1;
        for (int line = 0; line < 240; ++line) render(line);
        render(250);  // not a picture line: nothing happens
        ppu_find_sprite0_line();
        EXPECT_TRUE(sprite0_line == NO_SPRITE0_LINE || (sprite0_line > 0 && sprite0_line < 240 + 32));
    }
}

}  // namespace
