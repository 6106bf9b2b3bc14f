// Any bytes as the battery file of a battery cartridge: the reader must stay
// inside its data and sram, and what the writer then writes must read back
// to the same RAM.
#include <cstring>

#include "core/seam.h"
#include "core/srm.h"
#include "core/state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = (fuzz_init(), fuzz_scratch_folder());
    host_image_path = folder + "/game.nes";
    has_battery = 2;
    const std::string file = folder + "/game.srm";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) fuzz_fail("cannot write the input");

    // Fill from the input itself, so that what the file leaves untouched is
    // not always the same.
    for (size_t i = 0; i < sizeof sram; ++i) sram[i] = size ? data[i % size] ^ 0x5A : 0;
    srm_load();
    static uint8_t loaded[sizeof sram];
    std::memcpy(loaded, sram, sizeof sram);

    if (srm_save() != 0) fuzz_fail("save failed: ", std::strerror(srm_save_error));
    std::memset(sram, 0xC3, sizeof sram);
    if (srm_load() != 0) fuzz_fail("the saved file does not load");
    if (std::memcmp(loaded, sram, sizeof sram) != 0) fuzz_fail("the round trip changed the RAM");
    if (srm_unsaved()) fuzz_fail("just loaded, yet unsaved");
    return 0;
}
