// Serial shift-register board (mapper 1).
#pragma once

#include <cstdint>

void mapper001_init();
void mapper001_write(uint16_t address, uint8_t value);

// The controller's name-table mode for control bits 1-0: one screen low,
// one screen high, vertical, horizontal. Boards built on the same controller
// decode it the same way.
int mapper001_mirroring(uint8_t control);
