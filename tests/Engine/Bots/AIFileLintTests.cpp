// The sample AI files of tools/NorvaAI, spawned on the test body: every
// block names a known class, every live block has its template, and every
// procedure a file names is bound to a function.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <strings.h>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>
#include "AIFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"

TEST_F(AIWorldTest, AIFileLint)
{
    const char* build = getenv("NORVA_BUILD");
    ASSERT_NE(build, nullptr) << "NORVA_BUILD names the build tree";
    std::string maps = std::string(build) + "/Data/BotMaps";
    std::vector<std::string> names;
    if (DIR* d = opendir(maps.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The levels' reference maps ("<level>_rmp.map") share the folder.
            if (n.size() > 4 && n.substr(n.size() - 4) == ".map" &&
                (n.size() < 8 || n.substr(n.size() - 8) != "_rmp.map"))
                names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    for (const char* want : {"baster", "dm_char1", "dm_char2", "dm_char3", "dm_char4", "dm_char5", "ctf", "dom",
                             "assault", "idle"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s", maps.c_str());
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        msErr.clear();
        mpBot->ps->mName[0] = 0;
        mpWorld->mbBotNameFree = true;
        // One definition of each template: a second copy of a name and kind
        // would be dropped when read, whatever it says.
        std::set<std::string> templates;
        {
            std::string text;
            if (FILE* f = fopen((maps + "/" + n + ".map").c_str(), "rb")) {
                char buf[4096];
                for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;)
                    text.append(buf, k);
                fclose(f);
            }
            CEntityDictionary dict;
            for (const char* s = text.c_str(); (s = CSObject::mfParse(&dict, s));) {
                std::string name, cls = dict.mszClassname;
                bool isTemplate = false;
                for (int i = 0; i < dict.mnCount; i++) {
                    if (!strcasecmp(dict.mEntries[i].mszKey, "name"))
                        name = dict.mEntries[i].mszValue;
                    if (!strcasecmp(dict.mEntries[i].mszKey, "template"))
                        isTemplate = dict.mEntries[i].mszValue[0] == '1';
                }
                for (char& ch : cls)
                    ch = (char)tolower((unsigned char)ch);
                for (char& ch : name)
                    ch = (char)tolower((unsigned char)ch);
                if (isTemplate)
                    EXPECT_TRUE(templates.insert(cls + " " + name).second) << "two templates " << cls << " " << name;
            }
        }
        mfSpawnAI(n.c_str());
        // The world's names and string blocks (in use after this file and
        // those before it on the same world, so at least this file's own):
        // a quarter of both is left for what a game adds.
        int blocks = 0;
        for (char* b : mpWorld->StringBufs)
            blocks += b != nullptr;
        printf("after %s: %d of %d names, %d of %d string blocks\n", n.c_str(), mpWorld->NOfStrings, IDEAL_MAX_STRINGS,
               blocks, IDEAL_STRING_BLOCKS);
        EXPECT_LT(mpWorld->NOfStrings, IDEAL_MAX_STRINGS * 3 / 4);
        EXPECT_LT(blocks, IDEAL_STRING_BLOCKS * 3 / 4);
        // Unknown classes and live blocks without templates leave ".err" lines.
        for (const std::string& e : msErr)
            ADD_FAILURE() << e;
        EXPECT_NE(mpBot->ps->mName[0], 0) << "the header names the bot";
        for (CIdealObject* o : mfLive(E_IO_Procedure))
            EXPECT_NE(static_cast<CIdeal_Procedure_Object*>(o)->function, nullptr) << o->name;
        for (int k = 1; k < E_IO_Last_Object_Type; k++)
            for (CIdealObject* o : mfLive(k))
                EXPECT_TRUE(!o->mfThinkName() || o->think_procedure) << o->name;
        // What a character needs of its enemy: whether it is in sight and
        // its weapon, looked at again every 0.1 s.
        if (auto* c = static_cast<CIdeal_Circumstance_Object*>(mpWorld->mfFindTemplate(E_IO_Circumstance, "C_EnemyState")))
            EXPECT_FLOAT_EQ(c->min_pause, 0.1f) << "C_EnemyState";
        // The item rule weighs the three styles: a character's body has a
        // term of its own for evasion (type 1, subtype 4), which a rule
        // object without that subtype would never run.
        if (auto* r = static_cast<CIdeal_Rule_Object*>(mpWorld->mfFindTemplate(E_IO_Rule, "R_BaseGetItem"))) {
            std::set<int> styles;
            for (int t = 0; t < 6; t++)
                if (r->senttypes[t] == 1)
                    for (unsigned char st : r->sentsubtypes[t])
                        styles.insert(st);
            for (int st : { 2, 3, 4 })
                EXPECT_TRUE(styles.count(st)) << "R_BaseGetItem leaves out type 1 subtype " << st;
        }
    }
}
