// The run digest: one hash over everything a run shows and the CPU's state,
// so that any change to the machine's output, however small, changes it.
#pragma once

#include <cstdint>

// Starts a new digest.
void digest_reset();
// Each frame's picture, as the display receives it (all 16 bits of a pixel).
void digest_add_picture();
// Each frame's five sound blocks.
void digest_add_sound(int samples, const uint8_t* const blocks[5]);
// At each vertical blank: the CPU registers, its clock, the interrupt lines,
// work RAM and cartridge RAM.
void digest_add_machine();
uint64_t digest_value();
