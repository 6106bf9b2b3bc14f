// Mapper 5: PRG RAM beside four PRG layouts, separate pattern sets for the
// background and the sprites, per-table name-table sources (PPU RAM,
// extended RAM, a fill pattern), a line-compare interrupt and a multiplier.
#pragma once

#include <cstdint>

void mapper005_init();
void mapper005_write(uint16_t address, uint8_t value);
void mapper005_sram_write(uint16_t address, uint8_t value);
void mapper005_exp_write(uint16_t address, uint8_t value);
uint8_t mapper005_exp_read(uint16_t address);
void mapper005_hsync();
void mapper005_render_hook(int phase);
