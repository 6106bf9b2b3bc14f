// Taito boards: the inits the mapper table lists.
#pragma once

void mapper033_init();
void mapper048_init();
void mapper080_init();
void mapper082_init();
