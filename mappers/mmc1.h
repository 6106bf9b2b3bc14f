// Serial shift-register board (mapper 1).
#pragma once

#include <cstdint>

void mapper001_init();
void mapper001_write(uint16_t address, uint8_t value);
