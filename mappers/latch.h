// Discrete latch boards: the inits the mapper table lists.
#pragma once

void mapper002_init();
void mapper003_init();
void mapper007_init();
void mapper008_init();
void mapper011_init();
void mapper013_init();
void mapper034_init();
void mapper066_init();
void mapper070_init();
void mapper071_init();
void mapper072_init();
void mapper077_init();
void mapper078_init();
void mapper079_init();
void mapper086_init();
void mapper087_init();
