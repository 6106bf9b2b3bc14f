// The exact machine's sound unit: the 2A03's frame sequencer and five
// channels clocked every CPU cycle, the console's mixer and a band-limited
// resampler to the front end's rate. The handheld machine's per-frame
// synthesis is channels.cpp.
#pragma once

#include <cstdint>

#include "core/machine.h"

// Power-on for a region, producing sample_rate samples per second (48000
// or 44100) of 16-bit signed mono.
void exact_apu_power(RegionKind region, int sample_rate);
// The Reset button.
void exact_apu_reset();
// One CPU cycle; the machine calls it once per cycle, at the cycle's start,
// before the cycle's bus access (register timing counts on that order).
void exact_apu_cpu_cycle();
// exact_apu_cpu_cycle's slow half, for callers that count the cycle inline
// (exact_apu_state.now reached next_event).
void exact_apu_events_due();
// CPU writes to $4000-$4013, $4015 and $4017.
void exact_apu_write(uint16_t address, uint8_t value);
// A CPU read of $4015 (it clears the frame interrupt flag).
uint8_t exact_apu_read_status();
// The sound unit's interrupt output (frame or DMC) as a level; the frame
// interrupt rises a cycle before a $4015 read shows its flag.
bool exact_apu_irq();
// The DMC asks for a sample byte: the CPU stalls, reads the address on the
// bus and hands the byte back with exact_apu_dmc_fill.
bool exact_apu_dmc_pending();
uint16_t exact_apu_dmc_address();
void exact_apu_dmc_fill(uint8_t value);
// Every CPU write to $4020-$FFFF, for the sound chips some boards carry
// (VRC6, VRC7, Namco 163, Sunsoft 5B, MMC5); the board sees the write too.
void exact_apu_cartridge_write(uint16_t address, uint8_t value);
// A CPU read in $4020-$5FFF that a sound chip answers (the Namco 163's
// sound RAM at $4800, the MMC5's $5015): true and the value when it does.
bool exact_apu_cartridge_read(uint16_t address, uint8_t& value);
// Moves up to capacity samples made since the last call into out; returns
// how many.
int exact_apu_take_samples(int16_t* out, int capacity);
// The rate the last power-on chose.
int exact_apu_sample_rate();
// Whether output steps are added in the machine's vector form (on where it
// has one, the default) or the plain one; the two give the same samples.
// Returns whether the machine has a vector form.
bool exact_apu_vector_steps(bool on);
// After the state (apu/exact_apu_state.h) was replaced by a snapshot's: the
// output continues from the level it is at instead of stepping to the
// loaded one.
void exact_apu_state_loaded();
// Whether every flag in exact_apu_state holds 0 or 1, read as bytes: a
// snapshot is copied in as bytes, and a flag of any other value must be
// refused before anything reads it.
bool exact_apu_state_flags_valid();
