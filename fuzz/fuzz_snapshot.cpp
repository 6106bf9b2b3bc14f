// A snapshot is outside input once it has been on disk. On a fuzzed board and
// image shape, a genuine snapshot with fuzzed bytes written over it (or the
// bytes alone): it is refused with the machine unchanged, or accepted with
// every window inside its memory while the board then meets a fuzzed stream
// of events, and the machine runs a frame.
#include <cstring>
#include <vector>

#include "cli/headless_host.h"
#include "core/emu.h"
#include "core/seam.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "cpu/bus.h"
#include "fuzz/board_step.h"
#include "fuzz/fuzz_support.h"
#include "mappers/bank.h"
#include "mappers/mapper.h"
#include "tests/mappers/board_fixture.h"

namespace {

int table_rows() {
    int rows = 0;
    while (mapper_table[rows].number != -1) ++rows;
    return rows;
}

size_t own_memory_bytes() {
    size_t n = 0;
    for (const BoardMemory& m : board_memory)
        if (m.start) n += m.size;
    return n;
}

std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> state(snapshot_size());
    if (snapshot_save(state.data(), state.size()) != state.size()) fuzz_fail("a snapshot could not be taken");
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int rows = (fuzz_init(), table_rows());
    FuzzedDataProvider in(data, size);
    static const int PRG_SIZES[] = {1, 2, 8, 32};
    static const int CHR_SIZES[] = {0, 1, 4};
    const int mapper = mapper_table[in.ConsumeIntegralInRange(0, rows - 1)].number;
    const int prg16 = in.PickValueInArray(PRG_SIZES);
    const int chr8 = in.PickValueInArray(CHR_SIZES);
    if (!board_load({mapper, prg16, chr8, in.ConsumeIntegral<uint8_t>()})) fuzz_fail("a table row does not load");

    const std::vector<uint8_t> before = snapshot();
    std::vector<uint8_t> state;
    if (in.ConsumeBool()) {
        state = in.ConsumeRemainingBytes<uint8_t>();
    } else {
        // Patches: a position and a byte, until the input runs out; then
        // perhaps a cut.
        state = before;
        const size_t cut = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(0, state.size()) : state.size();
        // Most patches land in the board's registers, at the end: a few
        // bytes among hundreds of kilobytes, where a board must not trust
        // what it reads back.
        const size_t board_bytes = board_state.start ? board_state.size : 0;
        for (int patches = in.ConsumeIntegralInRange(1, 16); patches > 0; --patches) {
            const bool in_board = board_bytes && (in.ConsumeIntegral<uint8_t>() & 3) != 0;
            const size_t at = in_board ? state.size() - own_memory_bytes() - board_bytes +
                                             in.ConsumeIntegralInRange<size_t>(0, board_bytes - 1)
                                       : in.ConsumeIntegralInRange<size_t>(0, state.size() - 1);
            state[at] = in.ConsumeIntegral<uint8_t>();
        }
        state.resize(cut);
    }

    if (snapshot_load(state.data(), state.size()) != SNAPSHOT_OK) {
        if (snapshot() != before) fuzz_fail("a refused snapshot changed the machine");
        return 0;
    }
    std::string fault = bank_windows_fault();
    if (!fault.empty()) fuzz_fail("an accepted snapshot left a window outside:", fault);
    // The board goes on from whatever its registers now say.
    while (in.remaining_bytes() > 0) {
        fuzz_board_step(in);
        fault = bank_windows_fault();
        if (!fault.empty()) fuzz_fail("a restored board moved a window outside:", fault);
    }
    // And a frame of whatever the snapshot says.
    headless_callbacks.on_poll = [](uint32_t*, uint32_t*, uint32_t* system) { *system |= 1; };
    emu_run_lines();
    headless_reset_callbacks();
    return 0;
}
