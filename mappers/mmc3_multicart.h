// Multi-game cartridges on the scanline-counter board's registers, with an
// outer register choosing the block the inner registers address.
#pragma once

void mapper044_init();
void mapper045_init();
void mapper047_init();
void mapper049_init();
