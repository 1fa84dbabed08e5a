// The spawn names of the server object classes, in registration order: by
// name and by pair the newest registration wins, so rows keep this order.
// The spawn function table of CSObject::mfCallSpawn follows.
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include <cstdio>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/LightObjects.h"
#include "Engine/Server/Game/GameObjects/ServiceObjects.h"
#include "Engine/Server/Game/GameObjects/WorldSpawn.h"
#include "System/Win32/SystemDriver.h"

// cls::msClassInfo is looked up through base classes, so a class without a record of its own would
// compile and be registered under its parent's.
#define SOBJECT_NAME(cls, name, type, subtype) \
    CFactoryRegistrar(MakeSObject<cls>, GetSObjectRegistry(), name, type, subtype, &cls::msClassInfo)

// Array elements are constructed from first to last, and that makes the row order the registration
// order. "light" shows the effect: it is registered as a plain CSObject near the top and again as
// CS_Light_Object further down, so the later row wins.
static CFactoryRegistrar gaSObjectNames[] = {
    SOBJECT_NAME(CSObject, "player_start", 0, 0),
    SOBJECT_NAME(CSObject, "info_player_start", 0, 0),
    SOBJECT_NAME(CSObject, "info_player_intermission", 0, 0),
    SOBJECT_NAME(CSObject, "info_player_start2", 0, 0),
    SOBJECT_NAME(CSObject, "info_player_deathmatch", 0, 0),
    SOBJECT_NAME(CSObject, "info_player_team1", 0, 0),
    SOBJECT_NAME(CSObject, "info_player_team2", 0, 0),
    SOBJECT_NAME(CSObject, "player_start1", 0, 0),
    SOBJECT_NAME(CSObject, "player_start2", 0, 0),
    SOBJECT_NAME(CSObject, "player_start3", 0, 0),
    SOBJECT_NAME(CSObject, "player_start4", 0, 0),
    SOBJECT_NAME(CSObject, "player_start5", 0, 0),
    SOBJECT_NAME(CSObject, "player_start6", 0, 0),
    SOBJECT_NAME(CSObject, "player_start7", 0, 0),
    SOBJECT_NAME(CSObject, "light", 0, 0),
    SOBJECT_NAME(CSObject, "planet", 0, 0),
    SOBJECT_NAME(CSObject, "path_corner", 0, 0),
    SOBJECT_NAME(CSObject, "trigger_multiple", 0, 0),
    SOBJECT_NAME(CSObject, "model", 0, 0),
    SOBJECT_NAME(CSObject, "mot_model", 0, 0),
    SOBJECT_NAME(CSObject, "trigger_once", 0, 0),
    SOBJECT_NAME(CSObject, "trigger_relay", 0, 0),
    SOBJECT_NAME(CSObject, "trigger_hurt", 0, 0),
    SOBJECT_NAME(CSObject, "trigger_delay", 0, 0),
    SOBJECT_NAME(CSObject, "target_portal", 0, 0),
    SOBJECT_NAME(CSObject, "func_portal", 0, 0),
    SOBJECT_NAME(CSObject, "client_effect", 0, 0),
    SOBJECT_NAME(CSObject, "map_effect", 0, 0),
    // The rows of the other classes follow here, in table order, as they land.
    // The AI bot (41, 2): "i_bot" by name. Its "bot" row comes before the
    // body's, so a level's "bot" stays the body that levels and their runs
    // place as a fixed target; the console's bot command makes AI bots.
    CFactoryRegistrar(MakeIdealBot, GetSObjectRegistry(), "bot", 41, 2, &CS_VP_Ideal_Bot_Object::msClassInfo),
    SOBJECT_NAME(CS_Bot_Object, "bot", 41, 0),
    CFactoryRegistrar(MakeIdealBot, GetSObjectRegistry(), "i_bot", 41, 2, &CS_VP_Ideal_Bot_Object::msClassInfo),
    SOBJECT_NAME(CS_AirCar_Landing_Object, "acar_landing", 64, 0),
    SOBJECT_NAME(CS_AirCar_Path_Corner_Object, "acar_path_corner", 63, 0),
    SOBJECT_NAME(CS_AirCarBirth_Object, "air_car_birth", 62, 0),
    SOBJECT_NAME(CS_BoxStack_Object, "box_stack", 61, 0),
    SOBJECT_NAME(CS_Cran_Path_Corner_Object, "kran_path_corner", 59, 0),
    SOBJECT_NAME(CS_Cran_Path_Corner_Object, "cran_path_corner", 59, 0),
    SOBJECT_NAME(CS_Torch_Object, "torch", 91, 0),
    SOBJECT_NAME(CS_Torch_Object, "light_torch", 91, 0),
    SOBJECT_NAME(CS_WorldSpawn_Object, "worldspawn", 6, 0),
    SOBJECT_NAME(CS_Light_Object, "light", 4, 0),
    SOBJECT_NAME(CS_Target_Speaker_Object, "target_speaker", 27, 0),
    SOBJECT_NAME(CS_Trigger_Gravity_Object, "trigger_gravity", 74, 0),
    SOBJECT_NAME(CS_ViewVoice_Object, "viewvoice", 93, 0),
};

// ---------------------------------------------------------------- spawn functions

// Markers that the spawn-point code finds by classname.
void SpawnPlayerStart(CSObject*) {}

// The plain triggers' spawn functions are with the triggers.

const SSpawnFunction SpawnFunctionTable[] = {
    {"player_start", SpawnPlayerStart},
    {"info_player_start", SpawnPlayerStart},
    {"info_player_intermission", SpawnPlayerStart},
    {"info_player_start2", SpawnPlayerStart},
    {"info_player_deathmatch", SpawnPlayerStart},
    {"info_player_team1", SpawnPlayerStart},
    {"info_player_team2", SpawnPlayerStart},
    {"player_start1", SpawnPlayerStart},
    {"player_start2", SpawnPlayerStart},
    {"player_start3", SpawnPlayerStart},
    {"player_start4", SpawnPlayerStart},
    {"player_start5", SpawnPlayerStart},
    {"player_start6", SpawnPlayerStart},
    {"player_start7", SpawnPlayerStart},
    {"worldspawn", SpawnWorldspawn},
    {"light", SpawnLight},
    {"planet", SpawnPlanet},
    {"path_corner", SpawnPathCorner},
    {"trigger_multiple", SpawnTriggerMultiple},
    {"trigger_once", SpawnTriggerOnce},
    {"trigger_relay", SpawnTriggerRelay},
    {"trigger_hurt", SpawnTriggerHurt},
    {"trigger_delay", SpawnTriggerDelay},
    {"model", SpawnModel},
    {"mot_model", SpawnMotModel},
    {"target_portal", SpawnTargetPortal},
    {"func_portal", SpawnFuncPortal},
    {"client_effect", SpawnClientEffect},
    {"map_effect", SpawnMapEffect},
    {nullptr, nullptr},
};

// Tries the item table first, then the spawn functions, so an item with the same classname as a
// function row hides that row. The object is kept whatever the outcome; a name that nothing knows
// is just noted.
void CSObject::mfCallSpawn(CSObject* obj)
{
    if (!obj)
        return;
    // Both lookups below compare names, so an object without one can't go further.
    if (!obj->classname) {
        gpSystem->mfPrintf(14, "CSObject::mfCallSpawn: NULL classname\n");
        return;
    }
    if (SGameItem* item = FindItemByClassname(obj->classname)) {
        SpawnItemFromTable(obj, item);
        return;
    }
    // Ends at the row with the null classname, so that row must stay last. Case doesn't matter:
    // "Light" finds the "light" row.
    for (const SSpawnFunction* f = SpawnFunctionTable; f->classname; f++)
        if (!strcasecmp(f->classname, obj->classname)) {
            f->spawn(obj);
            return;
        }
    // A name that has a registered class but no function row, such as "box_stack", ends here
    // without a message. Only a name missing from the registry as well is noted.
    if (!GetSObjectRegistry()->mfGetCanonicalName(obj->classname))
        NoteUnknownClassname(obj->classname);
}

// ---------------------------------------------------------------- unknown classnames

namespace {
// Room for 256 different names of up to 63 characters each, plus the closing zero.
enum { MAX_NOTED = 256 };
char gaNoted[MAX_NOTED][64];
int  gnNoted;
} // namespace

// Reports each unknown name once, however many objects in a level carry it, by remembering the
// names already printed.
void NoteUnknownClassname(const char* classname)
{
    // Compares at most 63 characters, the length that fits in a slot, so a longer name still
    // matches its own shortened copy. Two names that differ only after character 63 count as the
    // same.
    for (int i = 0; i < gnNoted; i++)
        if (!strncasecmp(gaNoted[i], classname, sizeof gaNoted[i] - 1))
            return;
    // Once all 256 slots are taken, a new name is no longer stored but is still printed, so it
    // appears again on each call. snprintf cuts a long name to fit and always closes it with a
    // zero.
    if (gnNoted < MAX_NOTED)
        snprintf(gaNoted[gnNoted++], sizeof gaNoted[0], "%s", classname);
    gpSystem->mfPrintf(3, "Unknown classname %s: spawned as a plain object\n", classname);
}

// Lets every name be reported afresh, for instance "foo" once more after it was already noted.
void ClearUnknownClassnameNotes()
{
    // Resetting the count is enough: the old text stays in gaNoted, but the search stops at
    // gnNoted and new names overwrite it from slot 0.
    gnNoted = 0;
}
