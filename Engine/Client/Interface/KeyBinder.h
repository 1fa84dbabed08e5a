#pragma once
// The key binder of the controls screen: a caption, the keys bound to one
// game action, a clear spot; a click arms it and the next key or mouse
// button is bound. Also the two key-name tables: names written into [Input]
// and names shown to the player.
#include "Engine/Client/Interface/Window.h"

class CIniFile;

enum
{
    KEY_MOUSE_LEFT = 1027,
    KEY_MOUSE_MIDDLE = 1028,
    KEY_MOUSE_RIGHT = 1029,
    KEY_GUN_FIRE = 1031,
    KEY_GUN_SELECT = 1032,
};

// Both give one shared one-character text for codes outside the table,
// valid until the next call: copy it before asking again.
const char* KeyInternalName(int code);
const char* KeyDisplayName(int code);
// A key whose internal name an [Input] line can hold.
bool KeyCanBeWritten(int code);

typedef void (*WndBindFunc)(CMessageReceiver* self, int key);

class CKeyBinder : public CControl
{
public:
    SWndPicture mFrame, mField, mClear;
    char  mszKeys[255];
    char  mszCaption[255];
    char  mszSuffix[255];
    char  mszOverride[255];
    int   mnKey1, mnKey2;
    int   mnGun;
    uint8_t mbHovered;
    uint8_t mbIdle;
    char* mpszCommand;      // null: an action outside the table, the binder is inert
    int   mnAction;
    WndBindFunc mpfnOnChange;

    // `actionIndex` is the index into the action-name table.
    CKeyBinder(int x, int y, int height, int actionIndex, const char* caption, const char* suffix,
               const char* override);
    ~CKeyBinder() override;

    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;
    void mfMouseDown(int x, int y, int button) override;
    void mfKey(int code, int param) override;
    void mfMouseEnter() override;
    void mfMouseLeave() override;
    void mfSetFocus(bool focus) override;
    bool mfCanFocus() override;

    void mfReadBindings();
    void mfTakeKey(int code, bool apply);
    void mfBuildKeyText();
    // Into [Input] of the given settings (the engine's when null).
    void mfSaveToIni(CIniFile* ini = nullptr);

    int mfFrameWidth() const { return mnWidth - 170; }
};
