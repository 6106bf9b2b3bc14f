// Picture unit: the register file at $2000-$2007 and the scanline renderer.
#pragma once

#include <cstdint>

extern const uint16_t NES_PALETTE[64];

void ppu_write_register(int reg, uint8_t value);
uint8_t ppu_read_register(int reg);

void ppu_render_line();
void ppu_find_sprite0_line();
