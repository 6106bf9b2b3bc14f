// The controller poll, once per frame at vertical blank; also the point
// where a pause holds the emulation thread and unpaced frames are timed.
#include "core/seam.h"
#include "host/host.h"

namespace {

// Emulation thread only.
bool pace_running;
int64_t pace_start;
int64_t pace_frames;

}  // namespace

void host_pace_restart() { pace_running = false; }

void host_pace_frame() {
    int64_t per_second = 0;
    int64_t now = 0;
    QueryPerformanceFrequency(&per_second);
    QueryPerformanceCounter(&now);
    if (per_second <= 0) return;
    if (!pace_running) {
        pace_running = true;
        pace_start = now;
        pace_frames = 0;
        return;
    }
    ++pace_frames;
    int64_t due = pace_start + pace_frames * per_second / 60;
    // Far behind (a slow machine, a debugger): start the schedule over rather
    // than race to catch up.
    if (now - due > per_second / 4) {
        pace_start = now;
        pace_frames = 0;
        return;
    }
    if (due > now) Sleep(static_cast<DWORD>((due - now) * 1000 / per_second));
}

namespace {

// The console buttons held on pad `index` (0 or 1): its buttons through
// pad_table, and the left stick past its dead zone as the D-pad.
uint32_t pad_bits(DWORD index) {
    XINPUT_STATE state{};
    if (XInputGetState(index, &state) != ERROR_SUCCESS) return 0;
    const XINPUT_GAMEPAD& g = state.Gamepad;
    uint32_t bits = 0;
    for (int k = 0; k < 8; ++k)
        if (pad_table[k] != 0 && (g.wButtons & pad_table[k]) != 0) bits |= 1u << k;
    constexpr int DEAD = XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE;
    if (g.sThumbLY > DEAD) bits |= 1u << 4;
    if (g.sThumbLY < -DEAD) bits |= 1u << 5;
    if (g.sThumbLX < -DEAD) bits |= 1u << 6;
    if (g.sThumbLX > DEAD) bits |= 1u << 7;
    return bits;
}

}  // namespace

void host_poll_input(uint32_t* pad1, uint32_t* pad2, uint32_t* system) {
    host_safe_point();
    host_autosave_frame();
    if (!wave_device && !host_quit) host_pace_frame();

    uint32_t bits = 0;
    for (int k = 0; k < 8; ++k)
        if (GetAsyncKeyState(static_cast<int>(key_table[k])) & 0x8000) bits |= 1u << k;
    *pad1 = bits | pad_bits(0);
    if (GetAsyncKeyState(static_cast<int>(key_table[8])) & 0x8000)
        PostMessageW(host_main_window, HOST_MSG_EXIT_KEY, 0, 0);
    *pad2 = pad_bits(1);
    *system = host_quit ? 1 : 0;
}
