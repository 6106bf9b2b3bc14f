// The four settings kept between runs and the key configuration dialogs.
#include <cstdio>

#include "core/state.h"
#include "host/host.h"
#include "host/resources.h"
#include "host/text.h"

const char* const KEY_NAMES[9] = {"A", "B", "Select", "Start", "Up", "Down", "Left", "Right", "Exit"};
uint32_t key_table[9];

namespace {

const wchar_t* const SETTINGS_KEY = L"Software\\Corvane2002";
const wchar_t* const KEYS_KEY = L"Software\\Corvane2002\\Key";
const wchar_t* const KEY_VALUE_NAMES[9] = {L"A", L"B", L"Select", L"Start", L"Up", L"Down", L"Left", L"Right", L"Exit"};

uint32_t key_working[9];
uint32_t key_caught;

// Any value that fits four bytes is taken, whatever its type.
bool read_value(HKEY key, const wchar_t* name, uint32_t* out) {
    BYTE data[4] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
    *out = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    return true;
}

void write_value(HKEY key, const wchar_t* name, uint32_t value) {
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                          static_cast<BYTE>(value >> 24)};
    RegSetValueExW(key, name, 0, REG_DWORD, data, sizeof data);
}

const DLGTEMPLATE* load_dialog(int id) {
    HRSRC found = FindResourceW(host_instance, id, RT_DIALOG);
    if (!found) return nullptr;
    return static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(host_instance, found)));
}

void show_key(HWND dialog, int i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s :\t0x%X", KEY_NAMES[i], key_working[i]);
    wchar_t wide[64];
    host_to_wide(text, wide, 64);
    SetDlgItemTextW(dialog, IDC_KEY_LABEL + i, wide);
}

INT_PTR key_config_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SHINITDLGINFO info{};
        info.dwMask = SHIDIM_FLAGS;
        info.hDlg = dialog;
        info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
        SHInitDialog(&info);
        for (int i = 0; i < 9; ++i) {
            key_working[i] = key_table[i];
            show_key(dialog, i);
        }
        return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    int id = LOWORD(wParam);
    if (id >= IDC_KEY_SET && id < IDC_KEY_SET + 9) {
        uint32_t code = host_ask_key(dialog);
        if (code != 0) {
            key_working[id - IDC_KEY_SET] = code;
            show_key(dialog, id - IDC_KEY_SET);
        }
        return TRUE;
    }
    if (id >= IDC_KEY_DELETE && id < IDC_KEY_DELETE + 9) {
        key_working[id - IDC_KEY_DELETE] = 0;
        show_key(dialog, id - IDC_KEY_DELETE);
        return TRUE;
    }
    if (id == IDOK) {
        for (int i = 0; i < 9; ++i) key_table[i] = key_working[i];
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

INT_PTR ask_key_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_KEYDOWN:
        key_caught = static_cast<uint32_t>(wParam);
        // The handheld's application buttons all arrive as the left Windows
        // key; which one it was shows in the key state of $C1-$C5.
        if (wParam == VK_LWIN) {
            for (int code = 0xC1; code <= 0xC5; ++code) {
                if (GetAsyncKeyState(code) != 0) {
                    key_caught = static_cast<uint32_t>(code);
                    break;
                }
            }
        }
        EndDialog(dialog, IDOK);
        return TRUE;
    case WM_KEYUP:
        key_caught = static_cast<uint32_t>(wParam);
        EndDialog(dialog, IDOK);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            key_caught = 0;
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void host_default_keys() {
    GXKeyList keys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
    auto code = [](short vk) { return static_cast<uint32_t>(static_cast<int32_t>(vk)); };
    key_table[0] = code(keys.vkA);
    key_table[1] = code(keys.vkB);
    key_table[2] = code(keys.vkStart);
    key_table[3] = code(keys.vkC);
    key_table[4] = code(keys.vkUp);
    key_table[5] = code(keys.vkDown);
    key_table[6] = code(keys.vkLeft);
    key_table[7] = code(keys.vkRight);
    key_table[8] = 0;
}

void host_load_settings() {
    HKEY key;
    uint32_t value;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        if (read_value(key, L"FrameSkip", &value)) frame_skip = static_cast<uint16_t>(value);
        if (read_value(key, L"Sound", &value)) sound_enabled = static_cast<int>(value);
        if (read_value(key, L"Clip", &value)) clip_enabled = static_cast<uint8_t>(value);
        RegCloseKey(key);
    }
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KEYS_KEY, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        for (int i = 0; i < 9; ++i)
            if (read_value(key, KEY_VALUE_NAMES[i], &value)) key_table[i] = value;
        RegCloseKey(key);
    }
}

void host_save_settings() {
    HKEY key;
    DWORD disposition;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, L"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) == ERROR_SUCCESS) {
        write_value(key, L"FrameSkip", frame_skip);
        write_value(key, L"Sound", static_cast<uint32_t>(sound_enabled));
        write_value(key, L"Clip", clip_enabled);
        RegCloseKey(key);
    }
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KEYS_KEY, 0, L"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) == ERROR_SUCCESS) {
        for (int i = 0; i < 9; ++i) write_value(key, KEY_VALUE_NAMES[i], key_table[i]);
        RegCloseKey(key);
    }
}

void host_key_config(HWND owner) {
    const DLGTEMPLATE* dialog = load_dialog(IDD_KEY_CONFIG);
    if (dialog) DialogBoxIndirectParamW(host_instance, dialog, owner, key_config_proc, 0);
}

uint32_t host_ask_key(HWND owner) {
    key_caught = 0;
    GXOpenInput();
    const DLGTEMPLATE* dialog = load_dialog(IDD_ASK_KEY);
    if (dialog) DialogBoxIndirectParamW(host_instance, dialog, owner, ask_key_proc, 0);
    GXCloseInput();
    return key_caught;
}
