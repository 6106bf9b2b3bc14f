// Boards with timer, cycle and line-compare interrupts: the inits the mapper
// table lists.
#pragma once

void mapper105_init();
void mapper117_init();
void mapper160_init();
void mapper183_init();
void mapper252_init();
