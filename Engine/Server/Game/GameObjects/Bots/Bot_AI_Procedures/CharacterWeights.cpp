// The characters' style-and-weapon weights: one frame (the enemy's place,
// the base weights by distance, health and height, then the eight weapon
// rules in a fixed order) filled with each character's numbers.
#include <algorithm>
#include <cmath>
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/CharacterProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Shared/Basic/MathLib.h"

namespace {

// These values are compared with the player's stats[2] and returned to the caller as the chosen
// weapon, so they must agree with the game's numbering and with the cases of WeaponRangeFactor.
enum { PISTOL, MACHINEGUN, SHOTGUN, GLAUNCHER, RIFLE, RLAUNCHER, HYPERBLASTER, ELEKTRA, SUPERSONIC };
// Index order of the three-element arrays throughout: duel, prosecution, evasion.
enum { DUEL, PROS, EVAS };

// A weapon rule's bonus while the weapon is in hand and its malus when the
// bot would switch to it; held/switched constants replace the evasion value
// of the machine gun and the elektra.
struct SHold
{
    // The malus values are stored as negative numbers and added as they are.
    float hold[3];
    float malus[3];
};

// One character's numbers. The terms that differ in form rather than in
// number are the flags at the end.
struct SCharacterWeights
{
    // Base weights.
    float nearBand;                 // D below it: the nearest band
    // Where nearBand is 200 and midLow 512 (Lr300 and Gregor), distances from 200 to 512 belong to
    // neither band and are treated like those from 1024 on.
    float midLow;                   // the middle band starts here (inclusive unless midAbove)
    bool  midAbove;                 // the middle band is D > midLow
    float nearHealth, nearPros, nearProsLow; // H > nearHealth: nearPros, else nearProsLow
    // The three steps apply at P above 0, 0.5 and 0.7 and add up: Ron's 10, 40 and 110 make 160
    // when he is steeply above the enemy.
    float heightDuel[3], heightPros[3];
    // Shotgun.
    float sgA, sgB, sgDuel, sgEvas, sgPros, sgHalfFrom, sgNear512, sgNear256[3], sgNear160;
    SHold sgHold;
    // Rocket launcher.
    float rlK, rlF;
    float rlDuel[2], rlEvas[2];     // seen, not seen
    float rlMore[3];                // n > 5
    float rlNear150[3];
    float rlMidEvas;                // 150 <= D < 512: evasion + Z + this
    float rlFarEvas;                // 512 <= D < 1024 with Z > 0
    float rlFarPros;                // D >= 1024
    SHold rlHold;
    // Grenade launcher.
    float glUp[3];
    float glMoreEvas, gl256Evas;
    float gl512Duel, gl1024[2];
    SHold glHold;
    // Machine gun.
    SHold mgHold;
    // The evasion value while the hand has no say. The evasion entries of mgHold already contain
    // it: Baster's 205 is 200 + 5 and his -75 is -80 + 5. A change here must be carried into both
    // entries, and the same holds for elEvas and elHold.
    float mgEvas;
    // Hyperblaster.
    SHold hbHold;
    // Elektra.
    float elStart[2][2], elMore[2], el256[2], el512[2];
    SHold elHold;
    float elEvas;
    // Supersonic.
    float ssDuelStart[2], ssDuelDist[4], ssEvasStart[2], ssEvasMore, ssEvasDist[4];
    bool  ssHoldDuel, ssHoldEvas;   // the supersonic's hold terms per style
    // Forms.
    bool marioZero;      // the bot on the enemy's place counts as 256 above it
    bool anySwitch;      // the switch malus whatever the hand holds, bar the pistol
    bool marioRules;     // Mario's prosecution terms of the shotgun, rockets, grenades, guns
    bool lrRules;        // Lr300's terms of the rifle, rockets, grenades, hyperblaster
    bool basterGrenades; // Baster's grenade height and starts (and no rating from 1024)
    bool gregorLaunchers;// Gregor's rocket and grenade starts
};

// Local shorthands for the table. HOLD takes the malus as a positive number and negates it;
// triples written out by hand must carry the minus sign themselves.
#define H3(a, b, c) { a, b, c }
#define HOLD(h, m) { { h, h, h }, { -(m), -(m), -(m) } }

// One row for each character in the order of ECharacter, filled by position. In the shotgun group,
// 1e9f as sgHalfFrom sets the ammunition threshold so high that the halving isn't reached.
constexpr SCharacterWeights kWeights[CH_COUNT] = {
    // Baster
    { 300, 300, false, 50, 900, 100, H3(10, 10, 10), H3(0, 0, 0),
      75, 180, 5, 2, 10, 11, 10, H3(15, 30, 20), 30, HOLD(100, 100),
      50, -150, { 15, 30 }, { 25, 50 }, H3(15, 0, 10), H3(-30, -30, 5), 50, 20, -100, HOLD(300, 30),
      H3(30, 45, 40), 20, 75, -10, { -20, -15 }, HOLD(300, 100),
      { { 200, 200, 205 }, { -80, -80, -75 } }, 5,
      HOLD(200, 200),
      { { 25, 60 }, { 40, 80 } }, { 15, 30 }, { 20, 20 }, { 10, 10 }, { { 200, 200, 215 }, { -50, -50, -35 } }, 15,
      { 20, 30 }, { -30, 40, 50, 20 }, { 25, 35 }, 15, { -20, 40, 50, 30 }, true, true,
      false, false, false, false, true, false },
    // Mario
    { 512, 512, false, 30, 1180, 180, H3(10, 10, 10), H3(40, 35, 25),
      80, 100, 15, 12, 25, 9, 25, H3(15, 90, 20), 130, HOLD(180, 100),
      70, -100, { 15, 15 }, { 15, 15 }, H3(15, 45, 10), H3(-30, -40, 5), 50, 20, -60, HOLD(300, 70),
      H3(30, 45, 40), 20, 75, -10, { -20, -15 }, HOLD(100, 200),
      { { 200, 200, 205 }, { -200, -200, -195 } }, 5,
      HOLD(200, 100),
      { { 25, 90 }, { 50, 120 } }, { 75, 50 }, { 80, 120 }, { 40, 40 }, { { 350, 350, 365 }, { -40, -40, -25 } }, 15,
      { 20, 30 }, { -30, 40, 50, 20 }, { 25, 35 }, 15, { -20, 40, 50, 30 }, true, true,
      true, false, true, false, false, false },
    // Lr300
    { 200, 512, true, 50, 800, 100, H3(10, 10, 10), H3(0, 0, 0),
      30, 170, 20, 8, 40, 1e9f, 10, H3(15, 30, 50), 30, HOLD(100, 100),
      50, -150, { 15, 15 }, { 35, 35 }, H3(15, 10, 10), H3(-30, -30, 15), 70, 40, -100, HOLD(300, 80),
      H3(10, 25, 20), 10, 55, -40, { -200, -150 }, HOLD(100, 100),
      { { 170, 270, 205 }, { -80, -80, -45 } }, 35,
      HOLD(200, 70),
      { { 75, 50 }, { 110, 70 } }, { 95, 60 }, { 20, 20 }, { 200, 10 }, { { 500, 500, 545 }, { -50, -50, -5 } }, 45,
      { 20, 30 }, { -30, 40, 50, 20 }, { 25, 35 }, 15, { -20, 40, 50, 30 }, false, false,
      false, false, false, true, false, false },
    // Ron
    { 400, 400, false, 50, 600, 100, H3(10, 40, 110), H3(0, 0, 0),
      80, 300, 5, 2, 10, 1e9f, 10, H3(15, 30, 20), 30, HOLD(120, 100),
      50, -150, { 15, 15 }, { 25, 25 }, H3(15, 0, 10), H3(-30, -30, 5), 50, 20, -100, HOLD(300, 50),
      H3(30, 45, 40), 20, 75, -10, { -20, -15 }, HOLD(150, 200),
      { { 200, 300, 205 }, { -50, -50, -45 } }, 5,
      HOLD(400, 40),
      { { 25, 60 }, { 40, 80 } }, { 15, 30 }, { 20, 20 }, { 10, 10 }, { { 300, 300, 315 }, { -20, -20, -5 } }, 15,
      { 20, 30 }, { -30, 40, 50, 20 }, { 25, 35 }, 15, { -20, 40, 50, 30 }, false, true,
      false, false, false, false, false, false },
    // Gregor
    { 200, 512, true, 50, 600, 100, H3(10, 10, 10), H3(0, 0, 0),
      100, 400, 5, 2, 10, 1e9f, 10, H3(15, 30, 20), 30, HOLD(100, 100),
      50, -150, { 25, 80 }, { 25, 50 }, H3(35, 0, 10), H3(-30, -30, 5), 50, 20, -100, HOLD(300, 300),
      H3(30, 45, 40), 20, 75, -10, { -20, -15 }, HOLD(100, 200),
      { { 300, 300, 305 }, { -200, -200, -195 } }, 5,
      HOLD(200, 200),
      { { 25, 60 }, { 40, 80 } }, { 15, 30 }, { 20, 20 }, { 10, 10 }, { { 200, 200, 215 }, { -200, -200, -185 } }, 15,
      { 200, 300 }, { -130, 140, 150, 120 }, { 25, 125 }, 150, { -120, 140, 150, 130 }, true, true,
      false, true, false, false, false, true },
};

#undef H3
#undef HOLD

CSObject* BotOf(CIdealObject* o) { return o && o->world ? (CSObject*)o->world->Bot : nullptr; }

// What one evaluation knows.
struct SFrame
{
    // The weapon rules read the frame's facts, build a value for each style and hand it to Take,
    // which keeps the best so far. base is the style weight before weapons; best and weapon begin
    // with the pistol and change as the rules run.
    const SCharacterWeights& c;
    ECharacter ch;
    CSObject* bot;
    float D, P;
    bool  seen, loaded;
    int   inHand;
    float base[3];
    float best[3];
    int   weapon[3];

    int Ammo(int w) const
    {
        // No player state or a negative slot counts as no ammunition.
        const int slot = WeaponAmmoSlot(w);
        return bot->ps && slot >= 0 ? bot->ps->ammo[slot] : 0;
    }
    bool Usable(int w) const
    {
        // Needs the weapon's bit in stats[7] as well as ammunition. The supersonic must have more
        // than one shot's size, so exactly one shot's worth isn't enough.
        if (!bot->ps || !(bot->ps->stats[7] & WeaponBit(w)))
            return false;
        // Static, so the variable reference is made at the first supersonic or other check that
        // gets this far and is then shared by all bots.
        static CVariableRef shotSize("w_sonic_shot_size");
        return w == SUPERSONIC ? (float)Ammo(w) > shotSize.mfValue() : Ammo(w) > 0;
    }
    // The hold bonus or switch malus of rule w: +1 bonus, -1 malus, 0 none.
    int Hold(int w, bool heldCounts = true) const
    {
        // The hand matters only while the enemy is seen. A different weapon in hand then costs the
        // malus if it is loaded, or regardless of that with anySwitch; leaving the pistol costs
        // nothing. With heldCounts false the held weapon loses its bonus, and under anySwitch even
        // takes the malus.
        if (!seen)
            return 0;
        if (inHand == w)
            return heldCounts ? 1 : (c.anySwitch ? -1 : 0);
        if (inHand != PISTOL && (c.anySwitch || loaded))
            return -1;
        return 0;
    }
    // Styles not marked in rated keep their value, which is how the supersonic's hold terms are
    // switched off one by one.
    void Apply(float* v, const SHold& h, int which, const bool* rated) const
    {
        for (int s = 0; s < 3; s++)
            if (rated[s])
                v[s] += which > 0 ? h.hold[s] : which < 0 ? h.malus[s] : 0;
    }
    void Take(int w, const float* v, const bool* rated)
    {
        // The comparison is strict, so on a tie the earlier rule keeps its place and the order of
        // the rules matters. The base is added for the weapons here but not in the pistol's
        // starting value.
        for (int s = 0; s < 3; s++)
            if (rated[s] && base[s] + v[s] > best[s])
                best[s] = base[s] + v[s], weapon[s] = w;
    }
};

const bool kAll[3] = { true, true, true };

void Rifle(SFrame& f, int skill)
{
    const SCharacterWeights& c = f.c;
    const float n = (float)f.Ammo(RIFLE), D = f.D;
    float v[3];
    if (!c.lrRules) {
        if (n < 6)
            v[0] = 20, v[1] = 15, v[2] = 10;
        else
            v[0] = 30, v[1] = 20, v[2] = 20;
        // The distance steps add up: with six or more rounds at 3000 units the duel value is 30 +
        // 10 + 20 + 40 = 100.
        if (D > 512)
            v[0] += 10, v[1] += 5, v[2] += 10;
        if (D > 1024)
            v[0] += 20;
        if (D > 2048)
            v[0] += 40;
        f.Apply(v, { { 100, 100, 100 }, { -100, -100, -100 } }, f.Hold(RIFLE), kAll);
    } else {
        if (n < 3)
            v[0] = 120, v[1] = 35, v[2] = 75;
        else
            v[0] = 145, v[1] = 40, v[2] = 85;
        if (D > 512) {
            // Lr300's gain grows with distance up to 2000 units: 187.6 at 1000 and 387.6 from 2000
            // on.
            v[0] += (std::min(D, 2000.0f) - 512) * 0.2f + 90;
            v[1] += 12;
            v[2] += 10;
        } else {
            // Close up, a lower skill costs more: skill 5 at 150 units takes 5 * 400 * 0.1 = 200
            // from all three styles, skill 10 takes nothing.
            const float m = (10 - skill) * (550 - D) * 0.1f;
            for (float& x : v)
                x -= m;
        }
        f.Apply(v, { { 700, 400, 500 }, { -50, -50, -50 } }, f.Hold(RIFLE), kAll);
    }
    f.Take(RIFLE, v, kAll);
}

// The spread value of a hitscan weapon at D: 0 at point blank, 1 at the
// lead distance.
float SpreadMiss(float D, float L, float h, float v)
{
    // Callers must make sure that L is positive and D no greater than L; past L the square would
    // grow again and the result fall. With a small spread the minimum is 1, so at half the lead
    // distance the result is 1 - 0.25 = 0.75.
    const float k = 1 - D / L;
    return 1 - k * k * std::min(1.0f, 2048 / (1 + 4 * D * h * v / 8192));
}

void Shotgun(SFrame& f, float L)
{
    const SCharacterWeights& c = f.c;
    const float n = (float)f.Ammo(SHOTGUN), D = f.D;
    // Falls from sgA towards sgA - sgB as D nears the lead distance; for Baster at half of it,
    // with a small spread, 75 - 0.75 * 180 = -60. Beyond the lead distance -10000 puts the shotgun
    // behind normally rated weapons, though still ahead of the pistol's -10300.
    const float s0 = L > 0 && D <= L ? c.sgA - SpreadMiss(D, L, GetVariableValue("w_shotgun_hspread"),
                                                 GetVariableValue("w_shotgun_vspread")) * c.sgB
                            : -10000;
    // From sgHalfFrom rounds on prosecution takes half of s0. That halves a penalty as well as a
    // gain, so a well-stocked shotgun suffers less from distance.
    float v[3] = { s0 + c.sgDuel, n < c.sgHalfFrom ? s0 + c.sgPros : 0.5f * s0 + c.sgPros, s0 + c.sgEvas };
    if (D < 512) {
        v[1] += c.sgNear512;
        if (f.ch == CH_LR300)
            v[0] += 5;
    }
    if (n > 10)
        v[1] += 10;
    // The distance bonuses are nested, not exclusive: at 150 units Baster's prosecution collects
    // 10 + 30 + 30 = 70.
    if (D < 256)
        for (int s = 0; s < 3; s++)
            v[s] += c.sgNear256[s];
    if (D < 160)
        v[1] += c.sgNear160;
    if (c.marioRules && D < 100)
        v[1] += 50;
    // The shotgun in hand earns its bonus only while s0 is positive, so the bot isn't held to it
    // at distances where it does poorly.
    f.Apply(v, c.sgHold, f.Hold(SHOTGUN, s0 > 0), kAll);
    f.Take(SHOTGUN, v, kAll);
}

void Supersonic(SFrame& f)
{
    const SCharacterWeights& c = f.c;
    const float n = (float)f.Ammo(SUPERSONIC), D = f.D, Q = GetVariableValue("w_sonic_shot_size");
    // Ammunition is measured in shots of size Q: up to three shots give the low duel start, up to
    // two the low evasion start. The prosecution entry is just a filler, since that style isn't
    // rated.
    float v[3] = { n <= 3 * Q ? c.ssDuelStart[0] : c.ssDuelStart[1], 0, n <= 2 * Q ? c.ssEvasStart[0] : c.ssEvasStart[1] };
    if (n > 3 * Q)
        v[2] += c.ssEvasMore;
    if (D < 512)
        v[0] += c.ssDuelDist[0];
    // The steps past 512, 1024 and 2048 add up: Baster at 1500 units gets 40 + 50 = 90.
    if (D > 512)
        v[0] += c.ssDuelDist[1];
    if (D > 1024)
        v[0] += c.ssDuelDist[2];
    if (D > 2048)
        v[0] += c.ssDuelDist[3];
    if (D < 256)
        v[2] += c.ssEvasDist[0];
    if (D > 256)
        v[2] += c.ssEvasDist[1];
    if (D > 512)
        v[2] += c.ssEvasDist[2];
    if (D > 1024)
        v[2] += c.ssEvasDist[3];
    bool held[3] = { c.ssHoldDuel, false, c.ssHoldEvas };
    f.Apply(v, { { 100, 100, 100 }, { -100, -100, -100 } }, f.Hold(SUPERSONIC), held);
    // With prosecution unrated, Take can't choose the supersonic for it, whatever the other two
    // values are.
    bool rated[3] = { true, false, true };
    f.Take(SUPERSONIC, v, rated);
}

void Rockets(SFrame& f)
{
    const SCharacterWeights& c = f.c;
    const float n = (float)f.Ammo(RLAUNCHER), D = f.D, P = f.P;
    // P is positive when the bot is above the enemy, and e0 then grows with it: 30 for Baster at P
    // = 0.6. Down to -0.4 height has no effect; lower than that the fixed rlF applies, -150 for
    // him.
    const float e0 = P > 0 ? P * c.rlK : P >= -0.4f ? 0 : c.rlF;
    const float t = D * 0.0025f;
    // t * 400 equals D and D * P is the height difference, so Z is the distance less a gravity
    // drop and less the bot's height over the enemy. With a gravity of 800 on level ground it is
    // 100 at 200 units, 0 at 400 and negative beyond.
    const float Z = t * 400 - 0.5f * GetVariableValue("sv_gravity") * t * t - D * P;
    const int k = f.seen ? 0 : 1;
    float v[3] = { e0 + c.rlDuel[k], 0, e0 + c.rlEvas[k] };
    // For characters without special rules, six or more rockets make prosecution a flat 10, so
    // height no longer counts for it.
    if (c.marioRules)
        v[1] = e0 + 70;
    else if (c.lrRules)
        v[1] = 0.7f * e0 + 10;
    else if (n >= 6)
        v[1] = 10;
    else if (f.ch == CH_RON)
        v[1] = e0 + 20;
    else
        v[1] = e0 + (f.seen ? 20 : f.ch == CH_GREGOR ? 90 : 40);
    if (n > 5)
        for (int s = 0; s < 3; s++)
            v[s] += c.rlMore[s];
    // These bands exclude one another. Between 150 and 512 units Z goes fully into duel and
    // evasion, while prosecution takes a negative Z in full but a fixed bonus for a positive one:
    // at Z = 100 Baster gains 115, 20 and 150 for duel, prosecution and evasion.
    if (D < 150) {
        for (int s = 0; s < 3; s++)
            v[s] += c.rlNear150[s];
    } else if (D < 512) {
        v[0] += Z + 15;
        if (c.marioRules)
            v[1] += Z > 0 ? 80 : Z + 30;
        else
            v[1] += Z <= 0 ? 20 + Z : 20;
        v[2] += Z + c.rlMidEvas;
    } else if (D < 1024) {
        if (Z > 0)
            v[0] += 10, v[2] += c.rlFarEvas;
    } else {
        // From 1024 units on the losses are large enough to outweigh the starting values; a hold
        // bonus can still keep the launcher in hand.
        v[0] -= 100, v[1] += c.rlFarPros, v[2] -= 100;
    }
    f.Apply(v, c.rlHold, f.Hold(RLAUNCHER), kAll);
    f.Take(RLAUNCHER, v, kAll);
}

void Grenades(SFrame& f)
{
    const SCharacterWeights& c = f.c;
    const float n = (float)f.Ammo(GLAUNCHER), D = f.D, P = f.P;
    // Returning before Take leaves the best weapon of the earlier rules in place.
    if (c.basterGrenades && D >= 1024)
        return;
    float h = 0;
    if (P < 0) {
        // Below the enemy, Baster loses 15 per unit of distance past 150: at 200 units h is about
        // -3010, which can rank the launcher behind even the pistol. Gregor's loss is milder: at
        // 400 units and P = -0.2 it is 0.1 + 70 + 150, about -220.
        if (c.basterGrenades)
            h = 0.5f * P - 10 - (D > 150 ? 15 * D : 0);
        else if (c.gregorLaunchers)
            h = 0.5f * P - 70 - (D > 200 ? (D - 200) * 0.5f + 50 : 0);
        else if (c.lrRules)
            h = D > 200 ? -30.0f : -10.0f;
        else
            h = D > 200 ? -60.0f : -10.0f;
    }
    // The height bonuses add up: for Baster 30, then 75 above P = 0.5 and 115 above 0.7.
    if (P > 0)
        h += c.glUp[0];
    if (P > 0.5f)
        h += c.glUp[1];
    if (P > 0.7f)
        h += c.glUp[2];
    // Baster's starts grow out of sight; Gregor's out of sight are Baster's in sight.
    const bool big = c.basterGrenades ? true : c.gregorLaunchers && !f.seen;
    const bool bigger = c.basterGrenades && !f.seen;
    float v[3] = { h + 15, h, h + 45 };
    if (bigger)
        v[0] = h + 75, v[1] = h + 20, v[2] = h + 185;
    else if (big)
        v[0] = h + 35, v[1] = h + 10, v[2] = h + 95;
    if (n > 5)
        v[0] += 10, v[2] += c.glMoreEvas;
    // One band applies at a time, unlike the nested steps of the shotgun.
    if (D < 256)
        v[0] += 10, v[2] += c.gl256Evas;
    else if (D < 512) {
        v[2] += 15;
        if (c.lrRules)
            v[0] -= 10;
    } else if (D < 1024)
        v[0] += c.gl512Duel;
    else
        v[0] += c.gl1024[0], v[2] += c.gl1024[1];
    f.Apply(v, c.glHold, f.Hold(GLAUNCHER), kAll);
    f.Take(GLAUNCHER, v, kAll);
}

// The machine gun's and the elektra's evasion: a constant by the hand.
void HandEvasion(const SFrame& f, int w, float* v, const SHold& h, float otherwise)
{
    // Duel and prosecution add the hand's terms, but evasion is assigned, so a value computed
    // earlier for v[2] is lost. That is why the tables' evasion entries include the plain
    // constant.
    const int which = f.Hold(w);
    v[0] += which > 0 ? h.hold[0] : which < 0 ? h.malus[0] : 0;
    v[1] += which > 0 ? h.hold[1] : which < 0 ? h.malus[1] : 0;
    v[2] = which > 0 ? h.hold[2] : which < 0 ? h.malus[2] : otherwise;
}

void MachineGun(SFrame& f)
{
    const SCharacterWeights& c = f.c;
    const float n = (float)f.Ammo(MACHINEGUN), D = f.D;
    const bool m = c.marioRules;
    // The evasion entry is a placeholder that HandEvasion fills. Mario's numbers press for
    // pursuit: with 60 rounds at 200 units his prosecution reaches 110 + 40 + 70 = 220, the
    // others' 50 + 20 + 20 = 90.
    float v[3] = { n < 16 ? 15.0f : 20.0f, n < 16 ? (m ? 90.0f : 40.0f) : (m ? 110.0f : 50.0f), 0 };
    if (n > 50)
        v[0] += 15, v[1] += m ? 40 : 20;
    if (D < 256)
        v[0] += 20, v[1] += m ? 70 : 20;
    else if (D < 512)
        v[0] += 10, v[1] += m ? 40 : 10;
    HandEvasion(f, MACHINEGUN, v, c.mgHold, c.mgEvas);
    f.Take(MACHINEGUN, v, kAll);
}

void Hyperblaster(SFrame& f)
{
    const SCharacterWeights& c = f.c;
    const float n = (float)f.Ammo(HYPERBLASTER), D = f.D;
    const bool m = c.marioRules;
    float v[3];
    // Mario counts the weapon as short of ammunition below 16 rounds, the others below 6.
    if (m)
        n < 16 ? (v[0] = 15, v[1] = 80, v[2] = 5) : (v[0] = 30, v[1] = 110, v[2] = 10);
    else if (c.lrRules)
        n < 6 ? (v[0] = 15, v[1] = 10, v[2] = 15) : (v[0] = 40, v[1] = 30, v[2] = 50);
    else
        n < 6 ? (v[0] = 15, v[1] = 10, v[2] = 5) : (v[0] = 30, v[1] = 20, v[2] = 10);
    if (n > 50)
        v[0] += 10, v[1] += m ? 50 : 5, v[2] += 25;
    // Comes on top of the step at 50, but gives evasion nothing more.
    if (n > 100)
        v[0] += 10, v[1] += m ? 25 : 5;
    if (D < 256)
        v[0] += 20, v[1] += m ? 100 : 10, v[2] += 15;
    else if (D < 512)
        v[0] -= 10, v[1] += m ? 70 : 10, v[2] += 25;
    // Together with the band above this makes 20 for prosecution below 512 units for everyone but
    // Mario.
    if (!m && D < 512)
        v[1] += 10;
    f.Apply(v, c.hbHold, f.Hold(HYPERBLASTER), kAll);
    f.Take(HYPERBLASTER, v, kAll);
}

void Elektra(SFrame& f)
{
    const SCharacterWeights& c = f.c;
    const float n = (float)f.Ammo(ELEKTRA), D = f.D;
    // Chooses the row of elStart: 0 for fewer than 16 rounds, 1 otherwise. Evasion is left to
    // HandEvasion, as with the machine gun.
    const int k = n < 16 ? 0 : 1;
    float v[3] = { c.elStart[k][0], c.elStart[k][1], 0 };
    if (n > 50)
        v[0] += c.elMore[0], v[1] += c.elMore[1];
    if (D < 256)
        v[0] += c.el256[0], v[1] += c.el256[1];
    else if (D < 512)
        v[0] += c.el512[0], v[1] += c.el512[1];
    HandEvasion(f, ELEKTRA, v, c.elHold, c.elEvas);
    f.Take(ELEKTRA, v, kAll);
}

// Where the fight's enemy is taken to be, and whether the bot sees it.
bool EnemyPlace(CIdeal_Objective_Object* o, CSObject* e, float* E)
{
    // The live origin is the starting value. It stands when the state's last_value is nonzero,
    // which counts as seen, and also when neither a state nor a prediction can replace it.
    for (int i = 0; i < 3; i++)
        E[i] = e->origin[i];
    CIdeal_Circumstance_Object* st = o->mfGetCircumstance("C_EnemyState", e);
    CIdeal_Circumstance_Object* pc = o->mfGetCircumstance("C_EnemyPredict", e);
    const bool known = st && CircumstanceEntity(st);
    if (known && (int)st->last_value != 0)
        return true;
    // Out of sight, the remembered position replaces the live one first, and a prediction that has
    // points is evaluated into E afterwards, so it has the last word.
    if (known)
        for (int i = 0; i < 3; i++)
            E[i] = st->mPoints[0][i];
    auto* pred = pc ? dynamic_cast<CIdealXData_EnemyPredict*>(pc->ExData) : nullptr;
    if (pred && pred->NOfPredictPoints > 0) {
        int index = 0;
        pred->mfEvaluate(gPrGlobals.time, E, &index);
    }
    return false;
}

} // namespace

void CharacterFightingWeights(ECharacter ch, CIdeal_Objective_Object* o, int* duelWeapon, int* duelWeight,
                              int* prosWeapon, int* prosWeight, int* evasWeapon, int* evasWeight)
{
    // The range check protects kWeights and the label table below. On this and the other early
    // return the caller's variables aren't written, so they need sensible values beforehand.
    if (ch < 0 || ch >= CH_COUNT || !o)
        return;
    try {
        CSObject* b = BotOf(o);
        CSObject* e = o->mfGetEnemy();
        if (!b || !e)
            return;
        const SCharacterWeights& c = kWeights[ch];
        float E[3];
        const bool seen = EnemyPlace(o, e, E);
        // Positive when the bot is above the enemy; the height terms of all the rules rest on this
        // sign.
        float dz = b->origin[2] - E[2];
        // For Mario an exactly shared place becomes D = 256 and P = 1, so he gets the full height
        // bonuses: 30 for the duel and 100 for prosecution.
        if (c.marioZero && b->origin[0] == E[0] && b->origin[1] == E[1] && b->origin[2] == E[2])
            dz = 256;
        const float dx = b->origin[0] - E[0], dy = b->origin[1] - E[1];
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float D = d2 > 0 ? FastSqrt(d2) : 0;
        // Height difference as a share of the distance, between -1 and 1. At D = 0 dz is 0 as
        // well, so the division is avoided and P is 0.
        const float P = D != 0 ? dz / D : dz;
        const float H = b->health;

        float w[3] = { 0, 0, 0 };
        // Near is tested before middle, so the branches below can't overlap; what fits neither
        // falls through to the far rules.
        const bool middle = c.midAbove ? D > c.midLow && D < 1024 : D >= c.midLow && D < 1024;
        if (D < c.nearBand) {
            if (H > c.nearHealth) {
                w[PROS] = c.nearPros;
            } else {
                w[PROS] = c.nearProsLow;
                if (ch == CH_LR300) {
                    w[DUEL] = 40;
                    if (H < 30)
                        w[EVAS] = 25;
                } else {
                    w[EVAS] = 25;
                }
            }
        } else if (middle) {
            if (ch == CH_LR300) {
                w[DUEL] = 40;
                // The wish to evade rises as health falls: 95 at 40 health and 155 at 20. At 60
                // and above there is none.
                if (H < 60)
                    w[EVAS] = std::floor((60 - H) * 3 + 35);
            } else {
                w[DUEL] = 10;
                if (c.marioRules)
                    w[PROS] = 80;
                if (H < 20)
                    w[EVAS] = 35;
            }
        } else if (ch == CH_LR300) {
            // Lr300's far rules have no slope: below 60 health evasion gets 130 and the duel stays
            // at 40, otherwise the duel gets 60.
            w[DUEL] = 40;
            if (H < 60)
                w[EVAS] = 130;
            else
                w[DUEL] = 60;
        } else if (H < 20) {
            w[EVAS] = 45;
        } else {
            w[DUEL] = 20;
        }
        const float steps[3] = { 0, 0.5f, 0.7f };
        for (int i = 0; i < 3; i++)
            if (P > steps[i])
                w[DUEL] += c.heightDuel[i], w[PROS] += c.heightPros[i];

        const float L = GetVariableValue("w_max_lead_dist");
        // The pistol's value runs from -2300 at point blank to -300 at the lead distance and is
        // -10300 beyond, so it is the fallback when no other weapon scores higher. The test of L
        // also keeps SpreadMiss within its valid range.
        const float pv = L > 0 && D <= L ? -300 - 2000 * (1 - SpreadMiss(D, L, GetVariableValue("w_pistol_hspread"),
                                                                           GetVariableValue("w_pistol_vspread")))
                                         : -10300;
        // Filled by position, so it must follow the field order of SFrame. Without a player state
        // the hand counts as holding the pistol, and no switch malus arises.
        SFrame f{ c, ch, b, D, P, seen, HasAmmoForCurrentWeapon(b), b->ps ? b->ps->stats[2] : 0,
                  { w[0], w[1], w[2] }, { pv, pv, pv }, { 0, 0, 0 } };
        // Each rule runs only for a weapon the bot can use. The order decides ties, since Take
        // keeps the earlier weapon when two score the same.
        if (f.Usable(RIFLE))
            Rifle(f, o->world->mfGetSkill(4));
        if (f.Usable(SHOTGUN))
            Shotgun(f, L);
        if (f.Usable(SUPERSONIC))
            Supersonic(f);
        if (f.Usable(RLAUNCHER))
            Rockets(f);
        if (f.Usable(GLAUNCHER))
            Grenades(f);
        if (f.Usable(MACHINEGUN))
            MachineGun(f);
        if (f.Usable(HYPERBLASTER))
            Hyperblaster(f);
        if (f.Usable(ELEKTRA))
            Elektra(f);

        int* weapons[3] = { duelWeapon, prosWeapon, evasWeapon };
        int* weights[3] = { duelWeight, prosWeight, evasWeight };
        for (int s = 0; s < 3; s++) {
            if (weapons[s])
                *weapons[s] = f.weapon[s];
            // The weight returned is the style's base weight with its height bonuses, cut to an
            // integer. The chosen weapon's score isn't part of it, so the choice between styles
            // doesn't depend on the weapons found.
            if (weights[s])
                *weights[s] = (int)w[s];
        }
    } catch (const char*) {
        // A thrown string passes through unlabelled; other exceptions get the character's
        // procedure name pushed before they go on to the caller.
        throw;
    } catch (...) {
        static const char* const kNames[CH_COUNT] = {
            "Baster_GetFightingWeights_AND_Weapons", "Mario_GetFightingWeights_AND_Weapons",
            "Lr300_GetFightingWeights_AND_Weapons", "Ron_GetFightingWeights_AND_Weapons",
            "Gregor_GetFightingWeights_AND_Weapons",
        };
        PushProcedureLabel(kNames[ch]);
        throw;
    }
}

// Generates a named entry point for each character, with the out-parameters as weapon and weight
// pairs for duel, prosecution and evasion, in the order CharacterFightingWeights expects.
#define CHARACTER_WEIGHTS(Name, ch)                                                                              \
    void Name##_GetFightingWeights_AND_Weapons(CIdeal_Objective_Object* f, int* dw, int* dW, int* pw, int* pW,   \
                                               int* ew, int* eW)                                                 \
    {                                                                                                            \
        CharacterFightingWeights(ch, f, dw, dW, pw, pW, ew, eW);                                                 \
    }
CHARACTER_WEIGHTS(Baster, CH_BASTER)
CHARACTER_WEIGHTS(Mario, CH_MARIO)
CHARACTER_WEIGHTS(Lr300, CH_LR300)
CHARACTER_WEIGHTS(Ron, CH_RON)
CHARACTER_WEIGHTS(Gregor, CH_GREGOR)
#undef CHARACTER_WEIGHTS
