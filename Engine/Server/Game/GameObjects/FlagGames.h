#pragma once
// The flags of capture the flag and assault: taking, capturing, dropping,
// returning and resetting them, and the flag rows' functions of the item
// table, which call the operations of the current game type.
class CSObject;
struct SGameItem;
struct SPlane;
struct SSurface;

// Powerup value of a carried flag.
constexpr float FLAG_CARRIED = 1000000.0f;

// Touch of a home flag: 1 when the player took it (it hides), else 0.
int       ctf_flagpickup(CSObject* flag, CSObject* player);
int       assault_flagpickup(CSObject* flag, CSObject* player);
// Touch of a dropped flag.
void      ctf_flagtouch(CSObject* flag, CSObject* other, SPlane* plane, SSurface* surface);
void      assault_flagtouch(CSObject* flag, CSObject* other, SPlane* plane, SSurface* surface);
// Think of a dropped flag: it goes home.
void      ctf_flagreturn(CSObject* flag);
void      assault_flagreturn(CSObject* flag);
// The carrier throws the flag; returns the dropped copy.
CSObject* ctf_dropflag(CSObject* player, SGameItem* row);
CSObject* assault_dropflag(CSObject* player, SGameItem* row);
// Brings team 1's (blue) or team 2's (red) flag back to its base.
void      ctf_resetflag(int team);
void      assault_resetflag(int team);
// The red home flag scores for its team every minute while it is home.
void      assault_redflagthink(CSObject* flag);

// A flag item just spawned: recorded for the rules of the game type. In
// capture the flag the team's slot of gpCTFFlags holds the flag as it stands:
// the home flag, or the dropped copy while one lies (it is recorded before
// its dropped mark is set); a return or a take puts the home flag back. The
// bots tell home, taken and dropped apart by it.
void      FlagSpawned(CSObject* flag);

// The flag rows' functions.
int       PickupFlag(CSObject* item, CSObject* player);
CSObject* DropFlag(CSObject* player, SGameItem* row);
void      FlagThink(CSObject* player);
