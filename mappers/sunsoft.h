// Sunsoft boards: the inits the mapper table lists.
#pragma once

void mapper067_init();
void mapper068_init();
void mapper069_init();
