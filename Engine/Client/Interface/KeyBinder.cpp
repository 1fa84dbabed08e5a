// Key names and the key binder.
#include "Engine/Client/Interface/KeyBinder.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/Menu.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/Event.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

// Translates key codes into names for the settings and for the player, and lets the player bind
// keys to one action. A binder reads the engine's bindings into two ordinary key slots and one gun
// slot and builds the shown text from them. A click arms it; the next accepted key or button goes
// through mfTakeKey, which fills a slot and binds the key in gEvent at once. Saving is a separate
// step that writes the current slots to the "Input" section.
struct SKeyNames
{
    int mnCode;
    const char* mpInternal;
    const char* mpDisplay;
};

// Codes 1025 and 1026 have no entry here; the display and saving code treats them as no key.
static const SKeyNames gKeyNames[] = {
    { 8, "BACKSPACE", "Backspace" }, { 9, "Tab", "Tab" }, { 10, "Enter", "Enter" }, { 27, "Esc", "Escape" },
    { 32, "Space", "Space" }, { 1000, "UpArrow", "Up Arrow" }, { 1001, "DownArrow", "Down Arrow" },
    { 1002, "LeftArrow", "Left Arrow" }, { 1003, "RightArrow", "Right Arrow" }, { 1004, "PgUp", "Page Up" },
    { 1005, "PgDn", "Page Down" }, { 1006, "Home", "Home" }, { 1007, "END", "End" }, { 1008, "Ins", "Ins" },
    { 1009, "Delete", "Delete" }, { 1010, "Ctrl", "CTRL" }, { 1011, "Alt", "ALT" }, { 1012, "Shift", "SHIFT" },
    { 1013, "F1", "F1" }, { 1014, "F2", "F2" }, { 1015, "F3", "F3" }, { 1016, "F4", "F4" }, { 1017, "F5", "F5" },
    { 1018, "F6", "F6" }, { 1019, "F7", "F7" }, { 1020, "F8", "F8" }, { 1021, "F9", "F9" },
    { 1022, "F10", "F10" }, { 1023, "F11", "F11" }, { 1024, "F12", "F12" },
    { 1027, "MouseButL", "Mouse left" }, { 1028, "MouseButM", "Mouse middle" },
    { 1029, "MouseButR", "Mouse right" }, { 1030, "Pause", "Pause" }, { 1031, "PistolFire", "GS Fire" },
    { 1032, "PistolSelect", "GS Select" }, { 1033, "mousewheelup", "Wheel up" },
    { 1034, "mousewheeldown", "Wheel down" },
};

static const SKeyNames* FindKey(int code)
{
    for (const SKeyNames& k : gKeyNames)
        if (k.mnCode == code)
            return &k;
    return nullptr;
}

static bool IsJoystickButton(int code) { return code >= 1040 && code <= 1055; }

static const char* OneCharacter(int code)
{
    // Code 65 gives "A" and code 0 an empty text, which is how an unset first key shows as
    // nothing.
    static char one[2];
    one[0] = (char)(code & 0xFF);
    one[1] = 0;
    return one;
}

const char* KeyInternalName(int code)
{
    if (const SKeyNames* k = FindKey(code))
        return k->mpInternal;
    if (IsJoystickButton(code))
        return NameForKey(code);
    return OneCharacter(code);
}

const char* KeyDisplayName(int code)
{
    // Without this test the two codes would fall through to OneCharacter and show a control
    // character, as 1025 & 0xFF is 1.
    if (code == 1025 || code == 1026)
        return "";
    if (const SKeyNames* k = FindKey(code))
        return k->mpDisplay;
    if (IsJoystickButton(code))
        return NameForKey(code);
    return OneCharacter(code);
}

// Space is refused by the character range below but passes through its table entry, since it is
// written by name.
bool KeyCanBeWritten(int code)
{
    if (FindKey(code) || IsJoystickButton(code))
        return true;
    // One character: printable, and neither the comment nor the separator.
    return code > 32 && code <= 255 && code != 127 && code != ';' && code != '=';
}

static bool KeySet(int code) { return code != 0 && code != 1025 && code != 1026; }

CKeyBinder::CKeyBinder(int x, int y, int height, int actionIndex, const char* caption, const char* suffix,
                       const char* override)
{
    mfSetPos(x, y);
    mfSetSize(0, height);
    mbKeepsKeys = 1;
    mbIdle = 1;
    int code = 0;
    if (const char* name = ActionNameAt(actionIndex, &code))
    {
        // The binder owns this copy and frees it in its destructor.
        mpszCommand = CopyWndText(name);
        mnAction = code;
    }
    else
        mnAction = -1;
    CopyBounded(mszCaption, sizeof mszCaption, caption ? caption : "");
    CopyBounded(mszSuffix, sizeof mszSuffix, suffix ? suffix : "");
    CopyBounded(mszOverride, sizeof mszOverride, override ? override : "");
}

CKeyBinder::~CKeyBinder()
{
    if (mpszCommand)
        FreeWndText(mpszCommand);
}

void CKeyBinder::mfPrepare()
{
    CMessageReceiver::mfPrepare();
    if (mpOwner)
    {
        if (gpRender)
            gpRender->mfSetFont(2);
        // Room for the two-key text plus 190, of which mfFrameWidth takes off 170: a text 200 wide
        // gives a width of 390, a frame of 220 and a white field of 218.
        mnWidth = mpOwner->mfTextWidth("Mouse middle or Mouse middle") + 190;
    }
    mbIdle = 1;
    int fw = mfFrameWidth();
    mFrame.mfSet("White", 0, 0, fw, mnHeight, 0, 0, 0, 1);
    mField.mfSet("White", 1, 1, mnWidth - 172, mnHeight - 2, 1, 1, 1, 1);
    mClear.mfSet("Window", 46, 56, 14, 14, 0, 0, 0, 1);
    mfResolvePictures();
    mfReadBindings();
}

void CKeyBinder::mfResolvePictures()
{
    mFrame.mfResolve();
    mField.mfResolve();
    mClear.mfResolve();
}

void CKeyBinder::mfDraw()
{
    if (!mpOwner || !mbVisible)
        return;
    mfPulse();
    if (gpRender)
        gpRender->mfSetFont(2);
    int y = (mnHeight - mpOwner->mfCharHeight("0")) / 2;
    SRGBA black = { 0, 0, 0, mbHovered ? mPulse : 1.0f };
    mpOwner->mfPrintChild(this, 4, y, &black, mszCaption, 2, true, 1, 1);
    mpOwner->mfDrawChildPicture(this, 140, 0, &mFrame);
    mpOwner->mfDrawChildPicture(this, 141, 1, &mField);
    SRGBA keys = { 0, 0, 0, 1 };
    mpOwner->mfPrintChild(this, 145, y, &keys, mszKeys, 2, true, 1, 1);
    mpOwner->mfDrawChildPicture(this, mfFrameWidth() + 151, 1, &mClear);
    CMessageReceiver::mfDraw();
}

void CKeyBinder::mfReadBindings()
{
    mnKey1 = mnKey2 = mnGun = 0;
    if (mpszCommand)
    {
        int top = gEvent.mfMaxKey();
        for (int key = 0; key <= top; key++)
        {
            SKeyBinding* b = gEvent.mfBindings(key);
            if (!b || b->mnAction != mnAction || !KeyCanBeWritten(key))
                continue;
            // Several binders can share one action and differ in their text, so with an override
            // only keys bound to that same text count, ignoring case.
            if (mszOverride[0] && (!b->mpText || strcasecmp(b->mpText, mszOverride)))
                continue;
            // The key is already bound, so nothing is applied. A third ordinary key still pushes
            // the first two out of their slots and unbinds them, even during this read.
            mfTakeKey(key, false);
        }
    }
    mfBuildKeyText();
}

void CKeyBinder::mfTakeKey(int code, bool apply)
{
    if (!mpszCommand)
        return;
    if (code == KEY_GUN_FIRE || code == KEY_GUN_SELECT)
        mnGun = code;
    else if (!mnKey1)
        mnKey1 = code;
    else if (!mnKey2)
        mnKey2 = code;
    else
    {
        // Only two keys show: the ones that go lose their bindings.
        gEvent.mfUnBind(mnKey2);
        // When the new key is the one already in the first slot, its binding must survive, because
        // a call without apply would not bind it again.
        if (mnKey1 != code)
            gEvent.mfUnBind(mnKey1);
        mnKey1 = code;
        mnKey2 = 0;
    }
    // Pressing the first key again puts it in both slots for a moment; the second is emptied so
    // that the key shows once.
    if (mnKey1 == mnKey2)
        mnKey2 = 0;
    mfBuildKeyText();
    if (apply && mpszCommand)
    {
        // Unbound first, so that the new binding replaces what the key carried before.
        gEvent.mfUnBind(code);
        gEvent.mfBind(code, 0, mpszCommand, 0, mszOverride);
        if (mpfnOnChange)
            mpfnOnChange(this, code);
    }
}

void CKeyBinder::mfBuildKeyText()
{
    char first[64], second[64];
    // Copied at once, because the name may sit in the shared one-character buffer that the next
    // lookup overwrites.
    CopyBounded(first, sizeof first, KeyDisplayName(mnKey1));
    if (KeySet(mnKey2))
    {
        CopyBounded(second, sizeof second, KeyDisplayName(mnKey2));
        snprintf(mszKeys, sizeof mszKeys, "%s %s %s", first, MenuText("or"), second);
    }
    else
        CopyBounded(mszKeys, sizeof mszKeys, first);
    if (mnGun)
    {
        size_t n = strlen(mszKeys);
        snprintf(mszKeys + n, sizeof mszKeys - n, " %s %s", MenuText("or"), KeyDisplayName(mnGun));
    }
}

// A click on the clear spot empties the slots, a first click elsewhere arms the binder, and a
// click while armed binds that mouse button.
void CKeyBinder::mfMouseDown(int x, int, int button)
{
    int clear = mfFrameWidth() + 151;
    // Only x is tested. With a width of 390 the spot covers 371 to 385.
    if (x >= clear && x <= clear + mClear.mnWidth)
    {
        int* keys[3] = { &mnKey1, &mnKey2, &mnGun };
        for (int* k : keys)
        {
            if (*k && mpszCommand)
                gEvent.mfUnBind(*k);
            *k = 0;
            // Called for each of the three slots, empty ones included, with 0 standing for no key.
            if (mpfnOnChange)
                mpfnOnChange(this, 0);
        }
        mfBuildKeyText();
        return;
    }
    if (!mpszCommand)
        return;
    if (mbIdle)
    {
        // The prompt overwrites the key text, so each way out of the armed state has to build that
        // text again.
        CopyBounded(mszKeys, sizeof mszKeys, MenuText("PrBut"));
        mbIdle = 0;
        return;
    }
    int code = 0;
    // Buttons 0 to 2 are turned into key codes, while the gun buttons already arrive as theirs. An
    // unknown button binds nothing and disarms.
    if (button == 0)
        code = KEY_MOUSE_LEFT;
    else if (button == 1)
        code = KEY_MOUSE_MIDDLE;
    else if (button == 2)
        code = KEY_MOUSE_RIGHT;
    else if (button == KEY_GUN_FIRE || button == KEY_GUN_SELECT)
        code = button;
    if (code)
        mfTakeKey(code, true);
    else
        mfBuildKeyText();
    mbIdle = 1;
}

void CKeyBinder::mfKey(int code, int param)
{
    // A refused key leaves the binder armed, so the player can simply press another. The brackets
    // are refused here although KeyCanBeWritten accepts them.
    if (mbIdle || code == '[' || code == ']' || !KeyCanBeWritten(code))
        return;
    mfTakeKey(code, true);
    mbIdle = 1;
    (void)param;
}

void CKeyBinder::mfMouseEnter() { mbHovered = 1; }
void CKeyBinder::mfMouseLeave() { mbHovered = 0; }

void CKeyBinder::mfSetFocus(bool focus)
{
    CMessageReceiver::mfSetFocus(focus);
    if (!focus)
    {
        // Losing the focus while armed cancels the request and puts the key names back over the
        // prompt.
        mfBuildKeyText();
        mbIdle = 1;
    }
}

bool CKeyBinder::mfCanFocus() { return true; }

void CKeyBinder::mfSaveToIni(CIniFile* ini)
{
    if (!ini)
        ini = gpProfile;
    if (!ini || !mpszCommand)
        return;
    char value[512];
    // The override stands in for the command name, and the suffix follows either one without a
    // separator.
    snprintf(value, sizeof value, "%s%s", mszOverride[0] ? mszOverride : mpszCommand, mszSuffix);
    for (int key : { mnKey1, mnKey2, mnGun })
        if (KeySet(key) && KeyCanBeWritten(key))
        {
            char name[64];
            CopyBounded(name, sizeof name, KeyInternalName(key));
            ini->mfSetString("Input", name, value);
        }
}
