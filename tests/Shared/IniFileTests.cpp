/*
 * Drives CIniFile through real files: a test writes text or calls setters, loads or saves, and
 * compares getters, the saved bytes or the whole tree. CQuietIni collects the parse errors, and
 * Dump flattens the tree into lines so that two trees can be compared at once. Comments and blank
 * lines belong to the section or key that follows them; those with nothing after them stay at the
 * top level of the tree and are not saved. Values that would not survive as a plain key line are
 * written as base64 blocks, and many tests check where such a block ends.
 */
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "TempDir.h"
#include "TestFile.h"
#include "Shared/Basic/IniFile.h"

namespace {

// Keeps parse errors instead of printing them; may stop the parse.
class CQuietIni : public CIniFile
{
public:
    // Lines count from 1 and positions from 0.
    struct SError { int line; int pos; std::string text; };

    CQuietIni() : CIniFile(nullptr, ';') {}
    int mfReportError(int line, const char* text, int pos) override
    {
        mErrors.push_back({line, pos, text});
        // A nonzero result stops the parse. The error is stored first, so a limit of 2 leaves two
        // errors, and the default 0 lets the parse run on.
        return mnStopAfter && (int)mErrors.size() >= mnStopAfter;
    }

    std::vector<SError> mErrors;
    int mnStopAfter = 0;
};

class IniTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(mDir.mfPath().empty()); }
    std::string P(const std::string& name) const { return mDir / name; }
    void Write(const std::string& name, const std::string& bytes) { WriteFile(P(name), bytes); }
    std::string Read(const std::string& name) { return ReadFile(P(name)); }
    // Saves and loads again into a fresh object.
    void Reload(CIniFile& from, CQuietIni& to)
    {
        // A failed assertion leaves only this helper, and the caller goes on. The target has to be
        // fresh because loading adds to what a tree already holds.
        ASSERT_EQ(from.mfSave(P("reload.ini").c_str()), 1);
        ASSERT_EQ(to.mfLoad(P("reload.ini").c_str()), 1);
    }
    CTempDir mDir{ "norva-ini-" };
};

// Gives a key's bytes as a string, with separate marks for a missing key and for one that exists
// without a value. The length is used because values may hold zero bytes.
std::string Value(CIniFile& ini, const char* section, const char* key)
{
    const char* v = nullptr;
    int n = 0;
    if (!ini.mfFindKey(section, key, &v, &n))
        return "<missing>";
    return v ? std::string(v, (size_t)n) : std::string("<null>");
}

void DumpComments(std::vector<std::string>& out, CIniItemList* list)
{
    for (int i = 0; list && i < list->mnCount; i++)
    {
        // A null text is a blank line, while a bare ";" has an empty text and gives "C:".
        const char* t = list->mfItem(i)->mpText;
        out.push_back(t ? std::string("C:") + t : "B");
    }
}

// The whole tree as lines: sections, keys with their bytes, comments.
std::vector<std::string> Dump(CIniFile& ini)
{
    // Prefixes tell the lines apart: S for a section, K for a key, C and B for a comment and a
    // blank line that belong to the next entry, T and TB for the same at the top level.
    std::vector<std::string> out;
    for (int i = 0; i < ini.mpItems->mnCount; i++)
    {
        SIniItem* item = ini.mpItems->mfItem(i);
        if (item->mnKind == INI_COMMENT)
        {
            out.push_back(item->mpText ? std::string("T:") + item->mpText : "TB");
            continue;
        }
        DumpComments(out, item->mpComments);
        out.push_back(std::string("S:") + item->mpText);
        for (int k = 0; k < item->mpKeys->mnCount; k++)
        {
            SIniItem* key = item->mpKeys->mfItem(k);
            DumpComments(out, key->mpComments);
            // Built from the stored length so that zero bytes count. A key without a value looks
            // the same as one with an empty value.
            std::string v = key->mpValue ? std::string(key->mpValue, (size_t)key->mnLength) : "";
            out.push_back(std::string("K:") + key->mpText + "=" + v);
        }
    }
    return out;
}

// A tree without the comments that stood at the end of its file: what a
// save writes.
std::vector<std::string> WrittenPart(std::vector<std::string> tree)
{
    // Works from the back and stops at the first section or key, so it suits a tree loaded from
    // one file; after several loads, unsaved comments can also stand in the middle.
    while (!tree.empty() && (tree.back() == "TB" || tree.back().rfind("T:", 0) == 0))
        tree.pop_back();
    return tree;
}

// Deterministic bytes for the tests.
std::string Bytes(size_t n, unsigned seed)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
    {
        // Unsigned arithmetic wraps, so the same seed gives the same bytes on each run.
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)(seed >> 16);
    }
    return s;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

} // namespace

// ------------------------------------------------------------------ round trips

TEST_F(IniTest, RoundTripKeepsCommentsBlankLinesAndOrder)
{
    // The text is already in the form a save writes, so load and save must give it back byte for
    // byte. The first comment and the blank line belong to [Video], "; width" and ";" to Width.
    const std::string text =
        "; leading comment\n"
        "\n"
        "[Video]\n"
        "; width\n"
        ";\n"
        "Width = 640\n"
        "Height = 480\n"
        "\n"
        "[Sound]\n"
        "Name = a;b = c\n"
        "Volume = 0.75\n";
    Write("a.ini", text);
    CQuietIni ini;
    ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);
    EXPECT_TRUE(ini.mErrors.empty());
    // A semicolon inside a value starts no comment, and the key line is split at its first "="
    // only.
    EXPECT_STREQ(ini.mfGetString("sound", "NAME", ""), "a;b = c");
    ASSERT_EQ(ini.mfSave(P("b.ini").c_str()), 1);
    EXPECT_EQ(Read("b.ini"), text);

    std::vector<std::string> seen;
    auto collect = [](void* user, const char* t) {
        ((std::vector<std::string>*)user)->push_back(t ? t : "<blank>");
        return 0;
    };
    // A null key asks for the comments of the section itself.
    EXPECT_EQ(ini.mfEnumComments("Video", nullptr, collect, &seen), 1);
    EXPECT_EQ(ini.mfEnumComments("Video", "width", collect, &seen), 1);
    // The space after the semicolon is part of the text. A blank line arrives as null and a bare
    // ";" as an empty string, which lets the save tell them apart.
    EXPECT_EQ(seen, (std::vector<std::string>{" leading comment", "<blank>", " width", ""}));
}

TEST_F(IniTest, LooseSpacingIsReadAndWrittenInItsOwnForm)
{
    // Text after the closing bracket is dropped, blanks and the carriage return around names and
    // values are trimmed, and "x=y" keeps its second "=".
    Write("a.ini", "  [ Video ]  ignored\n\tWidth\t=\t640 \t\r\nNoSpace=x=y\n");
    CQuietIni ini;
    ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);
    EXPECT_EQ(ini.mfGetInt("VIDEO", "width", 0), 640);
    EXPECT_STREQ(ini.mfGetString("Video", "NoSpace", ""), "x=y");
    ASSERT_EQ(ini.mfSave(P("b.ini").c_str()), 1);
    EXPECT_EQ(Read("b.ini"), "[Video]\nWidth = 640\nNoSpace = x=y\n");
}

TEST_F(IniTest, CommentsAtTheEndOfTheFileStayInMemoryAndAreNotWritten)
{
    struct SCase { const char* text; const char* written; std::vector<std::string> tree; };
    const SCase cases[] = {
        {"[S]\nk = v\n; after the last key\n\n; more\n", "[S]\nk = v\n",
         {"S:S", "K:k=v", "T: after the last key", "TB", "T: more"}},
        {"; only comments\n\n;\n", "", {"T: only comments", "TB", "T:"}},
        {"[S]\n; after an empty section\n", "[S]\n", {"S:S", "T: after an empty section"}},
    };
    for (const SCase& c : cases)
    {
        Write("a.ini", c.text);
        // A new object for each case, since a second load would add to the first tree.
        CQuietIni ini;
        ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);
        EXPECT_EQ(Dump(ini), c.tree) << c.text;
        ASSERT_EQ(ini.mfSave(P("b.ini").c_str()), 1);
        EXPECT_EQ(Read("b.ini"), c.written) << c.text;
    }
}

TEST_F(IniTest, LoadAppendsAndKeepsEachFilesOrder)
{
    Write("a.ini", "[A]\nx = 1\n; end of a\n");
    Write("b.ini", "[B]\ny = 2\n");
    CQuietIni ini;
    ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);
    ASSERT_EQ(ini.mfLoad(P("b.ini").c_str()), 1);
    // The path is that of the last load.
    EXPECT_STREQ(ini.mfGetPath(), P("b.ini").c_str());
    ASSERT_EQ(ini.mfSave(P("c.ini").c_str()), 1);
    // The comment at the end of a.ini is missing although [B] follows it in the tree: it was not
    // handed to the first section of the next file.
    EXPECT_EQ(Read("c.ini"), "[A]\nx = 1\n[B]\ny = 2\n");
}

// ------------------------------------------------------------------ getters

TEST_F(IniTest, TypedGettersReadValuesOrGiveTheirDefaults)
{
    Write("a.ini",
          "[T]\nint = 640\nneg = -12\nfloat = 3.5\nword = abc\nempty =\n"
          "yes = YES\ntrue = True\non = on\nnum1 = 1.000\nnum2 = 2\nno = no\n");
    CQuietIni ini;
    ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);

    // The defaults 77, 7.5 and 5 occur nowhere in the file, so a default is easy to recognise. The
    // boolean getter gives its default only for an empty or missing key: "abc" and "2" are present
    // and give 0, while "1.000" counts as 1.
    struct SCase { const char* key; int i; float f; int b; };
    const SCase cases[] = {
        {"int", 640, 640.0f, 0},  {"neg", -12, -12.0f, 0}, {"float", 3, 3.5f, 0},
        {"word", 77, 7.5f, 0},    {"empty", 77, 7.5f, 5},  {"missing", 77, 7.5f, 5},
        {"yes", 77, 7.5f, 1},     {"TRUE", 77, 7.5f, 1},   {"On", 77, 7.5f, 1},
        {"num1", 1, 1.0f, 1},     {"num2", 2, 2.0f, 0},    {"no", 77, 7.5f, 0},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(ini.mfGetInt("t", c.key, 77), c.i) << c.key;
        EXPECT_FLOAT_EQ(ini.mfGetFloat("T", c.key, 7.5f), c.f) << c.key;
        EXPECT_EQ(ini.mfGetBool("T", c.key, 5), c.b) << c.key;
    }
    EXPECT_STREQ(ini.mfGetString("T", "empty", "def"), "def");
    EXPECT_STREQ(ini.mfGetString("Nowhere", "int", "def"), "def");

    // Both outputs start with junk to show that a miss clears them.
    const char* v = "x";
    int n = 9;
    EXPECT_EQ(ini.mfFindKey("T", "missing", &v, &n), 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(n, 0);
    // An empty key is found but its value is null, so only the return value tells it from a
    // missing one.
    EXPECT_EQ(ini.mfFindKey("T", "empty", &v, &n), 1);
    EXPECT_EQ(v, nullptr);
}

// ------------------------------------------------------------------ base64 values

TEST_F(IniTest, ValuesThatAreNotPlainTextComeBackByteForByte)
{
    std::string all(256, 0);
    for (int i = 0; i < 256; i++)
        all[i] = (char)i;
    // Zero, control and high bytes, blanks at either end that the reader would trim, and lengths
    // around 57, the number of bytes in one full base64 line, mixed with short plain texts.
    const std::string values[] = {
        std::string("\0", 1), std::string("a\0b", 3), "ab", "abc", "abcd", " lead", "trail ",
        "caf\xe9", "tab\tinside", all, Bytes(57, 1), Bytes(58, 2), Bytes(5000, 3),
        "plain text", "\x7f",
    };
    CQuietIni ini;
    for (size_t i = 0; i < std::size(values); i++)
    {
        std::string key = "v" + std::to_string(i);
        std::string after = "after" + std::to_string(i);
        ini.mfSetData("Data", key.c_str(), values[i].data(), (int)values[i].size());
        // A plain key after each value shows that its block ended in the right place and did not
        // swallow the next line.
        ini.mfSetString("Data", after.c_str(), "x");
    }
    CQuietIni back;
    Reload(ini, back);
    EXPECT_TRUE(back.mErrors.empty());
    for (size_t i = 0; i < std::size(values); i++)
    {
        std::string key = "v" + std::to_string(i);
        std::string after = "after" + std::to_string(i);
        EXPECT_EQ(Value(back, "Data", key.c_str()), values[i]) << key;
        EXPECT_EQ(Value(back, "Data", after.c_str()), "x") << after;
    }
    EXPECT_EQ(Dump(back), Dump(ini));

    // Full base64 lines have 76 characters, and none of the plain key lines here is longer than
    // the limit.
    for (const std::string& line : Lines(Read("reload.ini")))
        EXPECT_LE(line.size(), 78u);
}

TEST_F(IniTest, Base64BlockHasItsOwnLinesAndAnEndMarker)
{
    std::string line76;
    // Three bytes become four characters, so 57 bytes give 19 groups, or 76 characters.
    for (int i = 0; i < 19; i++)
        line76 += "AQEB"; // three bytes of 1
    struct SCase { std::string value; std::string text; };
    // A blank at either end is enough to force base64. 58 bytes leave one for a second line,
    // "AQ==", while 114 fill two lines exactly and no empty third one is written.
    const SCase cases[] = {
        {std::string("\0", 1), "[S]\nK = \nAA==\n;/K\n"},
        {" ab", "[S]\nK = \nIGFi\n;/K\n"},
        {"ab ", "[S]\nK = \nYWIg\n;/K\n"},
        {std::string(57, '\x01'), "[S]\nK = \n" + line76 + "\n;/K\n"},
        {std::string(58, '\x01'), "[S]\nK = \n" + line76 + "\nAQ==\n;/K\n"},
        {std::string(114, '\x01'), "[S]\nK = \n" + line76 + "\n" + line76 + "\n;/K\n"},
    };
    for (const SCase& c : cases)
    {
        CQuietIni ini;
        ini.mfSetData("S", "K", c.value.data(), (int)c.value.size());
        ASSERT_EQ(ini.mfSave(P("a.ini").c_str()), 1);
        EXPECT_EQ(Read("a.ini"), c.text);
    }
}

TEST_F(IniTest, Base64ReadsAcrossLinesOfAnyLength)
{
    // "QUJDR" has five characters, so a group of four is split between two lines and the decoder
    // must carry the rest over. Joined without the blanks, "QUJDREVG" is "ABCDEF".
    Write("a.ini", "[S]\nK =\nQUJDR\n  EVG\n;/K\nP =\nQUI=\n;/P\nN = 1\n");
    CQuietIni ini;
    ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);
    EXPECT_TRUE(ini.mErrors.empty());
    EXPECT_EQ(Value(ini, "S", "K"), "ABCDEF");
    EXPECT_EQ(Value(ini, "S", "P"), "AB");
    EXPECT_EQ(Value(ini, "S", "N"), "1");
    CItemArray* keys = ini.mfFindSection("S");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->mnCount, 3); // the markers are not kept
    // A marker that was kept would show up as a comment of the key after it, ";/K" on P and ";/P"
    // on N.
    EXPECT_EQ(ini.mfEnumComments("S", "P", [](void*, const char*) { return 0; }, nullptr), 0);
    EXPECT_EQ(ini.mfEnumComments("S", "N", [](void*, const char*) { return 0; }, nullptr), 0);
}

// A value whose key line would be cut by the reader goes to base64.
TEST_F(IniTest, ValuesTooLongForOneLineAreWrittenAsBase64)
{
    struct SCase { size_t name; size_t value; bool plain; };
    // A line may have 1023 characters before its newline, and " = " takes three: 1 + 3 + 1019
    // fits, 1 + 3 + 1020 does not. With a name of 1022 characters only "=" still fits behind it,
    // so even the key line of the base64 form cannot have its usual blanks.
    const SCase cases[] = {
        {1, 1019, true}, {1, 1020, false}, {1, 5000, false}, {20, 1000, true}, {20, 1001, false},
        {1019, 1, true}, {1020, 1, false}, {1021, 1, false}, {1022, 3, false},
    };
    for (const SCase& c : cases)
    {
        std::string name(c.name, 'k');
        std::string value(c.value, 'v');
        CQuietIni ini;
        ini.mfSetString("S", name.c_str(), value.c_str());
        ini.mfSetString("S", "next", "1");
        ASSERT_EQ(ini.mfSave(P("a.ini").c_str()), 1);
        std::string text = Read("a.ini");
        // The newline is part of the search, so a value cut short does not pass for a plain one.
        bool plain = text.find(name + " = " + value + "\n") != std::string::npos;
        EXPECT_EQ(plain, c.plain) << c.name << "/" << c.value;
        for (const std::string& line : Lines(text))
            EXPECT_LE(line.size(), 1023u);

        CQuietIni back;
        ASSERT_EQ(back.mfLoad(P("a.ini").c_str()), 1);
        EXPECT_TRUE(back.mErrors.empty()) << c.name << "/" << c.value;
        EXPECT_EQ(Value(back, "S", name.c_str()), value) << c.name << "/" << c.value;
        EXPECT_EQ(Value(back, "S", "next"), "1");
        EXPECT_EQ(Dump(back), Dump(ini));
    }
}

// ------------------------------------------------------------------ where a base64 value ends

// Until padding closes it, a value goes on: lines of other text are read
// as usual in between, and a blank line is (empty) base64 data.
TEST_F(IniTest, Base64ValueGoesOnUntilPadding)
{
    struct SCase
    {
        const char* name;
        const char* text;
        std::vector<std::string> tree;
        // Numbers of the lines that must be reported, counted from 1.
        std::vector<int> errorLines;
    };
    const SCase cases[] = {
        {"blank lines are data", "[S]\nBlob =\nQUJD\n\nQUJD\n[T]\nk = v\n",
         {"S:S", "K:Blob=ABCABC", "S:T", "K:k=v"}, {}},
        {"a blank line after an empty value is swallowed", "[S]\nEmpty = \n\n[T]\nk = v\n",
         {"S:S", "K:Empty=", "S:T", "K:k=v"}, {}},
        {"a key line in between ends nothing", "[S]\nA =\nQUJD\n;/A\nB = 1\nQUJD\n; note\nQUI=\nQUJD\n",
         {"S:S", "K:A=ABC", "K:B=1ABCAB", "T: note"}, {9}},
        {"a short key line is base64", "[S]\nName=\nOther=\nLast=5\n",
         {"S:S", "K:Name=" + std::string("\x3a\xd8\x5e", 3), "K:Last=5"}, {}},
        {"a later section's last key", "[S]\nA =\n[T]\nQUJD\nk = v\nQUJD\n",
         {"S:S", "K:A=", "S:T", "K:k=vABC"}, {4}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write("a.ini", c.text);
        CQuietIni ini;
        ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);
        EXPECT_EQ(Dump(ini), c.tree);
        std::vector<int> lines;
        for (const auto& e : ini.mErrors)
            lines.push_back(e.line);
        EXPECT_EQ(lines, c.errorLines);
    }
}

// After a key with an empty value, a comment line holding the key's name
// (as it is written, any case of letters counts apart) is the end marker.
TEST_F(IniTest, EndMarkerIsACommentHoldingTheKeysName)
{
    struct SCase { const char* text; std::vector<std::string> tree; };
    // "; Title of the player" is lost because it holds the key's name, whereas "/title" differs in
    // case and stays as a comment of X. In the last case K has its value on the key line, so no
    // marker is expected and ";/K" is an ordinary comment.
    const SCase cases[] = {
        {"[S]\nTitle =\n; Title of the player\nX = 1\n", {"S:S", "K:Title=", "K:X=1"}},
        {"[S]\nTitle =\n;/title\nX = 1\n", {"S:S", "K:Title=", "C:/title", "K:X=1"}},
        {"[S]\nK =\nQUJD\n;/K\nP =\nQUI=\n; end of P\nN = 1\n", {"S:S", "K:K=ABC", "K:P=AB", "K:N=1"}},
        {"[S]\nK = v\n;/K\n", {"S:S", "K:K=v", "T:/K"}},
    };
    for (const SCase& c : cases)
    {
        Write("a.ini", c.text);
        CQuietIni ini;
        ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);
        EXPECT_TRUE(ini.mErrors.empty()) << c.text;
        EXPECT_EQ(Dump(ini), c.tree) << c.text;
    }
}

// A value whose base64 ends without padding keeps the next data lines.
TEST_F(IniTest, WrittenValuesReadBackWhateverFollowsThem)
{
    CQuietIni ini;
    ini.mfSetData("S", "K", "\x01\x02\x03", 3);   // four characters, no padding
    // K's value is still open when this line is read back, yet the line must be taken as a key and
    // not as data.
    ini.mfSetString("S", "Next", "plain");
    ini.mfSetData("S", "E", "", 0);
    ini.mfSetString("T", "k", "v");
    CQuietIni back;
    Reload(ini, back);
    EXPECT_TRUE(back.mErrors.empty());
    // The tree is spelled out because it differs from the one saved: the blank line written before
    // [T] is taken as data of the empty E, so no "B" stands before "S:T".
    EXPECT_EQ(Dump(back), (std::vector<std::string>{"S:S", "K:K=\x01\x02\x03", "K:Next=plain", "K:E=", "S:T", "K:k=v"}));
}

// ------------------------------------------------------------------ changes

TEST_F(IniTest, SettersBuildAFileWithBlankLinesBetweenSections)
{
    CQuietIni ini;
    ini.mfSetString("A", "x", "1");
    ini.mfSetString("B", "y", "2");
    ini.mfSetString("a", "X", "3"); // replaces, whatever the case
    ini.mfRemoveKey("B", "gone");   // a missing key is created empty
    ini.mfAddComment("B", "y", " why");
    // A null key means the section itself and a null text a blank line; this is the empty first
    // line of the saved file.
    ini.mfAddComment("A", nullptr, nullptr);
    // Comments are not added to a section or key that does not exist, and none is created: [C] is
    // absent from the file below.
    EXPECT_EQ(ini.mfAddComment("C", nullptr, "x"), 0);
    EXPECT_EQ(ini.mfAddComment("A", "nokey", "x"), 0);
    ASSERT_EQ(ini.mfSave(P("a.ini").c_str()), 1);
    EXPECT_EQ(Read("a.ini"), "\n[A]\nx = 3\n\n[B]\n; why\ny = 2\ngone = \n");

    ini.mfRemoveKey("A", "x");
    // Setting an empty text removes a key that exists, whereas removing a missing key created
    // "gone" above.
    ini.mfSetString("B", "y", "");
    EXPECT_EQ(Value(ini, "A", "x"), "<missing>");
    EXPECT_EQ(Value(ini, "B", "y"), "<missing>");
    // A key created empty by a setter gives "" and not the default, unlike an empty key read from
    // a file.
    EXPECT_STREQ(ini.mfGetString("B", "gone", "def"), "");
}

TEST_F(IniTest, EmptyTextReadsBackAsTheDefaultAfterASave)
{
    CQuietIni ini;
    ini.mfSetString("S", "k", "value");
    ini.mfSetData("S", "k", "", 0);             // removes it
    // The length decides, not the text, so the value is empty.
    ini.mfSetData("S", "e", "ignored", 0);     // a new key, empty
    EXPECT_STREQ(ini.mfGetString("S", "k", "def"), "def");
    EXPECT_STREQ(ini.mfGetString("S", "e", "def"), "");
    CQuietIni back;
    Reload(ini, back);
    // The file shows just "e = " with nothing behind it, which loads as a null value, and for that
    // the getter gives its default.
    EXPECT_STREQ(back.mfGetString("S", "e", "def"), "def");
}

TEST_F(IniTest, SettingAValueFromItselfKeepsIt)
{
    CQuietIni ini;
    std::string big(3000, 'q');
    ini.mfSetString("S", "k", big.c_str());
    // The source may be the very storage that is being replaced, so releasing the old value before
    // copying would read freed memory.
    ini.mfSetString("S", "k", ini.mfGetString("S", "k", ""));
    EXPECT_EQ(Value(ini, "S", "k"), big);
}

// ------------------------------------------------------------------ duplicates, enumeration

TEST_F(IniTest, DuplicatesAreAllKeptAndTheFirstIsUsed)
{
    const std::string text = "[A]\nk = 1\nk = 2\n[a]\nk = 3\n";
    Write("a.ini", text);
    CQuietIni ini;
    ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);
    // The search takes the first section and key that match in any letter case, so the k in [a] is
    // not reached by name.
    EXPECT_EQ(ini.mfGetInt("a", "K", 0), 1);
    ini.mfSetString("a", "k", "9");
    ASSERT_EQ(ini.mfSave(P("b.ini").c_str()), 1);
    EXPECT_EQ(Read("b.ini"), "[A]\nk = 9\nk = 2\n[a]\nk = 3\n");
    ini.mfRemoveKey("A", "k");
    // Removing takes away the first match only, which uncovers the second k.
    EXPECT_EQ(ini.mfGetInt("A", "k", 0), 2);
}

TEST_F(IniTest, EnumerationVisitsInOrderAndStopsOnRequest)
{
    Write("a.ini", "[One]\na = 1\nb =\n[Two]\n[Three]\nc = x\n");
    CQuietIni ini;
    ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);

    // A limit of 0 is never met, because the name is added before the comparison and the size is
    // then at least 1.
    struct SSeen { std::vector<std::string> names; size_t stopAt = 0; };
    auto section = [](void* u, const char* name) {
        SSeen* s = (SSeen*)u;
        s->names.push_back(name);
        return (int)(s->names.size() == s->stopAt);
    };
    SSeen all, two;
    two.stopAt = 2;
    EXPECT_EQ(ini.mfEnumSections(nullptr, section, &all), 1);
    // Stopping early is no failure: the result is 1, as for a full run.
    EXPECT_EQ(ini.mfEnumSections(nullptr, section, &two), 1);
    EXPECT_EQ(all.names, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(two.names, (std::vector<std::string>{"One", "Two"}));
    SSeen none;
    // With a section name nothing is listed; the result only tells whether the section exists.
    EXPECT_EQ(ini.mfEnumSections("One", section, &none), 1);
    EXPECT_TRUE(none.names.empty());
    EXPECT_EQ(ini.mfEnumSections("Four", section, &none), 0);

    std::vector<std::string> keys;
    auto key = [](void* u, const char* k, int n, const char* v) {
        ((std::vector<std::string>*)u)->push_back(std::string(k) + ":" + std::to_string(n) + ":" + (v ? v : "<null>"));
        return 0;
    };
    EXPECT_EQ(ini.mfEnumKeys("one", key, &keys), 1);
    EXPECT_EQ(keys, (std::vector<std::string>{"a:1:1", "b:0:<null>"}));
    // A section without keys gives 1 with no calls and an unknown one gives 0, so the list keeps
    // its two entries.
    EXPECT_EQ(ini.mfEnumKeys("Two", key, &keys), 1);
    EXPECT_EQ(ini.mfEnumKeys("Four", key, &keys), 0);
    EXPECT_EQ(keys.size(), 2u);

    // Here 0 also means that there are no comments, so it does not show whether the section
    // exists.
    EXPECT_EQ(ini.mfEnumComments("One", nullptr, [](void*, const char*) { return 0; }, nullptr), 0);
    EXPECT_EQ(ini.mfEnumComments("One", "zz", [](void*, const char*) { return 0; }, nullptr), 0);
}

// ------------------------------------------------------------------ bad input

TEST_F(IniTest, ErrorsGiveLineAndPositionAndMayStopTheParse)
{
    Write("a.ini", "early = 1\n[S]\n  junk\n[  open\nk = v\n\t= x\nlast = 2\n");
    CQuietIni ini;
    ASSERT_EQ(ini.mfLoad(P("a.ini").c_str()), 1);
    ASSERT_EQ(ini.mErrors.size(), 3u);
    struct SWant { int line; int pos; const char* text; };
    const SWant want[] = {{1, 0, "early = 1"}, {3, 2, "  junk"}, {4, 3, "[  open"}};
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(ini.mErrors[i].line, want[i].line);
        EXPECT_EQ(ini.mErrors[i].pos, want[i].pos);
        EXPECT_EQ(ini.mErrors[i].text, want[i].text);
    }
    // A key with an empty name is accepted and can be looked up.
    EXPECT_EQ(Value(ini, "S", ""), "x");
    EXPECT_EQ(Value(ini, "S", "last"), "2");

    CQuietIni stop;
    stop.mnStopAfter = 2;
    ASSERT_EQ(stop.mfLoad(P("a.ini").c_str()), 1);
    EXPECT_EQ(stop.mErrors.size(), 2u);
    EXPECT_EQ(Value(stop, "S", "k"), "<missing>");
}

TEST_F(IniTest, DamagedFilesLoadWhatTheyCanAndSaveItAll)
{
    struct SCase
    {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> keys; // "Section/key", value
    };
    std::string junk = Bytes(4000, 7);
    std::string zeros(5000, '\0');
    // Zero bytes stand before the section, in a key name, on a line of their own and in a comment.
    // Taking sizeof less one keeps them all and drops only the final terminator.
    static const char nuls[] = "\0\0[S]\nA\0 = 1\n\0\n;c\0c\nB = 2";
    std::string longB64 = "[S]\nK =\n";
    // 300 lines of 1000 characters decode to 225000 bytes, and the key behind them must still be
    // found.
    for (int i = 0; i < 300; i++)
        longB64 += std::string(1000, 'A') + "\n";
    longB64 += "N = 1\n";
    // An overlong line is cut at 1023 characters and its rest is skipped: "B = " takes four, so
    // 1019 of the 1500 remain and C is still read. The bracketed name and the long key with "=v"
    // are exactly 1023 long and stay whole. In the last case "[]" opens a section with an empty
    // name and "=x" gives it a key with an empty name.
    const SCase cases[] = {
        {"long lines",
         "[S]\nA = 1\n;" + std::string(3000, 'c') + "\nB = " + std::string(1500, 'v') + "\nC = 3\n" + "[" +
             std::string(1021, 'n') + "]\n" + std::string(1021, 'k') + "=v\n",
         {{"S/A", "1"}, {"S/B", std::string(1019, 'v')}, {"S/C", "3"},
          {std::string(1021, 'n') + "/" + std::string(1021, 'k'), "v"}}},
        {"line of exactly the limit",
         "[S]\r\nA = " + std::string(1019, 'a') + "\r\nB = 2\r\n",
         {{"S/A", std::string(1019, 'a')}, {"S/B", "2"}}},
        {"binary junk", "[S]\nA = 1\n" + junk + "\n[T]\nB = 2\n", {{"S/A", "1"}, {"T/B", "2"}}},
        {"zero bytes and no final newline", std::string(nuls, sizeof nuls - 1),
         {{"S/A", "1"}, {"S/B", "2"}}},
        {"only zero bytes", zeros, {}},
        {"empty", "", {}},
        {"endless base64", longB64, {{"S/N", "1"}}},
        {"bare brackets", "[\n]\n=\n[]\n=x\n[S]\n[ ]\nk =\n==\n=\n", {{"/", "x"}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write("bad.ini", c.text);
        CQuietIni ini;
        EXPECT_EQ(ini.mfLoad(P("bad.ini").c_str()), 1);
        for (const auto& [where, value] : c.keys)
        {
            // Splits at the first slash, so "/" means an empty section name and an empty key name.
            size_t slash = where.find('/');
            std::string sec = where.substr(0, slash), key = where.substr(slash + 1);
            EXPECT_EQ(Value(ini, sec.c_str(), key.c_str()), value) << where.substr(0, 40);
        }
        CQuietIni back;
        Reload(ini, back);
        // Comments at the end of the damaged file are not saved, so they are taken off before
        // comparing.
        EXPECT_EQ(Dump(back), WrittenPart(Dump(ini)));
        // However many errors the damaged text gave, its saved form must parse without one.
        EXPECT_TRUE(back.mErrors.empty());
    }
}

TEST_F(IniTest, MissingOrUnreadableFilesGiveDefaults)
{
    // A missing file leaves an empty but usable object; only an explicit load reports the failure.
    CIniFile missing(P("none.ini").c_str(), ';');
    EXPECT_EQ(missing.mfGetInt("S", "k", 42), 42);
    EXPECT_EQ(missing.mfLoad(P("none.ini").c_str()), 0);

    CQuietIni dir;
    // Linux can open a folder as a stream, but reading from it fails, and the load must report
    // that.
    EXPECT_EQ(dir.mfLoad(mDir.mfPath().c_str()), 0);
    EXPECT_STREQ(dir.mfGetString("S", "k", "def"), "def");

    // A new tree is written where the file was missing.
    missing.mfSetString("S", "k", "7");
    ASSERT_EQ(missing.mfSave(P("none.ini").c_str()), 1);
    CIniFile again(P("none.ini").c_str(), ';');
    EXPECT_EQ(again.mfGetInt("S", "k", 0), 7);

    // Saving creates a file but not the folders leading to it.
    EXPECT_EQ(missing.mfSave(P("no/such/folder.ini").c_str()), 0);
    // A write that fails when the file is closed fails the save.
    if (FILE* full = fopen("/dev/full", "wb"))
    {
        // The stream was only a probe for the device, which refuses all data as if the disk were
        // full. Text this short can wait in the stream's buffer, so the error may first appear at
        // the close.
        fclose(full);
        EXPECT_EQ(missing.mfSave("/dev/full"), 0);
    }
}
