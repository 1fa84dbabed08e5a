// Every key the game looks up in Strings.ini has an English text there: the
// keys are read from the sources (the lookup calls with a literal key, and
// the tables whose rows feed such a call), the texts from Data/Strings.ini.
#include <gtest/gtest.h>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "Shared/Basic/IniFile.h"
#include "TestFile.h"

namespace fs = std::filesystem;

namespace {

std::string Source()
{
    const char* s = getenv("NORVA_SOURCE");
    return s ? s : "";
}

// The text with its comments blanked; string and character literals stay.
std::string WithoutComments(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size();)
    {
        if (s.compare(i, 2, "//") == 0)
            i = s.find('\n', i) == std::string::npos ? s.size() : s.find('\n', i);
        else if (s.compare(i, 2, "/*") == 0)
            i = s.find("*/", i + 2) == std::string::npos ? s.size() : s.find("*/", i + 2) + 2;
        else if (s[i] == '"' || s[i] == '\'')
        {
            size_t j = i + 1;
            while (j < s.size() && s[j] != s[i])
                j += s[j] == '\\' ? 2 : 1;
            out.append(s, i, j + 1 - i);
            i = j + 1;
        }
        else
            out += s[i++];
    }
    return out;
}

// The end of the literal that starts at i (its closing quote).
size_t LiteralEnd(const std::string& s, size_t i)
{
    size_t j = i + 1;
    while (j < s.size() && s[j] != s[i])
        j += s[j] == '\\' ? 2 : 1;
    return j;
}

// The string literals of a piece of code.
std::vector<std::string> Literals(const std::string& code)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < code.size(); i++)
        if (code[i] == '"')
        {
            size_t j = LiteralEnd(code, i);
            out.push_back(code.substr(i + 1, j - i - 1));
            i = j;
        }
        else if (code[i] == '\'')
            i = LiteralEnd(code, i);
    return out;
}

// The arguments of the call whose "(" (or the table's "{") is at open, as
// the code between the top-level commas; empty when it does not close.
std::vector<std::string> Arguments(const std::string& s, size_t open)
{
    std::vector<std::string> args;
    int depth = 0;
    size_t from = open + 1;
    for (size_t i = open; i < s.size(); i++)
    {
        const char c = s[i];
        if (c == '"' || c == '\'')
            i = LiteralEnd(s, i);
        else if (c == '(' || c == '[' || c == '{')
            depth++;
        else if (c == ')' || c == ']' || c == '}')
        {
            if (--depth == 0)
            {
                args.push_back(s.substr(from, i - from));
                return args;
            }
        }
        else if (c == ',' && depth == 1)
        {
            args.push_back(s.substr(from, i - from));
            from = i + 1;
        }
    }
    return {};
}

bool WordChar(char c)
{
    return isalnum((unsigned char)c) || c == '_';
}

// The functions and macros that look a key up (or hand it on to a lookup),
// with the argument that holds the key.
struct SLookup
{
    const char* mpName;
    int         mnArgument;
};
const SLookup kLookups[] = {
    { "LocalizedToken", 0 }, { "LocalizedKeyText", 0 }, { "MenuText", 0 },     { "Text", 0 },
    { "Localise", 0 },       { "LoadingStep", 0 },      { "ShowLoading", 0 },  { "Line", 0 },
    { "TeamMessage", 0 },    { "mfAnnounceLeft", 1 },   { "mfTeamLimit", 3 },  { "mfTeamLimit", 4 },
    { "mfTeamLimit", 9 },    { "CName", 0 },            { "WEAPON", 3 },       { "ITEM", 9 },
};

// Tables whose rows feed a lookup: every literal from the first "{" after
// the marker to its close, or, with a column, that literal of each row.
struct STable
{
    const char* mpFile;
    const char* mpMarker;
    int         mnColumn;    // the literal of each row, -1: every literal
};
const STable kTables[] = {
    { "Engine/Server/Game/GameObjects/PlayerLife.cpp", "keys[] = {", -1 },
    { "Engine/Server/ServerSpawn.cpp", "GameTypeKey(int type)\n{", -1 },
    { "Engine/Client/ClientParse.cpp", "GameTypeKey(int type)\n{", -1 },
    { "Engine/Client/Interface/ServerScreens.cpp", "kSkillNames[4] = {", -1 },
    { "Engine/Client/Interface/ServerScreens.cpp", "names[4] = {", -1 },
    { "Engine/Client/Interface/ServerScreens.cpp", "texts[7][2] = {", -1 },
    { "Engine/Client/Interface/ServerScreens.cpp", "kGameTypes[10] = {", 0 },
    { "Engine/Client/Interface/SettingsScreens.cpp", "for (const char* n : {", -1 },
    { "Engine/Client/Interface/VideoScreens.cpp", "for (const char* item : { \"VSmall\"", -1 },
    { "Engine/Client/Interface/PlayScreens.cpp", "for (const char* n : {", -1 },
    { "Engine/Client/Interface/ControlsScreen.cpp", "connected[2] = {", -1 },
    { "Engine/Client/Interface/ControlsScreen.cpp", "absent[2] = {", -1 },
    { "Engine/Client/InterfaceMenus.cpp", "gaCommands[] = {", 0 },
};

using KeyPlaces = std::map<std::string, std::set<std::string>>;

void ReadLookups(const std::string& file, const std::string& code, KeyPlaces* keys)
{
    for (const SLookup& l : kLookups)
    {
        const std::string name = l.mpName;
        for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1))
        {
            // A call of that name, not a longer name or a member of another.
            if (at > 0 && (WordChar(code[at - 1]) || code[at - 1] == '.' || code[at - 1] == '>'))
                continue;
            size_t open = at + name.size();
            while (open < code.size() && code[open] == ' ')
                open++;
            if (open >= code.size() || code[open] != '(')
                continue;
            std::vector<std::string> args = Arguments(code, open);
            // CName makes a key only where its text goes to the lookup.
            if (name == "CName" && (args.size() < 2 || args[1].find("NAME_ADD") == std::string::npos ||
                                    code.rfind("LocalizedText(", at) + 14 != at))
                continue;
            if ((int)args.size() > l.mnArgument)
                for (const std::string& k : Literals(args[l.mnArgument]))
                    (*keys)[k].insert(file + ": " + name);
        }
    }
}

void ReadTable(const STable& t, const std::string& code, KeyPlaces* keys)
{
    size_t at = code.find(t.mpMarker);
    ASSERT_NE(at, std::string::npos) << t.mpFile << " has no \"" << t.mpMarker << "\"";
    for (; at != std::string::npos; at = code.find(t.mpMarker, at + 1))
    {
        const size_t open = code.find('{', at);
        std::vector<std::string> rows = Arguments(code, open);
        ASSERT_FALSE(rows.empty()) << t.mpFile << ": the table after \"" << t.mpMarker << "\" does not close";
        if (t.mnColumn < 0)
        {
            std::string all;
            for (const std::string& r : rows)
                all += r + ",";
            rows = { all };
        }
        for (const std::string& r : rows)
        {
            std::vector<std::string> lits = Literals(r);
            if (t.mnColumn < 0)
                for (const std::string& k : lits)
                    (*keys)[k].insert(std::string(t.mpFile) + ": " + t.mpMarker);
            else if ((int)lits.size() > t.mnColumn)
                (*keys)[lits[t.mnColumn]].insert(std::string(t.mpFile) + ": " + t.mpMarker);
        }
    }
}

int AddKey(void* user, const char* key, int length, const char* value)
{
    if (key && value && length > 0 && value[0])
    {
        std::string k = key;
        for (char& c : k)
            c = (char)tolower((unsigned char)c);
        ((std::set<std::string>*)user)->insert(k);
    }
    return 0;
}

TEST(LocalizedKeys, EveryKeyTheGameLooksUpHasAnEnglishText)
{
    ASSERT_FALSE(Source().empty()) << "NORVA_SOURCE names the source tree";
    KeyPlaces keys;
    for (const char* folder : { "Engine", "System", "Shared", "RenderDll" })
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::path(Source()) / folder))
        {
            const std::string ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h")
                continue;
            const std::string file = fs::relative(e.path(), Source()).string();
            ReadLookups(file, WithoutComments(ReadFile(e.path().string())), &keys);
        }
    for (const STable& t : kTables)
        ASSERT_NO_FATAL_FAILURE(ReadTable(t, WithoutComments(ReadFile(Source() + "/" + t.mpFile)), &keys));
    // The lookups above find the keys they are known for: the scan reads
    // the sources as they are written.
    for (const char* known : { "NMOD2", "NMODC9", "MOD21", "YKld", "SB_Score", "PrBut", "MG", "GameType_CTF", "CTF_COM_GetFlag" })
        EXPECT_TRUE(keys.count(known)) << known << " is not found in the sources";

    std::set<std::string> texts;
    CIniFile strings((Source() + "/Data/Strings.ini").c_str(), ';');
    strings.mfEnumKeys("English", AddKey, &texts);
    ASSERT_FALSE(texts.empty()) << "Data/Strings.ini has no [English] texts";
    for (const auto& [key, places] : keys)
    {
        std::string lower = key;
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        EXPECT_TRUE(texts.count(lower)) << "\"" << key << "\" has no text in Data/Strings.ini; used by "
                                        << testing::PrintToString(places);
    }
}

} // namespace
