// The main objective, objectives made by name, and the successor of an
// objective that goes.
#include <initializer_list>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"

// Creates, promotes and retires objectives, using the live list LiveLists[E_IO_Objective] to
// decide whether a stored objective pointer may be kept. A created objective may take over as
// main_objective, and its links prev_main_objective, prev_objective and parent_objective record
// where control can go back to. When an objective goes, mfForgetObjective follows those links to a
// successor and clears references to it. The code that changes the main objective also marks the
// trace invalid.
void CIdeal_AI_World::mfSetMainObjective(CIdeal_Objective_Object* o)
{
    if (o) {
        mfLogPrintf("Set As Main Objective %s\n", o->name ? o->name : "");
        // Setting the current main objective again must not link it to itself as its own
        // predecessor.
        if (o != main_objective)
            o->prev_main_objective = main_objective;
    }
    main_objective = o;
    mfMarkTraceInvalid();
}

// Reuses an objective of this name if one is in the list, otherwise builds one from its template.
// A priority of 7.9 is stored as 7 and 20 as 15, while zero or less leaves the priority alone.
CIdeal_Objective_Object* CIdeal_AI_World::mfCreateObjective(const char* name, float priority, int mode,
                                                            CIdeal_Objective_Object* related)
{
    if (!name)
        return nullptr;
    auto* o = static_cast<CIdeal_Objective_Object*>(mfFindInKindList(name, nullptr, E_IO_Objective));
    if (!o) {
        o = static_cast<CIdeal_Objective_Object*>(mfNewObject(E_IO_Objective));
        if (!o)
            return nullptr;
        o->name = name;
        o->hash = (unsigned char)IdealNameHash(name);
        if (!mfFillObjectFromTemplate(o)) {
            o->mfFree();
            mfLogPrintf("No template for objective %s\n", name);
            return nullptr;
        }
        o->mfProtect();
        o->mfSetup();
        // The result is read while the protection still holds, because setup may free the object
        // and it is not touched afterwards.
        bool freed = o->mfObjFree();
        o->mfUnProtect("CIdeal_AI_World::mfCreateObjective");
        if (freed)
            return nullptr;
    }
    // The whole part, held to the field's 0..15 first (NaN reads 0).
    if (priority > 0)
        o->mfSetPriority(priority >= 15 ? 15 : (int)priority);
    o->mfSetObjFree(0);
    // A reused objective may already be linked, so it is taken out before the mode decides its new
    // place.
    o->kindLink.mfUnlink();
    mfLogPrintf("Create objective %s (%i)\n", name, mode);
    o->BuildTraceCounter = 0;
    o->InaccessibleTraceCounter = 0;

    CIdeal_Objective_Object* oldMain = main_objective;
    auto takeOver = [&] {
        mfMarkTraceInvalid();
        // With a related objective, prev_main_objective is cleared because mfForgetObjective tries
        // it first and would otherwise pass over related.
        if (related) {
            o->prev_main_objective = nullptr;
            o->prev_objective = related;
        } else if (oldMain != o) {
            o->prev_main_objective = oldMain;
        }
        main_objective = o;
    };
    if (mode >= 3) {
        o->kindLink.mfLinkFront(&LiveLists[E_IO_Objective]);
    } else {
        o->kindLink.mfLinkBack(&LiveLists[E_IO_Objective]);
        // Mode 1 without a main objective: the new one takes over.
        if (mode == 2 || (mode == 1 && (!oldMain || o->mfPriority() >= oldMain->mfPriority())))
            takeOver();
    }
    if (related)
        o->parent_objective = related;
    // A reused objective can carry old links, and related may not be listed, so links to unlisted
    // objectives are dropped.
    for (CIdeal_Objective_Object** f : {&o->parent_objective, &o->prev_objective, &o->prev_main_objective})
        if (*f && !mfIsInKindList(*f, E_IO_Objective))
            *f = nullptr;
    return o;
}

void CIdeal_AI_World::mfForgetObjective(CIdeal_Objective_Object* o)
{
    if (!o)
        return;
    SListLink* head = &LiveLists[E_IO_Objective];
    if (o == main_objective) {
        mfMarkTraceInvalid();
        auto accept = [&](CIdealObject* c) {
            return c && c != o && c->mfClassTag() == E_IO_Objective && mfIsInKindList(c, E_IO_Objective);
        };
        CIdealObject* next = nullptr;
        // The first acceptable link wins, in this order; unacceptable ones met on the way are
        // cleared.
        for (CIdeal_Objective_Object** f : {&o->prev_main_objective, &o->prev_objective, &o->parent_objective}) {
            if (accept(*f)) {
                next = *f;
                break;
            }
            *f = nullptr;
        }
        if (!next && o->kindLink.mfIsSetUp() && !o->kindLink.mfIsEmpty()) {
            // The fallback is the list neighbour before o, or the one after it when o is first. If
            // o is alone, n is the head and no successor is found.
            SListLink* n = o->kindLink.mpPrev != head ? o->kindLink.mpPrev : o->kindLink.mpNext;
            if (n != head && accept(LINK_OWNER(CIdealObject, kindLink, n)))
                next = LINK_OWNER(CIdealObject, kindLink, n);
        }
        main_objective = static_cast<CIdeal_Objective_Object*>(next);
        if (main_objective && !mfIsInKindList(main_objective, E_IO_Objective)) {
            mfWriteCrashDump("\xCE\xF8\xE8\xE1\xEA\xE0! \xC3\xEB\xE0\xE2\xED\xE0\xFF \xF6\xE5\xEB\xFC - \xE2\xEE\xEE\xE1\xF9\xE5 \xED\xE5 \xF6\xE5\xEB\xFC!!!");
            main_objective = nullptr;
        }
    } else if (main_objective) {
        if (main_objective->prev_main_objective == o)
            main_objective->prev_main_objective = nullptr;
        if (main_objective->prev_objective == o)
            main_objective->prev_objective = nullptr;
    }
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        auto* x = static_cast<CIdeal_Objective_Object*>(LINK_OWNER(CIdealObject, kindLink, l));
        if (x == o)
            continue;
        if (x->parent_objective == o)
            x->parent_objective = nullptr;
        if (x->parent == o)
            x->parent = nullptr;
        if (x->prev_main_objective == o)
            x->prev_main_objective = nullptr;
        if (x->prev_objective == o)
            x->prev_objective = nullptr;
    }
}
