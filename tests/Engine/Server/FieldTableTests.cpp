// Map keys and save fields of the server objects.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "ServerFixture.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"

namespace {

void SavedThink(CSObject*) {}
void SavedTouch(CSObject*, CSObject*, SPlane*, SSurface*) {}
void UnnamedThink(CSObject*) {}
// The registered names differ from the C++ names, so a save text with "Saved_Think" must have got
// it from this registration. UnnamedThink is not registered, and looking it up gives null.
CNamedCallback gSavedThink(SavedThink, "Saved_Think");
CNamedCallback gSavedTouch(SavedTouch, "Saved_Touch");

int gnClientCommandRuns;
void ClientCommand() { gnClientCommandRuns++; }
void LocalCommand() {}

// The command text that waits in gCmd and has not run yet. It is built from the buffer's byte
// count, so it needs no terminator there.
std::string Pending() { return std::string((const char*)gCmd.mText.mpData, gCmd.mText.mnCurSize); }

// The save block of an object, as text.
std::string SaveText(CSObject* o)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    o->mfSaveObject(f, nullptr);
    // The stream has to be closed before buf and len are read, because open_memstream only brings
    // them up to date on a flush or close. The buffer then belongs to this function, which frees
    // it after the copy.
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

// Replaces the dictionary's content by writing the entries directly, without the text parser.
// Nothing checks lengths here: each string must fit its entry and the pairs must fit the table.
// The same key may appear more than once, as each pair gets an entry of its own.
void Fill(CEntityDictionary& d, std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    d.mfClear();
    for (auto& p : pairs) {
        strcpy(d.mEntries[d.mnCount].mszKey, p.first);
        strcpy(d.mEntries[d.mnCount].mszValue, p.second);
        d.mnCount++;
    }
}

class FieldTables : public ServerTest {};

TEST_F(FieldTables, MapKeysSetTheirFields)
{
    CSObject* o = mfSpawn();
    CEntityDictionary d;
    Fill(d, {{"classname", "func_door"}, {"origin", "10 20 30"}, {"angle", "90"}, {"spawnflags", "2049"},
             {"targetname", "door1"}, {"target", "relay"}, {"message", "Hello"}, {"style", "7"},
             {"team", "2"}, {"speed", "150.5"}, {"wait", "-1"}, {"dmg", "4"}, {"renderfx", "32"},
             {"flags", "512"}, {"clefname", "fx"}, {"model", "*3"}});
    o->mfApplyMapKeys(&d);
    EXPECT_STREQ(o->classname, "func_door");
    EXPECT_EQ(o->origin[0], 10);
    EXPECT_EQ(o->origin[1], 20);
    EXPECT_EQ(o->origin[2], 30);
    // The single "angle" number is a yaw: it goes to angles[1] and the other two stay 0.
    EXPECT_EQ(o->angles[0], 0);
    EXPECT_EQ(o->angles[1], 90);
    EXPECT_EQ(o->angles[2], 0);
    EXPECT_EQ(o->spawnflags, 2049);
    EXPECT_STREQ(o->targetname, "door1");
    EXPECT_STREQ(o->target, "relay");
    EXPECT_STREQ(o->message, "Hello");
    EXPECT_EQ(o->s.lightstyle, 7);
    EXPECT_EQ(o->mTeam, 2);
    EXPECT_FLOAT_EQ(o->speed, 150.5f);
    EXPECT_EQ(o->wait, -1);
    EXPECT_EQ(o->dmg, 4);
    EXPECT_EQ(o->s.renderfx, 32);
    EXPECT_EQ(o->flags, 512);
    EXPECT_STREQ(o->clefname, "fx");
    EXPECT_STREQ(o->modelinfo.ModelName, "*3");
    // No text at level 3 or 5 means that every key was found in the table and every number was
    // read without complaint.
    EXPECT_EQ(mSys.mfTextOf(3), "");
    EXPECT_EQ(mSys.mfTextOf(5), "");
}

TEST_F(FieldTables, BadNumbersReadAsZeroWithAWarning)
{
    CSObject* o = mfSpawn();
    // "1e40" is a well-formed number but too large for a float, so it is handled like the texts
    // that name no finite number.
    for (const char* bad : {"nan", "inf", "-inf", "1e40"}) {
        mSys.mfClear();
        // The fields start at 5, so a 0 afterwards shows that the bad number was written as 0 and
        // did not just leave the old value in place.
        o->speed = 5;
        o->origin[0] = o->origin[1] = o->origin[2] = 5;
        // The result is 0 even for a bad number: it says that the key was known, not that its
        // value was good.
        EXPECT_EQ(o->mfParseMapKey("speed", bad), 0);
        EXPECT_EQ(o->mfParseMapKey("origin", (std::string("1 ") + bad + " 3").c_str()), 0);
        EXPECT_EQ(o->speed, 0) << bad;
        EXPECT_EQ(o->origin[0], 1) << bad;
        EXPECT_EQ(o->origin[1], 0) << bad;
        EXPECT_EQ(o->origin[2], 3) << bad;
        EXPECT_NE(mSys.mfTextOf(3), "") << bad;
    }
    // Lists: the bad element reads as 0, the others stay.
    mSys.mfClear();
    EXPECT_EQ(o->mfParseSaveField("ps->powerups", "1 nan 3"), 0);
    // 99999999999 does not fit a 32-bit integer. Only that element becomes 0, and the reader goes
    // on to -9 in the right place.
    EXPECT_EQ(o->mfParseSaveField("ps->delta_angles", "7 99999999999 -9"), 0);
    ASSERT_NE(o->ps, nullptr);
    EXPECT_EQ(o->ps->powerups[0], 1);
    EXPECT_EQ(o->ps->powerups[1], 0);
    EXPECT_EQ(o->ps->powerups[2], 3);
    EXPECT_EQ(o->ps->delta_angles[0], 7);
    EXPECT_EQ(o->ps->delta_angles[1], 0);
    EXPECT_EQ(o->ps->delta_angles[2], -9);
    // Each bad element gives one message that quotes its text, in the order the two lists were
    // read.
    EXPECT_EQ(mSys.mfTextOf(3),
              "Number nan out of range, read as 0\nNumber 99999999999 out of range, read as 0\n");
}

TEST_F(FieldTables, ColorAndAlphaAreNotReadByThePlainObject)
{
    CSObject* o = mfSpawn();
    // The key is found, but the plain object has no reader for its type: it reports this at level
    // 3 and leaves icolor at 0.
    o->mfParseMapKey("color", "1 2 3");
    EXPECT_EQ(o->s.icolor, 0);
    EXPECT_TRUE(mSys.mfSaid(3, "6 is not correct DATA TYPE\n"));
}

TEST_F(FieldTables, UnknownKeysOfLevelsBecomeMapVariablesOrNotes)
{
    CSObject* o = mfSpawn();
    // A result of -1 means that nobody took the key, neither a field nor a variable; 0 means that
    // it was handled.
    EXPECT_EQ(o->mfParseMapKey("no_such_key", "1"), -1);
    EXPECT_TRUE(mSys.mfSaid(5, "no_such_key is not a field\n"));

    // Variable names are matched without case. The value is only noted in the list of map
    // variables, so sv_gravity still reads 800 below, and the second key for the same variable
    // adds no entry.
    EXPECT_EQ(o->mfParseMapKey("SV_GRAVITY", "400"), 0);
    EXPECT_EQ(o->mfParseMapKey("sv_gravity", "200"), 0);
    EXPECT_EQ(GetVariableValue("sv_gravity"), 800);   // not changed at once
    ASSERT_EQ(MapVariableCount(), 1);
    EXPECT_STREQ(MapVariable(0)->mpName, "sv_gravity"); // the registered name
    EXPECT_STREQ(MapVariable(0)->mpValue, "400");       // the first value stays

    // A level can't reach the developer level or a cheat-protected variable.
    CVariable dev = {"Developer", "0", 0};
    CVariable cheat = {"test_cheatvar", "0", 0x80};
    dev.mfRegister();
    cheat.mfRegister();
    mSys.mfClear();
    // A refused variable still returns 0, since its name was recognised. The refusal shows in the
    // level-3 text and in the map variable count, which stays at 1.
    EXPECT_EQ(o->mfParseMapKey("developer", "2"), 0);
    EXPECT_EQ(o->mfParseMapKey("test_cheatvar", "1"), 0);
    EXPECT_EQ(MapVariableCount(), 1);
    EXPECT_EQ(mSys.mfTextOf(3).empty(), false);
    // Both variables live on this function's stack, so they must leave the registry before it
    // returns.
    dev.mfUnregister();
    cheat.mfUnregister();

    // With the switch off, an unknown key is not looked up among the variables: sv_timeout gets
    // the same -1 as a name nobody knows, without any message.
    gbHandleUnknownMapKeys = 0;
    mSys.mfClear();
    EXPECT_EQ(o->mfParseMapKey("no_such_key", "1"), -1);
    EXPECT_EQ(o->mfParseMapKey("sv_timeout", "1"), -1);
    EXPECT_EQ(mSys.mText, "");
    EXPECT_EQ(MapVariableCount(), 1);
}

// Of the console commands given as keys, only the first gets through. jtest_localcmd lacks
// CMD_CLIENT, and the other values hold a semicolon, a line break or a quote, or are 250
// characters long. A semicolon or line break would otherwise let one key start a second command
// such as quit.
TEST_F(FieldTables, WorldKeysRunOnlyClientCommandsAsOneLine)
{
    gCmd.mfAddCommand("jtest_clientcmd", ClientCommand, CMD_CLIENT);
    gCmd.mfAddCommand("jtest_localcmd", LocalCommand, 0);
    CSObject* world = gServer.mpObjects[0];
    CEntityDictionary d;
    Fill(d, {{"jtest_clientcmd", "one"}, {"jtest_localcmd", "two"}, {"jtest_clientcmd", "a;quit"},
             {"jtest_clientcmd", "b\nquit"}, {"jtest_clientcmd", "\"c"}, {"unknown_thing", "x"},
             {"message", "World"}});
    std::string longValue(250, 'x');
    // This entry is added after Fill, which empties the dictionary first.
    strcpy(d.mEntries[d.mnCount].mszKey, "jtest_clientcmd");
    strcpy(d.mEntries[d.mnCount].mszValue, longValue.c_str());
    d.mnCount++;
    world->mfApplyMapKeys(&d);
    // mfApplyMapKeys only queues the line; the command would run when the buffer is executed,
    // which this test never does.
    EXPECT_EQ(Pending(), "jtest_clientcmd one\n");
    EXPECT_STREQ(world->message, "World");
    EXPECT_TRUE(mSys.mfSaid(5, "unknown_thing is not a field\n"));
    EXPECT_TRUE(mSys.mfSaid(5, "jtest_localcmd is not a field\n"));

    // Another object never runs its keys.
    MSG_Clear(&gCmd.mText);
    CSObject* o = mfSpawn();
    Fill(d, {{"jtest_clientcmd", "one"}});
    o->mfApplyMapKeys(&d);
    EXPECT_EQ(Pending(), "");
}

// One row per type code of the save fields, through a save block, the entity
// text reader, mfApplyFields and the reference resolution.
TEST_F(FieldTables, SaveFieldsRoundTripEveryKind)
{
    CSObject* other = mfSpawn();
    CSObject* p = mfSpawnPlayer(0);
    p->spawnflags = 5;                     // INT
    p->health = 42.5f;                     // FLOAT
    p->origin[0] = 1; p->origin[1] = -2; p->origin[2] = 3.5f;  // VECTOR
    p->enemy = other;                      // OTHER_GLOBAL_ID
    p->waterlevel = -2;                    // SHORT_INT
    p->movetype = 9;                       // UCHAR
    p->think = SavedThink;                 // FUNCTION
    p->touch = SavedTouch;
    p->s.weapon = 200;                     // BYTE
    p->s.mCLOBFlags = 0xF0;                // a byte field of an INT row
    p->deadflag = -1;                      // CHAR
    p->targetname = "me";                  // LSTRING
    p->ps->delta_angles[0] = 1; p->ps->delta_angles[2] = -3;  // INT_LIST
    p->ps->stats[0] = 100; p->ps->stats[4] = 50;              // SHORT_LIST
    p->ps->powerups[7] = 12.5f;                               // FLOAT_LIST
    strcpy(p->ps->mName, "Norva");                            // OSTRING
    p->ps->cmd.forwardmove = -127;                            // CHAR of the player state
    // Both numbers are copied now, because the player is freed before the comparison and the other
    // object during the second pass.
    const int otherId = other->global_id;
    const int playerId = p->global_id;

    std::string text = SaveText(p);
    // Pointers are saved as something that can be found again: the client as a pair of numbers,
    // the enemy by its global id and the callback by its registered name. No address reaches the
    // text.
    EXPECT_NE(text.find(" \"client\" \"0 0\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" \"enemy\" \"" + std::to_string(otherId) + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" \"think\" \"Saved_Think\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" \"s.mCLOBFlags\" \"240\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.front(), '{');

    // Freeing the player also empties its client slot, which leaves the slot open for the object
    // read back below.
    G_FreeObject(p);
    EXPECT_EQ(mClients[0].mpPlayer, nullptr);

    CEntityDictionary d;
    ASSERT_NE(CSObject::mfParse(&d, text.c_str()), nullptr);
    // Two passes over the same text. In the first the enemy still exists and is found again; in
    // the second it is freed after the fields are applied but before references are resolved, so
    // the enemy must end as null and not as a stale pointer.
    for (bool freeOther : {false, true}) {
        CSObject* q = new CSObject();
        q->mfApplyFields(&d);
        // The object number comes from the save text. It is checked before it serves as the table
        // index, and the object is put in the table by hand because plain new does not do so.
        ASSERT_EQ(q->s.Id, 1);
        gServer.mpObjects[1] = q;
        if (freeOther && other) {
            G_FreeObject(other);
            other = nullptr;
        }
        // The result follows the one reference in this save: 1 when the enemy is found, 0 when its
        // object is gone.
        EXPECT_EQ(q->mfResolveSaveReferences(), freeOther ? 0 : 1);
        EXPECT_EQ(q->enemy, freeOther ? nullptr : gServer.mfFindObjectById(otherId));
        EXPECT_EQ(q->global_id, playerId);
        EXPECT_STREQ(q->classname, "player");
        EXPECT_STREQ(q->targetname, "me");
        EXPECT_EQ(q->spawnflags, 5);
        EXPECT_FLOAT_EQ(q->health, 42.5f);
        EXPECT_FLOAT_EQ(q->origin[1], -2);
        EXPECT_FLOAT_EQ(q->origin[2], 3.5f);
        EXPECT_EQ(q->waterlevel, -2);
        EXPECT_EQ(q->movetype, 9);
        // The casts let the test framework compare and print function pointers as plain addresses.
        EXPECT_EQ((void*)q->think, (void*)SavedThink);
        EXPECT_EQ((void*)q->touch, (void*)SavedTouch);
        EXPECT_EQ(q->s.weapon, 200);
        EXPECT_EQ(q->s.mCLOBFlags, 0xF0);
        EXPECT_EQ(q->s.eCLOBType, 0);      // the byte row wrote nothing beside it
        EXPECT_EQ(q->deadflag, -1);
        ASSERT_NE(q->ps, nullptr);         // the ps-> lines made a player state
        EXPECT_EQ(q->ps->delta_angles[0], 1);
        EXPECT_EQ(q->ps->delta_angles[2], -3);
        EXPECT_EQ(q->ps->stats[0], 100);
        EXPECT_EQ(q->ps->stats[4], 50);
        EXPECT_FLOAT_EQ(q->ps->powerups[7], 12.5f);
        EXPECT_STREQ(q->ps->mName, "Norva");
        EXPECT_EQ(q->ps->cmd.forwardmove, -127);
        EXPECT_EQ(q->ps->numObj, 1);
        EXPECT_EQ(q->client, &mClients[0]);
        EXPECT_EQ(mClients[0].mpPlayer, q->ps);
        EXPECT_EQ(mClients[0].mpCurPlayer, q->ps);
        // This frees table slot 1 and client slot 0 again, so the next pass starts as the first
        // did.
        G_FreeObject(q);
    }
}

// A model path the program gives keeps its backslash (a torch's
// "decor\torch.nmd" is no escape), in the object and through its save.
TEST_F(FieldTables, AModelPathWithABackslashKeepsItThroughTheSave)
{
    // Only the path with exactly one backslash gets index 5. If saving or reading swallowed or
    // doubled it, the index check after mfApplyFields would fail along with the name.
    gfnModelIndexForName = [](const char* name) { return strcmp(name, "decor\\torch.nmd") ? 0 : 5; };
    gpfnModelBounds = [](int, float* mn, float* mx) {
        for (int i = 0; i < 3; i++) {
            mn[i] = -4;
            mx[i] = 4;
        }
        return true;
    };
    CSObject* o = mfSpawn();
    ASSERT_EQ(o->mfSetModel("decor\\torch.nmd"), 1);
    EXPECT_STREQ(o->modelinfo.ModelName, "decor\\torch.nmd");
    std::string text = SaveText(o);
    G_FreeObject(o);
    CEntityDictionary d;
    ASSERT_NE(CSObject::mfParse(&d, text.c_str()), nullptr);
    CSObject* q = new CSObject();
    q->mfApplyFields(&d);
    EXPECT_STREQ(q->modelinfo.ModelName, "decor\\torch.nmd") << text;
    EXPECT_EQ(q->s.ModIndex, 5);
    // This object was never put in the server's table, so plain delete is enough and G_FreeObject
    // is not used.
    delete q;
    // The hooks are globals that outlive this test, so they are set back to null for those that
    // follow.
    gfnModelIndexForName = nullptr;
    gpfnModelBounds = nullptr;
}

// Only "1 0" is accepted. Another second number, a slot out of range, a missing number or plain
// words leave the object without client and player state. The call still returns 0 for all of
// them, because the field itself is known.
TEST_F(FieldTables, ClientNumNamesOneExistingSlotAndPlayer)
{
    struct SCase
    {
        const char* text;
        bool        sets;
    } cases[] = {{"1 0", true}, {"0 1", false}, {"2 0", false}, {"-1 0", false}, {"1", false}, {"x y", false}};
    for (const SCase& c : cases) {
        CSObject* o = mfSpawn();
        // The slot is reset for each row, so a player bound by an earlier row can't pass for one
        // bound by this row.
        mClients[1] = SServerClient();
        EXPECT_EQ(o->mfParseSaveField("client", c.text), 0);
        EXPECT_EQ(o->client, c.sets ? &mClients[1] : nullptr) << c.text;
        EXPECT_EQ(mClients[1].mpPlayer != nullptr, c.sets) << c.text;
        EXPECT_EQ(o->ps != nullptr, c.sets) << c.text;
        G_FreeObject(o);
    }
}

TEST_F(FieldTables, PlainObjectsSaveNoPlayerStateAndUnnamedCallbacksWarn)
{
    CSObject* o = mfSpawn("func_thing");
    o->think = UnnamedThink;
    o->use = nullptr;
    std::string text = SaveText(o);
    EXPECT_EQ(text.find("ps->"), std::string::npos);
    EXPECT_EQ(text.find("think"), std::string::npos);
    // Writing the save must not create a player state; the one on a plain object comes only from
    // reading a ps-> field.
    EXPECT_EQ(o->ps, nullptr);
    char expect[160];
    // The message pads names to ten characters, so "think" is printed with five spaces before it.
    // The same format is used here to get the same widths.
    snprintf(expect, sizeof expect, "Unknown %10s function on the object #%4i, class %10s, type %3i\n", "think",
             o->s.Id, "func_thing", 0);
    EXPECT_TRUE(mSys.mfSaid(3, expect)) << mSys.mfLevelled();
    // A save block with an unknown callback name restores none.
    EXPECT_EQ(o->mfParseSaveField("think", "NoSuchFunction"), 0);
    EXPECT_EQ(o->think, nullptr);
    // An unknown save field gives 1, whereas an unknown map key gives -1.
    EXPECT_EQ(o->mfParseSaveField("nosuchfield", "1"), 1);
}

TEST_F(FieldTables, CallbacksAreFoundByNameInAnyCaseAndByFunction)
{
    // Lookup by name ignores case, while lookup by function returns the name as it was registered.
    // Null and unknown names both give null, so a caller needs only one check.
    EXPECT_EQ((void*)FindCallbackByName("SAVED_think"), (void*)SavedThink);
    EXPECT_STREQ(FindCallbackName(SavedTouch), "Saved_Touch");
    EXPECT_EQ(FindCallbackName(UnnamedThink), nullptr);
    EXPECT_EQ(FindCallbackByName(nullptr), nullptr);
    EXPECT_EQ(FindCallbackByName("nothing"), nullptr);
}

TEST_F(FieldTables, MapKeyListingNamesEveryKeyAndType)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    mfSpawn()->mfWriteMapKeys(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    // The key table has no count: it ends at the entry whose name is null. Only the names are
    // looked for in the listing, not the type texts.
    for (const SFieldDesc* d = MapKeyFields; d->mpName; d++)
        EXPECT_NE(s.find(d->mpName), std::string::npos) << d->mpName;
}

} // namespace
