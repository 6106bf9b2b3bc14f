// CPU memory bus: decodes the 16-bit address space and the console's I/O ports.
#pragma once

#include <cstdint>

#include "core/state.h"

uint8_t cpu_read(uint16_t address);
// Set by every write and by every read that changes machine state (or might:
// a board's own expansion-area handler). The CPU clears it to tell whether a
// pass of a loop has changed anything.
extern uint8_t bus_effect;
void cpu_write(uint16_t address, uint8_t value);

