// Konami VRC6, VRC3, VRC1 and VRC7 boards: the inits the mapper table lists.
#pragma once

void mapper024_init();
void mapper026_init();
void mapper073_init();
void mapper075_init();
void mapper085_init();
