// CPU memory bus: decodes the 16-bit address space and the console's I/O ports.
#pragma once

#include <cstdint>

uint8_t cpu_read(uint16_t address);
void cpu_write(uint16_t address, uint8_t value);
