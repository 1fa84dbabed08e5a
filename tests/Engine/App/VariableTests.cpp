// Console variables: settings-file sections, number parsing, flags, the
// modified list, info texts and the variable command.
#include "CmdTestSupport.h"
#include "Shared/Basic/IniFile.h"
#include <cmath>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include <memory>
#include "Engine/Net/Net.h"
#include "Engine/Server/Server.h"

// A running server with one active client, and the prints it was sent.
struct SListeningClient
{
    std::unique_ptr<SSocket> mpSocket = std::make_unique<SSocket>();
    SServerClient            mClient = {};

    SListeningClient()
    {
        gNet.mfResetSocket(mpSocket.get());
        mClient.mbInUse = mClient.mbActive = 1;
        mClient.mpSocket = mpSocket.get();
        gServer.mpClients = &mClient;
        gServer.mnMaxClients = 1;
        gServer.mbActive = 1;
    }
    // The server holds a plain pointer to mClient, which ends with this object, so the pointer and
    // the slot count must go first.
    ~SListeningClient()
    {
        gServer.mbActive = 0;
        gServer.mnMaxClients = 0;
        gServer.mpClients = nullptr;
    }
    std::string mfPrints()
    {
        // Reading through a copy leaves the socket's own read position alone. Nothing is emptied,
        // so a later call returns the earlier prints again, followed by the new ones.
        SSizeBuf m = mpSocket->mMessage;
        gNet.mfMSG_BeginReading(&m);
        std::string text;
        // A print is code 4, two bytes that are skipped here, and a text. The loop ends at the
        // first message with another code, because the layout of that one is not handled.
        while (m.mnReadPos < m.mnCurSize && gNet.mfMSG_ReadByte(&m) == 4 && !m.mbBadRead) {
            gNet.mfMSG_ReadByte(&m);
            gNet.mfMSG_ReadByte(&m);
            text += gNet.mfMSG_ReadString(&m);
        }
        return text;
    }
};

class Var : public CmdFixture
{
protected:
    std::vector<CVariable*> mVars;
    void SetUp() override
    {
        CmdFixture::SetUp();
    }
    void TearDown() override
    {
        // This list also holds records whose registration was refused and records a test has
        // already unregistered, so mfUnregister has to accept both.
        for (CVariable* v : mVars)
            v->mfUnregister();
        // -1 has every flag bit set, so the modified list is emptied whatever flags its variables
        // carry. Otherwise one test's changes would show up in the next test's list.
        ClearModifiedVariables(-1);
        CmdFixture::TearDown();
    }
    // A fresh record, registered for this test only.
    CVariable* Make(const char* name, const char* def, int flags = 0)
    {
        // TearDown only unregisters the record and never deletes it.
        CVariable* v = new CVariable{ name, def, flags };   // records live as long as the program
        v->mfRegister();
        mVars.push_back(v);
        return v;
    }
};

TEST_F(Var, InitialValuesComeFromTheSectionOfThePrefix)
{
    const char* path = "vartest_profile.ini";
    std::ofstream(path) << "[Console]\npredict=on\n[Host]\nDeveloper=2\nzz_odd=7\n_lead=8\nplain=Off\n"
                           "con_host=wrong\n[Direct3D8]\nx=TRUE\n[Direct3D]\nx=wrong\n[Client]\nname=Tom\n";
    CIniFile ini(path, ';');
    // The profile is global and ini is a local object, so the old pointer must be put back before
    // this test returns.
    CIniFile* saved = gpProfile;
    gpProfile = &ini;

    // fromFile tells whether the value came from the file, which the record shows by VF_PROFILE.
    // The switch words on, Off and TRUE arrive as "1" and "0", whatever their case.
    struct { const char* name; const char* def; const char* text; int fromFile; } cases[] = {
        { "con_predict", "0", "1", 1 },
        { "Developer", "0", "2", 1 },
        { "zz_odd", "0", "7", 1 },        // unknown prefix: [Host] under the whole name
        { "_lead", "0", "8", 1 },
        { "plain", "1", "0", 1 },
        { "d3d8_x", "0", "1", 1 },        // prefixes match whole
        { "CL_name", "x", "Tom", 1 },     // prefixes compare without case
        { "cl_missing", "def", "def", 0 },
        { "con_host", "d", "d", 0 },      // a known section without the key does not ask [Host]
    };
    for (auto& c : cases)
    {
        CVariable* v = Make(c.name, c.def);
        EXPECT_STREQ(v->mpString, c.text) << c.name;
        EXPECT_EQ(!!(v->mnFlags & VF_PROFILE), c.fromFile) << c.name;
        // Registration alone marks a variable modified, even when it kept its default, as
        // cl_missing does.
        EXPECT_TRUE(v->mnFlags & VF_MODIFIED) << c.name;
    }
    EXPECT_EQ(DeveloperLevel(), 2);
    gpProfile = saved;
    remove(path);
}

TEST_F(Var, ParsesNumbers)
{
    // The integer is the value plus one half, cut toward zero: 2.5 gives 3, -2.5 gives -2, and -16
    // becomes -15.5 and so -15. Values beyond the int range stop at its limit. With several points
    // the last one counts, so 1.2.3 reads as 12.3, and parsing ends at the first character that
    // does not fit, so 1e5 reads as 1.
    struct { const char* text; double value; int integer; } cases[] = {
        { "0x1F", 31, 31 }, { "0XfF", 255, 255 }, { "-0x10", -16, -15 },
        { "'A", 65, 65 },   { "-'A", -65, -64 },
        { "-2.5", -2.5, -2 }, { "2.5", 2.5, 3 }, { "-1", -1, 0 }, { "-2", -2, -1 },
        { "-0.4", -0.4, 0 },  { "0.49", 0.49, 0 }, { "-0.6", -0.6, 0 }, { "-1.6", -1.6, -1 }, { "1.2.3", 12.3, 12 },
        { "abc", 0, 0 },    { "", 0, 0 },      { "12abc", 12, 12 }, { "7.", 7, 7 },
        { "1e5", 1, 1 },    { "99999999999", 99999999999.0, 2147483647 },
    };
    CVariable* v = Make("t_num", "0");
    for (auto& c : cases)
    {
        v->mfSet(c.text);
        // The tolerance grows with the value because floats near 99999999999 lie 8192 apart. The
        // extra 1e-6 covers values at or near zero.
        EXPECT_NEAR(v->mValue, (float)c.value, std::fabs(c.value) * 1e-6 + 1e-6) << c.text;
        EXPECT_EQ(v->mnValue, c.integer) << c.text;
        EXPECT_NEAR(GetVariableValue("T_NUM"), (float)c.value, std::fabs(c.value) * 1e-6 + 1e-6) << c.text;
    }
}

TEST_F(Var, RegistersOnce)
{
    CVariable* v = Make("t_once", "5");
    // Registering the same record again is silent and changes nothing.
    v->mfRegister();
    EXPECT_EQ(sys.mText, "");
    EXPECT_TRUE(v->mfIsRegistered());
    EXPECT_EQ(FindVariable("T_ONCE"), v);

    // Names compare without case, so a second record with this name is refused and the first stays
    // in place.
    CVariable* twin = Make("T_Once", "6");
    EXPECT_TRUE(sys.mfSaid("Can't register variable 'T_Once', allready defined\n"));
    EXPECT_FALSE(twin->mfIsRegistered());

    // Commands and variables share one set of names, and a command already there wins.
    CVariable* cmd = Make("echo", "1");
    EXPECT_TRUE(sys.mfSaid("Can't register variable: 'echo' is a command\n"));
    EXPECT_FALSE(cmd->mfIsRegistered());

    v->mfSet("9");
    v->mfUnregister();
    EXPECT_EQ(FindVariable("t_once"), nullptr);
    // A missing variable reads as an empty text and zero, so callers get no null pointer from this
    // lookup.
    EXPECT_STREQ(GetVariableString("t_once"), "");
    EXPECT_EQ(GetVariableValue("t_once"), 0.0f);
    v->mfRegister();
    EXPECT_STREQ(v->mpString, "5");   // registered anew from the default
}

// Lookups by name in any case hold across many registrations (the index
// grows) and after others leave; a name never registered is not found.
TEST_F(Var, ManyVariablesAreFoundByNameInAnyCase)
{
    // The list is static so that the characters outlive the test body, since TearDown still
    // unregisters records made from them. All names are added before the first Make, because a
    // growing vector may move its strings and with them what c_str() points to.
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 700; i++)
        names.push_back("t_many_" + std::to_string(i));
    for (const std::string& n : names)
        Make(n.c_str(), "1");
    auto upper = [](std::string t) {
        for (char& c : t)
            c = (char)toupper((unsigned char)c);
        return t;
    };
    // mVars starts empty and Make appends to it, so name i belongs to mVars[i].
    for (int i = 0; i < 700; i++)
        ASSERT_EQ(FindVariable(upper(names[i]).c_str()), mVars[i]) << names[i];
    // The even half leaves. Each odd name must still be found although its neighbours in the index
    // are gone.
    for (int i = 0; i < 700; i += 2)
        mVars[i]->mfUnregister();
    for (int i = 0; i < 700; i++)
        EXPECT_EQ(FindVariable(names[i].c_str()), i % 2 ? mVars[i] : nullptr) << names[i];
    EXPECT_EQ(FindVariable("t_many_700"), nullptr);
    mVars[0]->mfRegister();
    EXPECT_EQ(FindVariable("T_Many_0"), mVars[0]);
}

// A found record reads what a lookup by name reads: before the variable
// exists, after each change of its text, after it leaves, and from another
// record registered under the name later.
TEST_F(Var, FoundRecordReadsWhatTheLookupByNameReads)
{
    // The reference is made while no such variable exists, so a failed first lookup must not be
    // remembered for good.
    CVariableRef ref("T_Found");
    EXPECT_EQ(ref.mfValue(), 0.0f);
    CVariable* v = Make("t_found", "2.5");
    EXPECT_EQ(ref.mfValue(), 2.5f);
    for (const char* text : { "-0.125", "0x10", "'A", "800", "", "abc" }) {
        v->mfSet(text);
        EXPECT_EQ(ref.mfValue(), GetVariableValue("t_found")) << text;
    }
    v->mfUnregister();
    EXPECT_EQ(ref.mfValue(), 0.0f);
    // This is a different record under another spelling of the name. The reference must move on to
    // it instead of staying with the one it found first.
    CVariable* other = Make("t_FOUND", "7");
    EXPECT_EQ(ref.mfValue(), 7.0f);
    other->mfSetValue(9);
    EXPECT_EQ(ref.mfValue(), 9.0f);
}

// A lookup made again from the same text buffer finds what the text there
// names now, not the record found from it before.
TEST_F(Var, OneBufferReusedForOtherNamesFindsEachName)
{
    CVariable* a = Make("t_buf_a", "1");
    CVariable* b = Make("t_buf_b", "2");
    // Every lookup below passes the same address, so a result remembered by pointer alone would
    // return the previous row's record.
    char name[32];
    struct
    {
        const char* text;
        CVariable*  found;
    } rows[] = { {"t_buf_a", a}, {"t_buf_b", b}, {"T_BUF_A", a}, {"t_buf_none", nullptr}, {"t_buf_b", b} };
    for (auto& r : rows) {
        snprintf(name, sizeof name, "%s", r.text);
        EXPECT_EQ(FindVariable(name), r.found) << r.text;
        EXPECT_EQ(GetVariableValue(name), r.found ? r.found->mValue : 0.0f) << r.text;
    }
}

TEST_F(Var, SetMarksChangesAndAnnouncesServerVariables)
{
    CVariable* sv = Make("sv_t_limit", "10", VF_SERVER);
    CVariable* quiet = Make("sv_t_quiet", "1", VF_SERVER | VF_SILENT);
    SListeningClient client;
    // Registration has marked both variables as modified. Starting from a clean state lets the
    // next check show that setting an equal text marks nothing.
    ClearModifiedVariables(-1);
    sv->mnFlags &= ~VF_MODIFIED;

    sv->mfSet("10");   // same text: a new copy, nothing else
    EXPECT_FALSE(sv->mnFlags & VF_MODIFIED);
    EXPECT_EQ(client.mfPrints(), "");

    sv->mfSet("20");
    quiet->mfSet("2");
    // Only the variable without VF_SILENT is announced, yet both enter the modified list.
    EXPECT_EQ(client.mfPrints(), "\"sv_t_limit\" changed to \"20\"\n");
    char out[256];
    GetModifiedVariables(VF_SERVER, out, sizeof out);
    // The latest change comes first, and each entry is a name and a value, each followed by a
    // backslash.
    EXPECT_STREQ(out, "sv_t_quiet\\2\\sv_t_limit\\20\\");

    // Changing sv again moves its entry to the front without adding a second one. The number
    // becomes text with six decimals.
    sv->mfSetValue(1.5f);
    GetModifiedVariables(VF_SERVER, out, sizeof out);
    EXPECT_STREQ(out, "sv_t_limit\\1.500000\\sv_t_quiet\\2\\");

    ClearModifiedVariables(VF_SERVER);
    EXPECT_FALSE(sv->mnFlags & VF_MODIFIED);
    GetModifiedVariables(-1, out, sizeof out);
    EXPECT_STREQ(out, "");

    gServer.mbActive = 0;
    sv->mfSet("30");
    // The change to "30" is not announced because the server is inactive. The two lines are the
    // earlier announcements, read again from the start of the buffer.
    EXPECT_EQ(client.mfPrints(), "\"sv_t_limit\" changed to \"20\"\n\"sv_t_limit\" changed to \"1.500000\"\n");
}

TEST_F(Var, InfoTextsStayInsideTheirBuffer)
{
    Make("t_infoa", "1", VF_USERINFO);
    Make("t_infob", "22", VF_USERINFO | VF_FULLINFO);
    Make("t_infoc", "3", VF_SERVER);
    char out[64];
    GetVariablesInfo(VF_USERINFO, out, sizeof out);
    // The variable registered last comes first.
    EXPECT_STREQ(out, "t_infob\\22\\t_infoa\\1\\");
    // One matching flag is enough: t_infoc is chosen by VF_SERVER and t_infob by VF_FULLINFO.
    GetVariablesInfo(VF_FULLINFO | VF_SERVER, out, sizeof out);
    EXPECT_STREQ(out, "t_infoc\\3\\t_infob\\22\\");

    char small[16];
    memset(small, '#', sizeof small);
    // The second pair adds 10 bytes, and 11 + 10 and a zero exceed 14. It is dropped whole with a
    // message, not cut. The mark at index 14, the first byte past the given size, must survive.
    GetVariablesInfo(VF_USERINFO, small, 14);   // the first pair needs 11 bytes and its zero
    EXPECT_STREQ(small, "t_infob\\22\\");
    EXPECT_EQ(small[14], '#');
    EXPECT_TRUE(sys.mfSaid("t_infoa left out"));
}

TEST_F(Var, NumbersAsTextKeepEveryDigit)
{
    CVariable* v = Make("t_big", "0");
    // The value travels through its text, which for 3e38 has 39 digits, a point and six decimals,
    // 46 characters in all. A shorter text would read back as another number.
    v->mfSetValue(3e38f);
    EXPECT_FLOAT_EQ(v->mValue, 3e38f);
    SetVariableValue("t_big", -1e30f);
    EXPECT_FLOAT_EQ(v->mValue, -1e30f);
    // The value is far below the int range, so the integer stops at the lowest int.
    EXPECT_EQ(v->mnValue, INT_MIN);
    SetVariableValue("t_big", -2.5f);
    EXPECT_STREQ(v->mpString, "-2.500000");
    EXPECT_EQ(v->mnValue, -2);
}

TEST_F(Var, CheatVariablesNeedDeveloper)
{
    CVariable* dev = Make("Developer", "0");
    CVariable* cheat = Make("t_cheatvar", "0", VF_CHEAT);
    // The cheat check sits in SetVariable, the way in by name. mfSet on the record goes past it.
    SetVariable("t_cheatvar", "1");
    EXPECT_TRUE(sys.mfSaid("t_cheatvar: Modifications of cheat codes are disabled\n"));
    EXPECT_STREQ(cheat->mpString, "0");
    cheat->mfSet("2");   // code may still set it
    EXPECT_STREQ(cheat->mpString, "2");
    dev->mfSet("1");
    SetVariable("t_cheatvar", "3");
    EXPECT_STREQ(cheat->mpString, "3");

    SetVariable("t_nosuchvar", "1");
    EXPECT_TRUE(sys.mfSaid("Variable t_nosuchvar not found\n"));
}

TEST_F(Var, VariableCommandShowsAndSets)
{
    CVariable* v = Make("t_shown", "4");
    gCmd.mfExecuteString("t_shown", 1);
    EXPECT_TRUE(sys.mfSaid("\"t_shown\" is \"4\" default is \"4\"\n"));
    // The name matches in any case. Only the first argument is used, so the 8 is ignored.
    gCmd.mfExecuteString("T_SHOWN 7 8", 1);
    EXPECT_STREQ(v->mpString, "7");

    // Each row sets the flags, whether a level is loaded and whether the application is
    // initialised. A null text means that nothing may be printed. VF_NOTINGAME refuses only while
    // a level is loaded and VF_READONLY only after initialisation. The restart flags let the
    // change through with a notice, and the map notice needs a loaded level.
    struct { int flags; int level; int init; const char* said; bool changes; } cases[] = {
        { VF_NOTINGAME, 1, 0, "\\b255/0/0/255|You can't change this variable while game is running!\n", false },
        { VF_NOTINGAME, 0, 0, nullptr, true },
        { VF_READONLY, 0, 1, "\\b255/0/0/255|You can't change this variable!\n", false },
        { VF_READONLY, 0, 0, nullptr, true },
        { VF_RESTARTMAP, 1, 0, "\\b0/255/0/255|You must restart map before the new settings will take effect!\n", true },
        { VF_RESTARTMAP | VF_RESTARTGAME, 0, 0, "\\b0/255/255/255|You must restart game before the new settings will take effect!\n", true },
    };
    for (auto& c : cases)
    {
        sys.mfClear();
        v->mnFlags = c.flags;
        // Going back to "1" makes the command's "2" a real change in every row. The last row has
        // level and init at 0, so both are off again afterwards.
        v->mfSet("1");
        SetLevelLoaded(c.level);
        SetAppInitialized(c.init);
        gCmd.mfExecuteString("t_shown 2", 1);
        EXPECT_STREQ(v->mpString, c.changes ? "2" : "1") << c.flags;
        if (c.said)
            EXPECT_EQ(sys.mText, c.said) << c.flags;
        else
            EXPECT_EQ(sys.mText, "") << c.flags;
    }
}

TEST_F(Var, Completion)
{
    Make("t_compa", "0");
    Make("t_compb", "0");
    ResetVariableCompletion();
    // Repeated calls walk through the matches, latest registration first, and end with null. The
    // position is kept between calls, so a new search needs a reset first.
    EXPECT_STREQ(CompleteVariableName("T_COMP"), "t_compb");
    EXPECT_STREQ(CompleteVariableName("T_COMP"), "t_compa");
    EXPECT_EQ(CompleteVariableName("T_COMP"), nullptr);
    EXPECT_EQ(CompleteVariableName(""), nullptr);
    ResetVariableCompletion();
    EXPECT_STREQ(CompleteVariableName("t_compa"), "t_compa");
}
