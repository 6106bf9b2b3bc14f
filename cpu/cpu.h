// 6502 core: runs whole instructions in clock-budgeted slices.
// Decimal mode is stored but never changes arithmetic.
#pragma once

#include <cstdint>

extern uint8_t cpu_a, cpu_x, cpu_y, cpu_p, cpu_sp;
extern uint16_t cpu_pc;
extern uint16_t cpu_clock;          // clocks spent in this slice, overshoot included
extern uint8_t nmi_line, irq_line;  // a request is pending while a line differs from its rest level
extern uint8_t nmi_idle, irq_idle;
// 1: cpu_run skips the passes of a loop that provably repeats unchanged to
// the end of its slice (the output is the same either way); 0: runs them all.
extern uint8_t cpu_skip_idle;
// Set by the line loop before a slice that follows the last one with nothing
// but the machine run between them (no host, no test, no restored state):
// the slice may then take up an idle-loop record from the one before. Every
// cpu_run clears it.
extern uint8_t cpu_slice_continues;

enum : uint8_t {
    FLAG_C = 0x01,
    FLAG_Z = 0x02,
    FLAG_I = 0x04,
    FLAG_D = 0x08,
    FLAG_B = 0x10,
    FLAG_U = 0x20,
    FLAG_V = 0x40,
    FLAG_N = 0x80,
};

// Puts both interrupt lines at rest (high).
void cpu_init_tables();
void cpu_wire_interrupts(uint8_t nmi_rest, uint8_t irq_rest);
void cpu_reset();
void cpu_run(uint16_t budget);
// Runs slices back to back: after each, next (when not null) does whatever
// comes between two slices and returns the next one's budget, or -1 to stop.
// The same as a cpu_run for each slice, without taking the registers up
// again between slices that continue one another.
void cpu_run_slices(uint16_t budget, int (*next)());

// Runs exactly one instruction, ignoring pending interrupts, and returns the
// clocks it cost; used by the instruction tracer.
int cpu_step();

uint16_t cpu_read16(uint16_t address);
uint16_t cpu_read_zp16(uint8_t zp);
uint16_t cpu_read16_pagewrap(uint16_t address);
