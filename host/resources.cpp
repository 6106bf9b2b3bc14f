// The program's resources as data: the platform builds the menu bar and the
// dialogs from these templates.
#include "host/resources.h"

#include "platform/platform.h"

namespace {

const MENUTEMPLATE_ITEM menu_102[] = {
    {RES_POPUP, 0, L"File", L"Alt+F"},
    {RES_ITEM, IDM_OPEN, L"Open...", L"Ctrl+O"},
    {RES_ITEM, IDM_SAVE_STATE, L"Save State", L"F5"},
    {RES_ITEM, IDM_LOAD_STATE, L"Load State", L"F7"},
    {RES_ITEM, IDM_VERSION, L"Version"},
    {RES_ITEM, IDM_PROPERTIES, L"Properties"},
    {RES_SEPARATOR, 0, nullptr},
    {RES_ITEM, IDM_RESUME, L"Resume"},
    {RES_ITEM, IDM_RESET, L"Reset", L"Ctrl+R"},
    {RES_ITEM, IDM_EXIT, L"Exit", L"Ctrl+Q"},
    {RES_END, 0, nullptr},
    {RES_POPUP, 0, L"Option", L"Alt+O"},
    {RES_POPUP, 0, L"Frame Skip"},
    {RES_ITEM, 40013, L"0"},
    {RES_ITEM, 40014, L"1"},
    {RES_ITEM, 40015, L"2"},
    {RES_ITEM, 40016, L"3"},
    {RES_ITEM, 40017, L"4"},
    {RES_ITEM, 40018, L"5"},
    {RES_ITEM, 40019, L"8"},
    {RES_ITEM, 40020, L"10"},
    {RES_END, 0, nullptr},
    {RES_ITEM, IDM_KEY_CONFIG, L"Key Config"},
    {RES_SEPARATOR, 0, nullptr},
    {RES_ITEM, IDM_SOUND, L"Sound"},
    {RES_ITEM, IDM_CLIP, L"Clip"},
    {RES_END, 0, nullptr},
    {RES_END, 0, nullptr},
};

#define KEY_ROW(i, label)                                                     \
    {DLG_LABEL, IDC_KEY_LABEL + (i), label, (i), 0},                          \
    {DLG_BUTTON, IDC_KEY_SET + (i), L"...", (i), 1},                          \
    {DLG_BUTTON, IDC_KEY_DELETE + (i), L"Delete", (i), 2}
// The pad's button for the same console button, beside its key.
#define PAD_ROW(i)                                                            \
    {DLG_LABEL, IDC_PAD_LABEL + (i), L"Pad :\tnone", (i), 3},                 \
    {DLG_BUTTON, IDC_PAD_SET + (i), L"...", (i), 4},                          \
    {DLG_BUTTON, IDC_PAD_DELETE + (i), L"Delete", (i), 5}

const DLGITEMTEMPLATE key_config_items[] = {
    KEY_ROW(0, L"A :\t0x99"),      PAD_ROW(0), KEY_ROW(1, L"B :\t0x99"),     PAD_ROW(1),
    KEY_ROW(2, L"Select :\t0x99"), PAD_ROW(2), KEY_ROW(3, L"Start :\t0x99"), PAD_ROW(3),
    KEY_ROW(4, L"Up :\t0x99"),     PAD_ROW(4), KEY_ROW(5, L"Down :\t0x99"),  PAD_ROW(5),
    KEY_ROW(6, L"Left :\t0x99"),   PAD_ROW(6), KEY_ROW(7, L"Right :\t0x99"), PAD_ROW(7),
    KEY_ROW(8, L"Exit :\t0x99"),
};
#undef PAD_ROW
#undef KEY_ROW

const DLGTEMPLATE key_config_dialog = {
    L"Key Config", sizeof key_config_items / sizeof key_config_items[0], key_config_items};

const DLGITEMTEMPLATE ask_key_items[] = {
    {DLG_LABEL, IDC_ASK_LABEL, L"Please press a key to be set", 0, 0},
};
const DLGTEMPLATE ask_key_dialog = {nullptr, 1, ask_key_items};

const DLGITEMTEMPLATE ask_pad_items[] = {
    {DLG_LABEL, IDC_ASK_PAD_LABEL, L"Please press a pad button to be set", 0, 0},
};
const DLGTEMPLATE ask_pad_dialog = {nullptr, 1, ask_pad_items};

}  // namespace

const RESOURCE_ENTRY program_resources[] = {
    {RT_MENU, IDR_MENU, menu_102},
    {RT_DIALOG, IDD_KEY_CONFIG, &key_config_dialog},
    {RT_DIALOG, IDD_ASK_KEY, &ask_key_dialog},
    {RT_DIALOG, IDD_ASK_PAD, &ask_pad_dialog},
    {RT_STRING, IDS_FILE, L"File"},
    {RT_STRING, IDS_OPTION, L"Option"},
    {0, 0, nullptr},
};
