// The game code behind the console rows for weapons and items, and the
// server's maps loop behind mapsloop and nextmap.
#include "Engine/App/GameCommandLink.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/Server.h"
#include <strings.h>

namespace {

// The player state keeps the owned weapons as bits of stats[7] and the
// current weapon in stats[2].
enum { STAT_CURRENT = 2, STAT_OWNED = 7 };

// Weapons must be the leading rows of the item table: the count stops at the first row of another
// kind, so the nine weapon rows before ammo_bullets give 9. The limit of 16 keeps each row number
// within the bits of a short.
int WeaponCount()
{
    int n = 0;
    while (n < NUM_ITEMS && n < 16 && gItemTable[n].classname && gItemTable[n].kind == IT_WEAPON)
        n++;
    return n;
}

bool Valid(CSObject* p)
{
    return p && p->ps;
}

int OwnsWeapon(CSObject* p, int w)
{
    // The row number is the bit number, so pistol (row 0) tests 1 and shotgun (row 2) tests 4.
    // Range checks come before the shift, which a negative row would make undefined.
    return Valid(p) && w >= 0 && w < WeaponCount() && (p->ps->stats[STAT_OWNED] & (1 << w)) != 0;
}

int CurrentWeapon(CSObject* p)
{
    return Valid(p) ? p->ps->stats[STAT_CURRENT] : -1;
}

int WeaponAmmo(CSObject* p, int w)
{
    return Valid(p) ? AmmoForWeapon(p, w) : 0;
}

int SwitchWeapon(CSObject* p, int w)
{
    return Valid(p) ? ChangeWeapon(p, w) : 0;
}

// Adds amount (the item's own when negative) of an ammunition row, up to its maximum.
void AddAmmo(CSObject* p, const SGameItem* ammo, int amount)
{
    // A null row or one of another kind is ignored. The tag is the index into the player's ammo
    // array, hence its bounds check.
    if (!ammo || ammo->kind != IT_AMMO || ammo->tag < 0 || ammo->tag >= 16)
        return;
    short& slot = p->ps->ammo[ammo->tag];
    // Summed in a long so that a large console amount can't wrap a short before the clamp: 180
    // bullets plus 50 make 230, stored as 200.
    long sum = (long)slot + (amount < 0 ? ammo->quantity : amount);
    if (sum > ammo->maximum)
        sum = ammo->maximum;
    // The slot is only ever raised. A count already above the maximum stays, although the clamped
    // sum is lower.
    if (sum > slot)
        slot = (short)sum;
}

int GiveItem(CSObject* p, const char* name, int amount)
{
    // The result tells whether the name is known, not whether anything was given: an unknown name
    // returns 0, while a missing player or a row of another kind, such as armour, still returns 1.
    SGameItem* row = FindItemByClassname(name);
    if (!row)
        return 0;
    if (!Valid(p))
        return 1;
    int n = ItemIndex(row);
    if (row->kind == IT_WEAPON && n >= 0 && n < 16)
    {
        p->ps->stats[STAT_OWNED] |= (short)(1 << n);
        // The weapon's ammunition comes in its row's own quantity; the amount passed in counts
        // only for ammunition rows.
        if (row->ammo)
            AddAmmo(p, FindItemByClassname(row->ammo), -1);
    }
    else if (row->kind == IT_AMMO)
        AddAmmo(p, row, amount);
    return 1;
}

void GiveAll(CSObject* p)
{
    if (!Valid(p))
        return;
    for (int w = 0; w < WeaponCount(); w++)
        p->ps->stats[STAT_OWNED] |= (short)(1 << w);
    for (const char* name : { "ammo_bullets", "ammo_shells", "ammo_grenades", "ammo_rockets", "ammo_cells",
                              "ammo_slugs", "ammo_elektra" })
    {
        SGameItem* ammo = FindItemByClassname(name);
        if (ammo && ammo->kind == IT_AMMO && ammo->tag >= 0 && ammo->tag < 16)
            p->ps->ammo[ammo->tag] = (short)ammo->quantity;
    }
    // Health and stats[0] are brought up to 100 when lower; higher values stay.
    if (p->health < 100)
        p->health = 100;
    if (p->ps->stats[0] < 100)
        p->ps->stats[0] = 100;
}

void DropNamed(CSObject* p, const char* name)
{
    // An unknown name gives a null row and index -1, which the test below rejects before
    // DropWeapon is reached.
    SGameItem* row = FindItemByClassname(name);
    int n = ItemIndex(row);
    if (Valid(p) && row && row->kind == IT_WEAPON && OwnsWeapon(p, n))
        DropWeapon(p, row);
}

void UseMedicalPackOf(CSObject* p)
{
    if (Valid(p))
        UseMedicalPack(p);
}

int CompileMapsLoop(const char* name) { return gServer.mfCompileMapsLoop(name); }
int MapsLoopEntries() { return (int)gServer.mMapsLoop.size(); }
// The next entry: one past the last one taken (the server wraps the index).
const char* NextMapsLoopEntry()
{
    gServer.mnMapsLoopIndex++;
    return gServer.mfNextMapsLoopEntry();
}
void FreeMapsLoop() { gServer.mfFreeMapsLoop(); }

} // namespace

void ConnectGameCommandLink()
{
    SGameCommandLink& g = gGameCommandLink;
    // One pointer from each group of rows is probed. If any is set, the whole link is left alone,
    // so a second call changes nothing and two sources are never mixed here.
    if (g.mpfnWeaponCount || g.mpfnGiveItem || g.mpfnCompileMapsLoop)
        return;   // already filled in (a test's own game)
    g.mpfnWeaponCount = WeaponCount;
    g.mpfnOwnsWeapon = OwnsWeapon;
    g.mpfnCurrentWeapon = CurrentWeapon;
    g.mpfnAmmoForWeapon = WeaponAmmo;
    g.mpfnChangeWeapon = SwitchWeapon;
    g.mpfnGiveItem = GiveItem;
    g.mpfnGiveAll = GiveAll;
    g.mpfnDropItem = DropNamed;
    g.mpfnUseMedicalPack = UseMedicalPackOf;
    g.mpfnCompileMapsLoop = CompileMapsLoop;
    g.mpfnMapsLoopEntries = MapsLoopEntries;
    g.mpfnNextMapsLoopEntry = NextMapsLoopEntry;
    g.mpfnFreeMapsLoop = FreeMapsLoop;
}
