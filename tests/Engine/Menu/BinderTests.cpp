// The key binder and the key names.
#include "MenuFixture.h"
#include "Engine/Client/Interface/KeyBinder.h"
#include <memory>

namespace {

const int kMoveForward = 9;     // table index; its action code is 10

// Bindings live in the global gEvent, so they are wiped both before and after a test; a key left
// bound would otherwise show up in the next binder that is made.
class BinderTest : public MenuFixture
{
protected:
    CWindowDispatcher& d = gMenu.mMain;
    CWindow* w = nullptr;
    // Static because the change callback is a lambda without captures and cannot reach the fixture
    // object. SetUp empties it for the same reason: it outlives a single test.
    static std::vector<int> changes;
    static void UnbindAll()
    {
        // Includes mfMaxKey() itself, which is a key code and not a count.
        for (int k = gEvent.mfMaxKey(); k >= 0; k--)
            gEvent.mfUnBind(k);
    }
    void SetUp() override
    {
        MenuFixture::SetUp();
        UnbindAll();
        changes.clear();
        w = new CWindow();
        w->mfSetSize(640, 480);
        d.mfOpen(w, true);
    }
    void TearDown() override
    {
        UnbindAll();
        MenuFixture::TearDown();
    }
    // The window takes the binder as a child, and tests refer to it by plain pointer. The callback
    // is set after mfAddChild, so changes holds what happens from then on.
    CKeyBinder* Binder(int action = kMoveForward, const char* override = "", const char* suffix = "")
    {
        auto* b = new CKeyBinder(10, 20, 16, action, "Forward", suffix, override);
        w->mfAddChild(b);
        b->mpfnOnChange = [](CMessageReceiver*, int key) { changes.push_back(key); };
        return b;
    }
    // Calls the binder directly instead of going through the dispatcher. The mouse press has to
    // come first, because an idle binder ignores keys.
    static void Press(CKeyBinder* b, int key)
    {
        b->mfMouseDown(5, 5, 0);    // arms it
        b->mfKey(key, 0);
    }
    // Gives -1 for an unbound key, since 0 is a real value: bindings made from command text carry
    // action 0.
    static int ActionOf(int key)
    {
        SKeyBinding* b = gEvent.mfBindings(key);
        return b ? b->mnAction : -1;
    }
};
std::vector<int> BinderTest::changes;

TEST_F(BinderTest, KeyNameTables)
{
    // Codes without a name of their own fall back to their low byte: 300 - 256 = 44 is a comma,
    // and 1036 - 4 * 256 = 12 is \x0c. Such names cannot be written, and neither can ';' and '=',
    // which mean something to the ini syntax.
    struct Case { int code; const char* internal; const char* display; bool writable; } cases[] = {
        { 8, "BACKSPACE", "Backspace", true }, { 27, "Esc", "Escape", true }, { 1007, "END", "End", true },
        { 1009, "Delete", "Delete", true }, { 1028, "MouseButM", "Mouse middle", true },
        { 1031, "PistolFire", "GS Fire", true }, { 1034, "mousewheeldown", "Wheel down", true },
        { 1025, "\x01", "", false }, { 'a', "a", "a", true }, { 1041, "joybut1", "joybut1", true },
        { 1036, "\x0c", "\x0c", false }, { ';', ";", ";", false }, { '=', "=", "=", false },
        { 300, ",", ",", false }, { 5, "\x05", "\x05", false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(KeyInternalName(c.code), c.internal);
        EXPECT_STREQ(KeyDisplayName(c.code), c.display);
        EXPECT_EQ(KeyCanBeWritten(c.code), c.writable);
    }
    // The loader takes the binder's name for Delete; its own name stays.
    EXPECT_EQ(KeyForName("Delete"), 1009);
    EXPECT_EQ(KeyForName("del"), 1009);
    EXPECT_STREQ(NameForKey(1009), "del");
    // Action codes run one above their index, so indices 0 to 44 give codes 1 to 45. An index on
    // either side of that range gives null.
    int code = 0;
    EXPECT_STREQ(ActionNameAt(0, &code), "escape");
    EXPECT_EQ(code, 1);
    EXPECT_STREQ(ActionNameAt(44, &code), "weapon8");
    EXPECT_EQ(code, 45);
    EXPECT_EQ(ActionNameAt(45, &code), nullptr);
    EXPECT_EQ(ActionNameAt(-1, &code), nullptr);
}

TEST_F(BinderTest, TakingKeys)
{
    auto* b = Binder();
    EXPECT_EQ(b->mnWidth, 208 + 190);     // 24 glyphs and 4 spaces, less the last spacing
    EXPECT_STREQ(b->mszKeys, "");
    Press(b, 'a');
    Press(b, 'b');
    EXPECT_STREQ(b->mszKeys, "a or b");     // each name copied before the next
    EXPECT_EQ(ActionOf('a'), 10);
    EXPECT_EQ(ActionOf('b'), 10);
    Press(b, 'c');                          // third key: the only one left
    EXPECT_EQ(b->mnKey1, 'c');
    EXPECT_EQ(b->mnKey2, 0);
    // With both ordinary slots full, the new key does not push out just one of them: both old keys
    // lose their binding, and 'c' starts again in the first slot.
    EXPECT_EQ(ActionOf('a'), -1);
    EXPECT_EQ(ActionOf('b'), -1);
    EXPECT_EQ(ActionOf('c'), 10);
    Press(b, 'c');                          // the same key again
    EXPECT_EQ(b->mnKey2, 0);
    EXPECT_STREQ(b->mszKeys, "c");
    // The first press arms the binder and the second is itself captured as the key.
    b->mfMouseDown(5, 5, 0);
    b->mfMouseDown(5, 5, KEY_GUN_FIRE);     // the gun slot, not an ordinary one
    EXPECT_EQ(b->mnGun, KEY_GUN_FIRE);
    EXPECT_EQ(b->mnKey2, 0);
    EXPECT_STREQ(b->mszKeys, "c or GS Fire");
    b->mfMouseDown(5, 5, 0);
    EXPECT_STREQ(b->mszKeys, "PrBut");
    b->mfMouseDown(5, 5, 1);
    // The middle button goes to the free second slot although the gun slot was filled before it.
    // The text lists the ordinary keys first and the gun key last, whatever the order of capture.
    EXPECT_EQ(b->mnKey2, KEY_MOUSE_MIDDLE);
    EXPECT_STREQ(b->mszKeys, "c or Mouse middle or GS Fire");
    // 'c' appears twice: pressing a key that is already held leaves the slots alone but still
    // reports a change.
    EXPECT_EQ(changes, (std::vector<int>{ 'a', 'b', 'c', 'c', KEY_GUN_FIRE, KEY_MOUSE_MIDDLE }));
    // Refused keys leave it waiting; an idle binder takes nothing.
    b->mfMouseDown(5, 5, 0);
    // A refused key does not end the capture, so one arming press serves for the whole list.
    for (int key : { (int)'[', (int)']', (int)';', (int)'=', 1036, 300 })
        b->mfKey(key, 0);
    EXPECT_FALSE(b->mbIdle);
    EXPECT_EQ(ActionOf('['), -1);
    b->mfSetFocus(false);                   // losing the focus cancels the capture
    EXPECT_TRUE(b->mbIdle);
    EXPECT_STREQ(b->mszKeys, "c or Mouse middle or GS Fire");
    b->mfKey('z', 0);
    EXPECT_EQ(ActionOf('z'), -1);
    // The clear spot unbinds everything, onChange(0) after each slot.
    changes.clear();
    b->mfMouseDown(b->mfFrameWidth() + 151 + 7, 5, 0);
    // One report per slot: two ordinary ones and the gun slot.
    EXPECT_EQ(changes, (std::vector<int>{ 0, 0, 0 }));
    EXPECT_EQ(ActionOf('c'), -1);
    EXPECT_EQ(ActionOf(KEY_GUN_FIRE), -1);
    EXPECT_STREQ(b->mszKeys, "");
}

TEST_F(BinderTest, ReadsBindingsWithAndWithoutOverride)
{
    gEvent.mfBind('w', 0, "moveforward", 0, nullptr);
    gEvent.mfBind(1000, 0, "moveforward", 0, nullptr);
    gEvent.mfBind(1031, 0, "moveforward", 0, nullptr);
    gEvent.mfBind('x', 0, "jump", 0, nullptr);
    gEvent.mfBind('k', 0, "say hello", 0, "say hello");
    auto* plain = Binder();
    // The bindings existed before the binder was made, so it has to collect them itself. 1031 goes
    // to the gun slot, and 'x' is passed over because its action differs.
    EXPECT_EQ(plain->mnKey1, 'w');
    EXPECT_EQ(plain->mnKey2, 1000);
    EXPECT_EQ(plain->mnGun, 1031);
    EXPECT_STREQ(plain->mszKeys, "w or Up Arrow or GS Fire");
    auto* say = Binder(0, "SAY HELLO");
    // Override bindings are command texts (action 0): the escape action matches none.
    EXPECT_EQ(say->mnKey1, 0);
    // An action outside the table: inert.
    auto* inert = Binder(45);
    // Index 45 is one past the last entry, so there is no action that 'q' could be bound to.
    Press(inert, 'q');
    EXPECT_EQ(ActionOf('q'), -1);
    EXPECT_STREQ(inert->mszKeys, "");
    std::unique_ptr<CIniFile> ini(new CIniFile(nullptr, ';'));
    inert->mfSaveToIni(ini.get());
    EXPECT_EQ(ini->mfFindSection("Input"), nullptr);
}

TEST_F(BinderTest, SavesWhatTheLoaderReadsBack)
{
    std::unique_ptr<CIniFile> ini(new CIniFile(nullptr, ';'));
    auto* empty = Binder();
    empty->mfSaveToIni(ini.get());
    EXPECT_EQ(ini->mfFindSection("Input"), nullptr);
    auto* b = Binder(kMoveForward, "", " 2");
    Press(b, 1017);
    b->mfSaveToIni(ini.get());
    // The key's name becomes the ini key, and the value is the action name with the suffix joined
    // on: "moveforward" + " 2".
    EXPECT_STREQ(ini->mfGetString("Input", "F5", ""), "moveforward 2");
    // Every key of the table, through [Input] and back.
    std::vector<int> codes = { 8, 9, 10, 27, 32, 'a', '0', 1041 };
    // 1025 has no writable name, so it could not make the trip. The range adds 33 codes to the 8
    // above, which makes 41 round trips.
    for (int c = 1000; c <= 1034; c++)
        if (c != 1025 && c != 1026)
            codes.push_back(c);
    for (int code : codes)
    {
        SCOPED_TRACE(code);
        // Removes what the previous round loaded; the new binder would otherwise start with that
        // key in a slot and save it too.
        UnbindAll();
        std::unique_ptr<CIniFile> one(new CIniFile(nullptr, ';'));
        auto* k = Binder(kMoveForward);
        if (code == KEY_MOUSE_LEFT || code == KEY_MOUSE_MIDDLE || code == KEY_MOUSE_RIGHT)
        {
            k->mfMouseDown(5, 5, 0);
            // Mouse buttons arrive numbered from 0, so the left button's code is subtracted; gun
            // keys below are passed as their full code.
            k->mfMouseDown(5, 5, code - KEY_MOUSE_LEFT);
        }
        else if (code == KEY_GUN_FIRE || code == KEY_GUN_SELECT)
        {
            k->mfMouseDown(5, 5, 0);
            k->mfMouseDown(5, 5, code);
        }
        else
            Press(k, code);
        k->mfSaveToIni(one.get());
        // Without this the binding made by the press would still be there, and the check would
        // pass even if the loader read nothing.
        UnbindAll();
        gEvent.mfLoadBindings(one.get());
        EXPECT_EQ(ActionOf(code), 10);
        w->mfDeleteChild(k->mnIndex);
    }
}

} // namespace
