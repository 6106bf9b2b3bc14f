// Disk-conversion boards: the inits the mapper table lists.
#pragma once

void mapper040_init();
void mapper042_init();
void mapper043_init();
void mapper050_init();
