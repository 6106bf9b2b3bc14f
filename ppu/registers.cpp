// Placeholder register file until the picture unit lands.
#include "ppu/ppu.h"

void ppu_write_register(int, uint8_t) {}
uint8_t ppu_read_register(int) { return 0; }
