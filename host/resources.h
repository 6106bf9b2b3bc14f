// Ids of the program's resources: the menu, the two dialogs and the strings.
#pragma once

enum : int {
    IDR_MENU = 102,
    IDD_KEY_CONFIG = 105,
    IDD_ASK_KEY = 107,
    IDD_ASK_PAD = 108,
    IDS_FILE = 200,
    IDS_OPTION = 201,
};

// Menu commands.
enum : unsigned {
    IDM_EXIT = 40007,
    IDM_RESET = 40008,
    IDM_RESUME = 40009,
    IDM_FRAME_SKIP_0 = 40013,  // ...40020, frame skip 0-7
    IDM_FRAME_SKIP_LAST = 40020,
    IDM_SOUND = 40022,
    IDM_KEY_CONFIG = 40023,
    IDM_CLIP = 40028,
    IDM_VERSION = 40029,
    IDM_PROPERTIES = 40030,
    IDM_OPEN = 40031,
    IDM_SAVE_STATE = 40032,
    IDM_LOAD_STATE = 40033,
};

// Key Config dialog controls, row i = 0-8.
enum : int {
    IDC_KEY_LABEL = 1001,   // 1001 + i
    IDC_KEY_SET = 1021,     // 1021 + i
    IDC_KEY_DELETE = 1031,  // 1031 + i
    IDC_ASK_LABEL = 1050,
    IDC_PAD_LABEL = 1061,   // 1061 + i, rows 0-7 (the console's buttons)
    IDC_PAD_SET = 1071,     // 1071 + i
    IDC_PAD_DELETE = 1081,  // 1081 + i
    IDC_ASK_PAD_LABEL = 1090,
};
