#pragma once
// The input event queue and the key bindings.

class CIniFile;

// Event kinds.
enum
{
    EV_KEYDOWN    = 1,   // key, modifier bits
    EV_KEYUP      = 2,   // key
    EV_MOUSEMOVE  = 3,   // x movement, y movement
    EV_BUTTONDOWN = 4,   // x, y, button (0 left, 1 middle, 2 right), modifier bits
    EV_BUTTONUP   = 5,   // x, y, button
    EV_GUNDOWN    = 8,   // x, y, gun button, modifier bits
    EV_GUNUP      = 9,   // x, y, gun button
};

// Modifier bits.
enum
{
    MOD_SHIFT = 1,
    MOD_CTRL  = 2,
    MOD_ALT   = 4,
};

inline int ModifierBits(int shift, int alt, int ctrl)
{
    return (shift ? MOD_SHIFT : 0) | (ctrl ? MOD_CTRL : 0) | (alt ? MOD_ALT : 0);
}

// Binding flag word.
enum
{
    KBF_MODIFIERS    = 0x007,
    KBF_ANALOG       = 0x008,
    KBF_DIGITAL      = 0x010,
    KBF_AUTO         = 0x020,
    KBF_ANALOGDEVICE = 0x040,
    KBF_GAME         = 0x100,
    KBF_MENU         = 0x200,
    KBF_CONSOLE      = 0x400,
};

// Engine key codes: printable characters are their ASCII codes.
enum
{
    K_BACKSPACE = 8, K_TAB = 9, K_ENTER = 10, K_ESCAPE = 27, K_SPACE = 32,
    K_UPARROW = 1000, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW,
    K_PGUP, K_PGDN, K_HOME, K_END, K_INS, K_DEL,
    K_CTRL = 1010, K_ALT, K_SHIFT,
    K_F1 = 1013, K_F12 = 1024,
    K_MOUSEX = 1025, K_MOUSEY = 1026,
    K_MOUSEBUTL = 1027, K_MOUSEBUTM, K_MOUSEBUTR,
    K_PAUSE = 1030, K_PISTOLFIRE = 1031, K_PISTOLSELECT = 1032,
    K_MOUSEWHEELUP = 1033, K_MOUSEWHEELDOWN = 1034,
    K_JOYHAT0 = 1035,    // 1035-1038: hat up, right, down, left
    K_JOYBUT0 = 1040,    // 1040-1055
    K_GUNBASE = 1030,    // gun button n is key 1030 + n
};

// Actions.
enum
{
    ACT_COMMAND = 0, ACT_ESCAPE = 1, ACT_QUIT = 2, ACT_SHOWSCORES = 3,
    ACT_TURNLEFT = 4, ACT_TURNRIGHT, ACT_TURNUP, ACT_TURNDOWN, ACT_MOVELEFT, ACT_MOVERIGHT,
    ACT_MOVEFORWARD = 10, ACT_MOVEBACKWARD, ACT_MOVEUP, ACT_MOVEDOWN,
    ACT_JUMP = 14, ACT_FIRE, ACT_STRAFE, ACT_SPEED, ACT_USE,
    ACT_TOGGLECONSOLE = 19, ACT_TOGGLEMENU, ACT_SIZEUP, ACT_SIZEDOWN, ACT_SCREENSHOT,
    ACT_SWITCH0 = 24, ACT_WEAPON0 = 32, ACT_WEAPONBEST = 40, ACT_WEAPONPREV, ACT_WEAPONNEXT,
    ACT_SWITCHZOOM = 43, ACT_PAUSE = 44, ACT_WEAPON8 = 45,
};

struct SKeyBinding
{
    int          mnKey;
    int          mnFlags;
    int          mbHeld;
    float        mScale;
    char*        mpText;     // action name or command text
    int          mnAction;   // 0: command text
    SKeyBinding* mpNext;     // next binding of the same key
};

class CEvent
{
public:
    enum { QUEUE_SIZE = 256 };

    int mnWrite = 0;
    int mnRead = 0;
    int mnKinds[QUEUE_SIZE] = {};
    int mnValues[QUEUE_SIZE][4] = {};

    constexpr CEvent() {}
    virtual ~CEvent();

    // Queues one event. A full queue keeps what it holds and drops the new
    // event; a dropped release is kept aside and sent after the queue, so no
    // binding stays held. Returns 0 when the event was dropped.
    int  mfPost(int kind, int v0, int v1, int v2, int v3);
    int  mfPending() const { return (mnWrite - mnRead) & (QUEUE_SIZE - 1); }
    void mfSend();
    void mfClear();

    void mfBind(int key, int flags, const char* text, float scale, const char* fullText);
    void mfUnBind(int key);
    static int mfActionForName(const char* text);
    SKeyBinding* mfBindings(int key);   // the first binding of a key, or null
    int  mfMaxKey() const;              // highest key with a binding chain, -1 for none
    void mfReleaseAll();                // clears the held flag of every binding

    // The [Input] section: every key binds its value.
    void mfLoadBindings(CIniFile* ini);
    // One [Input] entry: key name and value as they stand in the file.
    void mfLoadBinding(const char* name, const char* value);

private:
    void mfDispatch(int kind, const int* v);
    void mfGameEvent(int kind, const int* v);
};

extern CEvent gEvent;

// Last key pressed: set by every key-down to its untranslated code, 0 after a key-up.
extern int gnLastKey;

// The key-name table: a one-character name is its own code, other names
// are looked up without case; -1 for an unknown name.
int         KeyForName(const char* name);
// The table's name of a key code, null when it has none.
const char* NameForKey(int key);
enum { KEY_NAME_COUNT = 56 };
const char* KeyNameAt(int index, int* code);
// The action-name table by index (its codes differ from the indices); null
// outside it.
enum { ACTION_NAME_COUNT = 45 };
const char* ActionNameAt(int index, int* code);

// The character a key gives with Shift held (keys 32-127).
int ShiftKey(int key);
