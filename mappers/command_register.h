// Command-register boards without interrupts: the inits the mapper table lists.
#pragma once

void mapper064_init();
void mapper076_init();
