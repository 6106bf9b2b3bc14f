// The exact machine's picture unit: the 2C02 (NTSC), 2C07 (PAL) and the
// Dendy's, dot by dot. The handheld machine's line renderer is render.cpp.
//
// It draws into frame_buffer (RGB555, bit 15 on backdrop pixels, all 256 x
// 240) and shares with the boards what they already use: ppu_bank for the
// pattern and name-table windows, sprite_ram for OAM, and the scanline,
// ppu_ctrl and ppu_mask globals that board hooks read.
//
// The unit runs behind the CPU and catches up: a CPU cycle only adds its dots
// to a debt, and the dots are run when something can see them (a register
// access, the start or end of vertical blank, the line's board tick). The
// order of events is that of the console either way.
#pragma once

#include <cstdint>

#include "core/machine.h"

// Power-on for a region: the console's power-up state.
void exact_ppu_power(RegionKind region);
// The Reset button (the PPU's reset line; what it keeps and clears).
void exact_ppu_reset();
// The dots of one CPU cycle: 3 on NTSC and Dendy, 3.2 on average on PAL.
// The machine calls it once per CPU cycle, before that cycle's bus access
// (inline, below).
inline void exact_ppu_cpu_cycle();
// CPU accesses to $2000-$3FFF (mirrored every 8 bytes).
uint8_t exact_ppu_read(uint16_t address);
void exact_ppu_write(uint16_t address, uint8_t value);
// The NMI output as a level (vertical blank flag and $2000 bit 7); the CPU
// detects the edge (inline, below).
inline bool exact_ppu_nmi();
// Set when the picture is complete (the start of vertical blank); the
// machine clears it when it has handed the frame on.
extern bool exact_ppu_frame_done;
// Where the beam is, for the trace and the boards: dot 0-340, line 0-261
// (0-311 on PAL and Dendy; the pre-render line is the last).
int exact_ppu_dot();
int exact_ppu_line();
// Runs the dots owed so far. Everything above that looks at the unit does
// this itself; a board write that switches pattern or name-table windows
// mid-line calls it first so the dots already due see the old windows.
void exact_ppu_sync();

// How many CPU cycles the unit can be run on without anyone seeing a dot
// until the CPU next touches it: no board watches its dots, and neither the
// NMI line nor the end of the picture changes. Then exact_ppu_advance adds
// those cycles' dots at once, as if the CPU had made idle cycles.
int32_t exact_ppu_quiet_cycles();
void exact_ppu_advance(uint32_t cycles);
// Whether no board watches the unit's dots.
bool exact_ppu_board_watches();
// Set by each $2002 read: whether it changed nothing in the unit, so that
// another read in its place returns the same as long as the flags stand.
extern bool exact_ppu_status_read_idle;
// Runs the unit up to a $2002 read in this cycle and gives what the read
// would return, without making it; false when the read would change
// something, or a board watches the dots run.
bool exact_ppu_peek_status(uint8_t& value);

// Everything the unit keeps between dots, for snapshots: plain bytes, no
// pointers. Indices taken from it are masked where they are used, so a
// damaged snapshot draws a wrong picture but reads nothing out of bounds.
struct ExactPpuState {
    // Beam and clock.
    uint8_t region;          // RegionKind
    uint8_t odd_frame;       // the pre-render line is a dot short on odd NTSC frames
    uint8_t pal_phase;       // 0-4: PAL runs 16 dots per 5 CPU cycles
    uint8_t vbl_suppress;    // a $2002 read one dot before the flag keeps it clear
    int16_t dot;             // next dot to run, 0-340
    int16_t line;            // its line
    int32_t owed;            // dots due but not yet run
    int32_t event_in;        // dots until something outside can see a change
    uint32_t frame_count;

    // Registers. v, t, x, w as the loopy names them.
    uint8_t ctrl;            // $2000
    uint8_t mask;            // $2001
    uint8_t status;          // $2002 bits 7-5
    uint8_t oam_addr;        // $2003
    uint16_t v, t;
    uint8_t fine_x;
    uint8_t w;
    uint8_t read_buffer;     // $2007's delayed byte
    uint8_t io_latch;        // the data bus between CPU and PPU (open bus)
    uint8_t v_delay;         // dots until a completed $2006 address reaches v
    uint8_t short_line;      // this pre-render line drops its last dot (decided at dot 338)
    uint8_t data_wait;       // dots until the last $2007 read's byte reaches read_buffer
    uint8_t data_prev;       // the buffer as the CPU still sees it meanwhile
    uint32_t io_refresh[8];  // frame each latch bit was last driven

    // Background pipeline.
    uint16_t bg_lo, bg_hi;   // pattern shifters, next tile in the low byte
    uint16_t at_lo, at_hi;   // attribute shifters, filled a tile at a time
    uint8_t nt_latch, at_latch, pt_lo_latch, pt_hi_latch;

    // Sprites: evaluation into secondary OAM for the next line, then the
    // fetched rows resolved into one byte per pixel of that line.
    uint8_t secondary[32];
    uint8_t zero_from;       // no sprite 0 pixel on this line left of it (255: none); 0 if unknown
    uint8_t ev_m;            // spare
    uint8_t ev_found;        // entries copied to secondary OAM, 0-8
    uint8_t ev_state;        // EV_* in exact_ppu.cpp: the line's search is done
    uint8_t ev_copy;         // the overflow flag is still to rise at ev_dot
    uint8_t ev_zero;         // sprite 0 is in secondary OAM
    int16_t ev_dot;          // the dot the search raises the overflow flag
    uint8_t next_count;      // frame (low byte) the open bus last faded
    uint8_t next_zero;       // spare
    uint8_t sp_lo[8], sp_hi[8];
    uint8_t sprite_line_dirty;
    // Bits 1-0 pixel, 3-2 palette, 5 behind the background, 6 sprite 0.
    uint8_t sprite_line[256];

    uint8_t palette[32];     // palette RAM, $3F10/$14/$18/$1C stored twice
    // Each palette entry as the pixel it makes under the current greyscale
    // and emphasis (entries 0, 4, ... carry the backdrop mark).
    uint16_t out_color[32];
};
extern ExactPpuState exact_ppu_state;

// The exact machine's colours: 512 RGB555 values, index = emphasis bits
// ($2001 bits 7-5 as bits 8-6) then the 6-bit colour, generated from the
// composite signal the 2C02 puts out.
const uint16_t* exact_palette();

// Runs the dots owed but the last: what a CPU cycle does when one of its
// dots can be seen outside.
void exact_ppu_catch_up();
// The catch-up as it would have been dots dots earlier: the last dots owed
// dots (and the catch-up's own last one) are left to run later.
void exact_ppu_catch_up_before(int32_t dots);
// Set while exact_ppu_catch_up runs: the unit is catching up at the start of
// a CPU cycle, before anything else that cycle does.
extern bool exact_ppu_at_cycle_start;

// Called every CPU cycle, so the common case (nothing to see yet) is inline.
__attribute__((always_inline)) inline void exact_ppu_cpu_cycle() {
    ExactPpuState& s = exact_ppu_state;
    int dots = 3;
    if (s.region == REGION_PAL && ++s.pal_phase >= 5) {
        s.pal_phase = 0;
        dots = 4;
    }
    s.owed += dots;
    if (s.owed >= s.event_in) exact_ppu_catch_up();
}

inline bool exact_ppu_nmi() {
    const ExactPpuState& s = exact_ppu_state;
    if (s.owed >= s.event_in) exact_ppu_sync();
    return (s.status & 0x80) && (s.ctrl & 0x80);
}
