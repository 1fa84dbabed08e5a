// Controls built from Interface.ini sections, the settings operations and
// the render-device split; the check of the shipped Interface.ini.
#include "MenuFixture.h"
#include "TempDir.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/Factories.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/KeyBinder.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Writes small ini texts to a temporary directory, runs the Make functions on their sections and
// checks the controls that come out. The factories find their file through gpInterfaceIni, while
// the settings operations write to gpProfile, so a test points the one it needs at its own file.
// gLastBuilt keeps the latest control by kind. When gpFactoryReads is set, the factories also log
// what they read, and CheckSections turns that log into fault messages. That check is first tried
// on sections with known faults and then applied to the shipped Interface.ini.
CVariable menu_TestFlag = { "menu_TestFlag", "0", 0 };

// Each test starts with an empty gLastBuilt and ends with the global pointers put back, because
// they may point at the fixture's ini file or at a vector local to the test.
class FactoryTest : public MenuFixture
{
protected:
    std::unique_ptr<CIniFile> mIni;
    CTempDir mDir;
    CIniFile* mpOldProfile = nullptr;
    void SetUp() override
    {
        MenuFixture::SetUp();
        memset(&gLastBuilt, 0, sizeof gLastBuilt);
        mpOldProfile = gpProfile;
        // The variable belongs to the whole program run and stays registered after a test, so only
        // the first test to get here registers it.
        if (!menu_TestFlag.mfIsRegistered())
            menu_TestFlag.mfRegister();
    }
    void TearDown() override
    {
        // Must come before the fixture's members are destroyed: mIni goes with them, and
        // gpInterfaceIni would be left pointing at a deleted file object.
        gpInterfaceIni = nullptr;
        gpFactoryReads = nullptr;
        gpProfile = mpOldProfile;
        MenuFixture::TearDown();
    }
    // A failed ASSERT in here returns from Load only; the calling test carries on, with
    // gpInterfaceIni not set to a new file.
    void Load(const std::string& text)
    {
        ASSERT_TRUE(mDir.mfEnter());
        // The stream is a temporary, destroyed at the end of the statement, so the text is flushed
        // and the file closed before CIniFile opens it.
        std::ofstream("Test.ini") << text;
        mIni.reset(new CIniFile("Test.ini", ';'));
        gpInterfaceIni = mIni.get();
    }
};

TEST_F(FactoryTest, AnEmptyTextIsEmptyAndAMissingOneTheDefault)
{
    // "empty" has a Text key with nothing after it, "missing" has no Text key at all; the two must
    // not be treated alike.
    Load("[empty]\nText=\nAction=9\n[missing]\nAction=9\n[cmd]\nAction=0\n[say]\nText=say hi\nName=Hi\n");
    // These controls never join a window, so the test owns them itself.
    std::unique_ptr<CLabel> empty(MakeLabel("empty")), missing(MakeLabel("missing"));
    EXPECT_STREQ(empty->mpText, "");
    EXPECT_STREQ(missing->mpText, "None");
    // A binder's Text is the suffix written after its action.
    std::unique_ptr<CKeyBinder> plain(MakeKeyBinder("empty"));
    EXPECT_STREQ(plain->mszSuffix, "");
    // A command binder binds its Text, the command by default.
    std::unique_ptr<CKeyBinder> cmd(MakeCommandBinder("cmd", "message")), say(MakeCommandBinder("say", "taunt"));
    // Section "cmd" has neither Text nor Name, so the default "message" serves as both command and
    // caption. In "say" the Text beats the default "taunt", and Name supplies the caption.
    EXPECT_STREQ(cmd->mpszCommand, "message");
    EXPECT_STREQ(cmd->mszCaption, "message");
    EXPECT_STREQ(cmd->mszSuffix, "");
    EXPECT_EQ(cmd->mnAction, 0);
    EXPECT_STREQ(say->mpszCommand, "say hi");
    EXPECT_STREQ(say->mszOverride, "say hi");
    EXPECT_STREQ(say->mszCaption, "Hi");
}

TEST_F(FactoryTest, EachFactoryReadsItsKeys)
{
    Load("[w]\nX=5\nY=6\nW=300\nH=200\nText=Hello\nCLOSED=1\nAutoClosed=1\n"
         "[img]\nEffector=Mark\nEX=1\nEY=2\nEW=3\nEH=4\nEC=0\nX=7\nY=8\n"
         "[ed]\nText=abc\nX=1\nY=2\nW=90\nH=20\n"
         "[kb]\nText=2\nName=Forward\nAction=9\nX=3\nY=4\nH=16\n"
         "[cb]\nText=Box\nX=1\nY=2\nW=50\nH=14\n"
         "[tb]\nX=1\nY=2\nW=300\nH=100\n[ls]\nX=3\nY=4\nW=200\nH=80\n"
         "[lb]\nR=255\nG=0\nB=1\nA=1\nText=Red\nX=2\nY=3\nW=100\nH=40\nFont=3\n"
         "[or]\nType=1\nX=4\nY=5\nW=120\n[sl]\nRange=20\nX=6\nY=7\nW=100\n"
         "[bt]\nMR=3\nText=Go\nX=10\nY=11\nW=70\nH=21\n");
    CFramedWindow* w = MakeWindow("w");
    EXPECT_EQ(gLastBuilt.mpWindow, w);
    EXPECT_EQ(w->mnX, 5);
    EXPECT_EQ(w->mnWidth, 300);
    EXPECT_STREQ(w->mszCaption, "Hello");
    EXPECT_TRUE(w->mbAutoClose);
    CImage* img = MakeImage("img");
    EXPECT_STREQ(img->mPicture.mszName, "Mark");
    EXPECT_EQ(img->mPicture.mnLeft, 1);
    EXPECT_EQ(img->mPicture.mnHeight, 4);
    // EC=0 sets the alpha of the picture's colour.
    EXPECT_FLOAT_EQ(img->mPicture.mColor.a, 0);
    EXPECT_EQ(img->mnY, 8);
    CEditLine* ed = MakeEdit("ed");
    EXPECT_STREQ(ed->mszText, "abc");
    EXPECT_EQ(ed->mnWidth, 90);
    CKeyBinder* kb = MakeKeyBinder("kb");
    EXPECT_STREQ(kb->mpszCommand, "moveforward");
    // Action=9 in the section is stored as mnAction 10; Text=2 becomes the suffix and Name the
    // caption.
    EXPECT_EQ(kb->mnAction, 10);
    EXPECT_STREQ(kb->mszCaption, "Forward");
    EXPECT_STREQ(kb->mszSuffix, "2");
    EXPECT_EQ(kb->mnHeight, 16);
    CCheckBox* cb = MakeCheckBox("cb");
    EXPECT_STREQ(cb->mszCaption, "Box");
    CMultiColumnList* tb = MakeTable("tb");
    EXPECT_EQ(tb->mnHeight, 100);
    CListBox* ls = MakeList("ls");
    EXPECT_EQ(ls->mnWidth, 200);
    CLabel* lb = MakeLabel("lb");
    EXPECT_FLOAT_EQ(lb->mColor.r, 255.0f);     // unscaled
    EXPECT_EQ(lb->mnFont, 3);
    EXPECT_EQ(lb->mnWidth, 100);
    COptionRow* orow = MakeOptionRow("or");
    // Type=1 fills the row with two items; without a Type it stays empty, as the test of the
    // defaults shows.
    EXPECT_EQ(orow->mnItems, 2);
    EXPECT_EQ(orow->mnWidth, 120);
    CSlider* sl = MakeSlider("sl");
    EXPECT_EQ(sl->mnMax, 20);
    EXPECT_EQ(sl->mnWidth, 100);
    CPushButton* bt = MakeButton("bt");
    EXPECT_EQ(bt->mnResult, 3);
    EXPECT_FALSE(bt->mnStandard);
    // Built from the same section as bt, yet recorded in a slot of its own, so gLastBuilt.mpButton
    // still names bt afterwards.
    CPushButton* sb = MakeStandardButton("bt");
    EXPECT_TRUE(sb->mnStandard);
    EXPECT_EQ(gLastBuilt.mpStandardButton, sb);
    EXPECT_EQ(gLastBuilt.mpButton, bt);
    // The controls are handed to w and go with it when it is deleted; the test deletes none of
    // them singly.
    CMessageReceiver* all[] = { img, ed, kb, cb, tb, ls, lb, orow, sl, bt, sb };
    for (CMessageReceiver* c : all)
        w->mfAddChild(c);
    delete w;
}

TEST_F(FactoryTest, MissingKeysGiveTheDefaults)
{
    Load("[empty]\n");
    CFramedWindow* w = MakeWindow("empty");
    EXPECT_EQ(w->mnX, 60);
    EXPECT_EQ(w->mnY, 30);
    EXPECT_FALSE(w->mbAutoClose);
    EXPECT_STREQ(w->mszCaption, "None");
    // There is no section "nowhere": a missing section gives the same kind of defaults as a
    // section without keys.
    CImage* img = MakeImage("nowhere");
    EXPECT_STREQ(img->mPicture.mszName, "White");
    EXPECT_EQ(img->mPicture.mnWidth, 64);
    EXPECT_EQ(img->mPicture.mnHeight, 64);
    EXPECT_FLOAT_EQ(img->mPicture.mColor.r, 1);
    CKeyBinder* kb = MakeKeyBinder("empty");
    EXPECT_EQ(kb->mpszCommand, nullptr);        // Action 100: inert
    COptionRow* orow = MakeOptionRow("empty");
    EXPECT_EQ(orow->mnItems, 0);
    EXPECT_EQ(orow->mnWidth, 100);
    CSlider* sl = MakeSlider("empty");
    EXPECT_EQ(sl->mnMax, 10);
    CLabel* lb = MakeLabel("empty");
    EXPECT_EQ(lb->mnFont, 2);
    EXPECT_FLOAT_EQ(lb->mColor.a, 1);
    EXPECT_STREQ(MakeEdit("empty")->mszText, "None");
    // The edit line was built inside an expectation and its pointer not kept, so it is picked up
    // again through gLastBuilt.
    CMessageReceiver* all[] = { img, kb, orow, sl, lb, gLastBuilt.mpEdit };
    for (CMessageReceiver* c : all)
        w->mfAddChild(c);
    // Escape does not close a window without AutoClosed.
    gMenu.mMain.mfOpen(w, true);
    w->mfKey(27, 0);
    // A dispatcher still being set means the window is still open after Escape.
    EXPECT_EQ(w->mpDispatcher, &gMenu.mMain);
    gMenu.mMain.mfClose(w->mnIndex);
}

TEST_F(FactoryTest, HostileValuesAreClampedAndCut)
{
    std::string longText(400, 'z');
    // One section serves all the factories, so each of them meets the same extreme values.
    // Positions end up within -32768 to 32768 and sizes within 0 to 32768: W=-5 gives 0, H=70000
    // gives 32768.
    Load("[h]\nX=99999999999\nY=-99999999999\nW=-5\nH=70000\nRange=-7\nAction=-3\nText=" + longText +
         "\nName=" + longText + "\nR=1e40\nEW=-1\nEX=2147483648\n");
    CEditLine* ed = MakeEdit("h");
    EXPECT_EQ(ed->mnX, 32768);
    EXPECT_EQ(ed->mnY, -32768);
    EXPECT_EQ(ed->mnWidth, 0);
    EXPECT_EQ(ed->mnHeight, 32768);
    EXPECT_EQ(ed->mnLength, 254);
    CKeyBinder* kb = MakeKeyBinder("h");
    EXPECT_EQ(kb->mpszCommand, nullptr);
    EXPECT_EQ(strlen(kb->mszCaption), 254u);
    CSlider* sl = MakeSlider("h");
    // A negative Range becomes the lower end of the slider, where a positive one such as 20 sets
    // the upper end.
    EXPECT_EQ(sl->mnMin, -7);
    CImage* img = MakeImage("h");
    EXPECT_EQ(img->mPicture.mnWidth, 0);
    // EX is one more than an int can hold; it must come out as the upper limit and not wrap to a
    // negative number.
    EXPECT_EQ(img->mPicture.mnLeft, 32768);
    CLabel* lb = MakeLabel("h");
    EXPECT_FLOAT_EQ(lb->mColor.r, 1.0f);    // "%d" reads the 1 of 1e40
    auto* w = new CWindow();
    w->mfSetSize(640, 480);
    gMenu.mMain.mfOpen(w, true);
    CMessageReceiver* all[] = { ed, kb, sl, img, lb, MakeButton("h"), MakeCheckBox("h"), MakeList("h"),
                                MakeTable("h"), MakeOptionRow("h") };
    for (CMessageReceiver* c : all)
        w->mfAddChild(c);
    // No expectation follows: laying out and drawing controls with these sizes and texts only has
    // to run through.
    w->mfPrepare();
    w->mfDraw();
    gMenu.mMain.mfClose(w->mnIndex);    // owned: deleted
}

TEST_F(FactoryTest, IntegersReadAsPercentDAndSaturate)
{
    Load("[n]\na=12abc\nb= -4\nc=99999999999\nd=-99999999999\ne=x1\nf=\ng=+7\n");
    // Reading skips leading blanks, accepts a sign and stops at the first character that is no
    // digit, so "12abc" is 12. Where no number starts, as in "x1" or an empty value, the caller's
    // 55 comes back, just as for a missing key.
    struct Case { const char* key; int value; } cases[] = {
        { "a", 12 }, { "b", -4 }, { "c", INT_MAX }, { "d", INT_MIN }, { "e", 55 }, { "f", 55 }, { "g", 7 },
        { "missing", 55 },
    };
    for (auto& c : cases)
        EXPECT_EQ(mIni->mfGetInt("n", c.key, 55), c.value) << c.key;
}

TEST_F(FactoryTest, SettingsOperationsWriteTheEngineSettings)
{
    Load("[Video]\nGamma=old\nOther=1\n");
    gpProfile = mIni.get();
    SetIniInt("Video", "Gamma", -12);
    EXPECT_STREQ(mIni->mfGetString("Video", "Gamma", ""), "-12");
    SetIniFloat("Video", "Scale", 0.5f);
    // Floats are written with six decimals.
    EXPECT_STREQ(mIni->mfGetString("Video", "Scale", ""), "0.500000");
    // Neither the section nor the key exists beforehand; setting the value creates both.
    SetIniString("New", "Key", "text");
    EXPECT_STREQ(mIni->mfGetString("New", "Key", ""), "text");
    SetIniFromVariable("Video", "menu_TestFlag", "W");
    EXPECT_STREQ(mIni->mfGetString("Video", "W", ""), GetVariableString("menu_TestFlag"));
    // Removed, then set: the key moves behind the others.
    std::vector<std::string> keys;
    // The callback captures nothing, so the vector travels through the user pointer. Returning 0
    // lets the enumeration go on to the next key.
    mIni->mfEnumKeys("Video", [](void* u, const char* k, int, const char*) {
        ((std::vector<std::string>*)u)->push_back(k);
        return 0;
    }, &keys);
    EXPECT_EQ(keys, (std::vector<std::string>{ "Other", "Gamma", "Scale", "W" }));
    // Nothing saved.
    std::ifstream in("Test.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[Video]\nGamma=old\nOther=1\n");
}

TEST_F(FactoryTest, YesNoRowsAndVariables)
{
    // Item 0 is "Yes" and any further one "No". The selection starts at -1, so a function that
    // selects nothing can be told from one that selects item 0.
    auto rows = [](int items) {
        auto* r = new COptionRow(0, 0, 100, 0);
        for (int k = 0; k < items; k++)
            r->mfAddItem(k ? "No" : "Yes");
        r->mnSelected = -1;
        return std::unique_ptr<COptionRow>(r);
    };
    // With two items, value 1 selects 0 in yes/no order and 1 in no/yes order. With a single item
    // the index 1 does not exist, so the selection stays at -1 where it would be needed.
    struct Case { int items; float value; int yesNo, noYes; } cases[] = {
        { 2, 1, 0, 1 }, { 2, 0, 1, 0 }, { 1, 1, 0, -1 }, { 1, 0, -1, 0 }, { 0, 1, -1, -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.items << " " << c.value);
        menu_TestFlag.mfSetValue(c.value);
        auto a = rows(c.items);
        ShowVariableAsYesNo(a.get(), "menu_TestFlag");
        EXPECT_EQ(a->mnSelected, c.yesNo);
        auto b = rows(c.items);
        ShowVariableAsNoYes(b.get(), "menu_TestFlag");
        EXPECT_EQ(b->mnSelected, c.noYes);
    }
    auto r = rows(2);
    r->mnSelected = 1;
    // The plain form stores index 1 as 1. The inverted one stores 1 as 0 and 0 as 1, which suits a
    // row whose first item is "Yes".
    SetVariableFromRow(r.get(), "menu_TestFlag");
    EXPECT_FLOAT_EQ(menu_TestFlag.mValue, 1);
    SetVariableFromRowInverted(r.get(), "menu_TestFlag");
    EXPECT_FLOAT_EQ(menu_TestFlag.mValue, 0);
    r->mnSelected = 0;
    SetVariableFromRowInverted(r.get(), "menu_TestFlag");
    EXPECT_FLOAT_EQ(menu_TestFlag.mValue, 1);
}

TEST_F(FactoryTest, SplitRenderDevice)
{
    std::string longer(80, 'm');
    // The text is split at the first dot, so "DrawD3D8.a.b" has the device "a.b". Without a dot
    // the result is DrawGL and Auto, whatever the word was. The Direct3D flag ignores case, while
    // the module keeps its spelling.
    struct Case { const char* text; int d3d; const char* module; const char* device; } cases[] = {
        { "drawd3d8.HAL", 1, "drawd3d8", "HAL" }, { "DrawGL.Auto", 0, "DrawGL", "Auto" },
        { "Software", 0, "DrawGL", "Auto" }, { "DrawGL", 0, "DrawGL", "Auto" }, { "", 0, "DrawGL", "Auto" },
        { "DrawD3D8.a.b", 1, "DrawD3D8", "a.b" },
    };
    for (auto& c : cases)
    {
        SRenderChoice choice;
        SplitRenderDevice(c.text, &choice);
        EXPECT_EQ(choice.mbDirect3D, c.d3d) << c.text;
        EXPECT_STREQ(choice.mszModule, c.module) << c.text;
        EXPECT_STREQ(choice.mszDevice, c.device) << c.text;
    }
    SRenderChoice choice;
    SplitRenderDevice(("DrawD3D8." + longer).c_str(), &choice);
    // Of the 80 letters 31 are kept as the device name.
    EXPECT_EQ(strlen(choice.mszDevice), 31u);
    SplitRenderDevice((longer + ".x").c_str(), &choice);
    // An overlong module name is not cut like a device name: DrawGL takes its place.
    EXPECT_STREQ(choice.mszModule, "DrawGL");
}

// Finds what the shipped sections get wrong.
std::vector<std::string> CheckSections(const std::vector<SFactoryRead>& reads)
{
    // Faults come out in the order the factories ran, and within one section as: no section,
    // missing keys, action, position. Run it while the controls are alive, since each entry's
    // mpControl is followed.
    std::vector<std::string> faults;
    for (const SFactoryRead& r : reads)
    {
        if (!r.mbSectionFound)
            faults.push_back(r.mSection + ": no section");
        // Only the place and size keys count as faults; a missing Text or Name just means the
        // default is wanted.
        for (const std::string& key : r.mMissingKeys)
            if (key == "X" || key == "Y" || key == "W" || key == "H")
                faults.push_back(r.mSection + ": no " + key);
        if (r.mKind == "keybinder" && (r.mnAction < 0 || r.mnAction >= ACTION_NAME_COUNT))
            faults.push_back(r.mSection + ": Action outside the table");
        CMessageReceiver* c = r.mpControl;
        // The place can be checked only for a CControl that already has an owner, so controls must
        // be added to their window before the check.
        auto* control = dynamic_cast<CControl*>(c);
        if (control && control->mpOwner)
        {
            CWindow* w = control->mpOwner;
            // The client area's size is the limit where it is set; while it is still 0, the
            // window's full size stands in.
            int cw = w->mClientRect[2] > 0 ? w->mClientRect[2] : w->mnWidth;
            int ch = w->mClientRect[3] > 0 ? w->mClientRect[3] : w->mnHeight;
            // Touching the right or bottom edge is allowed. "Far" in the test below ends at 290 +
            // 100 = 390 in a window 300 wide and is reported.
            if (c->mnX < 0 || c->mnY < 0 || c->mnX + c->mnWidth > cw || c->mnY + c->mnHeight > ch)
                faults.push_back(r.mSection + ": outside its window");
        }
    }
    return faults;
}

TEST_F(FactoryTest, TheCheckFindsFaultySections)
{
    std::vector<SFactoryRead> reads;
    // Set before the first factory call, as only reads made from then on are logged.
    gpFactoryReads = &reads;
    Load("[Wnd]\nX=0\nY=0\nW=300\nH=200\n[Far]\nX=290\nY=0\nW=100\nH=20\n[Bind]\nX=0\nY=0\nH=10\nAction=45\n"
         "[NoPos]\nW=10\n");
    CFramedWindow* w = MakeWindow("Wnd");
    w->mfAddChild(MakeButton("Far"));
    w->mfAddChild(MakeKeyBinder("Bind"));
    w->mfAddChild(MakeEdit("NoPos"));
    w->mfAddChild(MakeLabel("Gone"));
    auto faults = CheckSections(reads);
    // "Bind" has no W either, but that is not reported: only keys a factory asked for can be
    // listed as missing.
    EXPECT_EQ(faults, (std::vector<std::string>{ "Far: outside its window", "Bind: Action outside the table",
                                                 "NoPos: no X", "NoPos: no Y", "NoPos: no H", "Gone: no section",
                                                 "Gone: no X", "Gone: no Y", "Gone: no W", "Gone: no H" }));
    delete w;
}

TEST_F(FactoryTest, TheShippedInterfaceIniBuildsCleanly)
{
    ASSERT_TRUE(mDir.mfEnter());
    // The copy goes into the temporary directory entered above, under the plain name, so the
    // source tree's file is not the one being opened.
    std::filesystem::copy_file(NORVA_SOURCE_DIR "/Data/Interface.ini", "Interface.ini");
    std::vector<SFactoryRead> reads;
    gpFactoryReads = &reads;
    InstallMenuScreens();
    gMenu.mfInit();
    EXPECT_EQ(gnStdOO, 146);
    EXPECT_EQ(CheckSections(reads), std::vector<std::string>{});
    // Keeps the empty fault list above from passing merely because hardly anything was built.
    EXPECT_GT(reads.size(), 100u);
    auto* button = (CPushButton*)gpConsoleInputButton;
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(button->mszCaption, "Console");
    ClearPlayScreens();
}

} // namespace
