// The weapon and item rows of the console commands (weapon, weapnext and
// weapprev, drop, usemedipack), filled into the commands' game link.
#include <cstddef>
#include "Engine/App/GameCommandLink.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"

namespace {

int LinkWeaponCount() { return ITEM_SUPERSONIC + 1; }

int LinkOwnsWeapon(CSObject* p, int row)
{
    return p && p->ps && row >= 0 && row <= ITEM_SUPERSONIC && (p->ps->stats[7] & (1 << row)) != 0;
}

int LinkCurrentWeapon(CSObject* p) { return p && p->ps ? p->ps->stats[2] : -1; }

// "drop <classname>": a weapon the player owns, through its row's drop
// (which keeps the weapon in hand).
void LinkDropItem(CSObject* p, const char* name)
{
    SGameItem* it = FindItemByClassname(name);
    if (!p || !p->ps || !it || !it->drop)
        return;
    int row = (int)(it - gItemTable);
    if (it->kind == IT_WEAPON && LinkOwnsWeapon(p, row))
        it->drop(p, it);
}

} // namespace

void InstallWeaponCommands()
{
    SGameCommandLink& g = gGameCommandLink;
    g.mpfnWeaponCount = LinkWeaponCount;
    g.mpfnOwnsWeapon = LinkOwnsWeapon;
    g.mpfnCurrentWeapon = LinkCurrentWeapon;
    g.mpfnAmmoForWeapon = AmmoForWeapon;
    g.mpfnChangeWeapon = ChangeWeapon;
    g.mpfnDropItem = LinkDropItem;
    g.mpfnUseMedicalPack = UseMedicalPack;
}
