// Multi-game cartridges whose single write to $8000-$FFFF picks a 16 KB or
// 32 KB PRG page, often an 8 KB pattern bank and the mirroring. The inits the
// mapper table lists.
#pragma once

void mapper225_init();
void mapper226_init();
void mapper227_init();
void mapper228_init();
void mapper229_init();
void mapper230_init();
void mapper231_init();
void mapper232_init();
void mapper233_init();
void mapper234_init();
void mapper235_init();
void mapper236_init();
void mapper241_init();
void mapper242_init();
void mapper244_init();
void mapper255_init();
