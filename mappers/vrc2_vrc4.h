// Konami VRC2/VRC4 boards: the inits the mapper table lists.
#pragma once

void mapper021_init();
void mapper022_init();
void mapper023_init();
void mapper025_init();
