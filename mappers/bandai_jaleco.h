// Bandai FCG and Jaleco SS8806 boards: the inits the mapper table lists.
#pragma once

void mapper016_init();
void mapper018_init();
