// Irem boards: the inits the mapper table lists.
#pragma once

void mapper032_init();
void mapper065_init();
