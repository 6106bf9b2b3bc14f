// Pattern-latch boards: the inits the mapper table lists.
#pragma once

void mapper009_init();
void mapper010_init();
