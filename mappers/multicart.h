// Multi-game cartridge boards: latches that pick a game's PRG and CHR region
// and its mirroring, many of them decoded from the write address. The inits
// the mapper table lists.
#pragma once

void mapper015_init();
void mapper041_init();
void mapper046_init();
void mapper051_init();
void mapper057_init();
void mapper058_init();
void mapper060_init();
void mapper062_init();
