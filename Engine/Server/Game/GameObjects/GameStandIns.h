#pragma once
// STAND-INS until their owners land: the calls the object base and the game
// utilities make into player animation and life, the flag games, the model
// code, the player movement's event ring and the rule sets. Each keeps the
// interface its owner will offer.
class CSObject;
struct PlayerState;

// The skeletal model's damage scale for a bone (its zone's TakeDamage); 1
// without a skeletal model.
float ModelBoneScale(CSObject* obj, int bone);
// The box of the renderer's model of that index; false when the table has
// no model there.
bool  ModelBounds(int modelIndex, float* mins, float* maxs);
// A box source in place of the renderer's table (tests of damaged models);
// null reads the table.
extern bool (*gpfnModelBounds)(int modelIndex, float* mins, float* maxs);
// Player movement's two-entry ring of predictable events.
void  AddPredictableEvent(PlayerState* ps, int event, int parm);

// The current rule profile: game type (1 single player, 3 and above team
// games) and the tactical flag.
extern int gnGameType;
extern int gbTacticalRules;
// The client frame runs (set by CClient::mfFrame): shared game code makes no
// events, sounds or hits.
extern int gbClientFrame;
