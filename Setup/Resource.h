/*
 * Numbers the dialogs, text, icon and menu entry.
 */
#pragma once
// Setup's resource ids.
enum
{
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_VIDEO = 102,
    IDD_SOUND = 103,
    IDD_RENDER = 104,
    IDR_MAINFRAME = 128,
    // Must be a multiple of 16 to survive OnSysCommand's mask.
    IDM_ABOUTBOX = 16,
};
