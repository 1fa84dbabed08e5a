// Input events: the queue, its dispatch by interface mode, and the key
// bindings with their actions.
#include "System/Win32/Event.h"
#include "System/Win32/ConsoleWindow.h"
#include "System/Win32/SystemDriver.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Console.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/EngineState.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "Shared/TArray.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

CEvent gEvent;
int gnLastKey = 0;

// Binding chains by key code.
static TArray<SKeyBinding*> gBindings;

// Releases that found the queue full, sent after it.
struct SLostRelease
{
    int mnKind;
    int mnValues[4];
};
// mfPost keeps at most one entry here for a given kind and code, so the list stays short however
// long the queue is full.
static TArray<SLostRelease> gLostReleases;

// ---------------------------------------------------------------- names

struct SKeyName
{
    const char* mpName;
    int         mnCode;
};

// KEY_NAME_COUNT must equal the number of rows: missing rows would leave null names for the
// comparisons to read. NameForKey takes the first row with a code, so further spellings belong in
// KeyAliases.
static const SKeyName KeyNames[KEY_NAME_COUNT] =
{
    { "esc", 27 }, { "leftarrow", 1002 }, { "rightarrow", 1003 }, { "uparrow", 1000 }, { "downarrow", 1001 },
    { "space", 32 }, { "tab", 9 }, { "enter", 10 }, { "backspace", 8 }, { "pgup", 1004 }, { "pgdn", 1005 },
    { "home", 1006 }, { "end", 1007 }, { "ins", 1008 }, { "del", 1009 }, { "alt", 1011 }, { "ctrl", 1010 },
    { "shift", 1012 },
    { "f1", 1013 }, { "f2", 1014 }, { "f3", 1015 }, { "f4", 1016 }, { "f5", 1017 }, { "f6", 1018 },
    { "f7", 1019 }, { "f8", 1020 }, { "f9", 1021 }, { "f10", 1022 }, { "f11", 1023 }, { "f12", 1024 },
    { "mousex", 1025 }, { "mousey", 1026 }, { "mousebutl", 1027 }, { "mousebutm", 1028 }, { "mousebutr", 1029 },
    { "mousewheelup", 1033 }, { "mousewheeldown", 1034 }, { "pistolfire", 1031 }, { "pistolselect", 1032 },
    { "pause", 1030 },
    { "joybut0", 1040 }, { "joybut1", 1041 }, { "joybut2", 1042 }, { "joybut3", 1043 }, { "joybut4", 1044 },
    { "joybut5", 1045 }, { "joybut6", 1046 }, { "joybut7", 1047 }, { "joybut8", 1048 }, { "joybut9", 1049 },
    { "joybut10", 1050 }, { "joybut11", 1051 }, { "joybut12", 1052 }, { "joybut13", 1053 }, { "joybut14", 1054 },
    { "joybut15", 1055 },
};

// Names must be lower case, because mfActionForName lowers the text it is given and then compares
// exactly. The codes of weapon0 to weapon7 must stay consecutive, as FireAction gets the weapon
// number by subtraction.
static const SKeyName ActionNames[ACTION_NAME_COUNT] =
{
    { "escape", 1 }, { "turnleft", 4 }, { "turnright", 5 }, { "turnup", 6 }, { "turndown", 7 },
    { "moveleft", 8 }, { "moveright", 9 }, { "moveup", 12 }, { "movedown", 13 }, { "moveforward", 10 },
    { "movebackward", 11 }, { "jump", 14 }, { "fire", 15 }, { "strafe", 16 }, { "speed", 17 }, { "use", 18 },
    { "quit", 2 }, { "showscores", 3 }, { "sizeup", 21 }, { "sizedown", 22 }, { "screenshot", 23 },
    { "switch0", 24 }, { "switch1", 25 }, { "switch2", 26 }, { "switch3", 27 }, { "switch4", 28 },
    { "switch5", 29 }, { "switch6", 30 }, { "switch7", 31 },
    { "weapon0", 32 }, { "weapon1", 33 }, { "weapon2", 34 }, { "weapon3", 35 }, { "weapon4", 36 },
    { "weapon5", 37 }, { "weapon6", 38 }, { "weapon7", 39 },
    { "weapon_best", 40 }, { "weapon_prev", 41 }, { "weapon_next", 42 }, { "switch_zoom", 43 },
    { "toggleconsole", 19 }, { "togglemenu", 20 }, { "pause", 44 }, { "weapon8", 45 },
};

// Names the loader also takes, after the table's own; the menus' key
// binder writes them.
static const SKeyName KeyAliases[] = { { "delete", 1009 } };

int KeyForName(const char* name)
{
    if (!name || !*name)
        return -1;
    // A single character is its own key code, with its case kept: "a" gives 97 and "A" gives 65.
    // Longer names are compared without regard to case.
    if (!name[1])
        return (unsigned char)name[0];
    for (const SKeyName& k : KeyNames)
        if (!strcasecmp(k.mpName, name))
            return k.mnCode;
    for (const SKeyName& k : KeyAliases)
        if (!strcasecmp(k.mpName, name))
            return k.mnCode;
    return -1;
}

// Gives null for keys without a table row, among them letters and digits, so the caller has to
// handle those itself.
const char* NameForKey(int key)
{
    for (const SKeyName& k : KeyNames)
        if (k.mnCode == key)
            return k.mpName;
    return nullptr;
}

const char* KeyNameAt(int index, int* code)
{
    if (index < 0 || index >= KEY_NAME_COUNT)
        return nullptr;
    if (code)
        *code = KeyNames[index].mnCode;
    return KeyNames[index].mpName;
}

const char* ActionNameAt(int index, int* code)
{
    if (index < 0 || index >= ACTION_NAME_COUNT)
        return nullptr;
    if (code)
        *code = ActionNames[index].mnCode;
    return ActionNames[index].mpName;
}

// Gives the character a key produces with shift on a US keyboard layout; codes outside 32 to 127
// come back unchanged.
int ShiftKey(int key)
{
    if (key < 32 || key > 127)
        return key;
    if (key >= 'a' && key <= 'z')
        return key - 'a' + 'A';
    // The two strings must line up position by position: '2' is at index 1 of the first, and index
    // 1 of the second is '@'.
    static const char from[] = "1234567890`-=[]\\;',./";
    static const char to[]   = "!@#$%^&*()~_+{}|:\"<>?";
    if (const char* p = strchr(from, key))
        return (unsigned char)to[p - from];
    return key;
}

// Returns 0 for text that names no action, which mfBind then stores as a console command.
int CEvent::mfActionForName(const char* text)
{
    if (!text)
        return 0;
    // Longer text is cut to 127 characters, far more than the longest action name, so the cut
    // can't create a match.
    char low[128];
    int i = 0;
    for (; text[i] && i < (int)sizeof low - 1; i++)
        low[i] = (char)tolower((unsigned char)text[i]);
    low[i] = 0;
    for (const SKeyName& a : ActionNames)
        if (!strcmp(a.mpName, low))
            return a.mnCode;
    return 0;
}

// ---------------------------------------------------------------- queue

CEvent::~CEvent() {}

static int IsRelease(int kind)
{
    return kind == EV_KEYUP || kind == EV_BUTTONUP || kind == EV_GUNUP;
}

// Puts an event into a ring buffer and returns 1, or returns 0 when it is full, even if a release
// was saved for later. One slot stays empty so that a full ring differs from an empty one, and the
// mask requires QUEUE_SIZE to be a power of two.
int CEvent::mfPost(int kind, int v0, int v1, int v2, int v3)
{
    int next = (mnWrite + 1) & (QUEUE_SIZE - 1);
    if (next == mnRead)
    {
        // A lost move or press does little harm, but a lost release would leave its binding held,
        // so releases are kept aside.
        if (IsRelease(kind))
        {
            // Key events carry their code in the first value; button and gun events have the
            // position there and the button number in the third.
            int code = kind == EV_KEYUP ? v0 : v2;
            for (int i = 0; i < gLostReleases.Num(); i++)
            {
                SLostRelease& l = gLostReleases[i];
                if (l.mnKind == kind && (kind == EV_KEYUP ? l.mnValues[0] : l.mnValues[2]) == code)
                    return 0;
            }
            gLostReleases.mfAddElem({ kind, { v0, v1, v2, v3 } });
        }
        return 0;
    }
    mnKinds[mnWrite] = kind;
    mnValues[mnWrite][0] = v0;
    mnValues[mnWrite][1] = v1;
    mnValues[mnWrite][2] = v2;
    mnValues[mnWrite][3] = v3;
    mnWrite = next;
    return 1;
}

// Drops the waiting events, saved releases included, without dispatching them; the held flags of
// bindings stay as they are, and mfReleaseAll clears those.
void CEvent::mfClear()
{
    mnRead = mnWrite = 0;
    gLostReleases.mfFree();
}

void CEvent::mfSend()
{
    TRACE_TRY
    if (gnDedicated)
    {
        // A dedicated server takes its input from the console window and dispatches nothing from
        // the queue.
        PollConsoleInput();
        return;
    }
    // While events wait here the queue can fill up; from then on mfPost keeps only releases.
    if (gClient.mSignon > 0 && gClient.mSignon != 4)
        return;   // signing on: the events wait
    while (mnRead != mnWrite)
    {
        int i = mnRead;
        // The slot is freed before the dispatch, so the values are copied out first: an event
        // posted by a handler may reuse the slot.
        mnRead = (mnRead + 1) & (QUEUE_SIZE - 1);
        int v[4] = { mnValues[i][0], mnValues[i][1], mnValues[i][2], mnValues[i][3] };
        mfDispatch(mnKinds[i], v);
    }
    // Saved releases go last, so each follows any press of the same key still in the queue. The
    // entry is copied because a handler may change the list.
    for (int i = 0; i < gLostReleases.Num(); i++)
    {
        SLostRelease l = gLostReleases[i];
        mfDispatch(l.mnKind, l.mnValues);
    }
    gLostReleases.mfFree();
    TRACE_CATCH("CEvent::mfSend")
}

// ---------------------------------------------------------------- actions

static void AddCommand(const char* text)
{
    // The empty case must end here, since the check for a final newline reads the character before
    // the end.
    if (!text || !*text)
        return;
    gCmd.mfAddText(text);
    if (text[strlen(text) - 1] != '\n')
        gCmd.mfAddText("\n");   // one command per binding, never run together
}

// Returns null for actions without a client button; both callers ignore those.
static SKeyButton* ButtonForAction(int action)
{
    CClientInput& in = gClient.mInput;
    switch (action)
    {
    case ACT_TURNLEFT:     return &in.mTurnLeft;
    case ACT_TURNRIGHT:    return &in.mTurnRight;
    case ACT_TURNUP:       return &in.mTurnUp;
    case ACT_TURNDOWN:     return &in.mTurnDown;
    case ACT_MOVELEFT:     return &in.mMoveLeft;
    case ACT_MOVERIGHT:    return &in.mMoveRight;
    case ACT_MOVEFORWARD:  return &in.mMoveForward;
    case ACT_MOVEBACKWARD: return &in.mMoveBackward;
    case ACT_MOVEUP:       return &in.mMoveUp;
    case ACT_MOVEDOWN:     return &in.mMoveDown;
    case ACT_JUMP:         return &in.mJump;
    case ACT_FIRE:         return &in.mFire;
    case ACT_STRAFE:       return &in.mStrafe;
    case ACT_SPEED:        return &in.mSpeed;
    }
    return nullptr;
}

static void ClientButton(int action, int pressed)
{
    SKeyButton* b = ButtonForAction(action);
    if (!b)
        return;
    // Only a change of state counts, so key repeats and stray releases do nothing. The pressed bit
    // survives the release, so a quick tap leaves both marks for whoever reads the button.
    if (pressed)
    {
        if (!(b->mnState & KB_DOWN))
            b->mnState |= KB_DOWN | KB_PRESSED;
    }
    else if (b->mnState & KB_DOWN)
    {
        b->mnState &= ~KB_DOWN;
        b->mnState |= KB_RELEASED;
    }
}

// Adds to the value rather than setting it, so several mouse moves between two reads of the button
// all count.
static void ClientAnalog(int action, float value)
{
    SKeyButton* b = ButtonForAction(action);
    if (b && value != 0)
        b->mAnalog += value;
}

static void OpenMenu()
{
    gMenu.mfOpen(gClient.mState == 2 && gClient.mSignon == 4 ? 2 : 1);
}

// Fires a binding pressed or released; its held flag still tells the state before.
static void FireAction(SKeyBinding* b, int pressed)
{
    int a = b->mnAction;
    switch (a)
    {
    case ACT_COMMAND:
        if (pressed)
            AddCommand(b->mpText);
        break;
    case ACT_QUIT:
        gCmd.mfAddText("quit\n");
        break;
    case ACT_SHOWSCORES:
        // Both edges are passed on, so the scores follow the key.
        gInterface.mfShowScores(pressed);
        break;
    case ACT_USE:
        if (pressed)
            gCmd.mfAddText("usemedipack\n");
        break;
    case ACT_TOGGLECONSOLE:
        if (pressed)
        {
            if (gConsole.mfIsOpen())
                gConsole.mfClose();
            else
                gMenu.mfOpen(3);
        }
        break;
    case ACT_TOGGLEMENU:
        if (pressed)
            OpenMenu();
        break;
    case ACT_SIZEUP:
        if (pressed)
            gCmd.mfAddText("sizeup\n");
        break;
    case ACT_SIZEDOWN:
        if (pressed)
            gCmd.mfAddText("sizedown\n");
        break;
    case ACT_SCREENSHOT:
        if (pressed)
            gCmd.mfAddText("screenshot\n");
        break;
    case ACT_WEAPONBEST:
    case ACT_WEAPON8:
        if (pressed)
            gCmd.mfAddText("weapon 8\n");
        break;
    case ACT_WEAPONPREV:
        if (pressed)
            gCmd.mfAddText("weapprev\n");
        break;
    case ACT_WEAPONNEXT:
        if (pressed)
            gCmd.mfAddText("weapnext\n");
        break;
    case ACT_SWITCHZOOM:
        // The held flag filters out key repeats and releases without a press. This works because
        // callers change mbHeld only after FireAction returns.
        if (pressed && !b->mbHeld)
            gCmd.mfAddText("zoomon\n");
        else if (!pressed && b->mbHeld)
            gCmd.mfAddText("zoomoff\n");
        break;
    case ACT_PAUSE:
        // For a named action the stored text is the name itself, so this sends "pause" as a
        // console command.
        if (pressed)
            AddCommand(b->mpText);
        break;
    default:
        // Relies on the codes from ACT_TURNLEFT to ACT_SPEED being consecutive, with nothing but
        // client buttons between them.
        if (a >= ACT_TURNLEFT && a <= ACT_SPEED)
            ClientButton(a, pressed);
        else if (a >= ACT_WEAPON0 && a < ACT_WEAPON0 + 8 && pressed)
        {
            char text[16];
            // With weapon3 bound, the difference is 3 and the command reads "weapon 3".
            snprintf(text, sizeof text, "weapon %d\n", a - ACT_WEAPON0);
            gCmd.mfAddText(text);
        }
        break;   // escape and the switches do nothing here
    }
}

// Guns get a subset of the actions: movement, turning and console command bindings do nothing
// here, and the console toggle can close the console but not open it.
static void FireGunAction(SKeyBinding* b, int pressed, int x, int y)
{
    int a = b->mnAction;
    switch (a)
    {
    case ACT_SHOWSCORES:
    case ACT_USE:
    case ACT_TOGGLEMENU:
        FireAction(b, pressed);
        break;
    case ACT_JUMP:
    case ACT_SPEED:
    case ACT_FIRE:
        ClientButton(a, pressed);
        break;
    case ACT_TOGGLECONSOLE:
        if (pressed && gConsole.mfIsOpen())
            gConsole.mfClose();
        break;
    default:
        // By the table's codes this covers 32 to 43: weapon0 to weapon7, best, previous, next and
        // zoom, but neither pause (44) nor weapon8 (45).
        if (a >= ACT_WEAPON0 && a <= ACT_SWITCHZOOM)
            FireAction(b, pressed);
        break;
    }
}

// ---------------------------------------------------------------- dispatch

SKeyBinding* CEvent::mfBindings(int key)
{
    if (key < 0 || key >= gBindings.Num())
        return nullptr;
    // The head of the key's chain, or null when the key has a slot but no binding.
    return gBindings[key];
}

int CEvent::mfMaxKey() const
{
    // Gives -1 when nothing has been bound, so a loop up to and including this value runs zero
    // times.
    return gBindings.Num() - 1;
}

// Clears the flags without firing any release action, so the client's button states are not
// touched.
void CEvent::mfReleaseAll()
{
    for (int k = 0; k < gBindings.Num(); k++)
        for (SKeyBinding* b = gBindings[k]; b; b = b->mpNext)
            b->mbHeld = 0;
}

static int ModifiersMatch(const SKeyBinding* b, int modifiers)
{
    // A binding without flags fits whatever modifiers are down, so plain "w" fires along with
    // "shift_w". One with flags, unless analog, needs exactly its own modifiers: a shift binding
    // does not fit shift and ctrl together.
    return !b->mnFlags || (b->mnFlags & KBF_ANALOG) || (b->mnFlags & KBF_MODIFIERS) == modifiers;
}

// Press: every binding of the key that fits the modifiers; a command only once while held.
static void PressKey(SKeyBinding* b, int modifiers)
{
    for (; b; b = b->mpNext)
        if (ModifiersMatch(b, modifiers) && (b->mnAction || !b->mbHeld))
        {
            FireAction(b, 1);
            b->mbHeld = 1;
        }
}

static void ReleaseKey(SKeyBinding* b)
{
    // Modifiers are not compared, because the user may let go of shift before the key. Bindings
    // that never fired also get the release, and the held and down tests make it harmless for
    // them.
    for (; b; b = b->mpNext)
    {
        FireAction(b, 0);
        b->mbHeld = 0;
    }
}

static void MouseAxis(SKeyBinding* b, float movement)
{
    for (; b; b = b->mpNext)
        if (b->mnFlags & KBF_ANALOGDEVICE)
        {
            // A scale of 0 means none was given and counts as 1. With a scale of 0.5 a movement of
            // 10 adds 5. The first analog device binding of the axis takes the movement alone.
            float scale = b->mScale != 0 ? b->mScale : 1.0f;
            ClientAnalog(b->mnAction, scale * movement);
            return;
        }
}

void CEvent::mfGameEvent(int kind, const int* v)
{
    switch (kind)
    {
    case EV_KEYDOWN:
        gInterface.mLastKey = v[0];
        // The taunt menu takes the keys 1 to 9 while it waits for them.
        if (gInterface.mbTauntWanted && gnInterfaceMode != IM_HUDMENU && v[0] >= '1' && v[0] <= '9')
            return;
        PressKey(mfBindings(v[0]), v[1]);
        break;
    case EV_KEYUP:
        ReleaseKey(mfBindings(v[0]));
        break;
    case EV_MOUSEMOVE:
        MouseAxis(mfBindings(K_MOUSEX), (float)v[0]);
        // The y axis is negated: a movement of -3 reaches the binding as +3.
        MouseAxis(mfBindings(K_MOUSEY), -(float)v[1]);
        break;
    case EV_BUTTONDOWN:
        // Buttons are numbered 0 left, 1 middle, 2 right, in the order of the key codes that start
        // at K_MOUSEBUTL.
        PressKey(mfBindings(K_MOUSEBUTL + v[2]), v[3]);
        break;
    case EV_BUTTONUP:
        // Every binding of the button, as for a key: none stays held.
        ReleaseKey(mfBindings(K_MOUSEBUTL + v[2]));
        break;
    case EV_GUNDOWN:
    case EV_GUNUP:
        if (SKeyBinding* b = mfBindings(K_GUNBASE + v[2]))
        {
            int pressed = kind == EV_GUNDOWN;
            FireGunAction(b, pressed, v[0], v[1]);
            // Set after the action has fired, since zooming compares the new state with the old
            // flag.
            b->mbHeld = pressed;
        }
        break;
    }
}

void CEvent::mfDispatch(int kind, const int* v)
{
    // The mode is looked up for every event, so when one event opens a menu, the rest of the same
    // batch already goes there.
    switch (gnInterfaceMode)
    {
    case IM_CONSOLE:
    {
        if (kind != EV_KEYDOWN)
            return;
        SKeyBinding* b = mfBindings(v[0]);
        if (b && b->mnAction == ACT_TOGGLEMENU)
        {
            OpenMenu();
            return;
        }
        // The console gives way to the game only when a level is loaded; otherwise there is
        // nothing to return to and the key goes to the console as input.
        if (b && EngineLevelLoaded() && (b->mnAction == ACT_TOGGLECONSOLE || b->mnAction == ACT_ESCAPE))
        {
            gnInterfaceMode = IM_GAME;
            return;
        }
        gConsole.mfKey(v[0]);
        return;
    }
    case IM_HUDMENU:
        if (kind == EV_KEYDOWN)
            gInterface.mfKeyDown(v[0], v[1]);
        else if (kind == EV_KEYUP)
            gInterface.mfKeyUp(v[0], 0);
        return;
    case IM_MENU:
        switch (kind)
        {
        case EV_KEYDOWN:    gMenu.mfKey(v[0], v[1]); break;
        case EV_KEYUP:      gMenu.mfChar(v[0]); break;
        case EV_MOUSEMOVE:  gMenu.mfMouseMove(v[0], v[1]); break;
        case EV_BUTTONDOWN: gMenu.mfMouseDown(v[0], v[1], v[2]); break;
        case EV_BUTTONUP:   gMenu.mfMouseUp(v[0], v[1], v[2]); break;
        case EV_GUNDOWN:
            // A gun shot acts as a mouse press with its own button number, and only if that gun
            // button has a binding. Gun releases are not sent to the menu.
            if (mfBindings(K_GUNBASE + v[2]))
                gMenu.mfMouseDown(v[0], v[1], K_GUNBASE + v[2]);
            break;
        }
        return;
    default:
        mfGameEvent(kind, v);
        return;
    }
}

// ---------------------------------------------------------------- bindings

static char* CopyText(const char* text)
{
    // The copy includes the final zero and belongs to the binding, which frees it through gpMalloc
    // when it is rebound or unbound.
    size_t n = strlen(text) + 1;
    char* p = (char*)gpMalloc->Malloc(n, "malloc");
    memcpy(p, text, n);
    return p;
}

// Adds a binding to a key, or changes the newest one if its flags are equal, so the same key can
// hold different actions for different modifiers.
void CEvent::mfBind(int key, int flags, const char* text, float scale, const char* fullText)
{
    TRACE_TRY
    if (key < 0 || !text)
        return;
    int action = mfActionForName(text);
    // Named actions keep just the name. A command needs the full text, because the loader's first
    // word stops at a space: for "say hello" text is "say" and fullText is the whole line.
    const char* stored = action || !fullText ? text : fullText;
    if (key >= gBindings.Num())
    {
        // Slots are indexed by key code, so the array grows to reach the key: with 100 slots and
        // key 120, 21 are added. The new slots must be null, as chains end on null.
        int first = gBindings.mfAdd(key + 1 - gBindings.Num());
        for (int i = first; i < gBindings.Num(); i++)
            gBindings[i] = nullptr;
    }
    else if (SKeyBinding* b = gBindings[key]; b && b->mnFlags == flags)
    {
        if (!strcasecmp(b->mpText, stored))
            return;
        gpSystem->mfPrintf(3, "Rebinding key %d from '%s' to '%s'...\n", key, b->mpText, stored);
        gpMalloc->Free(b->mpText);
        b->mpText = CopyText(stored);
        b->mnAction = action;
        return;
    }
    // Malloc runs no constructor, so a field added to SKeyBinding has to be set here too.
    SKeyBinding* b = (SKeyBinding*)gpMalloc->Malloc(sizeof(SKeyBinding), "malloc");
    b->mnKey = key;
    b->mnFlags = flags;
    b->mbHeld = 0;
    b->mScale = scale;
    b->mpText = CopyText(stored);
    b->mnAction = action;
    // New bindings go to the front of the chain, which is where the console and gun lookups look
    // first.
    b->mpNext = gBindings[key];
    gBindings[key] = b;
    TRACE_CATCH("CEvent::mfBind")
}

void CEvent::mfUnBind(int key)
{
    TRACE_TRY
    if (key < 0 || key >= gBindings.Num())
        return;
    SKeyBinding* b = gBindings[key];
    // The slot is emptied before the chain is freed, so no lookup can find a freed binding.
    gBindings[key] = nullptr;
    while (b)
    {
        SKeyBinding* next = b->mpNext;
        gpMalloc->Free(b->mpText);
        gpMalloc->Free(b);
        b = next;
    }
    TRACE_CATCH("CEvent::mfUnBind")
}

// Options words: runs of '0'-'9' and '@' to 127.
static int IsWordChar(int c)
{
    return (c >= '0' && c <= '9') || (c >= '@' && c <= 127);
}

// A word matches a keyword that begins with it.
static int WordIs(const char* word, const char* keyword)
{
    // Abbreviations count, so the order of the tests decides: "con" fits both list names and is
    // taken as control, while "conte" can only be context. The empty word is refused, since it
    // would fit every keyword.
    return *word && !strncasecmp(keyword, word, strlen(word));
}

// Reads lists of the form "control = analogdevice scale=0.5; context = game". The first word of a
// list selects it, the words after it set flags, and a semicolon ends it; that example sets
// KBF_ANALOGDEVICE, a scale of 0.5 and KBF_GAME. Unknown words are skipped.
static void ParseOptions(const char* p, int* flags, float* scale)
{
    enum { NONE, CONTROL, CONTEXT } list = NONE;
    while (*p)
    {
        if (*p == ';')
        {
            list = NONE;
            p++;
            continue;
        }
        if (!IsWordChar((unsigned char)*p))
        {
            p++;
            continue;
        }
        char word[128];
        int n = 0;
        while (IsWordChar((unsigned char)*p))
        {
            // An overlong word is cut, but its whole run is still consumed, so the remainder isn't
            // read as another word.
            if (n < (int)sizeof word - 1)
                word[n++] = *p;
            p++;
        }
        word[n] = 0;

        if (list == NONE)
        {
            if (WordIs(word, "control"))
                list = CONTROL;
            else if (WordIs(word, "context"))
                list = CONTEXT;
        }
        else if (list == CONTROL)
        {
            // "analogdevice" is longer than "analog" and so fails this test, reaching its own
            // further down; the shorter word always means KBF_ANALOG.
            if (WordIs(word, "analog"))
                *flags |= KBF_ANALOG;
            else if (WordIs(word, "digital"))
                *flags |= KBF_DIGITAL;
            else if (WordIs(word, "auto"))
                *flags |= KBF_AUTO;
            else if (WordIs(word, "analogdevice"))
                *flags |= KBF_ANALOGDEVICE;
            else if ((*flags & KBF_ANALOGDEVICE) && !strncasecmp(word, "scale", 5))
            {
                const char* eq = strchr(p, '=');
                const char* end = strchr(p, ';');
                // The equals sign must come before the next semicolon, or it belongs to a later
                // list.
                if (eq && (!end || eq < end))
                {
                    sscanf(eq + 1, "%f", scale);
                    p = eq + 1;
                    // Steps over the number, whose digits are word characters and would otherwise
                    // be read as options.
                    while (*p == ' ' || *p == '\t')
                        p++;
                    while (*p && *p != ';' && *p != ' ' && *p != '\t')
                        p++;
                }
            }
        }
        else
        {
            if (WordIs(word, "game"))
                *flags |= KBF_GAME;
            else if (WordIs(word, "menu"))
                *flags |= KBF_MENU;
            else if (WordIs(word, "console"))
                *flags |= KBF_CONSOLE;
        }
    }
}

// Null text gives an empty string, and long text is cut to size - 1 characters, so the result
// always ends in a zero.
static void LowerCopy(char* out, int size, const char* text)
{
    int i = 0;
    for (; text && text[i] && i < size - 1; i++)
        out[i] = (char)tolower((unsigned char)text[i]);
    out[i] = 0;
}

// Turns one line of the file into a binding: name "shift_f1" with value "jump" becomes key 1013
// with MOD_SHIFT and the jump action. Both texts are lowered first, so commands are stored in
// lower case.
void CEvent::mfLoadBinding(const char* keyName, const char* valueText)
{
    char name[128], value[128];
    LowerCopy(name, sizeof name, keyName);
    LowerCopy(value, sizeof value, valueText);

    int flags = 0;
    float scale = 0;
    if (char* open = strchr(value, '('))
    {
        char* close = strchr(open + 1, ')');
        if (close)
        {
            *close = 0;
            ParseOptions(open + 1, &flags, &scale);
        }
        else
            gpSystem->mfPrintf(4, "Can't find close bracket in <%s> (ignoring)\n", value);
        *open = 0;
    }

    char action[128];
    int n = 0;
    // Needs no length test: value is zero-terminated within 128 bytes, zero is not a word
    // character, and action has the same size.
    while (IsWordChar((unsigned char)value[n]))
    {
        action[n] = value[n];
        n++;
    }
    action[n] = 0;

    // Modifier parts before the last "_", the key after it.
    const char* part = name;
    // For "ctrl_shift_f1" the loop sets two flags and leaves part at "f1". Unknown modifier parts
    // are ignored.
    for (const char* sep; (sep = strchr(part, '_')) != nullptr; part = sep + 1)
    {
        int len = (int)(sep - part);
        if (len == 5 && !strncmp(part, "shift", 5))
            flags |= MOD_SHIFT;
        else if (len == 4 && !strncmp(part, "ctrl", 4))
            flags |= MOD_CTRL;
        else if (len == 3 && !strncmp(part, "alt", 3))
            flags |= MOD_ALT;
    }
    int key = KeyForName(part);
    // An unknown key name is passed over without a message.
    if (key < 0)
        return;
    // Passes the first word to find the action and the whole value in case it is a command. An
    // empty value still makes a binding, one that does nothing when pressed.
    mfBind(key, flags, action, scale, value);
}

static int LoadBindingProc(void* user, const char* key, int, const char* value)
{
    ((CEvent*)user)->mfLoadBinding(key, value ? value : "");
    return 0;
}

void CEvent::mfLoadBindings(CIniFile* ini)
{
    // Existing bindings are not cleared first, so lines from the file add to them or replace them
    // by mfBind's rules. Without a file nothing changes.
    if (ini)
        ini->mfEnumKeys("Input", LoadBindingProc, this);
}
