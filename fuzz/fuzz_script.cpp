// Any bytes as a controller script for corvane-cli run.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<InputStep> steps;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (cli_parse_input(text, steps, error)) {
        if (!error.empty()) fuzz_fail("accepted with an error: ", error);
        for (size_t i = 1; i < steps.size(); ++i)
            if (steps[i].frame < steps[i - 1].frame) fuzz_fail("frames go backwards");
    } else if (error.empty()) {
        fuzz_fail("refused without a reason");
    }
    return 0;
}
