// Konami VRC2/VRC4 boards: the inits the mapper table lists.
#pragma once

void mapper021_init();
void mapper022_init();
void mapper023_init();
void mapper025_init();

#include <cstdint>

// The Konami IRQ unit as the exact machine runs it: an 8-bit counter counting
// up to $FF, clocked every CPU cycle in cycle mode (control bit 2) or, in
// line mode, by a prescaler that takes 341 off in steps of 3 per CPU cycle
// (one line of dots). The output is held until the acknowledge register.
struct VrcIrq {
    uint8_t latch;
    uint8_t control;    // bit 0 enable after acknowledge, 1 enable, 2 cycle mode
    uint8_t counter;
    uint8_t pending;
    int16_t prescaler;
};
constexpr int16_t VRC_PRESCALER_LINE = 341;

// reg: 0 latch low nibble, 1 latch high nibble, 2 control, 3 acknowledge.
void vrc_irq_write(VrcIrq* irq, int reg, uint8_t value);
void vrc_irq_cycle(VrcIrq* irq);
// For the exact machine's lazy clocking: how many coming cycles surely pass
// without the unit raising its output (0 while it holds it), and n cycles'
// worth of vrc_irq_cycle at once.
uint32_t vrc_irq_quiet(const VrcIrq* irq);
void vrc_irq_cycles(VrcIrq* irq, uint32_t n);
