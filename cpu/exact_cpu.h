// The exact machine's CPU: the 2A03's 6502 core, one bus access per cycle in
// the console's order (dummy reads and writes included), all 256 opcodes,
// interrupts polled where the console polls them, and the sprite and sample
// DMA that stall it. The handheld machine's whole-instruction core is cpu.cpp.
//
// Every cycle goes to the machine (core/exact_emu.h): it clocks the picture
// and sound units, then makes the access.
#pragma once

#include <cstdint>

// Plain data, no pointers: a snapshot copies it as it is.
struct ExactCpuState {
    uint64_t cycles;  // cycles since power-on; even cycles are DMA get cycles
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t p;            // bit 5 always set, bit 4 (B) always clear: B exists only on the stack
    uint8_t nmi_level;    // the NMI input as last sampled
    uint8_t nmi_flag;     // an NMI edge was seen and is not yet served
    uint8_t irq_flag;     // the IRQ input was low when last sampled
    uint8_t poll_now;     // the interrupt poll at the end of the last cycle
    uint8_t poll_before;  // ... and of the cycle before it
    uint8_t jammed;       // a KIL opcode stopped the core until a reset
    uint8_t reset_pending;
    uint8_t oam_dma_pending;
    uint8_t oam_dma_page;
    uint8_t reserved[3];
};

extern ExactCpuState exact_cpu;
// What the accesses since the idle-loop finder last looked did beyond the
// CPU: it clears this where a loop may begin.
struct ExactLoopWatch {
    uint8_t effect;        // a write, a read outside work RAM and program memory, a DMA, an interrupt
    uint8_t status_reads;  // $2002 reads that changed nothing (exact_ppu_status_read_idle)
    uint8_t status_value;  // ... the last one's value
    uint64_t status_cycle; // ... and its cycle
};
extern ExactLoopWatch exact_loop_watch;
// Set by whatever may change the CPU's interrupt inputs (the NMI line, the
// IRQ line): the picture unit catching up, an access beyond work RAM and
// program memory, a sound event, a board's cycle hook moving its IRQ output,
// a DMA. The cycle's end then samples them; a cycle without it leaves the
// detectors as they are.
extern uint8_t exact_cpu_attention;
// Forgets the loop being watched: whatever changed the machine from outside
// (a loaded state, a cheat, a new frame's input) may change what it reads.
void exact_cpu_forget_loop();

// Power-on: A, X, Y 0, P $34 as a push shows it, S $FD after the reset
// sequence, which the first step runs.
void exact_cpu_power();
// The Reset button: the next step runs the reset sequence (S -= 3 with
// reads instead of pushes, I set, the vector at $FFFC); registers and RAM
// are kept.
void exact_cpu_reset();
// One instruction and the interrupt sequence it ends in, if one is due; or
// the reset sequence; or, while jammed, one idle cycle.
void exact_cpu_step();
// Steps until the picture unit ends its frame or the frame's cycle limit
// (EXACT_FRAME_CYCLES_MAX from frame_start) is reached.
void exact_cpu_run_frame(uint64_t frame_start);
// A write to $4014: the sprite DMA halts the CPU at its next read.
void exact_cpu_start_oam_dma(uint8_t page);
// Whether boards that offer it are clocked lazily (mapper_cpu_quiet); off,
// they see every cycle as it comes (same output, slower).
extern bool exact_cpu_lazy_boards;
// Hands a lazily clocked board (mapper_cpu_quiet) the cycles up to and with
// the one being made: the bus calls it before the board sees an access.
void exact_cpu_board_catch_up();
