#include "mappers/mapper.h"

// Sorted by number; the last row ends the scan.
const MapperRow mapper_table[] = {
    {0, mapper000_init, "NROM (fixed banks)"},
    {-1, nullptr, nullptr},
};
