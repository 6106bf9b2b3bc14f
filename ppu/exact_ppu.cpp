// The exact machine's picture unit, dot by dot.
//
// A line of 341 dots, on the drawn lines and the pre-render line while
// rendering is on:
//     0         idle
//     1-256     a pixel each; background fetches in groups of eight
//               (name, attribute, pattern low, pattern high); secondary OAM
//               cleared (1-64) and the next line's sprites found (65-256);
//               coarse X steps after each group, fine Y at 256
//     257-320   the eight sprite rows of the next line; horizontal scroll
//               copied at 257 (the pre-render line also copies the vertical
//               scroll at 280-304)
//     321-336   the next line's first two tiles
//     337-340   two name-table fetches nothing uses
// Vertical blank starts at dot 1 of line 241 (291 on the Dendy) and ends at
// dot 1 of the pre-render line, the last line of the frame.
#include "ppu/exact_ppu.h"

#include <cstddef>
#include <cstring>

#include "core/state.h"
#include "cpu/exact_cpu.h"
#include "mappers/mapper.h"
#include "ppu/ppu.h"

bool exact_ppu_frame_done;
bool exact_ppu_status_read_idle;
bool exact_ppu_at_cycle_start;
ExactPpuState exact_ppu_state;

namespace {

ExactPpuState& s = exact_ppu_state;

constexpr int DOTS_PER_LINE = 341;
constexpr uint16_t BACKDROP_MARK = 0x8000;
// An open-bus bit the CPU does not drive again fades in about 600 ms.
constexpr uint32_t IO_DECAY_FRAMES = 36;

enum : uint8_t { EV_SCAN = 0, EV_DONE = 4 };
enum : uint8_t { SPRITE_BEHIND = 0x20, SPRITE_ZERO = 0x40 };

const uint16_t* rgb_table = nullptr;

// Per region: the line vertical blank starts on, and the line count.
int vblank_line() { return s.region == REGION_DENDY ? 291 : 241; }
int line_count() { return s.region == REGION_NTSC ? 262 : 312; }
int pre_line() { return line_count() - 1; }

bool rendering() { return (s.mask & 0x18) != 0; }
bool render_line() { return s.line < 240 || s.line == pre_line(); }

bool address_hook_set() { return mapper_ppu_address != mapper_default_ppu_address; }
bool latch_hook_set() { return mapper_ppu_latch != mapper_default_ppu_latch; }
bool fetch_hook_set() { return mapper_ppu_fetch != mapper_default_ppu_fetch; }

// ---- Colours -------------------------------------------------------------------

void refresh_color(int i) {
    const uint8_t grey = (s.mask & 0x01) ? 0x30 : 0x3F;
    int emphasis = (s.mask >> 5) & 7;
    // The 2C07 swaps the red and green emphasis wires.
    if (s.region == REGION_PAL) emphasis = (emphasis & 4) | ((emphasis & 1) << 1) | ((emphasis & 2) >> 1);
    const uint16_t mark = (i & 3) == 0 ? BACKDROP_MARK : 0;
    s.out_color[i & 31] = static_cast<uint16_t>(rgb_table[emphasis * 64 + (s.palette[i & 31] & grey)] | mark);
}

void refresh_colors() {
    for (int i = 0; i < 32; ++i) refresh_color(i);
}

// ---- Memory ----------------------------------------------------------------------

uint8_t read_vram(uint16_t a) {
    a &= 0x3FFF;
    if (a >= 0x3000) a &= 0x2FFF;  // $3000-$3EFF shows the name tables again
    return ppu_bank[a >> 10][a & 0x3FF];
}

void write_vram(uint16_t a, uint8_t v) {
    a &= 0x3FFF;
    if (a < 0x2000) {
        ppu_store_pattern(a, v);
    } else if (a < 0x3F00) {
        ppu_store_name_table(8 + ((a >> 10) & 3), a & 0x3FF, v);
    } else {
        const int i = a & 0x1F;
        s.palette[i] = v & 0x3F;
        refresh_color(i);
        if ((i & 3) == 0) {
            s.palette[i ^ 0x10] = v & 0x3F;
            refresh_color(i ^ 0x10);
        }
    }
}

// ---- Addresses a board sees -----------------------------------------------------

// A board that watches only A12 is shown the fetch addresses that move it;
// those that leave it as the last one did are counted (steady_count) and
// handed over before the next that moves it, before any other board hook,
// and when the unit stops. Nothing of this outlasts a go of the unit.
int steady_level = -1;  // A12 of the last address shown; -1 when not known
int steady_count = 0;

bool steady_hook_set() { return mapper_ppu_a12_steady != mapper_default_ppu_a12_steady; }

void hand_over_steady() {
    if (steady_count) {
        const int count = steady_count;
        steady_count = 0;
        mapper_ppu_a12_steady(count);
    }
}

// Called when the bus leaves the unit's fetches: the board may see other
// addresses before the next ones.
void forget_steady() {
    hand_over_steady();
    steady_level = -1;
}

inline void show_address(uint16_t a) {
    if (steady_hook_set()) {
        const int level = (a >> 12) & 1;
        if (level == steady_level) {
            ++steady_count;
            return;
        }
        hand_over_steady();
        steady_level = level;
    }
    mapper_ppu_address(a);
}

// ---- Scroll counters -------------------------------------------------------------

void increment_x() {
    if ((s.v & 0x1F) == 31) s.v = static_cast<uint16_t>((s.v & ~0x1F) ^ 0x0400);
    else ++s.v;
}

void increment_y() {
    if ((s.v & 0x7000) != 0x7000) {
        s.v = static_cast<uint16_t>(s.v + 0x1000);
        return;
    }
    s.v &= 0x0FFF;
    int y = (s.v >> 5) & 0x1F;
    if (y == 29) {
        y = 0;
        s.v ^= 0x0800;
    } else if (y == 31) {
        y = 0;  // rows 30 and 31 are the attribute bytes: no table switch
    } else {
        ++y;
    }
    s.v = static_cast<uint16_t>((s.v & ~0x03E0) | (y << 5));
}

// ---- Background fetches ----------------------------------------------------------

inline void fetch_name() {
    const uint16_t a = static_cast<uint16_t>(0x2000 | (s.v & 0x0FFF));
    if (address_hook_set()) show_address(a);
    s.nt_latch = ppu_bank[8 + ((a >> 10) & 3)][a & 0x3FF];
    if (fetch_hook_set()) s.nt_latch = mapper_ppu_fetch(PPU_FETCH_NAME, a, s.nt_latch);
}

inline void fetch_attribute() {
    const uint16_t a = static_cast<uint16_t>(0x23C0 | (s.v & 0x0C00) | ((s.v >> 4) & 0x38) | ((s.v >> 2) & 0x07));
    if (address_hook_set()) show_address(a);
    const int shift = ((s.v >> 4) & 4) | (s.v & 2);
    uint8_t byte = ppu_bank[8 + ((a >> 10) & 3)][a & 0x3FF];
    if (fetch_hook_set()) byte = mapper_ppu_fetch(PPU_FETCH_ATTRIBUTE, a, byte);
    s.at_latch = (byte >> shift) & 3;
}

inline uint16_t pattern_address() {
    return static_cast<uint16_t>(((s.ctrl & 0x10) << 8) | (s.nt_latch << 4) | ((s.v >> 12) & 7));
}

// A fetch's address is on the bus a dot before its byte is read. Only the
// pattern fetch shows it then: the first one after the name and attribute
// fetches is where A12 can rise, and a board counting those rises sees it at
// that dot (dot 5 of a group, 325 for the next line's first tile).
inline void show_pattern_low_address() {
    if (address_hook_set()) show_address(pattern_address());
}

inline void read_pattern_low() {
    const uint16_t a = pattern_address();
    s.pt_lo_latch = ppu_bank[a >> 10][a & 0x3FF];
    if (fetch_hook_set()) s.pt_lo_latch = mapper_ppu_fetch(PPU_FETCH_PATTERN_LOW, a, s.pt_lo_latch);
}

inline void fetch_pattern_high() {
    const uint16_t a = static_cast<uint16_t>(pattern_address() | 8);
    if (address_hook_set()) show_address(a);
    s.pt_hi_latch = ppu_bank[a >> 10][a & 0x3FF];
    if (fetch_hook_set()) s.pt_hi_latch = mapper_ppu_fetch(PPU_FETCH_PATTERN_HIGH, a, s.pt_hi_latch);
    if (latch_hook_set()) mapper_ppu_latch(static_cast<uint16_t>(a & ~8));
}

// ---- Pixels ----------------------------------------------------------------------

// What the screen shows while rendering is off: the backdrop, or the palette
// entry v points at.
uint16_t blank_color() {
    if ((s.v & 0x3F00) == 0x3F00) return s.out_color[s.v & 0x1F];
    return s.out_color[0];
}

// ---- Sprite evaluation -----------------------------------------------------------

int sprite_height() { return (s.ctrl & 0x20) ? 16 : 8; }

bool in_range(uint8_t y) {
    const unsigned row = static_cast<unsigned>(s.line - y);
    return row < static_cast<unsigned>(sprite_height());
}

void evaluation_start() {
    std::memset(s.secondary, 0xFF, sizeof s.secondary);
    s.ev_found = 0;
    s.ev_state = EV_SCAN;
    s.ev_copy = 0;
    s.ev_zero = 0;
    s.ev_dot = 65;
}

// The whole search at once, as the chip's read-and-write pairs from dot 65
// on leave it (it always ends within the line's 96 pairs): entries out of
// range take one pair, copied ones four. Only the overflow flag can be seen
// before dot 256, so the dot of the pair that raises it is kept in ev_dot
// and the flag rises when the beam gets there.
// The entries each line's search copies, in OAM order (the first eight,
// and whether there are more), for the OAM and sprite height they were
// worked out from: remade when either changes, so a frame whose OAM stands
// still makes them once. No machine state.
struct RangeTable {
    uint8_t oam[256];
    uint8_t height;
    bool valid;
    uint8_t count[256];  // up to 9
    uint8_t entry[256][8];
};
RangeTable range_cache;

const RangeTable& range_table() {
    RangeTable& r = range_cache;
    const uint8_t height = static_cast<uint8_t>(sprite_height());
    if (r.valid && r.height == height && std::memcmp(r.oam, sprite_ram, sizeof r.oam) == 0) return r;
    std::memcpy(r.oam, sprite_ram, sizeof r.oam);
    r.height = height;
    r.valid = true;
    std::memset(r.count, 0, sizeof r.count);
    for (int n = 0; n < 64; ++n) {
        const int y = r.oam[n * 4];
        for (int line = y; line < y + height && line < 256; ++line) {
            uint8_t& c = r.count[line];
            if (c < 8) r.entry[line][c] = static_cast<uint8_t>(n);
            if (c < 9) ++c;
        }
    }
    return r;
}

void evaluation_whole() {
    const unsigned height = static_cast<unsigned>(sprite_height());
    const int line = s.line;
    const RangeTable& r = range_table();
    const uint8_t* entries = r.entry[line & 255];
    const unsigned found = r.count[line & 255] < 8 ? r.count[line & 255] : 8;
    for (unsigned k = 0; k < found; ++k) std::memcpy(s.secondary + k * 4, sprite_ram + entries[k] * 4, 4);
    int n = found == 8 ? entries[7] + 1 : 64;
    int pairs = 0;
    if (static_cast<unsigned>(line - sprite_ram[0]) < height) s.ev_zero = 1;
    // Each entry looked at takes a pair, a copied one three more. An entry
    // out of range leaves its Y in the next free slot: after a search that
    // did not fill it, the last entry's if it was out of range.
    pairs = n + 3 * static_cast<int>(found);
    if (found < 8 && static_cast<unsigned>(line - sprite_ram[63 * 4]) >= height)
        s.secondary[found * 4] = sprite_ram[63 * 4];
    s.ev_dot = 257;
    s.ev_copy = 0;
    // Secondary OAM is full: the chip goes on looking for a ninth entry but
    // steps the byte index along with the entry index, so it reads tiles,
    // attributes and X positions as if they were Y.
    for (int m = 0; found == 8 && n < 64; ++n, m = (m + 1) & 3, ++pairs) {
        if (in_range(sprite_ram[n * 4 + m])) {
            s.ev_dot = static_cast<int16_t>(65 + 2 * pairs);
            s.ev_copy = 1;  // the flag is still to rise
            break;
        }
    }
    s.ev_found = static_cast<uint8_t>(found);
    s.ev_state = EV_DONE;
}

// Brings the search up to dot d (the last dot run).
void evaluation_until(int d) {
    if (s.ev_state != EV_DONE) evaluation_whole();
    if (s.ev_copy && d >= s.ev_dot) {
        s.status |= 0x20;
        s.ev_copy = 0;
    }
}

// ---- Sprite fetches --------------------------------------------------------------

uint16_t sprite_row_address(int slot) {
    const uint8_t* e = s.secondary + (slot & 7) * 4;
    const int height = sprite_height();
    if (slot >= s.ev_found) {
        // Empty slots fetch tile $FF.
        return static_cast<uint16_t>((height == 16 ? 0x1000 : (s.ctrl & 0x08) << 9) | 0x0FF0);
    }
    int row = (s.line - e[0]) & (height - 1);
    if (e[2] & 0x80) row = height - 1 - row;
    if (height == 16) {
        const int tile = (e[1] & 0xFE) + (row >> 3);
        return static_cast<uint16_t>(((e[1] & 1) << 12) | (tile << 4) | (row & 7));
    }
    return static_cast<uint16_t>(((s.ctrl & 0x08) << 9) | (e[1] << 4) | row);
}

void clear_sprite_line() {
    s.zero_from = 255;
    if (!s.sprite_line_dirty) return;
    std::memset(s.sprite_line, 0, sizeof s.sprite_line);
    s.sprite_line_dirty = 0;
}

// Byte k of SPREAD[b] is bit 7 - k of b: a pattern byte as eight pixels,
// leftmost in the lowest byte.
struct Spread {
    uint64_t of[256];
    constexpr Spread() : of() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                if (b & (0x80 >> k)) of[b] |= uint64_t{1} << (8 * k);
    }
};
constexpr Spread SPREAD;
constexpr uint64_t LOW_BITS = 0x0101010101010101ull;

// A byte with its bits in the other order: a mirrored sprite row.
struct Reverse {
    uint8_t of[256];
    constexpr Reverse() : of() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                if (b & (1 << k)) of[b] = static_cast<uint8_t>(of[b] | (0x80 >> k));
    }
};
constexpr Reverse REVERSE;

// The fetched rows become the next line's sprite pixels. A lower slot wins
// where two are opaque, whatever their priority bits, as on the chip.
void build_sprite_line() {
    clear_sprite_line();
    const int count = s.line < 240 ? (s.ev_found > 8 ? 8 : s.ev_found) : 0;
    for (int slot = count - 1; slot >= 0; --slot) {
        const uint8_t* e = s.secondary + slot * 4;
        const uint8_t attr = e[2];
        const unsigned extra = ((attr & 3) << 2) | (attr & SPRITE_BEHIND) | (slot == 0 && s.ev_zero ? SPRITE_ZERO : 0);
        const uint8_t lo = s.sp_lo[slot], hi = s.sp_hi[slot];
        if (e[3] <= 248) {
            // The row's eight pixels at once, put where they are opaque.
            const bool mirrored = attr & 0x40;
            const uint64_t p = SPREAD.of[mirrored ? REVERSE.of[lo] : lo] | (SPREAD.of[mirrored ? REVERSE.of[hi] : hi] << 1);
            const uint64_t opaque = ((p | (p >> 1)) & LOW_BITS) * 0xFF;
            uint64_t row;
            std::memcpy(&row, s.sprite_line + e[3], sizeof row);
            row = (row & ~opaque) | ((p | extra * LOW_BITS) & opaque);
            std::memcpy(s.sprite_line + e[3], &row, sizeof row);
            s.sprite_line_dirty = 1;
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            const int x = e[3] + k;
            if (x > 255) break;
            const int bit = (attr & 0x40) ? k : 7 - k;
            const unsigned p = ((lo >> bit) & 1) | (((hi >> bit) & 1) << 1);
            if (p) s.sprite_line[x] = static_cast<uint8_t>(p | extra);
        }
        s.sprite_line_dirty = 1;
    }
    if (count > 0 && s.ev_zero) s.zero_from = s.secondary[3];
}

// ---- Events both paths share ------------------------------------------------------

void start_vblank() {
    if (!s.vbl_suppress) s.status |= 0x80;
    s.vbl_suppress = 0;
    exact_ppu_frame_done = true;
    ++s.frame_count;
}

void end_vblank() {
    s.status &= 0x1F;
}

// ---- Rendering lines -------------------------------------------------------------

// The dots outside the fetch groups and the sprite fetches: 0 is idle, 337
// and 339 fetch a name-table byte nothing uses (a board may watch them).
void render_dot(int d) {
    if ((d == 337 || d == 339) && address_hook_set()) show_address(static_cast<uint16_t>(0x2000 | (s.v & 0x0FFF)));
}


// Palette indices of the eight pixels a shifter byte pair holds (0 where
// the pattern is transparent).
inline uint64_t tile_indices(unsigned lo, unsigned hi, unsigned alo, unsigned ahi) {
    const uint64_t p = SPREAD.of[lo & 255] | (SPREAD.of[hi & 255] << 1);
    const uint64_t a = (SPREAD.of[alo & 255] << 2) | (SPREAD.of[ahi & 255] << 3);
    const uint64_t opaque = ((p | (p >> 1)) & LOW_BITS) * 0x0C;
    return p | (a & opaque);
}

// Dots [d, to) of the tile fetches (1-256 and 321-336), a group of eight or
// the part of one that is due at a time: the pixels come eight at a time
// from the shifters, which hold them whatever their shift, and the group's
// fetches follow in their order. The shifters stay in locals meanwhile.
bool tile_dot(int d) { return (d >= 1 && d <= 256) || (d >= 321 && d <= 336); }

// Two background pixels at once: entry b0 | b1 << 4 holds the colours of
// indices b0 and b1 side by side in memory order. Kept for the colours it was
// made from, so it is remade only when they change; no machine state.
struct PairTable {
    uint16_t made_from[16];
    bool valid;
    uint32_t of[256];
};
PairTable pair_cache;

const uint32_t* pair_table(const uint16_t* colors) {
    if (!pair_cache.valid || std::memcmp(pair_cache.made_from, colors, sizeof pair_cache.made_from) != 0) {
        std::memcpy(pair_cache.made_from, colors, sizeof pair_cache.made_from);
        for (int b1 = 0; b1 < 16; ++b1)
            for (int b0 = 0; b0 < 16; ++b0) {
                const uint16_t two[2] = {colors[b0], colors[b1]};
                std::memcpy(&pair_cache.of[b1 * 16 + b0], two, sizeof two);
            }
        pair_cache.valid = true;
    }
    return pair_cache.of;
}

// Background pixels bg over sprite pixels sp (one byte each, as in
// sprite_line) for the count pixels from x0: priority and sprite 0 hit.
inline void merge_pixels(uint16_t* out, uint64_t bg, uint64_t sp, int x0, int count, const uint16_t* colors) {
    for (int k = 0; k < count; ++k) {
        const unsigned b = (bg >> (8 * k)) & 31;
        const unsigned p = (sp >> (8 * k)) & 255;
        unsigned index = b;
        if (p) {
            if (b) {
                if ((p & SPRITE_ZERO) && x0 + k != 255) s.status |= 0x40;
                if (!(p & SPRITE_BEHIND)) index = 16 | (p & 0x0F);
            } else {
                index = 16 | (p & 0x0F);
            }
        }
        out[k] = colors[index & 31];
    }
}

// Eight background pixels through the pair table: indices stay below 16, so
// two pixels' nibbles make one index into it.
inline void put_background(uint16_t* out, uint64_t bg, const uint32_t* pairs) {
    const uint64_t packed = (bg | (bg >> 4)) & 0x00FF00FF00FF00FFull;
    for (int j = 0; j < 4; ++j) {
        const uint32_t two = pairs[(packed >> (16 * j)) & 0xFF];
        std::memcpy(out + 2 * j, &two, sizeof two);
    }
}

// Four background pixels in memory order for each attribute and pair of
// pattern nibbles (low plane in bits 3-0, high plane in bits 7-4). Kept for
// the colours it was made from and remade a palette at a time when they
// change; no machine state.
struct QuadTable {
    uint16_t made_from[16];
    bool valid;
    uint64_t of[4][256];
};
QuadTable quad_cache;

const QuadTable& quad_table(const uint16_t* colors) {
    QuadTable& q = quad_cache;
    if (q.valid && std::memcmp(q.made_from, colors, sizeof q.made_from) == 0) return q;
    const bool all = !q.valid || q.made_from[0] != colors[0];
    for (int a = 0; a < 4; ++a) {
        if (!all && std::memcmp(q.made_from + 4 * a + 1, colors + 4 * a + 1, 3 * sizeof colors[0]) == 0) continue;
        for (int i = 0; i < 256; ++i) {
            uint16_t four[4];
            for (int j = 0; j < 4; ++j) {
                const int bit = 3 - j;
                const int p = ((i >> bit) & 1) | (((i >> (4 + bit)) & 1) << 1);
                four[j] = p ? colors[4 * a + p] : colors[0];
            }
            std::memcpy(&q.of[a][i], four, sizeof four);
        }
    }
    std::memcpy(q.made_from, colors, sizeof q.made_from);
    q.valid = true;
    return q;
}

// Sprite pixels sp (one byte each, as in sprite_line) over the count drawn
// pixels from x0: a background pixel is transparent where it carries the
// backdrop mark.
inline void sprites_over(uint16_t* out, uint64_t sp, int x0, int count, const uint16_t* colors) {
    for (int k = 0; k < count; ++k, sp >>= 8) {
        const unsigned p = sp & 255;
        if (!p) continue;
        if (!(out[k] & BACKDROP_MARK)) {
            if ((p & SPRITE_ZERO) && x0 + k != 255) s.status |= 0x40;
            if (p & SPRITE_BEHIND) continue;
        }
        out[k] = colors[16 | (p & 0x0F)];
    }
}

struct Shifters {
    uint16_t lo, hi, alo, ahi;
};

// The n tiles of a run of whole groups from v, a stretch of the name-table
// row at a time up to its right edge: fetch(slot, first column, columns)
// with v at the stretch's start, the slots counted from 2; v is left after
// the run.
template <class Fetch>
inline void row_stretches(uint16_t& v, int n, Fetch fetch) {
    for (int i = 2; i < n + 2;) {
        const int x = v & 0x1F;
        int stretch = 32 - x;
        if (stretch > n + 2 - i) stretch = n + 2 - i;
        fetch(i, x, stretch);
        i += stretch;
        if (x + stretch == 32) v = static_cast<uint16_t>((v & ~0x1F) ^ 0x0400);
        else v = static_cast<uint16_t>(v + stretch);
    }
}

// Whole groups from d (a group's first dot) up to end, within 1-257 or
// 321-337: the common case of a line run in one go. The group's fetches are
// made first, in their order; then the tiles are drawn a tile at a time into
// a row that the fine scroll offsets, and the sprites laid over the groups
// that have any. Without a board hook the fetches read the windows directly.
template <bool HOOKED>
int whole_groups(int d, int end, Shifters& sh, const uint16_t* colors) {
    const int first = d;
    const bool drawn = s.line < 240 && d <= 256;
    if (d == 1) {
        if (s.line < 240) evaluation_start();
        else end_vblank();
    }
    const int n = (end - d) >> 3;
    // Slots 0 and 1 are the tiles in the shifters, 2 on those fetched.
    uint8_t plo[34], phi[34], at[34];
    uint16_t v = s.v;
    const unsigned pattern_base = (s.ctrl & 0x10) << 8;
    {
        // A stretch of the row at a time, up to the name table's right edge.
        // A board watching the addresses may switch windows on what it
        // sees, so each read after an address it is shown looks them up anew.
        unsigned nt = 0;
        bool quiet = !HOOKED;
        if (HOOKED && steady_hook_set() && !(pattern_base & 0x1000)) {
            // Names, attributes and patterns all below $1000: A12 stays low
            // through these groups, so a board that watches only A12 is
            // shown the first address and counted the others.
            show_address(static_cast<uint16_t>(0x2000 | (v & 0x0FFF)));
            steady_count += 4 * n - 1;
            quiet = true;
        }
        if (!quiet) row_stretches(v, n, [&](int i, int x, int stretch) {
            const int table = 8 + ((v >> 10) & 3);
            const unsigned name_base = 0x2000 | (v & 0x0FE0);
            const unsigned attribute_base = 0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38);
            const int row_shift = (v >> 4) & 4;
            const unsigned row_base = pattern_base | ((v >> 12) & 7);
            for (int cx = x; cx < x + stretch; ++cx, ++i) {
                const uint16_t name_address = static_cast<uint16_t>(name_base | cx);
                show_address(name_address);
                nt = ppu_bank[table][name_address & 0x3FF];
                const uint16_t attribute_address = static_cast<uint16_t>(attribute_base | (cx >> 2));
                show_address(attribute_address);
                at[i] = (ppu_bank[table][attribute_address & 0x3FF] >> (row_shift | (cx & 2))) & 3;
                const uint16_t a = static_cast<uint16_t>(row_base | (nt << 4));
                show_address(a);
                plo[i] = ppu_bank[a >> 10][a & 0x3FF];
                show_address(static_cast<uint16_t>(a | 8));
                phi[i] = ppu_bank[a >> 10][(a & 0x3FF) | 8];
            }
        });
        if (quiet) row_stretches(v, n, [&](int i, int x, int stretch) {
            const uint8_t* table = ppu_bank[8 + ((v >> 10) & 3)];
            const uint8_t* names = table + (v & 0x3E0);
            const uint8_t* attributes = table + 0x3C0 + ((v >> 4) & 0x38);
            const int row_shift = (v >> 4) & 4;
            const unsigned row_base = pattern_base | ((v >> 12) & 7);
            for (int cx = x; cx < x + stretch; ++cx, ++i) {
                nt = names[cx];
                at[i] = (attributes[cx >> 2] >> (row_shift | (cx & 2))) & 3;
                const unsigned a = row_base | (nt << 4);
                const uint8_t* window = ppu_bank[a >> 10];
                plo[i] = window[a & 0x3FF];
                phi[i] = window[(a & 0x3FF) | 8];
            }
        });
        s.nt_latch = static_cast<uint8_t>(nt);
        s.at_latch = at[n + 1];
        s.pt_lo_latch = plo[n + 1];
        s.pt_hi_latch = phi[n + 1];
    }
    s.v = v;

    if (drawn) {
        const uint8_t mask = s.mask;
        uint16_t* out = frame_buffer + (s.line & 255) * 256 + (first - 1);
        if (mask & 0x08) {
            uint16_t row[8 * 34];
            const QuadTable& q = quad_table(colors);
            // The shifters' two tiles: as fetched unless rendering was
            // switched on or off inside a group, which leaves their
            // attribute bytes part shifted.
            int t = 0;
            const auto whole = [](unsigned byte) { return byte == 0 || byte == 0xFF; };
            if (whole(sh.alo >> 8) && whole(sh.alo & 0xFF) && whole(sh.ahi >> 8) && whole(sh.ahi & 0xFF)) {
                for (int e = 0; e < 2; ++e) {
                    const int shift = e ? 0 : 8;
                    at[e] = static_cast<uint8_t>(((sh.alo >> shift) & 1) | (((sh.ahi >> shift) & 1) << 1));
                    plo[e] = static_cast<uint8_t>(sh.lo >> shift);
                    phi[e] = static_cast<uint8_t>(sh.hi >> shift);
                }
            } else {
                const uint64_t entry[2] = {tile_indices(sh.lo >> 8, sh.hi >> 8, sh.alo >> 8, sh.ahi >> 8),
                                           tile_indices(sh.lo, sh.hi, sh.alo, sh.ahi)};
                for (; t < 2; ++t)
                    for (int k = 0; k < 8; ++k) row[8 * t + k] = colors[(entry[t] >> (8 * k)) & 31];
            }
            for (; t <= n; ++t) {
                const unsigned l = plo[t], h = phi[t];
                const uint64_t* quads = q.of[at[t] & 3];
                const uint64_t left = quads[(l >> 4) | (h & 0xF0)];
                const uint64_t right = quads[(l & 0x0F) | ((h & 0x0F) << 4)];
                std::memcpy(row + 8 * t, &left, sizeof left);
                std::memcpy(row + 8 * t + 4, &right, sizeof right);
            }
            std::memcpy(out, row + (s.fine_x & 7), 16 * static_cast<size_t>(n));
            if (first == 1 && !(mask & 0x02))
                for (int k = 0; k < 8; ++k) out[k] = colors[0];
        } else {
            for (int k = 0; k < 8 * n; ++k) out[k] = colors[0];
        }
        if ((mask & 0x10) && s.sprite_line_dirty) {
            for (int g = 0; g < n; ++g) {
                const int x0 = first - 1 + 8 * g;
                if (x0 == 0 && !(mask & 0x04)) continue;
                uint64_t sp;
                std::memcpy(&sp, s.sprite_line + x0, sizeof sp);
                if (sp) sprites_over(out + 8 * g, sp, x0, 8, colors);
            }
        }
    }

    // The shifters hold the last two slots.
    auto byte_of = [&](int t, uint16_t word, unsigned fetched) -> unsigned {
        if (t >= 2) return fetched;
        return t == 0 ? (word >> 8) & 0xFF : word & 0xFF;
    };
    const int t0 = n, t1 = n + 1;
    sh.lo = static_cast<uint16_t>(byte_of(t0, sh.lo, plo[t0]) << 8 | plo[t1]);
    sh.hi = static_cast<uint16_t>(byte_of(t0, sh.hi, phi[t0]) << 8 | phi[t1]);
    sh.alo = static_cast<uint16_t>(byte_of(t0, sh.alo, (at[t0] & 1) ? 0xFF : 0) << 8 | ((at[t1] & 1) ? 0xFF : 0));
    sh.ahi = static_cast<uint16_t>(byte_of(t0, sh.ahi, (at[t0] & 2) ? 0xFF : 0) << 8 | ((at[t1] & 2) ? 0xFF : 0));
    d = first + 8 * n;
    if (d == 257) {
        increment_y();
        if (s.line < 240) evaluation_until(256);
    }
    return d;
}

int render_tiles(int d, int to) {
    uint16_t lo = s.bg_lo, hi = s.bg_hi, alo = s.at_lo, ahi = s.at_hi;
    const bool drawn = s.line < 240;
    uint16_t* line_out = frame_buffer + (s.line & 255) * 256;
    // A copy the compiler knows no picture store can change.
    uint16_t colors[32];
    std::memcpy(colors, s.out_color, sizeof colors);
    const bool quiet_board = !address_hook_set() && !latch_hook_set() && !fetch_hook_set();
    const uint32_t* pairs = nullptr;
    const bool plain_fetches = !latch_hook_set() && !fetch_hook_set();
    do {
        if (plain_fetches && ((d - 1) & 7) == 0 && d + 8 <= to && (d <= 249 || (d >= 321 && d <= 329))) {
            if (d == 321) {
                hand_over_steady();
                mapper_render_hook(1);
            }
            Shifters sh{lo, hi, alo, ahi};
            const int limit = d <= 256 ? 257 : 337;
            const int end = to < limit ? to : limit;
            d = address_hook_set() ? whole_groups<true>(d, end, sh, colors) : whole_groups<false>(d, end, sh, colors);
            lo = sh.lo;
            hi = sh.hi;
            alo = sh.alo;
            ahi = sh.ahi;
            continue;
        }
        const int last = ((d - 1) | 7) + 1;  // the group's last dot
        const int end = to <= last ? to : last + 1;
        const int count = end - d;
        const int first_phase = (d - 1) & 7;
        if (d == 321) {
                hand_over_steady();
                mapper_render_hook(1);
            }
        if (d <= 256 && drawn) {
            if (d == 1) evaluation_start();
            const int x0 = (d - 1) & 0xFF;
            uint64_t bg = 0;
            if (s.mask & 0x08) {
                const uint64_t current = tile_indices(lo >> 8, hi >> 8, alo >> 8, ahi >> 8);
                const uint64_t next = tile_indices(lo, hi, alo, ahi);
                const int fx = (s.fine_x & 7) * 8;
                bg = fx ? (current >> fx) | (next << (64 - fx)) : current;
                if (x0 < 8 && !(s.mask & 0x02)) bg = 0;
            }
            uint64_t sp = 0;
            if ((s.mask & 0x10) && (x0 >= 8 || (s.mask & 0x04))) {
                std::memcpy(&sp, s.sprite_line + x0, x0 <= 248 ? 8 : count);
                if (count < 8) sp &= (uint64_t{1} << (8 * count)) - 1;
            }
            uint16_t* out = line_out + x0;
            if (!sp && count == 8) {
                if (!pairs) pairs = pair_table(colors);
                put_background(out, bg, pairs);
            } else if (!sp) {
                for (int k = 0; k < count; ++k) out[k] = colors[(bg >> (8 * k)) & 31];
            } else {
                merge_pixels(out, bg, sp, x0, count, colors);
            }
        } else if (d == 1 && s.line == pre_line()) {
            end_vblank();
        }
        const int shift = count & 15;
        lo = static_cast<uint16_t>(lo << shift);
        hi = static_cast<uint16_t>(hi << shift);
        alo = static_cast<uint16_t>(alo << shift);
        ahi = static_cast<uint16_t>(ahi << shift);
        const int last_phase = first_phase + count - 1;
        if (quiet_board && first_phase == 0 && last_phase == 7) {
            // A whole group without a board to show the fetches to.
            const uint16_t v = s.v;
            const uint8_t* table = ppu_bank[8 + ((v >> 10) & 3)];
            s.nt_latch = table[v & 0x3FF];
            const int at_shift = ((v >> 4) & 4) | (v & 2);
            s.at_latch = (table[0x3C0 | ((v >> 4) & 0x38) | ((v >> 2) & 0x07)] >> at_shift) & 3;
            const uint16_t a = pattern_address();
            const uint8_t* window = ppu_bank[a >> 10];
            s.pt_lo_latch = window[a & 0x3FF];
            s.pt_hi_latch = window[(a | 8) & 0x3FF];
        } else {
            if (first_phase <= 1 && last_phase >= 1) fetch_name();
            if (first_phase <= 3 && last_phase >= 3) fetch_attribute();
            if (first_phase <= 4 && last_phase >= 4) show_pattern_low_address();
            if (first_phase <= 5 && last_phase >= 5) read_pattern_low();
            if (last_phase >= 7) fetch_pattern_high();
        }
        if (last_phase >= 7) {
            lo = static_cast<uint16_t>(lo | s.pt_lo_latch);
            hi = static_cast<uint16_t>(hi | s.pt_hi_latch);
            alo = static_cast<uint16_t>(alo | ((s.at_latch & 1) ? 0xFF : 0));
            ahi = static_cast<uint16_t>(ahi | ((s.at_latch & 2) ? 0xFF : 0));
            increment_x();
            if (last == 256) {
                increment_y();
                if (drawn) evaluation_until(256);
            }
        }
        d = end;
    } while (d < to && tile_dot(d));
    s.bg_lo = lo;
    s.bg_hi = hi;
    s.at_lo = alo;
    s.at_hi = ahi;
    return d;
}

// Dots [from, to) of 257-320: only every other dot puts out an address.
void sprite_span(int from, int to) {
    const bool drawn = s.line < 240;
    if (from == 257) {
        s.v = static_cast<uint16_t>((s.v & ~0x041F) | (s.t & 0x041F));
        hand_over_steady();
        mapper_render_hook(0);
        if (!drawn) s.ev_found = 0;
    }
    if (!drawn && from <= 304 && to > 280) s.v = static_cast<uint16_t>((s.v & ~0x7BE0) | (s.t & 0x7BE0));
    s.oam_addr = 0;
    const bool hsync_due = from <= 260 && 260 < to;
    if (address_hook_set() && steady_hook_set() && !(s.ctrl & 0x28)) {
        // 8x8 sprites from $0000: every address of these dots is below
        // $1000, so a board that watches only A12 is shown the first and
        // counted the others (dots 257, 259, ... put them out), on either
        // side of its line tick.
        const uint16_t name_address = static_cast<uint16_t>(0x2000 | (s.v & 0x0FFF));
        const auto show = [&](int a, int b) {
            const int count = (b >> 1) - (a >> 1);
            if (count <= 0) return;
            show_address(name_address);
            steady_count += count - 1;
        };
        show(from, to < 261 ? to : 261);
        if (hsync_due) {
            hand_over_steady();
            mapper_hsync();
        }
        show(from > 261 ? from : 261, to);
    }
    if (!address_hook_set() || (steady_hook_set() && !(s.ctrl & 0x28))) {
        // Only the pattern fetches matter without a board watching.
        for (int slot = 0; slot < 8; ++slot) {
            const int low = 257 + slot * 8 + 4;
            const bool low_due = low >= from && low < to, high_due = low + 2 >= from && low + 2 < to;
            if (!low_due && !high_due) continue;
            const uint16_t a = sprite_row_address(slot);
            const uint8_t* window = ppu_bank[a >> 10];
            if (low_due) s.sp_lo[slot] = window[a & 0x3FF];
            if (high_due) s.sp_hi[slot] = window[(a & 0x3FF) | 8];
        }
        if (hsync_due && !address_hook_set()) {
            hand_over_steady();
            mapper_hsync();
        }
    } else {
        // Every other dot puts out an address: each slot's two name-table
        // addresses (what the chip fetches there is unused), then its row.
        const uint16_t name_address = static_cast<uint16_t>(0x2000 | (s.v & 0x0FFF));
        const uint16_t attribute_address = static_cast<uint16_t>(0x23C0 | (s.v & 0x0C00));
        int row_slot = -1;
        uint16_t row = 0;
        for (int d = from + ((from - 257) & 1); d < to; d += 2) {
            if (d == 261 && from <= 260) {
                hand_over_steady();
                mapper_hsync();
            }
            const int slot = (d - 257) >> 3;
            switch ((d - 257) & 7) {
            case 0: show_address(name_address); break;
            case 2: show_address(attribute_address); break;
            default:
                if (row_slot != slot) {
                    row = sprite_row_address(slot);
                    row_slot = slot;
                }
                if (((d - 257) & 7) == 4) {
                    show_address(row);
                    s.sp_lo[slot & 7] = ppu_bank[row >> 10][row & 0x3FF];
                } else {
                    show_address(static_cast<uint16_t>(row | 8));
                    s.sp_hi[slot & 7] = ppu_bank[row >> 10][(row & 0x3FF) | 8];
                }
                break;
            }
        }
        // A span that ends at 261 or before it without reaching the fetch at 261.
        if (from <= 260 && 260 < to && to <= 261) {
            hand_over_steady();
            mapper_hsync();
        }
    }
    if (to == 321) build_sprite_line();
}

void render_span(int from, int to) {
    int d = from;
    while (d < to) {
        if (tile_dot(d)) {
            d = render_tiles(d, to);
        } else if (d >= 257 && d <= 320) {
            const int end = to < 321 ? to : 321;
            sprite_span(d, end);
            d = end;
        } else {
            render_dot(d);
            ++d;
        }
    }
}

// ---- Lines without rendering ----------------------------------------------------

void idle_span(int from, int to) {
    if (s.line < 240) {
        const int first = from < 1 ? 1 : from;
        const int last = to > 257 ? 257 : to;  // exclusive
        if (first < last) {
            const uint16_t c = blank_color();
            uint16_t* out = frame_buffer + (s.line & 255) * 256;
            for (int d = first; d < last; ++d) out[d - 1] = c;
        }
    }
    if (from <= 1 && 1 < to) {
        if (s.line == vblank_line()) start_vblank();
        else if (s.line == pre_line()) end_vblank();
    }
    if (from <= 260 && 260 < to) {
            hand_over_steady();
            mapper_hsync();
        }
    if (from <= 320 && 320 < to && render_line()) {
        s.ev_found = 0;
        clear_sprite_line();
    }
}

// ---- The clock -------------------------------------------------------------------

// Odd NTSC frames drop the pre-render line's last dot. Whether they do is
// settled by rendering as dot 338 runs: a $2001 write that lands after it
// no longer moves the line's end either way.
constexpr int SHORT_LINE_DECIDED = 339;

bool short_line_pending() { return s.line == pre_line() && s.odd_frame && s.region == REGION_NTSC; }

int line_length() {
    if (s.short_line && s.dot >= SHORT_LINE_DECIDED && short_line_pending()) return 340;
    return DOTS_PER_LINE;
}

void next_line() {
    hand_over_steady();
    s.dot = 0;
    if (++s.line >= line_count()) {
        s.line = 0;
        s.odd_frame ^= 1;
    }
    scanline = static_cast<uint16_t>(s.line);
}

void show_idle_address();

// Whatever the dots do may move the NMI line or a board's IRQ: the CPU
// samples its inputs at the end of the cycle.
void run(int32_t n) {
    exact_cpu_attention = 1;
    if (s.data_wait) s.data_wait = static_cast<uint8_t>(n >= s.data_wait ? 0 : s.data_wait - n);
    if (s.line < 0 || s.line >= line_count()) s.line = 0;
    if (s.dot < 0 || s.dot > 340) s.dot = 0;
    while (n > 0) {
        const int length = line_length();
        if (s.dot >= length) {
            next_line();
            continue;
        }
        int end = s.dot + n;
        if (end > length) end = length;
        if (s.v_delay && end > s.dot + s.v_delay) end = s.dot + s.v_delay;
        const bool decide = s.dot < SHORT_LINE_DECIDED && end >= SHORT_LINE_DECIDED && short_line_pending();
        if (decide) end = SHORT_LINE_DECIDED;
        n -= end - s.dot;
        if (rendering() && render_line()) render_span(s.dot, end);
        else idle_span(s.dot, end);
        if (s.v_delay) {
            s.v_delay = static_cast<uint8_t>(s.v_delay - (end - s.dot));
            if (!s.v_delay) {
                s.v = s.t;
                show_idle_address();
            }
        }
        s.dot = static_cast<int16_t>(end);
        if (decide) s.short_line = rendering() ? 1 : 0;
        if (s.dot >= length) next_line();
    }
    forget_steady();
}

// Dots from here until a dot whose effect the CPU or a board can see
// without asking: vertical blank's start and end (the NMI line), the board's
// line tick at 260, and the line's end.
void plan_next_event() {
    const int d = s.dot;
    int target;
    // A board watching the address bus raises its IRQ on what it sees: just
    // after a line's first fetches (the frame's line count) and after each
    // pattern fetch where A12 can rise after a rest: the background's first
    // (dot 5, a line after rendering was off) and the next line's first
    // (325) with the background at $1000, and the sprites' with them at
    // $1000 (261) or 8x16 (any slot's, 261 + 8n: each picks its own table).
    const bool watched = address_hook_set();
    const bool fetching = watched && rendering() && render_line();
    const bool bg_high = fetching && (s.ctrl & 0x10);
    const bool tall = s.ctrl & 0x20;
    const bool sprites_high = fetching && (tall || (s.ctrl & 0x08));
    // (A board that watches only A12 counts no lines: its IRQ comes from the
    // rises alone.)
    const bool counts_lines = watched && !steady_hook_set();
    if (d <= 1 && (counts_lines || s.line == vblank_line() || s.line == pre_line())) target = 2;
    else if (bg_high && d <= 5) target = 6;
    else if (d <= 260) target = 261;
    else if (sprites_high && (d <= 261 || (tall && d <= 317))) target = 262 + 8 * ((d - 261 + 7) / 8);
    else if (bg_high && d <= 325) target = 326;
    else target = line_length();
    // It also sees v move when a $2006 address lands.
    if (watched && s.v_delay && d + s.v_delay < target) target = d + s.v_delay;
    s.event_in = target - d;
    if (s.event_in < 1) s.event_in = 1;
}

void sync() {
    if (s.owed > 0) {
        const int32_t n = s.owed;
        s.owed = 0;
        run(n);
    }
    plan_next_event();
}

// A CPU access lands before the last dot of its cycle: the read sees the
// flags of the cycle's earlier dots, and the NMI line the CPU samples at the
// end of the cycle has seen the last one too.
constexpr int32_t ACCESS_LAG = 1;
// A completed $2006 address reaches v a CPU cycle after the write.
constexpr uint8_t V_DELAY = 3;
// A $2007 read's byte reaches the buffer after the next CPU cycle's access.
constexpr uint8_t DATA_FILL_DOTS = 4;

// The data port is never used within a few dots of the address write it
// follows, so a delay still pending has run out by then.
void apply_pending_address() {
    if (!s.v_delay) return;
    s.v_delay = 0;
    s.v = s.t;
}

void sync_for_access() {
    if (s.owed > ACCESS_LAG) {
        const int32_t n = s.owed - ACCESS_LAG;
        s.owed = ACCESS_LAG;
        run(n);
    }
    plan_next_event();
}

// ---- Open bus ---------------------------------------------------------------------

void drive_latch(uint8_t value, uint8_t bits) {
    s.io_latch = static_cast<uint8_t>((s.io_latch & ~bits) | (value & bits));
    for (int i = 0; i < 8; ++i)
        if (bits & (1u << i)) s.io_refresh[i] = s.frame_count;
}

uint8_t decayed_latch() {
    // Bits fade only from one frame to the next.
    if (s.next_count == static_cast<uint8_t>(s.frame_count)) return s.io_latch;
    s.next_count = static_cast<uint8_t>(s.frame_count);
    for (int i = 0; i < 8; ++i)
        if (s.frame_count - s.io_refresh[i] > IO_DECAY_FRAMES) s.io_latch &= static_cast<uint8_t>(~(1u << i));
    return s.io_latch;
}

bool rendering_now() { return rendering() && render_line(); }

// ---- Register ports ----------------------------------------------------------------

// The overflow flag as it stands at this dot.
void settle_evaluation() {
    if (rendering_now() && s.line < 240 && s.dot >= 65 && s.dot <= 257) evaluation_until(s.dot - 1);
}

// A read of $2002 that changes nothing: no flag or toggle to clear, and
// not one dot before the flag rises.
bool status_read_is_idle() { return !(s.line == vblank_line() && s.dot == 1) && !(s.status & 0x80) && !s.w; }

// Whether the dots owed up to an access in this cycle can be left to run
// later for a $2002 read: no board sees them, they stay on this line, and
// none of them can change the flags or what the read does (the vertical
// blank flag and its race, a sprite 0 hit) but the overflow flag, which the
// sprite search raises and which is brought up to the read's dot here. A
// read's own effects touch nothing those dots use.
bool status_steady() {
    const int32_t n = s.owed - ACCESS_LAG;
    if (n <= 0 || exact_ppu_board_watches()) return false;
    const int from = s.dot, to = s.dot + n;  // the dots [from, to) and the read at to
    if (to >= DOTS_PER_LINE - 1) return false;
    if ((s.line == vblank_line() || s.line == pre_line()) && from < 2) return false;
    if (s.line >= 240 || !rendering()) return true;
    if (!(s.status & 0x40) && (s.mask & 0x18) == 0x18 && s.zero_from < 255 && to > s.zero_from + 1) return false;
    if (to > 64) {
        // The search is what the read would bring up to its dot (or the dots
        // run, at 256): nothing the dots before it draw depends on it, so
        // it is made now, past the line's start that clears it.
        if (from < 2) return false;
        evaluation_until(to - 1 < 256 ? to - 1 : 256);
    }
    return true;
}

uint8_t read_status() {
    settle_evaluation();
    exact_ppu_status_read_idle = status_read_is_idle();
    // One dot before the flag rises, the read sees it clear and keeps it so.
    if (s.line == vblank_line() && s.dot == 1) s.vbl_suppress = 1;
    const uint8_t value = static_cast<uint8_t>((s.status & 0xE0) | (decayed_latch() & 0x1F));
    drive_latch(value, 0xE0);
    s.status &= 0x7F;
    s.w = 0;
    return value;
}

uint8_t read_oam() {
    uint8_t value;
    if (rendering_now() && s.line < 240 && s.dot >= 1 && s.dot <= 64) {
        value = 0xFF;  // the bus carries the clearing of secondary OAM
    } else if (rendering_now() && s.dot >= 257 && s.dot <= 320) {
        value = s.secondary[(((s.dot - 257) >> 3) * 4 + (((s.dot - 257) & 7) < 3 ? (s.dot - 257) & 7 : 3)) & 31];
    } else {
        value = sprite_ram[s.oam_addr];
        if ((s.oam_addr & 3) == 2) value &= 0xE3;  // attribute bits 4-2 do not exist
    }
    drive_latch(value, 0xFF);
    return value;
}

// With rendering off the address bus rests on v, so a board that watches
// it sees what $2006 and $2007 do to v.
void show_idle_address() {
    if (address_hook_set() && !rendering_now()) {
        forget_steady();
        mapper_ppu_address(static_cast<uint16_t>(s.v & 0x3FFF));
    }
}

void step_address() {
    if (rendering_now()) {
        // During rendering the port's increment lands on the scroll counters.
        increment_x();
        increment_y();
    } else {
        s.v = static_cast<uint16_t>((s.v + ((s.ctrl & 0x04) ? 32 : 1)) & 0x7FFF);
    }
}

uint8_t read_data() {
    const uint16_t a = s.v & 0x3FFF;
    // The byte a read fetches reaches the buffer a few dots later: a read in
    // the next CPU cycle (the page-crossing dummy read of an indexed load)
    // still gets the buffer as it was, then moves v and fetches in its turn.
    const uint8_t buffer = s.data_wait ? s.data_prev : s.read_buffer;
    uint8_t value;
    if (a >= 0x3F00) {
        const uint8_t grey = (s.mask & 0x01) ? 0x30 : 0x3F;
        value = static_cast<uint8_t>((s.palette[a & 0x1F] & grey) | (decayed_latch() & 0xC0));
        s.read_buffer = read_vram(static_cast<uint16_t>(a & 0x2FFF));
        drive_latch(value, 0x3F);
    } else {
        value = buffer;
        s.read_buffer = read_vram(a);
        drive_latch(value, 0xFF);
    }
    s.data_prev = buffer;
    s.data_wait = DATA_FILL_DOTS;
    show_idle_address();
    step_address();
    show_idle_address();
    return value;
}

}  // namespace

void exact_ppu_power(RegionKind region) {
    rgb_table = exact_palette();
    std::memset(&s, 0, sizeof s);
    s.region = (region == REGION_PAL || region == REGION_DENDY) ? region : REGION_NTSC;
    s.ev_dot = 257;
    s.dot = 0;
    // A palette as the chip tends to wake with: not all one colour.
    static const uint8_t POWER_PALETTE[32] = {
        0x09, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x0D, 0x08, 0x10, 0x08, 0x24, 0x00, 0x00, 0x04, 0x2C,
        0x09, 0x01, 0x34, 0x03, 0x00, 0x04, 0x00, 0x14, 0x08, 0x3A, 0x00, 0x02, 0x00, 0x20, 0x2C, 0x08,
    };
    std::memcpy(s.palette, POWER_PALETTE, sizeof s.palette);
    for (int i = 0; i < 32; i += 4) s.palette[i | 0x10] = s.palette[i];
    refresh_colors();
    exact_ppu_frame_done = false;
    ppu_ctrl = ppu_mask = ppu_status = 0;
    scanline = 0;
    plan_next_event();
}

void exact_ppu_reset() {
    sync();
    s.ctrl = s.mask = 0;
    s.w = 0;
    s.t = 0;
    s.fine_x = 0;
    s.read_buffer = 0;
    s.data_wait = 0;
    s.odd_frame = 0;
    ppu_ctrl = ppu_mask = 0;
    refresh_colors();
    plan_next_event();
}

void exact_ppu_catch_up() { exact_ppu_catch_up_before(0); }

void exact_ppu_catch_up_before(int32_t dots) {
    const int32_t keep = dots + ACCESS_LAG;
    if (s.owed > keep) {
        const int32_t n = s.owed - keep;
        s.owed = keep;
        exact_ppu_at_cycle_start = true;
        run(n);
        exact_ppu_at_cycle_start = false;
    }
    plan_next_event();
}

void exact_ppu_sync() { sync(); }

uint8_t exact_ppu_read(uint16_t address) {
    if ((address & 7) != 2 || !status_steady()) sync_for_access();
    uint8_t value;
    switch (address & 7) {
    case 2: value = read_status(); break;
    case 4: value = read_oam(); break;
    case 7:
        apply_pending_address();
        value = read_data();
        break;
    default: value = decayed_latch(); break;
    }
    ppu_status = s.status;
    plan_next_event();
    return value;
}

void exact_ppu_write(uint16_t address, uint8_t value) {
    sync_for_access();
    drive_latch(value, 0xFF);
    switch (address & 7) {
    case 0:
        s.ctrl = value;
        s.t = static_cast<uint16_t>((s.t & ~0x0C00) | ((value & 3) << 10));
        ppu_ctrl = value;
        break;
    case 1:
        s.mask = value;
        ppu_mask = value;
        refresh_colors();
        break;
    case 2: break;
    case 3: s.oam_addr = value; break;
    case 4:
        if (rendering_now()) {
            // The chip is using OAM: the write is lost and the address jumps
            // to the next entry.
            s.oam_addr = static_cast<uint8_t>(s.oam_addr + 4);
        } else {
            sprite_ram[s.oam_addr++] = value;
        }
        break;
    case 5:
        if (s.w == 0) {
            s.t = static_cast<uint16_t>((s.t & ~0x001F) | (value >> 3));
            s.fine_x = value & 7;
        } else {
            s.t = static_cast<uint16_t>((s.t & ~0x73E0) | ((value & 0xF8) << 2) | ((value & 7) << 12));
        }
        s.w ^= 1;
        break;
    case 6:
        if (s.w == 0) {
            s.t = static_cast<uint16_t>((s.t & 0x00FF) | ((value & 0x3F) << 8));
        } else {
            s.t = static_cast<uint16_t>((s.t & 0x7F00) | value);
            s.v_delay = V_DELAY;
        }
        s.w ^= 1;
        break;
    case 7:
        apply_pending_address();
        show_idle_address();
        write_vram(s.v, value);
        step_address();
        show_idle_address();
        break;
    }
    plan_next_event();
}

int exact_ppu_dot() {
    sync();
    return s.dot;
}

int exact_ppu_line() {
    sync();
    return s.line;
}

bool exact_ppu_board_watches() {
    return address_hook_set() || latch_hook_set() || fetch_hook_set() || mapper_hsync != mapper_default_hsync ||
           mapper_render_hook != mapper_default_render_hook;
}

// Conservative: every line is counted a dot short, as the odd frames'
// pre-render line may be.
int32_t exact_ppu_quiet_cycles() {
    int32_t dots;
    if (exact_ppu_board_watches() || s.v_delay) {
        dots = s.event_in - 1 - s.owed;
    } else {
        const auto dots_until_dot_1 = [](int line) {
            int lines = line - s.line;
            if (lines < 0 || (lines == 0 && s.dot > 1)) lines += line_count();
            return lines * (DOTS_PER_LINE - 1) + 1 - s.dot;
        };
        const int to_start = dots_until_dot_1(vblank_line());
        const int to_end = dots_until_dot_1(pre_line());
        dots = (to_start < to_end ? to_start : to_end) - 1 - s.owed;
    }
    // Three dots a cycle, or on PAL four, which bounds its 3.2 from above.
    if (dots <= 0) return 0;
    return s.region == REGION_PAL ? dots / 4 : dots / 3;
}

void exact_ppu_advance(uint32_t cycles) {
    int32_t dots = static_cast<int32_t>(cycles) * 3;
    if (s.region == REGION_PAL) {
        const uint32_t phase = s.pal_phase + cycles;
        dots += static_cast<int32_t>(phase / 5);
        s.pal_phase = static_cast<uint8_t>(phase % 5);
    }
    s.owed += dots;
}

bool exact_ppu_peek_status(uint8_t& value) {
    // Dots left to run later have had the search brought up to the read, and
    // no board watches them.
    if (!status_steady()) {
        sync_for_access();
        settle_evaluation();
        if (exact_ppu_board_watches()) return false;
    }
    if (!status_read_is_idle()) return false;
    value = static_cast<uint8_t>((s.status & 0xE0) | (decayed_latch() & 0x1F));
    return true;
}
