// The scanline renderer: one whole line at a time, after the line's CPU
// slice. Background first, straight from the decoded pattern cache, then the
// sprites through a one-line byte buffer, then the composite in one pass.
//
// Every index below is bounded by masks on values the game controls, so a
// game that writes garbage gets a garbage picture and nothing worse.
#include <cstring>

#include "core/state.h"
#include "mappers/mapper.h"
#include "ppu/ppu.h"

namespace {

constexpr uint16_t BACKDROP_MARK = 0x8000;
constexpr int SPRITE_LINE_SIZE = 256 + 7;  // a sprite at X 255 reaches 262

// 33 whole tiles; the visible 256 pixels start at the fine X offset.
uint16_t bg_line[33 * 8];
// Per pixel: bit 7 in front of the background, bits 3-2 palette, 1-0 value.
uint8_t sprite_line[SPRITE_LINE_SIZE];

void draw_background(uint16_t* out) {
    const int y = scanline;
    unsigned nt = 8 | (name_table_bank & 3);
    unsigned row = (line_coarse_y & 0x1F) + (y >> 3);
    unsigned fy = (y & 7) + (line_fine_y & 7);
    if (fy > 7) {
        ++row;
        fy -= 8;
    }
    if (row > 29) {
        row -= 30;
        nt ^= 2;  // the name table below
    }
    // row is at most 31 here: tile and attribute bytes stay inside the 1 KB.
    const unsigned coarse_x = line_coarse_x & 0x1F;
    const unsigned fine_x = line_fine_x & 7;
    const uint8_t* pattern_base = bg_pattern_cache + fy * 8;
    const uint16_t latch_base = static_cast<uint16_t>(((bg_pattern_cache - chr_cache) >> 2) + fy * 2);
    const unsigned attr_shift_row = (row & 2) << 1;
    const unsigned attr_row = 0x3C0 + (row >> 2) * 8;

    uint16_t* dst = bg_line;
    for (unsigned t = 0; t < 33; ++t) {
        const unsigned col = coarse_x + t;
        // Past column 31 the line runs on into the name table beside.
        const uint8_t* window = ppu_bank[col < 32 ? nt : nt ^ 1];
        const unsigned c = col & 0x1F;
        const unsigned index = window[row * 32 + c];
        const unsigned palette = (window[attr_row + (c >> 2)] >> ((c & 2) + attr_shift_row)) & 3;
        // The palette's four colours in one register, picked by shifting.
        uint64_t colours;
        std::memcpy(&colours, palette_colors + palette * 4, 8);
        uint64_t px;
        std::memcpy(&px, pattern_base + index * 64, 8);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) dst[k] = static_cast<uint16_t>(colours >> (((px >> (k * 8)) & 3) << 4));
        dst += 8;
        mapper_ppu_latch(static_cast<uint16_t>(latch_base + index * 16));
    }
    std::memcpy(out, bg_line + fine_x, 256 * sizeof(uint16_t));
}

// The 8 pixels of row r of a sprite's tile, 8 x 8 or 8 x 16.
const uint8_t* sprite_row(uint8_t tile, unsigned r) {
    if (ppu_ctrl & 0x20) {
        // Tall sprites pick their table by tile bit 0; rows 8-15 run on into
        // the next tile.
        const unsigned base = (tile & 0xFEu) + ((tile & 1u) ? 256u : 0u);
        return chr_cache + base * 64 + (r & 15) * 8;
    }
    return sprite_pattern_cache + tile * 64u + (r & 7) * 8;
}

// Resolves every sprite of the line into sprite_line; returns how many
// sprites cover the line.
int gather_sprites() {
    std::memset(sprite_line, 0, sizeof sprite_line);
    const int y = scanline;
    const int height = sprite_height;
    int count = 0;
    // From 63 down so that lower-numbered sprites end up on top.
    for (int i = 63; i >= 0; --i) {
        const uint8_t* s = sprite_ram + i * 4;
        const int top = s[0] + 1;
        const unsigned r = static_cast<unsigned>(y - top);
        if (r >= static_cast<unsigned>(height)) continue;
        ++count;
        const uint8_t attr = s[2];
        const unsigned row = (attr & 0x80) ? height - 1 - r : r;
        const uint8_t* src = sprite_row(s[1], row);
        const uint8_t tag = static_cast<uint8_t>(((attr & 0x20) ? 0 : 0x80) | ((attr & 3) << 2));
        uint8_t* dst = sprite_line + s[3];
        if (attr & 0x40) {
            for (int k = 0; k < 8; ++k)
                if (src[7 - k]) dst[k] = tag | src[7 - k];
        } else {
            for (int k = 0; k < 8; ++k)
                if (src[k]) dst[k] = tag | src[k];
        }
    }
    return count;
}

}  // namespace

void ppu_render_line() {
    if (scanline >= 240) return;
    uint16_t* out = frame_buffer + scanline * 256;

    mapper_render_hook(1);
    if (ppu_mask & 0x08) {
        draw_background(out);
        if (!(ppu_mask & 0x02)) std::memset(out, 0, 8 * sizeof(uint16_t));
        if (clip_enabled && (scanline < 8 || scanline > 232)) std::memset(out, 0, 256 * sizeof(uint16_t));
    } else {
        std::memset(out, 0, 256 * sizeof(uint16_t));
    }
    mapper_render_hook(0);

    if (ppu_mask & 0x10) {
        ppu_status &= static_cast<uint8_t>(~0x20);
        const int count = gather_sprites();
        if (count != 0) {
            const uint16_t* sprite_colours = palette_colors + 16;
            for (int x = 0; x < 256; ++x) {
                const uint8_t b = sprite_line[x];
                // Behind-the-background sprites show only through the backdrop.
                if (b && ((b & 0x80) || (out[x] & BACKDROP_MARK))) out[x] = sprite_colours[b & 0x0F];
            }
        }
        if (!(ppu_mask & 0x04)) std::memset(out, 0, 8 * sizeof(uint16_t));
        if (count >= 8) ppu_status |= 0x20;
    }
}

void ppu_find_sprite0_line() {
    const uint8_t y = sprite_ram[0];
    sprite0_line = NO_SPRITE0_LINE;
    if (y == 0 || y >= 240) return;
    const unsigned height = sprite_height & 0x1F;
    const bool flipped = sprite_ram[2] & 0x80;
    for (unsigned i = 0; i < height; ++i) {
        const uint8_t* px = sprite_row(sprite_ram[1], flipped ? height - 1 - i : i);
        uint64_t row;
        std::memcpy(&row, px, 8);
        if (row != 0) {
            sprite0_line = static_cast<int32_t>(y + 1 + i);
            return;
        }
    }
}
