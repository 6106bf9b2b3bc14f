// Whole-number options, checked by the runner itself so that a value out of
// range gets a plain message (and no value is ever taken as "unbounded").
#include <cinttypes>
#include <cstdio>

#include "cli/commands.h"

bool cli_count_option(const char* option, const std::string& text, uint64_t low, uint64_t high, uint64_t& value) {
    uint64_t parsed = 0;
    bool ok = !text.empty() && text.size() <= 19;
    for (char c : text) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        parsed = parsed * 10 + static_cast<uint64_t>(c - '0');
    }
    if (ok && parsed >= low && parsed <= high) {
        value = parsed;
        return true;
    }
    std::fprintf(stderr, "%s must be between %" PRIu64 " and %" PRIu64 "\n", option, low, high);
    return false;
}
