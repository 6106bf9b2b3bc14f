// Port-register boards: registers in the expansion range or at $6000-$7FFF,
// mostly an index/data pair at $4100/$4101. The inits the mapper table lists.
#pragma once

void mapper109_init();
void mapper110_init();
void mapper113_init();
void mapper133_init();
void mapper134_init();
void mapper135_init();
void mapper140_init();
void mapper181_init();
void mapper191_init();
void mapper240_init();
void mapper243_init();
