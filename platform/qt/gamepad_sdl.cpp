// Gamepads through SDL's game-controller layer, as pads 0-3. The window
// thread looks for pads coming and going and reads them a few times a frame;
// any thread reads the last state seen.
#include <QCoreApplication>
#include <QTimer>
#include <SDL.h>
#include <array>
#include <cstring>
#include <mutex>

#include "platform/qt/qt_platform.h"

namespace {

constexpr int SLOTS = 4;
constexpr int POLL_MS = 4;

struct Slot {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
};

std::array<Slot, SLOTS> pad_slots;  // window thread only
std::mutex state_mutex;
std::array<bool, SLOTS> connected{};
std::array<XINPUT_STATE, SLOTS> states{};
bool sdl_ready;
QTimer* poll_timer;

bool is_open(SDL_JoystickID id) {
    for (const Slot& s : pad_slots)
        if (s.controller && s.id == id) return true;
    return false;
}

// SDL's y axes point down; the pad's point up.
SHORT up_axis(Sint16 v) { return static_cast<SHORT>(v == -32768 ? 32767 : -v); }

XINPUT_GAMEPAD read(SDL_GameController* c) {
    struct Pair {
        SDL_GameControllerButton from;
        WORD to;
    };
    static const Pair buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},  // SDL names them by position too
        {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
    };
    XINPUT_GAMEPAD pad{};
    for (const Pair& b : buttons)
        if (SDL_GameControllerGetButton(c, b.from)) pad.wButtons |= b.to;
    auto trigger = [c](SDL_GameControllerAxis a) {
        return static_cast<BYTE>(SDL_GameControllerGetAxis(c, a) * 255 / 32767);
    };
    pad.bLeftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    pad.bRightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    pad.sThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    pad.sThumbLY = up_axis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    pad.sThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    pad.sThumbRY = up_axis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return pad;
}

}  // namespace

void platform_qt_poll_pads() {
    if (!sdl_ready) return;
    SDL_GameControllerUpdate();
    for (Slot& s : pad_slots) {
        if (s.controller && !SDL_GameControllerGetAttached(s.controller)) {
            SDL_GameControllerClose(s.controller);
            s = Slot{};
        }
    }
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0 || is_open(id) || !SDL_IsGameController(i)) continue;
        for (Slot& s : pad_slots) {
            if (s.controller) continue;
            if (SDL_GameController* c = SDL_GameControllerOpen(i)) s = Slot{c, id};
            break;
        }
    }
    std::lock_guard lock(state_mutex);
    for (int k = 0; k < SLOTS; ++k) {
        connected[k] = pad_slots[k].controller != nullptr;
        if (!connected[k]) continue;
        XINPUT_GAMEPAD pad = read(pad_slots[k].controller);
        if (std::memcmp(&pad, &states[k].Gamepad, sizeof pad) != 0) ++states[k].dwPacketNumber;
        states[k].Gamepad = pad;
    }
}

void platform_qt_watch_pads() {
    if (poll_timer || !qApp) return;
    // SDL reads pads without a window of its own; nothing is lost while
    // another program has the focus, since the game is paused then anyway.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    sdl_ready = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!sdl_ready) return;
    // Read by polling: nothing waits on SDL's event queue, so it keeps none.
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    poll_timer = new QTimer(qApp);
    poll_timer->setInterval(POLL_MS);
    QObject::connect(poll_timer, &QTimer::timeout, [] { platform_qt_poll_pads(); });
    poll_timer->start();
    platform_qt_poll_pads();
}

DWORD XInputGetState(DWORD user_index, XINPUT_STATE* state) {
    if (user_index >= SLOTS || !state) return ERROR_DEVICE_NOT_CONNECTED;
    std::lock_guard lock(state_mutex);
    if (!connected[user_index]) return ERROR_DEVICE_NOT_CONNECTED;
    *state = states[user_index];
    return ERROR_SUCCESS;
}
