// Registrations of a file that nothing else refers to: linked all the same.
#include "RegistryTestObjects.h"

extern CClassInfo gTreeStaticParent;
CClassInfo gTreeStaticChild("TreeStaticChild", &gTreeStaticParent);

static CFactoryRegistrar gThing(MakeRegObject, GetSObjectRegistry(), "RegUnref_Thing", 7, 1, nullptr);
static CFactoryRegistrar gShared(MakeRegObject, TestRegistry(), "RegShared", 9, 1, nullptr);

static void UnrefProc(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) {}
static CAIFunction gProc(UnrefProc, GetAIFunctionRegistry(), "RegUnref_Proc", 3, 0);
