// Bot speech: the phrase file reader, the weighted choice, the phrase book's
// record file, the phrase keys of kill events, the text macros, the limit
// of three phrases in five seconds, and the objective on the sample AI file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>
#include "AIFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotSay.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/SpeechProcedures.h"

namespace
{
// Flattens the book into one string so that a table row can state the whole result: each phrase
// becomes [key|phrase|sound] in the order of Phrases. The flag hasSound, not an empty sound text,
// decides on the dash, so a line with nothing but a key reads [KP||-].
std::string Parsed(const std::string& text, std::vector<SBotPhrase>* out = nullptr)
{
    CIdealXData_BotSay book;
    book.mfParse(text.data(), text.size());
    if (out)
        *out = book.Phrases;
    std::string s;
    for (const SBotPhrase& p : book.Phrases)
        s += "[" + p.key + "|" + p.phrase + "|" + (p.hasSound ? p.sound : "-") + "]";
    return s;
}

// snprintf cuts the name to the size of mName and ends it with a zero. The object needs its player
// state: ps is used unchecked.
void Name(CSObject* o, const char* name) { snprintf(o->ps->mName, sizeof o->ps->mName, "%s", name); }

// Names the bot and puts it in team 1. The tests below lean on both: "Baster" is what %BOT expands
// to, and team mates and enemies are told apart by comparing with team 1.
class SpeechTest : public AIWorldTest
{
protected:
    void SetUp() override
    {
        AIWorldTest::SetUp();
        Name(mpBot, "Baster");
        mpBot->mTeam = 1;
    }
    void TearDown() override
    {
        // The game type is a global. Resetting it here rather than at the end of a test also
        // covers a test that an ASSERT leaves early.
        gnGameType = 2;
        AIWorldTest::TearDown();
    }
    // Binary mode hands the bytes to the reader unchanged. A failed ASSERT leaves this helper but
    // not the test that called it.
    void WriteFile(const std::string& name, const std::string& text)
    {
        FILE* f = fopen((mDir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // The sample AI file of the build, with the speech objective.
    void SpawnSample(const char* ai = "dm_char1")
    {
        const char* build = getenv("NORVA_BUILD");
        ASSERT_NE(build, nullptr) << "NORVA_BUILD names the build tree";
        std::string text;
        // A file that can't be opened leaves the text empty, so the one check below covers both a
        // missing and an empty file.
        if (FILE* f = fopen((std::string(build) + "/Data/BotMaps/" + ai + ".map").c_str(), "rb")) {
            char buf[4096];
            for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;)
                text.append(buf, k);
            fclose(f);
        }
        ASSERT_FALSE(text.empty()) << "the sample AI file " << ai;
        // The text is stored under the AI file's name first, because the spawn below is given that
        // name and nothing else.
        mfWriteAI(ai, text);
        mfSpawnAI(ai);
    }
    CIdeal_Objective_Object* SayObjective()
    {
        // Freed objects and objects without a name can stand in the live list, so both are ruled
        // out before strcmp reads the name.
        for (CIdealObject* o : mfLive(E_IO_Objective))
            if (!o->mfObjFree() && o->name && !strcmp(o->name, "OB_Say"))
                return static_cast<CIdeal_Objective_Object*>(o);
        return nullptr;
    }
    CIdealXData_BotSay* Book()
    {
        // Follows the objective to its circumstance and on to the extra data. A break anywhere, or
        // extra data of another type, ends in null, so callers need one check. The tests fetch the
        // book anew after each SpawnSample.
        CIdeal_Objective_Object* o = SayObjective();
        CIdeal_Circumstance_Object* c = o ? o->mfGetCircumstance("C_BotSay", nullptr) : nullptr;
        return c ? dynamic_cast<CIdealXData_BotSay*>(c->ExData) : nullptr;
    }
    // Builds a kill event: type 6, the victim as actor, the killer as the actor's owner. A subtype
    // of 1 marks a gibbed victim. The event is cleared first because the tests reuse one event and
    // a field such as i_command would carry over into the next row.
    static void Kill(CWorld_Event& e, CSObject* victim, CSObject* killer, int sub = 0)
    {
        e.mfClear();
        e.event_type = 6;
        e.event_sub_type = (unsigned char)sub;
        e.mfSetActor(victim);
        e.mfSetActorOwner(killer);
    }
};
}   // namespace

// ---------------------------------------------------------------- phrase files

TEST(PhraseFile, LinesGiveKeyPhraseAndSound)
{
    // Longer than the reader's line. Of 1023 characters "KA " takes 3, so 1020 of the 1500 remain
    // and the sound behind them is lost, while the next line is still read from its own start.
    const std::string longWord(1500, 'w');
    struct SRow
    {
        const char* name;
        // A std::string, as one row holds a zero character: its length of 10 is given explicitly,
        // since building it from the plain literal would stop at the zero.
        std::string text;
        std::string phrases;
    } rows[] = {
        { "quoted phrase and sound", "KB \"You got me, %OWN\" player/gasp.wav\n", "[KB|You got me, %OWN|player/gasp.wav]" },
        { "words by blanks and tabs", "KIC\tgotcha  \n", "[KIC|gotcha|-]" },
        { "semicolon comment", "; KB \"not a phrase\"\nKA x\n", "[KA|x|-]" },
        { "slashes comment", "  // KB x\nKA x\n", "[KA|x|-]" },
        { "one slash is a key", "/KB x\n", "[/KB|x|-]" },
        { "backslash n and escapes", "KS \"one\\ntwo \\\"q\\\" \\\\\"\n", "[KS|one\ntwo \"q\" \\|-]" },
        { "a fourth word is dropped", "KE a b c d\n", "[KE|a|b]" },
        { "empty and blank lines add nothing", "\n   \n\t\r\nKA x", "[KA|x|-]" },
        { "carriage returns are blanks", "KA x\r\nKE y\r\n", "[KA|x|-][KE|y|-]" },
        { "a zero character ends a line", std::string("KA x\0KE y\n", 10), "[KA|x|-][KE|y|-]" },
        { "an open quote runs to the line end", "KA \"a b\nKE y\n", "[KA|a b|-][KE|y|-]" },
        { "a key alone", "KP\n", "[KP||-]" },
        { "the line is cut at 1023", "KA " + longWord + " snd\nKE y\n", "[KA|" + std::string(1020, 'w') + "|-][KE|y|-]" },
    };
    for (const SRow& r : rows)
        EXPECT_EQ(Parsed(r.text), r.phrases) << r.name;
}

TEST(PhraseFile, TheBookHoldsAtMost4096AndNewPhrasesHeadTheirBucket)
{
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "K" + std::to_string(i % 7) + " p" + std::to_string(i) + "\n";
    CIdealXData_BotSay book;
    EXPECT_EQ(book.mfParse(text.data(), text.size()), BOTSAY_MAX_PHRASES);
    EXPECT_EQ(book.Phrases.size(), (size_t)BOTSAY_MAX_PHRASES);
    EXPECT_FALSE(book.mfAdd("K1", "more", nullptr));
    // The newest phrase of a key heads its bucket.
    const SBotPhrase& head = book.Phrases[book.Buckets[CIdealXData_BotSay::mfKeyHash("K0")]];
    // Phrases p0 to p4095 fit. 4095 is 7 x 585, so the last one taken has the key K0, and it must
    // head that bucket although p0 came first.
    EXPECT_EQ(head.phrase, "p4095");
    // The hash is the sum of the characters modulo 256, for "KB" 75 + 66 = 141. Different keys can
    // share a bucket, so a lookup must still compare the key itself.
    EXPECT_EQ(CIdealXData_BotSay::mfKeyHash("KB"), ('K' + 'B') & 255);
    EXPECT_NE(CIdealXData_BotSay::mfKeyHash("kb"), CIdealXData_BotSay::mfKeyHash("KB")) << "case counts";
}

// The book keeps its own texts: a key "KB" after a phrase ending in "kb" is
// still found, and keys of other case stay apart.
TEST(PhraseFile, KeysMatchExactlyWhateverTheOtherTextsAre)
{
    CIdealXData_BotSay book;
    std::string text = "KA \"say kb\"\nKB \"mine\"\nkb \"lower\"\n";
    book.mfParse(text.data(), text.size());
    // Each key has a single phrase here, so the weighted random choice has one possible outcome.
    const SBotPhrase* p = book.mfChoose("KB");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->phrase, "mine");
    p = book.mfChoose("kb");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->phrase, "lower");
    EXPECT_EQ(book.mfChoose("Kb"), nullptr);
}

// ---------------------------------------------------------------- choice

TEST(PhraseChoice, WeightsFollowLengthAndWhatWasSaidLast)
{
    const std::string a = "aaaa", b = "bbbb", longB(200, 'b');
    struct SRow
    {
        const char* name;
        std::string first, second, last, previous;
        // The share of draws expected for the second phrase, its weight over the sum of both. A
        // first phrase said last counts a tenth, which gives 1 / 1.1 = 0.909; one said before that
        // counts 0.3, which gives 0.769; the long phrase gets 50 / 148 = 0.338.
        double      secondShare;
    } rows[] = {
        { "equal phrases", a, b, "", "", 0.5 },
        { "the first said last", a, b, a, "", 1 / 1.1 },
        { "the first said before", a, b, "", a, 1 / 1.3 },
        { "a long phrase weighs 50", a, longB, "", "", 50.0 / (98 + 50) },
    };
    for (const SRow& r : rows) {
        CIdealXData_BotSay book;
        book.mfAdd("KB", r.second.c_str(), nullptr);
        book.mfAdd("KB", r.first.c_str(), nullptr);   // heads the bucket
        book.mfAdd("KX", "other key", nullptr);
        // The fixed seed makes the run repeatable. With 20000 draws the standard deviation of a
        // share near one half is about 0.0035, so the tolerance of 0.015 is more than four of
        // them.
        srand(11);
        const int n = 20000;
        int second = 0;
        for (int i = 0; i < n; i++) {
            // mfChoose records its own pick as the last phrase, so both memories are set back
            // before each draw. Otherwise the later draws would be weighed by the earlier ones and
            // not by the row.
            book.LastPhrase = r.last;
            book.PreviousPhrase = r.previous;
            const SBotPhrase* p = book.mfChoose("KB");
            ASSERT_NE(p, nullptr);
            second += p->phrase == r.second;
        }
        EXPECT_NEAR((double)second / n, r.secondShare, 0.015) << r.name;
    }
}

TEST(PhraseChoice, TheChoiceBecomesTheLastAndTheLastThePrevious)
{
    CIdealXData_BotSay book;
    book.mfAdd("KB", "only", nullptr);
    book.LastPhrase = "older";
    ASSERT_NE(book.mfChoose("KB"), nullptr);
    EXPECT_EQ(book.LastPhrase, "only");
    EXPECT_EQ(book.PreviousPhrase, "older");
    EXPECT_EQ(book.mfChoose("KC"), nullptr);
    EXPECT_EQ(book.LastPhrase, "only") << "no phrase, no change";
    // The call of mode 2 returns the phrase and its sound.
    book.mfAdd("KS", "ouch", "player/gasp.wav");
    // For mode 2 Key is the input, and Phrase and Sound are the results.
    book.Key = "KS";
    EXPECT_EQ(book.mfCallProcedure(2), 0);
    EXPECT_STREQ(book.Phrase, "ouch");
    EXPECT_STREQ(book.Sound, "player/gasp.wav");
    // A key without phrases must clear both results, or the "ouch" of the call before would be
    // said again.
    book.Key = "none";
    book.mfCallProcedure(2);
    EXPECT_EQ(book.Phrase, nullptr);
    EXPECT_EQ(book.Sound, nullptr);
    EXPECT_EQ(book.mfCallProcedure(7), -1);
}

// ---------------------------------------------------------------- record file

TEST(PhraseRecord, ARoundTripKeepsBlanksNewlinesSoundsAndOrder)
{
    // The three phrases cover what a file with one field a line can lose: a sound and a value, a
    // newline and a backslash inside the text, and blanks at both ends.
    CIdealXData_BotSay book;
    book.mfAdd("KB", "you got me, %OWN", "player/gasp.wav", 1.25f);
    book.mfAdd("KB", "two\nlines \\ and a backslash", nullptr);
    book.mfAdd("SCENEMSG", "  padded  ", nullptr);
    char path[] = "/tmp/botsay-XXXXXX";
    // mkstemp creates the file to get a free name. Its descriptor is closed at once because mfSave
    // works by path.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(book.mfSave(path));
    CIdealXData_BotSay back;
    back.mfLoad(path);
    remove(path);
    ASSERT_EQ(back.Phrases.size(), book.Phrases.size());
    for (size_t i = 0; i < book.Phrases.size(); i++) {
        EXPECT_EQ(back.Phrases[i].key, book.Phrases[i].key) << i;
        EXPECT_EQ(back.Phrases[i].phrase, book.Phrases[i].phrase) << i;
        EXPECT_EQ(back.Phrases[i].hasSound, book.Phrases[i].hasSound) << i;
        EXPECT_EQ(back.Phrases[i].sound, book.Phrases[i].sound) << i;
        EXPECT_FLOAT_EQ(back.Phrases[i].value, book.Phrases[i].value) << i;
    }
    // The buckets hold indices into Phrases, so equal arrays mean that every key hashes to the
    // same newest phrase after loading.
    EXPECT_EQ(std::vector<int>(back.Buckets, back.Buckets + 256), std::vector<int>(book.Buckets, book.Buckets + 256));
}

TEST(PhraseRecord, SwappedRecordsLoadWhatIsWhole)
{
    // The record format: the type name, the count, then four lines for each phrase, namely value,
    // key, phrase and sound, with NULL for no sound.
    std::string many = "BotSay\n5000\n";
    for (int i = 0; i < 5000; i++)
        many += "0.00\nK\np\nNULL\n";
    struct SRow
    {
        const char* name;
        std::string text;
        // How many phrases must survive. Whole records ahead of the flaw are kept: a count of 9
        // with two records gives 2, and a second record cut after its key gives 1.
        size_t      phrases;
    } rows[] = {
        { "another type", "EnemyPredict\n1\n0.00\nKB\nx\nNULL\n", 0 },
        { "count above the file", "BotSay\n9\n0.00\nKB\nx\nNULL\n0.00\nKC\ny\ns.wav\n", 2 },
        { "cut inside a phrase", "BotSay\n2\n0.00\nKB\nx\nNULL\n0.00\nKC\n", 1 },
        { "count no number", "BotSay\nmany\n0.00\nKB\nx\nNULL\n", 0 },
        { "negative count", "BotSay\n-4\n0.00\nKB\nx\nNULL\n", 0 },
        { "count beyond the book", many, BOTSAY_MAX_PHRASES },
        { "empty", "", 0 },
    };
    for (const SRow& r : rows) {
        CIdealXData_BotSay book;
        book.mfLoadText(r.text.data(), r.text.size(), r.name);
        EXPECT_EQ(book.Phrases.size(), r.phrases) << r.name;
    }
}

// ---------------------------------------------------------------- kill keys, macros, limit

TEST_F(SpeechTest, EveryKillSituationHasItsKey)
{
    CSObject* B = mpBot;
    CSObject* mate = mfSpawnPlayer(0);
    mate->mTeam = 1;
    CS_VP_Ideal_Bot_Object* mate2 = mfMakeBot();
    mate2->mTeam = 1;
    CSObject* enemy = mfSpawnPlayer(1);
    enemy->mTeam = 2;
    CSObject* body = mfSpawn();
    // Type 42 makes the object a body. The event's payload then says whose it is: the bot's own
    // number gives "KM", any other "KP".
    body->ObjectType = 42;
    CSObject* crate = mfSpawn();
    struct SRow
    {
        const char* name;
        CSObject*   victim;
        CSObject*   killer;
        int         sub;
        bool        team;
        int         payload;
        const char* key;
        float       p;
    } rows[] = {
        { "own hand, gibbed", B, B, 1, false, 0, "KSUG", 0.5f },
        { "own hand", B, B, 0, true, 0, "KSU", 0.8f },
        { "by a team mate", B, mate, 0, true, 0, "KFF", 0.5f },
        { "by the same team without team play", B, mate, 0, false, 0, "KB", 0.5f },
        { "by an enemy", B, enemy, 0, true, 0, "KB", 0.5f },
        { "a body, payload names the bot", body, enemy, 1, false, B->s.Id, "KM", 0.9f },
        { "a body", body, enemy, 1, false, B->s.Id + 1, "KP", 0.98f },
        { "a body the bot gibbed", body, B, 1, false, B->s.Id, nullptr, 0 },
        { "something else", crate, enemy, 0, false, 0, nullptr, 0 },
        { "the bot killed a team mate", mate, B, 0, true, 0, "KSS", 0.3f },
        { "the bot killed a player of its team, no team play", mate, B, 0, false, 0, "KIC", 0.2f },
        { "the bot killed an enemy", enemy, B, 0, true, 0, "KIC", 0.2f },
        { "a team mate killed by an enemy", mate, enemy, 0, true, 0, "KC", 0.9f },
        { "a team mate killed by himself", mate, mate, 0, true, 0, "KS", 0.75f },
        { "a team mate killed by a team mate", mate, mate2, 0, true, 0, "KB2", 0.75f },
        { "an enemy killed by a team mate", enemy, mate, 0, true, 0, "KE", 0.9f },
        { "an enemy killed by himself", enemy, enemy, 0, true, 0, nullptr, 0 },
        { "someone killed himself", mate, mate, 0, false, 0, "KA", 0.9f },
        { "someone killed someone", enemy, mate, 0, false, 0, "KE2", 0.9f },
        { "no killer", enemy, nullptr, 0, false, 0, nullptr, 0 },
        { "no victim", nullptr, enemy, 0, false, 0, nullptr, 0 },
    };
    CWorld_Event e;
    for (const SRow& r : rows) {
        // Game type 3 counts as team play and 2 does not, so the same victim and killer give "KFF"
        // in one row and "KB" in the next.
        gnGameType = r.team ? 3 : 2;
        Kill(e, r.victim, r.killer, r.sub);
        // Set after Kill, which clears the whole event.
        e.i_command = r.payload;
        // No row expects -1, so a key returned without its value shows up.
        float p = -1;
        const char* key = SayEventKey(B, &e, &p);
        EXPECT_STREQ(key ? key : "(none)", r.key ? r.key : "(none)") << r.name;
        if (r.key)
            EXPECT_FLOAT_EQ(p, r.p) << r.name;
    }
    // Team play also by the variable; other kinds.
    gnGameType = 2;
    // Static, because the registered variable has to outlive this test. The lookup keeps a second
    // one from being registered under the same name.
    static CVariable teamPlay = { "TeamPlay", "0", 0 };
    if (!FindVariable("TeamPlay"))
        teamPlay.mfRegister();
    SetVariable("TeamPlay", "1");
    Kill(e, B, mate);
    EXPECT_STREQ(SayEventKey(B, &e, nullptr), "KFF");
    SetVariable("TeamPlay", "0");
    e.mfClear();
    e.event_type = 39;
    e.event_sub_type = 5;
    float p = 0;
    EXPECT_STREQ(SayEventKey(B, &e, &p), "SCENEMSG");
    EXPECT_FLOAT_EQ(p, 0.9f);
    for (int kind : { 3, 5, 29 }) {
        e.event_type = (unsigned char)kind;
        EXPECT_EQ(SayEventKey(B, &e, nullptr), nullptr) << kind;
    }
}

TEST_F(SpeechTest, MacrosTakeTheNamesOfTheEvent)
{
    CSObject* victim = mfSpawnPlayer(0);
    Name(victim, "Victim");
    CSObject* killer = mfSpawnPlayer(1);
    Name(killer, "Killer");
    gServer.mpObjects[0]->message = "Arena One";
    CWorld_Event e;
    // The bot is the killer here, so %BOT and %OWN give the same name. The third killer further
    // down tells them apart.
    Kill(e, victim, mpBot);
    char out[64];
    struct SRow
    {
        const char* phrase;
        const char* text;
    } rows[] = {
        { "%BOT shoots %ACT", "Baster shoots Victim" },
        { "%OWN in %LEV", "Baster in Arena One" },
        { "100% sure, %X and %", "100% sure, %X and %" },
        { "%ACT%ACT", "VictimVictim" },
    };
    for (const SRow& r : rows) {
        ExpandPhrase(r.phrase, mpBot, &e, out, sizeof out);
        EXPECT_STREQ(out, r.text) << r.phrase;
    }
    Kill(e, victim, killer);
    ExpandPhrase("%OWN got %ACT", mpBot, &e, out, sizeof out);
    EXPECT_STREQ(out, "Killer got Victim");
    CSObject* crate = mfSpawn();
    Kill(e, crate, nullptr);
    gServer.mpObjects[0]->message = nullptr;
    ExpandPhrase("[%ACT|%OWN|%LEV]", mpBot, &e, out, sizeof out);
    EXPECT_STREQ(out, "[||]") << "missing names are empty";
    ExpandPhrase("%BOT as is", mpBot, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "%BOT as is") << "without an event";
    // Room for seven characters and the closing zero, so "Victim and Killer" is cut behind the
    // blank.
    char small[8];
    Kill(e, victim, killer);
    ExpandPhrase("%ACT and %OWN", mpBot, &e, small, sizeof small);
    EXPECT_STREQ(small, "Victim ");
}

TEST_F(SpeechTest, AtMostThreePhrasesInFiveSeconds)
{
    SpawnSample();
    CIdeal_Objective_Object* o = SayObjective();
    CIdealXData_BotSay* book = Book();
    ASSERT_TRUE(o && book);
    // With the sample's own phrases gone a single phrase is left, and its text can be compared
    // exactly.
    book->mfClear();
    book->mfAdd("KIC", "Down you go, %ACT.", nullptr);
    CSObject* enemy = mfSpawnPlayer(0);
    Name(enemy, "Eve");
    enemy->mTeam = 2;
    CWorld_Event e;
    srand(5);
    // Whole tenths keep the comparison with 50 free of float rounding.
    std::vector<int> said;   // tenths of a second
    for (int step = 0; step < 60; step++) {
        gPrGlobals.time = 10.0f + step * 0.5f;
        Kill(e, enemy, mpBot);
        std::string text = SayOnEvent(o, &e, nullptr);
        if (!text.empty()) {
            EXPECT_EQ(text, "Down you go, Eve.");
            said.push_back(100 + step * 5);
        }
    }
    ASSERT_GE(said.size(), 6u);
    // Windows open with a phrase and last 5 s; each holds at most three.
    int windows = 0, full = 0;
    // i is the phrase that opens a window and k the first one 50 tenths or more later, which opens
    // the next. Phrases at 100, 115, 130 and 155 would give a full window of three and a new one
    // from 155.
    for (size_t i = 0; i < said.size();) {
        size_t k = i;
        while (k < said.size() && said[k] - said[i] < 50)
            k++;
        EXPECT_LE(k - i, 3u) << "window from " << said[i];
        windows++;
        full += k - i == 3;
        i = k;
    }
    EXPECT_GE(windows, 3);
    EXPECT_GE(full, 1) << "the limit was reached at least once";
    // At the edge: 4.9 s after the window opened with three said, silence;
    // at 5 s a new window.
    auto tries = [&](int startTenths) {
        // Variable 0 is the window's start in tenths and variable 1 the count said in it. Both are
        // set again for each try, and there are fifty tries because not every kill is commented.
        // At time 100.0 a start of 951 is 49 tenths old and must stay silent; 950 is 50 old and
        // opens a new window.
        for (int i = 0; i < 50; i++) {
            o->mfSetVarInt(0, startTenths);
            o->mfSetVarInt(1, 3);
            Kill(e, enemy, mpBot);
            if (!SayOnEvent(o, &e, nullptr).empty())
                return true;
        }
        return false;
    };
    gPrGlobals.time = 100.0f;
    EXPECT_FALSE(tries(1000 - 49));
    EXPECT_TRUE(tries(1000 - 50));
    EXPECT_EQ(o->mfGetVarInt(0), 1000) << "the new window starts now";
    EXPECT_EQ(o->mfGetVarInt(1), 1);
}

// The objective of the sample AI file reads the phrase file named after the
// bot, else the one of its AI file; a name that is no plain file name is
// passed over.
TEST_F(SpeechTest, TheObjectiveReadsThePhraseFileOfTheBotOrOfItsAIFile)
{
    WriteFile("Gregor.ini", "KB \"by name\"\n");
    WriteFile("dm_char1.ini", "KB \"by AI file\"\n");
    struct SRow
    {
        const char* name;
        const char* phrase;
    } rows[] = {
        { "Gregor", "by name" },
        { "Nobody", "by AI file" },
        { "../Gregor", "by AI file" },
        { "x/Gregor", "by AI file" },
        { "x\\Gregor", "by AI file" },
    };
    mpWorld->mbBotNameFree = false;   // the AI file's header names it otherwise
    for (const SRow& r : rows) {
        // The name has to be set before the spawn, since the phrases are already in the book when
        // SpawnSample returns.
        Name(mpBot, r.name);
        SpawnSample();
        CIdealXData_BotSay* book = Book();
        ASSERT_NE(book, nullptr) << r.name;
        ASSERT_EQ(book->Phrases.size(), 1u) << r.name;
        EXPECT_EQ(book->Phrases[0].phrase, r.phrase) << r.name;
    }
    remove((mDir + "/dm_char1.ini").c_str());
    Name(mpBot, "Nobody");
    SpawnSample();
    ASSERT_NE(Book(), nullptr);
    EXPECT_TRUE(Book()->Phrases.empty()) << "no file: a silent bot";
}

// The phrase's sound plays at the bot, loud enough to be heard.
TEST_F(SpeechTest, ThePhrasesSoundPlaysAtTheBotAudibly)
{
    WriteFile("dm_char1.ini", "KSU \"Oops.\" player/gasp.wav\n");
    SpawnSample();
    CIdeal_Objective_Object* o = SayObjective();
    ASSERT_NE(o, nullptr);
    AIProcedure entry = mpWorld->mfFindProcedure("Say_event_entry");
    ASSERT_NE(entry, nullptr);
    // A snapshot of the object table. Whatever live object is missing from it afterwards came from
    // the procedure and is taken for the sound.
    std::set<CSObject*> before(gServer.mpObjects, gServer.mpObjects + MAX_OBJECTS);
    CWorld_Event e;
    srand(3);
    CSObject* sound = nullptr;
    for (int i = 0; i < 100 && !sound; i++) {
        // Six seconds apart, so each death falls outside the five-second window of the one before
        // and the limit never silences it.
        gPrGlobals.time = 10.0f + 6 * i;
        Kill(e, mpBot, mpBot);
        CIdeal_Procedure_Object proc;
        entry(o, &e, &proc);
        for (int k = 0; k < MAX_OBJECTS; k++)
            if (gServer.mpObjects[k] && !before.count(gServer.mpObjects[k]) && !gServer.mpObjects[k]->freed)
                sound = gServer.mpObjects[k];
    }
    ASSERT_NE(sound, nullptr) << "one of 100 own deaths is commented";
    EXPECT_GT(sound->s.lightstyle, 0) << "volume";
    EXPECT_FLOAT_EQ(sound->origin[0], mpBot->origin[0]);
}
