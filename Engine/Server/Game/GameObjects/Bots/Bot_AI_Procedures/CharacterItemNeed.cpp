// The characters' item need: a value by the item's subtype from the bot's
// health, armour, weapons and ammunition, then the adjustments for the item
// object itself (dropped, over a hurting trigger, long unvisited).
#include <algorithm>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/CharacterProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"

namespace {

// The values serve as indexes for WeaponBit, so their order decides which ownership or usability
// bit is tested.
enum { PISTOL, MACHINEGUN, SHOTGUN, GLAUNCHER, RIFLE, RLAUNCHER, HYPERBLASTER, ELEKTRA, SUPERSONIC };
// These index ps->ammo and follow a different order from the weapons, so an ammunition row needs
// both kAmmoWeapon and kAmmoSlot.
enum { A_SHELLS = 0, A_ROCKETS = 1, A_CELLS = 2, A_BULLETS = 3, A_GRENADES = 4, A_SLUGS = 5, A_ELEKTRA = 6 };
enum { FLAG_DROPPED = 0x8000 };

// The numbers that only change by character.
struct SNeedRow
{
    // healthL is the health from which the item scores -100; below it the need is K times the
    // health missing from 100, plus C. The base is added only under 25 health.
    float healthBase, healthL, healthK, healthC;  // subtypes 1-3
    // Here megaL is again the limit, but the missing health is counted from megaM instead of 100.
    float megaBase, megaL, megaK, megaM;          // subtype 4
    // Ammunition rows 5..11: owned factor a, empty-hands extra e, not owned f.
    float ammoA[7], ammoE[7], ammoF[7];
    // dropF multiplies the need of a dropped item lying on the ground, dropP is subtracted while
    // it is off the ground. stateK and stateM turn the seconds since the item's stored time into a
    // multiplier: Baster's runs from 0.9 at 0 to 4.65 at 150.
    float dropF, dropP, stateK, stateM;
};

// Rows are picked by ECharacter and filled by position, so a new character or field must keep both
// orders.
constexpr SNeedRow kNeed[CH_COUNT] = {
    // Baster
    { 300, 95, 2.5f, 0, 600, 180, 2.5f, 250,
      { 4, 2, 2, 2.5f, 2.5f, 2, 1.5f }, { 100, 100, 200, 150, 100, 50, 100 }, { 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.7f, 1 },
      1.6f, 900, 0.025f, 0.9f },
    // Mario
    { 200, 85, 1.5f, 0, 400, 180, 1.5f, 250,
      { 4, 2, 2, 1.5f, 1.2f, 1.2f, 1.5f }, { 100, 200, 300, 150, 100, 50, 400 }, { 1, 0.5f, 0.6f, 0.5f, 0.4f, 0.25f, 1 },
      2.5f, 900, 0.02f, 0.5f },
    // Lr300
    { 400, 100, 3.6f, 0, 800, 190, 5, 270,
      { 4, 1.2f, 1.5f, 1.5f, 1.2f, 0, 1.5f }, { 120, 100, 200, 100, 100, 0, 300 }, { 1, 0.3f, 0.4f, 0.4f, 0.4f, 0, 1 },
      1.4f, 1900, 0.025f, 0.9f },
    // Ron
    { 500, 100, 7, 100, 700, 200, 7, 250,
      { 4, 1.2f, 1.5f, 1.5f, 3.2f, 1.5f, 1.5f }, { 320, 120, 320, 120, 420, 120, 300 }, { 1, 0.3f, 0.4f, 0.4f, 0.6f, 0.3f, 1 },
      1.7f, 1000, 0.025f, 0.9f },
    // Gregor
    { 200, 100, 2.5f, 100, 400, 200, 2.5f, 250,
      { 4, 1.5f, 1.5f, 1.5f, 5.2f, 1.5f, 1.5f }, { 320, 120, 320, 120, 720, 120, 300 }, { 1, 0.4f, 0.4f, 0.4f, 0.65f, 0.3f, 1 },
      1.7f, 2900, 0.025f, 0.9f },
};

// The weapon each ammunition row (5..11) names.
const int kAmmoWeapon[7] = { MACHINEGUN, SHOTGUN, RLAUNCHER, GLAUNCHER, HYPERBLASTER, RIFLE, ELEKTRA };
// Indexed by subtype minus 5, in step with kAmmoWeapon: subtype 9 is row 4, which pairs
// HYPERBLASTER with A_CELLS.
const int kAmmoSlot[7] = { A_BULLETS, A_SHELLS, A_ROCKETS, A_GRENADES, A_CELLS, A_SLUGS, A_ELEKTRA };

// The inputs of one evaluation, shared by the functions below. The methods read b->ps unchecked,
// so b and its ps must be set; asker may be null. u is the mask of usable weapons, and a zero mask
// means empty hands.
struct SNeed
{
    ECharacter ch;
    CSObject*  b;
    CIdealObject* asker;
    int u;

    float Ammo(int slot) const { return b->ps->ammo[slot]; }
    // Owning reads the stats bits, while Usable reads the mask u. Some characters score on one and
    // some on the other, so the two can't be swapped.
    bool Owns(int w) const { return (b->ps->stats[7] & WeaponBit(w)) != 0; }
    bool Usable(int w) const { return (u & WeaponBit(w)) != 0; }
    // Time since the bot's own enemy state came to be, within [0, N].
    float T(float N) const
    {
        // With no asker or no state for the bot the time counts as 0, which leaves only the
        // constant part of the time-dependent needs.
        if (!asker)
            return 0;
        CIdeal_Circumstance_Object* s = asker->mfGetCircumstance("C_EnemyState", b);
        if (!s || !CircumstanceEntity(s))
            return 0;
        // The cap bounds the growth: Ron's unowned hyperblaster rises from 115 to at most 115 +
        // 150 * 50 = 7615.
        return std::clamp(gPrGlobals.time - s->mfGetFloat(0), 0.0f, N);
    }
};

float Health(const SNeed& n, int t)
{
    const SNeedRow& c = kNeed[n.ch];
    const float H = n.b->health;
    if (t == 0) {
        // Without a medical pack the value never falls under 1500. It jumps at 75 health: 74 gives
        // 1500 + 15 * 6 = 1590, 75 gives 1500.
        if (!n.b->ps->bHaveMedicalPack)
            return H < 75 ? 1500 + 15 * (80 - H) : 1500;
        // With a pack already held, healthy bots get -100. Mario's limit is 84 (83 health gives
        // 730), the others' is 75 (74 gives 790).
        if (n.ch == CH_MARIO)
            return H < 84 ? 700 + 15 * (85 - H) : -100;
        return H < 75 ? 700 + 15 * (80 - H) : -100;
    }
    // For Lr300, 20 health gives 800 + 5 * (270 - 20) = 2050, 100 gives 850, and 190 or more gives
    // -100.
    if (t == 4) {
        const float b = H < 25 ? c.megaBase : 0;
        return H < c.megaL ? b + c.megaK * (c.megaM - H) : b - 100;
    }
    // For Ron, 50 health gives 7 * 50 + 100 = 450, while 20 health gives 500 + 560 + 100 = 1160.
    const float b = H < 25 ? c.healthBase : 0;
    return H < c.healthL ? b + c.healthK * (100 - H) + c.healthC : b - 100;
}

// Works in two stages: the switch turns the ammunition count into a raw shortage x, then the
// character's row scales x by whether the matching weapon is owned. t must be 5 to 11, since it
// indexes the tables unchecked. A count above the full mark makes x negative and so lowers the
// need.
float AmmoNeed(const SNeed& n, int t)
{
    const int row = t - 5;
    const ECharacter ch = n.ch;
    const float v = n.Ammo(kAmmoSlot[row]);
    float x = 0;
    switch (t) {
    case 5: x = (ch == CH_RON ? 0.5f : 0.25f) * (200 - v); break;
    case 6: x = ch == CH_BASTER ? 0.5f * (50 - v) : ch == CH_MARIO ? 3 * (50 - v) : 50 - v; break;
    // The shortage steps up when rockets run low: Mario gets 10 * 37 = 370 at 29 rockets but 4 *
    // 30 = 120 at 30, and Gregor drops from 520 at 19 to 150 at 20.
    case 7:
        if (ch == CH_MARIO)
            x = v < 30 ? 10 * (66 - v) : 4 * (60 - v);
        else if (ch == CH_RON)
            x = v < 20 ? 2 * (45 - v) : 60 - v;
        else if (ch == CH_GREGOR)
            x = v < 20 ? 10 * (71 - v) : 5 * (50 - v);
        else
            x = v < 20 ? 170 - 3 * v : 60 - v;
        break;
    case 8:
        // Baster's step lies at 15 grenades: 14 gives 170 - 42 = 128, 15 gives 39.
        if (ch == CH_BASTER)
            x = v < 15 ? 170 - 3 * v : 54 - v;
        else if (ch == CH_MARIO)
            x = v < 10 ? 2 * (15 - v) : 54 - v;
        else if (ch == CH_LR300)
            x = v < 20 ? 190 - 4 * v : 54 - v;
        else if (ch == CH_RON)
            x = v < 20 ? 2 * (35 - v) : 54 - v;
        else
            x = v < 20 ? 170 - 3 * v : 54 - v;
        break;
    case 9:
        // Gregor's flat 500 is still scaled below: 5.2 * 500 = 2600 with an owning weapon, 0.65 *
        // 500 = 325 without.
        x = ch == CH_GREGOR ? (v < GetVariableValue("w_sonic_shot_size") ? 500 : 6 * (200 - v)) : 200 - v;
        break;
    case 10:
        x = ch == CH_BASTER ? 3 * (30 - v) : ch == CH_RON ? 8 * (40 - v) : 4 * (40 - v);
        // Lr300 leaves before the scaling, because his row holds zeros for slugs and would wipe
        // out the need. Ten slugs give 4 * 30 = 120, rifle or not.
        if (ch == CH_LR300)
            return x;
        break;
    default: x = (ch == CH_RON ? 2.0f : 1.4f) * (200 - v); break;
    }
    const SNeedRow& c = kNeed[ch];
    // Cells serve two weapons, so either one counts as owned; the table names only the
    // hyperblaster.
    const bool owned = t == 9 ? n.Owns(HYPERBLASTER) || n.Owns(SUPERSONIC) : n.Owns(kAmmoWeapon[row]);
    if (!owned)
        return c.ammoF[row] * x;
    // The empty-hands extra reaches only ammunition for an owned weapon. Baster with a machine
    // gun, 40 bullets and nothing usable gets 4 * 40 + 100 = 260.
    float r = c.ammoA[row] * x + (n.u ? 0 : c.ammoE[row]);
    // With 10 rockets and the launcher owned this gives 2 * 560 + 200 = 1320.
    if (t == 7 && ch == CH_MARIO && v < 20)
        r += 200;
    return r;
}

// The big weapons, 14..25 without the machine gun and the shotgun.
float WeaponNeed(const SNeed& n, int t)
{
    const ECharacter ch = n.ch;
    const bool none = n.u == 0;
    const float cells = n.Ammo(A_CELLS);
    // Base for empty hands, then owned or not.
    auto row = [&](float B, int w, float owned, float fresh) { return (none ? B : 0) + (n.Owns(w) ? owned : fresh); };
    switch (t) {
    case 14:
        if (ch == CH_RON)
            return row(1350, HYPERBLASTER, 160 - cells, 115 + 150 * n.T(50));
        if (ch == CH_GREGOR)
            return row(2000 + (n.Usable(HYPERBLASTER) ? 400 : 0), HYPERBLASTER, 2 * (200 - cells), 580 + 100 * n.T(70));
        return row(650, HYPERBLASTER, 160 - cells, 115);
    case 15:
        if (ch == CH_GREGOR) {
            // Below w_sonic_shot_size the owned weapon gets a flat 800 instead of a value from the
            // cell count.
            const float o = cells < GetVariableValue("w_sonic_shot_size") ? 800 : 2 * (200 - cells);
            return row(2600 + (n.Usable(SUPERSONIC) ? 400 : 0), SUPERSONIC, o, 780 + 100 * n.T(70));
        }
        return row(ch == CH_MARIO ? 420 : 320, SUPERSONIC, 200 - cells, 150);
    case 16: {
        const float e = n.Ammo(A_ELEKTRA);
        // The three tables are in ECharacter order. Ron with the weapon and 50 rounds gets 4 * 150
        // = 600, without it 750.
        static const float kB[CH_COUNT] = { 520, 950, 920, 620, 900 };
        static const float kO[CH_COUNT] = { 2, 1, 1, 4, 1.4f };
        static const float kN[CH_COUNT] = { 550, 115, 350, 750, 230 };
        return row(kB[ch], ELEKTRA, kO[ch] * (200 - e), kN[ch]);
    }
    case 20: {
        const float g = n.Ammo(A_GRENADES);
        switch (ch) {
        case CH_BASTER: return row(2120, GLAUNCHER, 4 * (50 - g), 650 + 240 * n.T(25));
        // Mario asks for a usable launcher here, not an owned one, so a launcher he holds but
        // can't use gets the flat 50.
        case CH_MARIO: return (none ? 720 : 0) + (n.Usable(GLAUNCHER) ? 4 * (50 - g) : 50);
        case CH_LR300: return row(520, GLAUNCHER, 4 * (50 - g), 350);
        case CH_RON: return row(420, GLAUNCHER, 50 - g, 150);
        default: return row(220, GLAUNCHER, 4 * (50 - g), 150 + 40 * n.T(25));
        }
    }
    case 22: {
        const float k = n.Ammo(A_ROCKETS);
        switch (ch) {
        case CH_MARIO:
            // The two owned values nearly meet: 29 rockets give 750, 30 give 35 * 20 = 700, and 40
            // give 350.
            return row(2800 + (n.Usable(RLAUNCHER) ? 0 : 200), RLAUNCHER, k < 30 ? 750 : 35 * (50 - k),
                       480 + 100 * n.T(70));
        case CH_GREGOR:
            return row(1200 + (n.Usable(RLAUNCHER) ? 200 : 0), RLAUNCHER, 4 * (50 - k), 480 + 100 * n.T(70));
        default: {
            // Mario and Gregor return above, so their zero entries are only placeholders that keep
            // the index order.
            static const float kB[CH_COUNT] = { 1400, 0, 900, 800, 0 };
            return row(kB[ch], RLAUNCHER, 60 - k, 180);
        }
        }
    }
    case 25: {
        const float s = n.Ammo(A_SLUGS);
        switch (ch) {
        case CH_MARIO: return (none ? 500 : 0) + (n.Usable(RIFLE) ? 50 - s : 230);
        case CH_LR300:
            return row(2400 + (n.Usable(RIFLE) ? 0 : 1400), RIFLE, 20 * (50 - s), 700 + 100 * n.T(50));
        case CH_RON: return row(500, RIFLE, 6 * (50 - s), 230);
        default: return row(700, RIFLE, 50 - s, 230);
        }
    }
    default: return 0;
    }
}

// Ron has a formula of his own. For the rest the need starts from empty hands, drops a little when
// a stronger weapon has ammunition, and rises for a missing machine gun, missing bullets and a
// missing rifle.
float MachineGunNeed(const SNeed& n)
{
    const ECharacter ch = n.ch;
    const float bullets = n.Ammo(A_BULLETS);
    const bool none = n.u == 0;
    if (ch == CH_RON)
        return (none ? 1580 : 0) + (200 - bullets) + (n.Owns(MACHINEGUN) ? 0 : 210 + 40 * n.T(45));
    float r = none ? (ch == CH_MARIO ? 500 : ch == CH_GREGOR ? 480 : 580) : 0;
    // Baster needs 80 cells before the hyperblaster counts against the machine gun, the others 40.
    const bool hyper = n.Owns(HYPERBLASTER) && n.Ammo(A_CELLS) >= (ch == CH_BASTER ? 80 : 40);
    const bool rockets = n.Owns(RLAUNCHER) && n.Ammo(A_ROCKETS) >= 5;
    // At most one deduction is taken. In the chain for the other characters the order matters: the
    // grenade launcher's 20 applies only if the hyperblaster didn't, and the rockets' 10 only
    // after both.
    if (ch == CH_MARIO) {
        if ((n.Owns(HYPERBLASTER) && n.Ammo(A_CELLS) >= 40) || rockets)
            r -= 10;
    } else if (hyper) {
        r -= 10;
    } else if (n.Owns(GLAUNCHER) && n.Ammo(A_GRENADES) >= 10) {
        r -= 20;
    } else if (rockets) {
        r -= 10;
    }
    if (!n.Owns(MACHINEGUN))
        r += 110;
    // Over 100 bullets this turns negative. Mario with no weapon and no bullets gets 500 + 110 +
    // 100 + 30 = 740.
    r += 100 - bullets;
    if (ch == CH_MARIO ? !n.Usable(RIFLE) : !n.Owns(RIFLE))
        r += 30;
    return r;
}

float ShotgunNeed(const SNeed& n)
{
    const ECharacter ch = n.ch;
    const float shells = n.Ammo(A_SHELLS);
    const bool none = n.u == 0;
    if (ch == CH_MARIO) {
        float r = none ? 800 : n.Owns(RLAUNCHER) && n.Ammo(A_ROCKETS) >= 5 ? -10 : 0;
        return r + (n.Usable(SHOTGUN) ? 3 * (30 - shells) : 260);
    }
    float r = none ? (ch == CH_GREGOR ? 300 : ch == CH_RON ? 350 : 400) : 0;
    // A loaded stronger weapon replaces the shell count with a flat 10. Ron is left out and goes
    // by his shells even then.
    if (ch != CH_RON && ((n.Owns(HYPERBLASTER) && n.Ammo(A_CELLS) >= 40) ||
                         (n.Owns(GLAUNCHER) && n.Ammo(A_GRENADES) >= 5) || (n.Owns(RLAUNCHER) && n.Ammo(A_ROCKETS) >= 5)))
        return r + 10;
    return r + (n.Owns(SHOTGUN) ? 40 - shells : 60);
}

// Adds up missing health, missing armour and a bonus for rockets or a rocket launcher. The health
// step assigns r and the later ones add to it, so it has to stay first.
float ArmourNeed(const SNeed& n)
{
    const float H = n.b->health, A = n.b->ps->stats[4], rockets = n.Ammo(A_ROCKETS);
    const bool R = n.Owns(RLAUNCHER);
    float r = 0;
    switch (n.ch) {
    // With 60 health, 40 armour and a launcher: 120 + 480 + 1000 = 1600.
    case CH_BASTER:
        if (H < 100 && A < 180)
            r = 3 * (100 - H);
        if (A < 200)
            r += 3 * (200 - A);
        if (A < 50 && (R || rockets > 0))
            r += 1000;
        break;
    case CH_MARIO:
        if (H < 70 && A < 100)
            r = 2.5f * (90 - H);
        if (A < 200)
            r += 1.5f * (200 - A);
        // Rockets alone earn the bonus at any armour, whereas an owned launcher without rockets
        // earns it only under 10 armour.
        if (rockets > 0 || (A < 10 && R))
            r += 900;
        break;
    case CH_LR300:
        if (H < 100 && A < 180)
            r = 4 * (100 - H);
        if (A < 200)
            r += 5 * (200 - A);
        // Armour lower than health counts again: 80 health and 50 armour, with neither rockets nor
        // launcher, give 80 + 750 + 150 = 980.
        if (A < H)
            r += 5 * (H - A);
        if (rockets > 0 || (A < 10 && R))
            r += 1800;
        if (rockets > 0 || (A < 200 && R))
            r += 10 * (200 - A);
        break;
    case CH_RON:
        if (H < 100 && A < 180)
            r = 4 * (100 - H);
        if (A < 200)
            r += 5 * (200 - A);
        if (rockets > 0 || (A < 10 && R))
            r += 1000;
        break;
    default:
        if (H < 100 && A < 180)
            r = 10 * (100 - H);
        if (A < 200) {
            r += 10 * (200 - A);
            // Doubles the armour share: full health, 100 armour and a launcher give 2000.
            if (R || rockets > 0)
                r += 10 * (200 - A);
        }
        break;
    }
    return r;
}

// Routes the subtype to its formula. The ranges are checked here because Health and AmmoNeed don't
// check them; a subtype without a case is worth 0.
float SubtypeNeed(const SNeed& n, int t)
{
    if (t >= 0 && t <= 4)
        return Health(n, t);
    if (t >= 5 && t <= 11)
        return AmmoNeed(n, t);
    switch (t) {
    case 17: return MachineGunNeed(n);
    case 18: return ShotgunNeed(n);
    case 14: case 15: case 16: case 20: case 22: case 25: return WeaponNeed(n, t);
    case 29: case 30: return ArmourNeed(n);
    case 31: return n.ch == CH_BASTER ? 1500 : n.ch == CH_RON ? 2500 : 500;
    case 33: return n.ch == CH_LR300 ? 1500 : 500;
    case 32: case 36: return 500;
    case 34: return PlayerTeam(n.b) == 1 ? 500 : 0;
    // Subtypes 34 and 35 are worth something only to one team each, 1 and 2.
    case 35: return PlayerTeam(n.b) == 2 ? 500 : 0;
    default: return 0;
    }
}

// The dropped item the character takes 300 more for.
bool BonusItem(const SNeed& n, int t)
{
    if (n.ch == CH_GREGOR)
        return (t == 14 || t == 15) && n.Ammo(A_CELLS) < 150;
    if (t != 22)
        return false;
    // Lr300 without the launcher gets the bonus however many rockets he carries.
    return n.Ammo(A_ROCKETS) < 50 || (n.ch == CH_LR300 && !n.Owns(RLAUNCHER));
}

// The damage of the hurting trigger over the item's point (0 for none).
float HurtingTrigger(CSObject* item)
{
    CReferenceMapPoint* p = item->CurPoint;
    // Triggers[0] is read only once ntriggers shows there is an entry.
    if (!p || !(p->cont_flags & RMP_HURT) || !p->ntriggers)
        return 0;
    // Only the point's first trigger is looked at; a hurting one further down the list gives 0.
    CSObject* t = p->Triggers[0].mfGet();
    if (!t || !t->classname || strcasecmp(t->classname, "trigger_hurt"))
        return 0;
    return t->dmg;
}

} // namespace

// Takes the subtype's need first and then adjusts it for the object. The order matters: the
// dropped factor works on the plain need, the hurting trigger ends the calculation, and the age
// multiplier comes last.
float CharacterItemNeed(ECharacter ch, int t, CSObject* b, CIdealObject* asker, CSObject* item)
{
    // Guards the table index and the ps pointer that the helpers use unchecked.
    if (!b || !b->ps || ch < 0 || ch >= CH_COUNT)
        return 0;
    // Returned before the adjustments, so no factor can alter the -2000.
    if (!IsItemNeeded(t, b))
        return -2000;
    const SNeed n{ ch, b, asker, GetUsableWeapons(b) };
    float r = SubtypeNeed(n, t);
    // Without a live object the caller gets the plain value of the subtype.
    if (!item || item->freed)
        return r;
    const SNeedRow& c = kNeed[ch];
    // A Baster need of 200 becomes 320 on the ground, or 620 with the bonus, but -700 while the
    // item is off the ground.
    if (item->spawnflags & FLAG_DROPPED) {
        if (item->flags & FL_ONGROUND)
            r = r * c.dropF + (BonusItem(n, t) ? 300 : 0);
        else
            r -= c.dropP;
    }
    const float dmg = HurtingTrigger(item);
    // Even a small damage outweighs most needs: 5 takes off 4000. Returning here also keeps the
    // age multiplier away from the penalty.
    if (dmg != 0)
        return r - 800 * dmg;
    if (asker) {
        CIdeal_Circumstance_Object* s = asker->mfGetCircumstance("C_ItemState", item);
        // The state must still belong to this item. For Baster an age of 40 seconds gives 0.025 *
        // 40 + 0.9 = 1.9, so a need of 100 becomes 190.
        if (s && CircumstanceEntity(s) == item)
            r *= c.stateK * std::min(gPrGlobals.time - s->mfGetFloat(3), 150.0f) + c.stateM;
    }
    return r;
}

// These wrappers only fix the character; all checks are made in CharacterItemNeed.
float GetItemNeedBaster(int t, CSObject* b, CIdealObject* a, CSObject* i) { return CharacterItemNeed(CH_BASTER, t, b, a, i); }
float GetItemNeedMario(int t, CSObject* b, CIdealObject* a, CSObject* i) { return CharacterItemNeed(CH_MARIO, t, b, a, i); }
float GetItemNeedLr300(int t, CSObject* b, CIdealObject* a, CSObject* i) { return CharacterItemNeed(CH_LR300, t, b, a, i); }
float GetItemNeedRon(int t, CSObject* b, CIdealObject* a, CSObject* i) { return CharacterItemNeed(CH_RON, t, b, a, i); }
float GetItemNeedGregor(int t, CSObject* b, CIdealObject* a, CSObject* i) { return CharacterItemNeed(CH_GREGOR, t, b, a, i); }
