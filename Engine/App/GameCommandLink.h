#pragma once
// What the console commands need of the game code's weapons and items and
// of the server's maps loop. The game code fills these in; an empty entry makes its
// row do nothing.
class CSObject;

struct SGameCommandLink
{
    // Weapon rows of the item table: weapons are numbered 0 to count - 1.
    int  (*mpfnWeaponCount)();
    int  (*mpfnOwnsWeapon)(CSObject* player, int weapon);
    int  (*mpfnCurrentWeapon)(CSObject* player);
    // The ammunition count, 9999 when the weapon needs none.
    int  (*mpfnAmmoForWeapon)(CSObject* player, int weapon);
    // Switches weapon; 1 on a switch.
    int  (*mpfnChangeWeapon)(CSObject* player, int weapon);
    // Gives the named item (amount -1: the item's own); 0 for an unknown name.
    int  (*mpfnGiveItem)(CSObject* player, const char* item, int amount);
    // Every weapon, full ammunition, health up to 100.
    void (*mpfnGiveAll)(CSObject* player);
    // Drops the named weapon when the player owns it.
    void (*mpfnDropItem)(CSObject* player, const char* item);
    void (*mpfnUseMedicalPack)(CSObject* player);

    // The server's maps loop: compiles the named script and gives its entry
    // count; the next entry (wrapping; null without one); the release.
    int         (*mpfnCompileMapsLoop)(const char* name);
    int         (*mpfnMapsLoopEntries)();
    const char* (*mpfnNextMapsLoopEntry)();
    void        (*mpfnFreeMapsLoop)();
};

extern SGameCommandLink gGameCommandLink;

// Fills an empty link with the game code's weapons and items and the
// server's maps loop (run when the commands are registered and when the
// game interface starts; a link a test filled with its own game stays).
void ConnectGameCommandLink();
