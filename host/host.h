// The handheld shell: start-up, the window and its menu, the emulation
// thread, settings and keys, display output, input polling and sound output.
// It talks to the machine through core/seam.h and to the system through
// platform/platform.h only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// ---- Shell and emulation thread -------------------------------------------------
constexpr UINT HOST_MSG_EXIT_KEY = 2048;
// Longest image path, terminator included. The handheld's 260 would cut
// ordinary desktop paths short, and a cut path names another file or none.
constexpr size_t HOST_PATH_MAX = 4096;

extern HINSTANCE host_instance;
extern HWND host_main_window;
extern HWND host_menu_bar;
extern HANDLE host_emu_thread;
extern int host_running;  // window thread only

LRESULT host_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int host_start_emulation();
void host_pause();
void host_resume();
void host_stop();
void host_info_box(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Replaces the running game by the image at path exactly as Reset does: the
// save is written, then the new image loaded and its save read.
void host_open_image(const std::string& path);

// The emulation thread parks here, at the end of a frame, while a pause
// holds it; called from the input poll.
void host_safe_point();

// ---- Battery saves -------------------------------------------------------------
// srm_save, and a message box the first time a save fails after one that
// worked; from either thread, never from both at once.
void host_save_battery();
// Emulation thread: at its start, once per frame, and when a pause holds it.
void host_autosave_begin();
void host_autosave_frame();
void host_autosave_pause();

// ---- Save states ------------------------------------------------------------------
// Window thread, with the emulation parked: the machine to game.state beside
// the image (written as the battery file is), and back from it; a state of
// another image or version, or a damaged one, is refused with a message and
// changes nothing.
void host_save_state();
void host_load_state();

// ---- Settings and keys ---------------------------------------------------------
extern const char* const KEY_NAMES[9];
extern uint32_t key_table[9];  // A, B, Select, Start, Up, Down, Left, Right, Exit

void host_default_keys();
void host_load_settings();
void host_save_settings();
void host_key_config(HWND owner);
uint32_t host_ask_key(HWND owner);

// The pad button (an XINPUT_GAMEPAD_* bit, 0 for none) of each console
// button, A to Right; both pads use it. Kept under its own settings key.
extern uint32_t pad_table[8];
void host_default_pad();
uint32_t host_ask_pad(HWND owner);
// What a key code or a pad button is called, "" when it has no name.
const char* host_key_name(uint32_t code);
const char* host_pad_button_name(uint32_t button);

// The window covers the screen; remembered with the settings.
extern int host_fullscreen;

// ---- Display -------------------------------------------------------------------
extern GXDisplayProperties host_display;
int host_init_display();
// The file-open dialog for an image; false when the user cancels.
bool host_choose_image(std::string* path);
// A second start has handed over an image that waits in the queue.
bool host_image_handed_over();

// ---- Sound ---------------------------------------------------------------------
extern int sound_enabled;
extern int samples_per_frame;
extern int sample_rate;
extern HWAVEOUT wave_device;
extern uint8_t* wave_block_memory;
extern WAVEHDR wave_headers[8];
extern int wave_ring_index;
extern HANDLE wave_free_blocks;

int host_wave_open();
void host_wave_done(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

// ---- Pacing --------------------------------------------------------------------
// With no sound device open nothing waits for the player, so frames are held
// to 60 per second by the clock instead.
void host_pace_frame();
void host_pace_restart();
