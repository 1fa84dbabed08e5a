// Respawn: the watcher that turns the bot's death into a Kill event in its
// own MailBox, and the sentence that drops the objectives of the old life
// and presses attack to come back. Debug_Proc is a name that does nothing.
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/SObject.h"

namespace {

CSObject* BotOf(CIdealObject* o) { return o && o->world ? (CSObject*)o->world->Bot : nullptr; }

int gnRespawnLine = 0;

void Respawn_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    try {
        gnRespawnLine = __LINE__;
        if (proc) {
            proc->ResultFrame.i_result = 0;
            proc->ResultFrame.s_result = nullptr;
        }
        CSObject* bot = BotOf(owner);
        if (!bot)
            return;
        if (bot->health <= 0) {
            gnRespawnLine = __LINE__;
            bot->mfAddWorldEvent(&owner->world->MailBox, 6, 0, 0.2f, 1.0f, 2, 0, 1024, 256);
        }
        if (owner->mfClassTag() == E_IO_Objective)
            static_cast<CIdeal_Objective_Object*>(owner)->TargetsFild.move_to = 0;
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_Respawn_Check", gnRespawnLine);
        throw;
    }
}

// Only while its own bot is dead: the Kill events of other players' deaths
// reach the sentence too, and must not wipe a living bot's objectives.
void S_Respawn(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CSObject* bot = BotOf(owner);
    if (!bot || bot->health > 0)
        return;
    CIdeal_AI_World* w = owner->world;
    // The objectives of the old life are taken first, then freed: freeing a
    // parent clears its children's links, and a child must go with it.
    int victims[IDEAL_MAX_OBJECTS];
    int n = 0;
    SListLink* head = &w->LiveLists[E_IO_Objective];
    for (SListLink* l = head->mpNext; l && l != head && n < IDEAL_MAX_OBJECTS; l = l->mpNext) {
        auto* o = static_cast<CIdeal_Objective_Object*>(LINK_OWNER(CIdealObject, kindLink, l));
        if (!o->mfObjFree() && (o->parent_objective || o->prev_objective || o->prev_main_objective))
            victims[n++] = o->global_id;
    }
    for (int i = 0; i < n; i++) {
        CIdealObject* o = w->mfFindObjectByGlobalId(victims[i]);
        if (!o || o->mfObjFree() || o->mfIsTemplate() || o->mfClassTag() != E_IO_Objective)
            continue;
        char text[1024];
        o->mfGetDescription(text, sizeof text);
        w->mfOutPrintf("Respawn: delete object %s\n", text);
        // A protected objective stays listed until its turn ends, marked free.
        o->mfFree();
    }
    w->mfClearOperations();
    w->knock_info.Direct_latched_buttons |= 1u << 12;
}

void EmptyDebugProcedure(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) {}

CAIFunction gfRespawnCheck(Respawn_Check, GetAIFunctionRegistry(), "Respawn_Check", 3, 31);
CAIFunction gfSRespawn(S_Respawn, GetAIFunctionRegistry(), "S_Respawn", 2, 50);
CAIFunction gfDebugProc(EmptyDebugProcedure, GetAIFunctionRegistry(), "Debug_Proc", -1, -1);

} // namespace
