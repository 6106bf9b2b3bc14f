// Copier-adapter boards: the inits the mapper table lists.
#pragma once

void mapper006_init();
void mapper017_init();
