// Mapper 90: four PRG layouts, 16-bit pattern and name-table registers, a
// multiplier in the expansion range and a line counter.
#pragma once

#include <cstdint>

void mapper090_init();
void mapper090_write(uint16_t address, uint8_t value);
void mapper090_exp_write(uint16_t address, uint8_t value);
uint8_t mapper090_exp_read(uint16_t address);
void mapper090_hsync();
