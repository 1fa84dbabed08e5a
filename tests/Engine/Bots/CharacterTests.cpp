// The five characters' numbers: the style-and-weapon weights and the item
// need, a row per character and case, on a server without a level.
#include <gtest/gtest.h>
#include "CharacterFixture.h"


// Walks each character over the edges of its distance bands and health limits. Rows come in pairs
// around a limit where the side matters: Baster at 600 has no evasion at health 20 and 35 at
// health 19, so the limit itself still counts as healthy.
TEST_F(CharacterTest, BaseWeightsByBandHealthAndHeight)
{
    // Pistol only: the weapons stay 0 and the weights are the bands plus
    // the height steps. {duel, prosecution, evasion} weights.
    struct SRow
    {
        // The bot's health hp and the enemy's offset go in; duel, pros and evas are the weights
        // expected back.
        ECharacter ch;
        const char* name;
        float hp, dx, dz;
        int duel, pros, evas;
    };
    // P is the height over the enemy divided by the distance D. With dx 400 and dz 300, D is 500
    // and P is 300 / 500 = 0.6. Lr300's evasion in the middle band is (60 - health) * 3 + 35, cut
    // to a whole number: health 30 gives 125, health 59.5 gives 36.5 and so 36, and health 60
    // gives nothing.
    const SRow rows[] = {
        { CH_BASTER, "299: nearest, healthy", 100, 299, 0, 0, 900, 0 },
        { CH_BASTER, "299 at health 50", 50, 299, 0, 0, 100, 25 },
        { CH_BASTER, "301: middle", 100, 301, 0, 10, 0, 0 },
        { CH_BASTER, "middle at health exactly 20", 20, 600, 0, 10, 0, 0 },
        { CH_BASTER, "middle at health 19", 19, 600, 0, 10, 0, 35 },
        { CH_BASTER, "1030 hurt", 19, 1030, 0, 0, 0, 45 },
        { CH_BASTER, "1030 healthy", 100, 1030, 0, 20, 0, 0 },
        { CH_BASTER, "on the enemy's place: D 0, P 0", 100, 0, 0, 0, 900, 0 },
        { CH_MARIO, "511 at health 31", 31, 511, 0, 0, 1180, 0 },
        { CH_MARIO, "511 at health 30", 30, 511, 0, 0, 180, 25 },
        { CH_MARIO, "600: middle prosecution", 100, 600, 0, 10, 80, 0 },
        { CH_MARIO, "on the enemy's place: 256 above, three steps", 100, 0, 0, 30, 1280, 0 },
        { CH_LR300, "199 healthy", 100, 199, 0, 0, 800, 0 },
        { CH_LR300, "199 at health 29", 29, 199, 0, 40, 100, 25 },
        { CH_LR300, "300 lies outside its middle band", 100, 300, 0, 60, 0, 0 },
        { CH_LR300, "300 at health 59", 59, 300, 0, 40, 0, 130 },
        { CH_LR300, "600 at health 30: (60-30)*3+35", 30, 600, 0, 40, 0, 125 },
        { CH_LR300, "600 at health 59.5: whole part", 59.5f, 600, 0, 40, 0, 36 },
        { CH_LR300, "600 at health 60", 60, 600, 0, 40, 0, 0 },
        { CH_RON, "399 at health 51", 51, 399, 0, 0, 600, 0 },
        { CH_RON, "P 0.6 from above", 100, 400, 300, 60, 0, 0 },
        { CH_RON, "straight above: +160", 100, 0, 450, 170, 0, 0 },
        { CH_GREGOR, "199 healthy", 100, 199, 0, 0, 600, 0 },
        { CH_GREGOR, "300 lies outside its middle band", 100, 300, 0, 20, 0, 0 },
        { CH_GREGOR, "P 0.6 from above", 100, 400, 300, 40, 0, 0 },
    };
    for (const SRow& r : rows) {
        mpBot->health = r.hp;
        mfPlaceEnemy(r.dx, r.dz);
        // The zeros between the weights are the weapons: with the pistol alone every style has to
        // choose index 0.
        EXPECT_EQ(mfWeights(r.ch), (std::vector<int>{ 0, r.duel, 0, r.pros, 0, r.evas }))
            << kNames[r.ch] << ": " << r.name;
    }
}

// Each style rates the weapons on its own and takes the best, so one bot can get different weapons
// for duel and prosecution. The rows cover the values, the bonus and malus for the weapon in hand,
// and ties.
TEST_F(CharacterTest, WeaponRulesPickByValueHandAndOrder)
{
    // {duel, prosecution, evasion} weapons.
    struct SRow
    {
        ECharacter ch;
        const char* name;
        float dx;
        bool seen;
        std::vector<std::pair<int, int>> arms;
        int inHand;
        int duel, pros, evas;
    };
    // In the first row the duel takes the rifle (60 against 20), prosecution the machine gun (50
    // against 25) and evasion the rifle (30 against 5), hence 4, 1, 4. With the machine gun in
    // hand and the enemy seen, the hand terms turn all three to 1; unseen, they drop out and the
    // result is 4, 1, 4 again.
    const SRow rows[] = {
        // Rifle 60/25/30 against the machine gun 20/50/5 at 1100.
        { CH_BASTER, "rifle and machine gun, pistol in hand", 1100, true, { { RIFLE, 6 }, { MG, 20 } }, 0, 4, 1, 4 },
        { CH_BASTER, "machine gun in hand: bonus, rifle malus", 1100, true, { { RIFLE, 6 }, { MG, 20 } }, MG, 1, 1, 1 },
        { CH_BASTER, "machine gun in hand, enemy unseen: no hand terms", 1100, false, { { RIFLE, 6 }, { MG, 20 } }, MG,
          4, 1, 4 },
        // Machine gun 15/40/5 and hyperblaster 15/10/5: equal sums keep the earlier rule.
        { CH_BASTER, "ties keep the machine gun", 1100, true, { { MG, 10 }, { HB, 5 } }, 0, 1, 1, 1 },
        // The rockets at 1100 rate -75/-80/-75; Gregor's switch malus of 300
        // drops them below the pistol even from an empty supersonic (the
        // last weapon the loaded test falls through to).
        { CH_BASTER, "empty supersonic in hand: no malus", 1100, true, { { SS, 0 }, { RL, 3 } }, SS, 5, 5, 5 },
        { CH_GREGOR, "empty supersonic in hand: malus all the same", 1100, true, { { SS, 0 }, { RL, 3 } }, SS, 0, 0,
          0 },
        { CH_GREGOR, "launcher in hand: bonus", 1100, true, { { SS, 0 }, { RL, 3 } }, RL, 5, 5, 5 },
        // At exactly the lead distance the pistol is -300 and the shotgun
        // starts at A - B; Gregor's (-300) in hand takes the malus, Baster's
        // (-105) takes neither bonus nor malus.
        { CH_GREGOR, "shotgun in hand at the lead distance", 1800, true, { { SG, 5 } }, SG, 0, 0, 0 },
        { CH_BASTER, "shotgun in hand at the lead distance", 1800, true, { { SG, 5 } }, SG, 2, 2, 2 },
        // Supersonic: left out with exactly w_sonic_shot_size cells; never
        // rated for prosecution.
        { CH_GREGOR, "supersonic with 20 cells", 1100, true, { { SS, 20 } }, 0, 0, 0, 0 },
        { CH_GREGOR, "supersonic with 21 cells", 1100, true, { { SS, 21 } }, 0, 8, 0, 8 },
        { CH_LR300, "the rifle far off", 1500, true, { { RIFLE, 10 }, { EL, 20 } }, 0, 4, 7, 4 },
    };
    // D is the table square root: the lead distance is set to the D of 1800.
    char lead[32];
    // Nine significant digits bring a float back unchanged from text. The rows "at the lead
    // distance" need D to equal the variable exactly; a last-bit difference from the table root
    // would put them on one side of the limit.
    snprintf(lead, sizeof lead, "%.9g", FastSqrt(1800.0f * 1800.0f));
    SetVariable("w_max_lead_dist", lead);
    for (const SRow& r : rows) {
        // The rows hold vectors, which mfArm does not take, so it only clears here and the loop
        // below sets the bits and ammunition itself. That loop has no check for slot -1, so a row
        // must not name index 0, the pistol.
        mfArm({}, 0);
        for (auto& a : r.arms) {
            mpBot->ps->stats[7] |= kBit[a.first];
            mpBot->ps->ammo[kSlot[a.first]] = (short)a.second;
        }
        // Set after mfArm, which has just put 0, the pistol, in hand.
        mpBot->ps->stats[2] = (short)r.inHand;
        mfPlaceEnemy(r.dx, 0, r.seen);
        std::vector<int> w = mfWeights(r.ch);
        // Only the weapons at 0, 2 and 4 are compared; the weights between them belong to the test
        // of the base weights.
        EXPECT_EQ((std::vector<int>{ w[0], w[2], w[4] }), (std::vector<int>{ r.duel, r.pros, r.evas }))
            << kNames[r.ch] << ": " << r.name;
    }
    SetVariable("w_max_lead_dist", "1800");
}

TEST_F(CharacterTest, LrRifleCloseByDependsOnSkill)
{
    // Close by, Lr300's rifle loses (10 - skill) * (550 - D) * 0.1 on every
    // style: at skill 5 and D 100 that is 225, enough to lose the duel to
    // the machine gun (45 + 40 at 100); at skill 9 only 45.
    mfArm({ { RIFLE, 10 }, { MG, 20 } });
    mfPlaceEnemy(100, 0);
    EXPECT_EQ(mfWeights(CH_LR300)[0], 1);
    // Only the last digit differs from the fixture's "55555", and that is the skill the rifle rule
    // reads. The pointer is swapped and put back, not the text, and the checks between do not
    // leave the test early.
    const char* skill = mpWorld->mpSkill;
    mpWorld->mpSkill = "55559";
    EXPECT_EQ(mfWeights(CH_LR300)[0], 4);
    mpWorld->mpSkill = skill;
}

// What the weapons rows of the arena games are about, free of who reaches
// the arena's one rifle and one supersonic first: a bot holding both (and
// one holding every weapon), the pistol in hand, picks a weapon for each
// style over the ranges and healths of a fight. Lr300 picks the rifle and
// Gregor the supersonic more often than any other character does.
TEST_F(CharacterTest, HoldingBothContestedWeaponsLr300TakesTheRifleAndGregorTheSupersonic)
{
    // The key names the test property that holds the set's table, so two sets need different keys
    // or the later table replaces the earlier.
    struct SArms
    {
        const char* name;
        const char* key;
        std::initializer_list<std::pair<int, int>> arms;
    };
    const SArms sets[] = {
        { "rifle and supersonic", "both", { { RIFLE, 10 }, { SS, 100 } } },
        { "every weapon", "every",
          { { MG, 100 }, { SG, 20 }, { GL, 10 }, { RIFLE, 10 }, { RL, 10 }, { HB, 100 }, { EL, 50 }, { SS, 100 } } },
    };
    for (const SArms& set : sets) {
        int rifle[CH_COUNT] = {}, sonic[CH_COUNT] = {}, picks = 0;
        std::string table;
        for (int ch = 0; ch < CH_COUNT; ch++) {
            // Counted afresh for each character: 3 healths, 2 heights, 24 distances and 3 styles
            // make 3 * 2 * 24 * 3 = 432 picks, the same for all, so the plain counts can be
            // compared.
            picks = 0;
            // The healths fall on different sides of the characters' limits: 25 is under Mario's
            // 30, and 55 is under the 60 below which Lr300 starts to evade.
            for (float hp : { 25.0f, 55.0f, 100.0f })
                for (float dz : { 0.0f, 200.0f })
                    for (float d = 100; d <= 2400; d += 100) {
                        // Arming again at each step also puts the pistol back in hand, so no step
                        // gets a bonus for a weapon picked before.
                        mfArm(set.arms);
                        mpBot->health = hp;
                        mfPlaceEnemy(d, dz);
                        const std::vector<int> w = mfWeights((ECharacter)ch);
                        for (int s : { 0, 2, 4 }) {
                            rifle[ch] += w[s] == RIFLE;
                            sonic[ch] += w[s] == SS;
                            picks++;
                        }
                    }
            table += std::string(kNames[ch]) + ": rifle " + std::to_string(rifle[ch]) + ", supersonic " +
                     std::to_string(sonic[ch]) + " of " + std::to_string(picks) + "\n";
        }
        for (int ch = 0; ch < CH_COUNT; ch++) {
            if (ch != CH_LR300) {
                // A tie fails as well: Lr300 has to pick the rifle strictly more often than each
                // of the others, and the message carries the whole table to show by how much.
                EXPECT_GT(rifle[CH_LR300], rifle[ch]) << set.name << ": the rifle, Lr300 against " << kNames[ch]
                                                       << "\n" << table;
            }
            if (ch != CH_GREGOR) {
                EXPECT_GT(sonic[CH_GREGOR], sonic[ch]) << set.name << ": the supersonic, Gregor against "
                                                        << kNames[ch] << "\n" << table;
            }
        }
        RecordProperty(set.key, table);
    }
}

// Without an enemy the weights function has to return before it touches its outputs, so all six
// keep the -9 that mfWeights put there.
TEST_F(CharacterTest, WeightsWithoutEnemyWriteNothing)
{
    STargetsFild::mfSet(mpFight->TargetsFild.Enemy, mpFight->TargetsFild.EnemyRef, nullptr);
    for (int ch = 0; ch < CH_COUNT; ch++)
        EXPECT_EQ(mfWeights((ECharacter)ch), (std::vector<int>(6, -9))) << kNames[ch];
    // The enemy is put back first, because without one the next call would return early and never
    // come to its outputs.
    STargetsFild::mfSet(mpFight->TargetsFild.Enemy, mpFight->TargetsFild.EnemyRef, mpEnemy);
    mfPlaceEnemy(300, 0);
    // There is nothing to compare here: the call passes if it returns, which shows that each
    // output pointer may be null.
    Baster_GetFightingWeights_AND_Weapons(mpFight, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Checks the need that follows from the bot's health, armour, weapons and ammunition alone, by
// item subtype. A need of -2000 is how a character turns an item down, and some needs are only
// slightly negative, such as -100 for a second medical pack.
TEST_F(CharacterTest, ItemNeedBySubtype)
{
    struct SRow
    {
        ECharacter ch;
        const char* name;
        int subtype;
        float hp;
        int armour;
        // Pairs of fighting index and ammunition as for mfArm, except that a first number of 100
        // or more means ammunition without its weapon: CELLS + 100 is 102 and fills slot 2.
        std::vector<std::pair<int, int>> arms;
        bool pack;
        float need;
    };
    // Some rows mark both sides of a limit: Mario, who carries a medical pack, wants another by
    // 730 at health 83 and by -100 at 84. "Below one shot" is 10 cells against the
    // w_sonic_shot_size of 20 that SetUp sets.
    const SRow rows[] = {
        { CH_BASTER, "health at full health is not needed", 1, 100, 0, {}, false, -2000 },
        { CH_MARIO, "health at full health is not needed", 1, 100, 0, {}, false, -2000 },
        { CH_LR300, "health at full health is not needed", 1, 100, 0, {}, false, -2000 },
        { CH_RON, "health at full health is not needed", 1, 100, 0, {}, false, -2000 },
        { CH_GREGOR, "health at full health is not needed", 1, 100, 0, {}, false, -2000 },
        { CH_BASTER, "health at 50", 1, 50, 0, {}, false, 125 },
        { CH_BASTER, "health at its limit 95", 1, 95, 0, {}, false, -100 },
        { CH_RON, "health at 20: base, slope and 100", 1, 20, 0, {}, false, 1160 },
        { CH_LR300, "mega health at 100", 4, 100, 0, {}, false, 850 },
        { CH_MARIO, "medical pack while carrying one, health 83", 0, 83, 0, {}, true, 730 },
        { CH_MARIO, "medical pack while carrying one, health 84", 0, 84, 0, {}, true, -100 },
        { CH_BASTER, "medical pack while carrying one, health 74", 0, 74, 0, {}, true, 790 },
        { CH_BASTER, "medical pack without one", 0, 100, 0, {}, false, 1500 },
        { CH_MARIO, "rockets, launcher owned, 10 left", 7, 100, 0, { { RL, 10 } }, false, 1320 },
        { CH_MARIO, "rockets without the launcher", 7, 100, 0, {}, false, 396 },
        { CH_BASTER, "rockets for an empty launcher, nothing usable", 7, 100, 0, { { RL, 0 } }, false, 540 },
        { CH_RON, "cells with the supersonic", 9, 100, 0, { { SS, 100 } }, false, 320 },
        { CH_GREGOR, "cells below one shot, no cell weapon", 9, 100, 0, { { CELLS + 100, 10 } }, false, 325 },
        { CH_LR300, "slugs whatever it owns", 10, 100, 0, { { MG, 5 } }, false, 160 },
        { CH_LR300, "rifle with nothing usable", 25, 100, 0, {}, false, 4500 },
        { CH_MARIO, "rocket launcher with nothing usable", 22, 100, 0, {}, false, 3480 },
        { CH_BASTER, "machine gun with nothing", 17, 100, 0, {}, false, 820 },
        { CH_MARIO, "machine gun beside a usable rifle", 17, 100, 0, { { RIFLE, 10 } }, false, 210 },
        { CH_RON, "machine gun with nothing", 17, 100, 0, {}, false, 1990 },
        { CH_GREGOR, "shotgun beside a launcher with 5 rockets", 18, 100, 0, { { RL, 5 } }, false, 10 },
        { CH_MARIO, "shotgun with nothing", 18, 100, 0, {}, false, 1060 },
        { CH_GREGOR, "armour, hurt, launcher owned", 29, 50, 0, { { RL, 0 } }, false, 4500 },
        { CH_LR300, "armour at full health", 29, 100, 0, {}, false, 1500 },
        { CH_BASTER, "armour near full", 30, 100, 181, {}, false, -2000 },
        { CH_RON, "quad", 31, 100, 0, {}, false, 2500 },
        { CH_LR300, "power-up 33", 33, 100, 0, {}, false, 1500 },
        { CH_GREGOR, "power-up 33", 33, 100, 0, {}, false, 500 },
    };
    for (const SRow& r : rows) {
        mpBot->health = r.hp;
        // Clears weapons and ammunition from the row before. Armour and the medical pack are not
        // touched by mfArm, so they are written for every row below.
        mfArm({});
        for (auto& a : r.arms) {
            if (a.first >= 100) { // ammunition alone
                mpBot->ps->ammo[a.first - 100] = (short)a.second;
                continue;
            }
            mpBot->ps->stats[7] |= kBit[a.first];
            mpBot->ps->ammo[kSlot[a.first]] = (short)a.second;
        }
        mpBot->ps->stats[4] = (short)r.armour;
        mpBot->ps->bHaveMedicalPack = r.pack;
        // No objective and no item are passed, so neither the time terms nor the adjustments for a
        // particular item can enter; the next two tests cover those.
        EXPECT_FLOAT_EQ(CharacterItemNeed(r.ch, r.subtype, mpBot, nullptr, nullptr), r.need)
            << kNames[r.ch] << ": " << r.name;
    }
    // Without a bot the need is 0, not a refusal of -2000.
    EXPECT_EQ(GetItemNeedRon(1, nullptr, nullptr, nullptr), 0);
}

// Uses the state that the fight holds about the bot itself, not the one about its enemy. Its value
// 0 is the moment the state came to be.
TEST_F(CharacterTest, ItemNeedGrowsWithTheBotsOwnStateAndTeam)
{
    // The not-owned rows grow with the time since the bot's own enemy state
    // came to be, up to their bound.
    CIdeal_Circumstance_Object* own = mpFight->mfGetCircumstance("C_EnemyState", mpBot);
    ASSERT_NE(own, nullptr);
    own->recalc_flags = 0;
    // The clock is at 100, so the state dates from 70. The 30 seconds add 3000, which is 100 for
    // each second.
    own->mfSetFloat(0, gPrGlobals.time - 30);
    EXPECT_FLOAT_EQ(GetItemNeedGregor(15, mpBot, mpFight, nullptr), 2600 + 780 + 3000);
    // 500 seconds at that rate would be 50000; the term stops at its bound of 7000.
    own->mfSetFloat(0, gPrGlobals.time - 500);
    EXPECT_FLOAT_EQ(GetItemNeedGregor(15, mpBot, mpFight, nullptr), 2600 + 780 + 7000);
    // A moment still to come adds nothing, and it does not take anything away either.
    own->mfSetFloat(0, gPrGlobals.time + 5);
    EXPECT_FLOAT_EQ(GetItemNeedGregor(15, mpBot, mpFight, nullptr), 2600 + 780);

    // Flags by the bot's team.
    mpBot->mTeam = 2;
    EXPECT_EQ(GetItemNeedBaster(34, mpBot, nullptr, nullptr), 0);
    EXPECT_EQ(GetItemNeedBaster(35, mpBot, nullptr, nullptr), 500);
}

// Builds up the adjustments one at a time on the same rocket launcher, so the order of the steps
// matters: each check relies on the flags, the state and the point left by the lines before it.
TEST_F(CharacterTest, ItemNeedAdjustsForTheItemObject)
{
    // Baster wants a rocket launcher with nothing usable by 1400 + 180.
    auto* item = dynamic_cast<CS_BaseItem_Object*>(gServer.mfSpawnObjectByName("weapon_rocketlauncher"));
    ASSERT_NE(item, nullptr);
    item->origin[0] = mpBot->origin[0] + 300;
    item->mfCommonSpawn();
    const float base = 1580;
    // The bot's own enemy state is new: the time terms are 0.
    CIdeal_Circumstance_Object* own = mpFight->mfGetCircumstance("C_EnemyState", mpBot);
    ASSERT_NE(own, nullptr);
    own->recalc_flags = 0;
    own->mfSetFloat(0, gPrGlobals.time);
    // The item state, visited 4 s ago, scales by 1 (0.025 * 4 + 0.9).
    CIdeal_Circumstance_Object* s = mpFight->mfGetCircumstance("C_ItemState", item);
    ASSERT_NE(s, nullptr);
    s->recalc_flags = 0;
    s->mfSetFloat(3, gPrGlobals.time - 4);
    ASSERT_FLOAT_EQ(GetItemNeedBaster(22, mpBot, mpFight, item), base);
    // Without an objective there is no item state to ask, so the need stays unscaled. It equals
    // the line above because the visit 4 s ago was chosen to give a factor of 1.
    EXPECT_FLOAT_EQ(GetItemNeedBaster(22, mpBot, nullptr, item), base);

    // The flag 0x8000 makes the need depend on whether the item lies on the ground: there it is
    // raised, and in the air it is cut.
    item->spawnflags |= 0x8000;
    item->flags |= FL_ONGROUND;
    // Baster gets 1580 * 1.6 + 300 = 2828.
    EXPECT_FLOAT_EQ(GetItemNeedBaster(22, mpBot, mpFight, item), base * 1.6f + 300);
    // The state factor comes last and covers the bonus too: 3480 * 2.5 + 300 = 9000, times 0.02 *
    // 4 + 0.5 = 0.58, gives 5220.
    EXPECT_FLOAT_EQ(GetItemNeedMario(22, mpBot, mpFight, item), ((3000 + 480) * 2.5f + 300) * (0.02f * 4 + 0.5f));
    item->flags &= ~FL_ONGROUND;
    // In the air Baster's need falls to 1580 - 900 = 680, while Gregor's goes below zero: 1680 -
    // 2900 = -1220.
    EXPECT_FLOAT_EQ(GetItemNeedBaster(22, mpBot, mpFight, item), base - 900);
    EXPECT_FLOAT_EQ(GetItemNeedGregor(22, mpBot, mpFight, item), 1200 + 480 - 2900);  // state factor 1
    // From here on the item is an ordinary one again, so that only the age of its state shows in
    // the next checks.
    item->spawnflags &= ~0x8000;

    // An item state long unvisited scales the need; Mario by his own numbers.
    s->mfSetFloat(3, gPrGlobals.time - 200);
    EXPECT_FLOAT_EQ(GetItemNeedBaster(22, mpBot, mpFight, item), base * (0.025f * 150 + 0.9f));
    s->mfSetFloat(3, gPrGlobals.time - 50);
    // 50 s lie under the bound, and Mario's factor is 0.02 * 50 + 0.5 = 1.5.
    EXPECT_FLOAT_EQ(GetItemNeedMario(22, mpBot, mpFight, item), 3480 * (0.02f * 50 + 0.5f));

    // Over a hurting trigger of 10: 8000 less, and no scaling by the state.
    CSObject* trigger = gServer.mfSpawnObjectByName("trigger_hurt");
    ASSERT_NE(trigger, nullptr);
    trigger->classname = "TRIGGER_HURT";
    trigger->dmg = 10;
    CReferenceMapPoint* p = mfPoint(0, 0);
    // The need finds the trigger through the item's point: the point has to carry the flag
    // RMP_HURT, list the trigger and be set as the item's CurPoint. If one of the three is
    // missing, the hurt is not seen.
    p->cont_flags = RMP_HURT;
    p->ntriggers = 1;
    p->Triggers[0].mfSet(trigger);
    item->CurPoint = p;
    // 1580 - 8000 = -6420. The state is 50 s old and would scale by 2.15, but that factor is left
    // out here, while the next check, without the flag, has it again: 1580 * 2.15 = 3397.
    EXPECT_FLOAT_EQ(GetItemNeedBaster(22, mpBot, mpFight, item), base - 8000);
    // Without the hurting flag the trigger does not count.
    p->cont_flags = 0;
    EXPECT_FLOAT_EQ(GetItemNeedBaster(22, mpBot, mpFight, item), base * (0.025f * 50 + 0.9f));
    // TearDown clears the hand-made points, so the item must not go on pointing at one.
    item->CurPoint = nullptr;
}

// Runs each control procedure with a single enemy on its list and reads the plus of the one fight
// it proposes. The sums in the rows are written term by term, so a changed term can be found from
// the failing row.
TEST_F(CharacterTest, ControlWeighsEnemiesByHealthDistanceAndSkill)
{
    struct SRow
    {
        const char* name;
        float dx, health;
        bool seen, human;
        const char* skill;
        float plus;
    };
    // At skill 9 Baster takes 71 off for another bot and adds 71 for a human: at 401 units that is
    // 100 - 71 = 29 against 100 + 71 = 171. At skill 0 the term is gone. Mario's unseen enemy at
    // health 20 comes to 120 - 45 = 75.
    const std::vector<std::pair<ECharacter, std::vector<SRow>>> table = {
        { CH_BASTER,
          { { "seen at 200, skill 9", 200, 100, true, false, "99999", 100 + 400 - 100 - 71 },
            { "seen at 200, skill 0", 200, 100, true, false, "00000", 400 + 100 },
            { "401 on one axis: no distance term", 401, 100, true, false, "99999", 100 - 71 },
            { "a human 401 away", 401, 100, true, true, "99999", 100 + 71 },
            { "health 25, unseen", 1000, 25, false, false, "99999", 40 - 71 },
            { "health 0, seen: no seen bonus", 200, 0, true, false, "99999", -200 - 71 } } },
        { CH_RON, { { "seen at exactly 300", 300, 100, true, false, "99999", 100 + 100 - 125 } } },
        { CH_GREGOR, { { "seen at exactly 300", 300, 100, true, false, "99999", 100 + 10 - 8 } } },
        { CH_MARIO, { { "health 20, unseen", 1000, 20, false, false, "55555", 120 - 45 } } },
    };
    CIdeal_Objective_Object* c = mpWorld->mfCreateObjective("OB_Fighting_Control", 1, 0, nullptr);
    ASSERT_NE(c, nullptr);
    // These circumstances are asked of the control objective c, whereas mfList and mfPlaceEnemy
    // write to those of mpFight, so they are filled by hand here.
    CIdeal_Circumstance_Object* near = c->mfGetCircumstance("C_Nearst_Enemy", nullptr);
    ASSERT_NE(near, nullptr);
    near->recalc_flags = 0;
    near->mfSetVarEntity(0, mpEnemy);
    CIdeal_Circumstance_Object* st = c->mfGetCircumstance("C_EnemyState", mpEnemy);
    ASSERT_NE(st, nullptr);
    st->recalc_flags = 0;
    const char* skill = mpWorld->mpSkill;
    const int type = mpEnemy->ObjectType;
    for (auto& [ch, rows] : table) {
        for (const SRow& r : rows) {
            // Emptied before each run so that the one proposal counted below is this row's own.
            mpWorld->mfClearOperations();
            mpWorld->mpSkill = r.skill;
            near->last_value = 1;
            mpEnemy->origin[0] = mpBot->origin[0] + r.dx;
            for (int i = 0; i < 3; i++)
                st->mPoints[0][i] = mpEnemy->origin[i];
            st->last_value = r.seen ? 1.0f : 0.0f;
            // Value 6 is the health the bot believes the enemy to have; the enemy's real health
            // stays at 100.
            st->mfSetFloat(6, r.health);
            mpEnemy->ObjectType = r.human ? 40 : type;
            mfRun(std::string(kNames[ch]) + "_Fighting_Control_Think", c);
            // Put back straight after the run, before a failing check can leave the test with the
            // enemy still counted as a human.
            mpEnemy->ObjectType = type;
            auto p = mfProposals();
            // Stops the test here because the next lines read p[0].
            ASSERT_EQ(p.size(), 1u) << kNames[ch] << ": " << r.name;
            EXPECT_EQ(p[0].first, "S_BeginNewFighting");
            EXPECT_NEAR(p[0].second, r.plus, 0.01f) << kNames[ch] << ": " << r.name;
        }
    }
    // No enemy near: no group is left behind.
    mpWorld->mfClearOperations();
    // The enemy is still in the list's first entry; the count of 0 alone has to make the procedure
    // pass over it.
    near->last_value = 0;
    mfRun("Baster_Fighting_Control_Think", c);
    // Looks at the ring itself, whose head points to itself when empty. mfProposals would not do,
    // because it shows nothing for a group without alternatives.
    EXPECT_EQ(mpWorld->OperationList.mpNext, &mpWorld->OperationList);
    mpWorld->mpSkill = skill;
}

// Follows one fight through losing the enemy, the end of a child and the next plan. Value 11 of
// the enemy state is when the enemy was last seen, and variable 1 of the fight is the time of the
// last plan.
TEST_F(CharacterTest, FightCheckKeepsShootingAndPlansByWholeSeconds)
{
    const float now = gPrGlobals.time;
    // Keeps the fight's time limit ahead of the clock, or the check would end the fight with a
    // time-out before it came to shooting or plans.
    mpFight->TargetsFild.targ_time = now + 30;
    CIdeal_Circumstance_Object* st = mpFight->mfGetCircumstance("C_EnemyState", mpEnemy);
    ASSERT_NE(st, nullptr);
    st->recalc_flags = 0;
    st->last_value = 0;
    st->mfSetFloat(6, 100);
    // Prosecution runs: Mario at skill 5 keeps shooting for 1 s after losing
    // the enemy.
    CIdeal_Objective_Object* pros = mpWorld->mfCreateObjective("OB_FightingPros", 1, 0, mpFight);
    ASSERT_NE(pros, nullptr);
    // The pursuit counts as running because it is the world's main objective and its parent is the
    // fight.
    pros->parent_objective = mpFight;
    mpWorld->main_objective = pros;
    // The limit of 1 s is exclusive: last seen at 99.1 the bot goes on shooting, last seen at
    // exactly 99 it stops.
    for (float ago : { 0.9f, 1.0f }) {
        mpWorld->mfClearOperations();
        st->mfSetFloat(11, now - ago);
        EXPECT_EQ(mfRun("Mario_Fighting_Check", mpFight), 0);
        EXPECT_EQ(mfProposedNames(), ago < 1 ? std::vector<std::string>{ "S_DuringSooting" } : std::vector<std::string>{})
            << ago;
    }
    // Baster gives up at once.
    mpWorld->mfClearOperations();
    st->mfSetFloat(11, now - 0.5f);
    mfRun("Baster_Fighting_Check", mpFight);
    EXPECT_TRUE(mfProposedNames().empty());
    // The world must let go of the pursuit before it is freed.
    mpWorld->main_objective = nullptr;
    pros->mfFree();

    // A child that ended with code 11 stores four times the time; the check
    // takes it back to whole seconds of now, so that with a fire objective
    // running and no style the timer plans again 2 s later.
    CWorld_Event v;
    CIdeal_Objective_Object* duel = mpWorld->mfCreateObjective("OB_FightingDuel", 1, 0, mpFight);
    ASSERT_NE(duel, nullptr);
    v.data = duel;
    v.i_command = 11;
    mfRun("Baster_Fighting_CheckChild", mpFight, &v);
    // The event lives on to the end of the test, so its pointer is dropped before the duel is
    // freed.
    v.data = nullptr;
    duel->mfFree();
    // At time 100 the stored value is 400, far ahead of the clock.
    EXPECT_EQ(mpFight->mfGetVarInt(1), (int)(now * 4));
    CIdeal_Objective_Object* fire = mpWorld->mfCreateObjective("OB_RIFLE_Fire", 1, 0, mpFight);
    ASSERT_NE(fire, nullptr);
    fire->parent_objective = mpFight;
    st->mfSetFloat(11, now);
    mpWorld->mfClearOperations();
    mfRun("Baster_Fighting_Check", mpFight);
    // This run only pulls the 400 back to 100 and plans nothing, even though the enemy has just
    // been seen.
    EXPECT_TRUE(mfProposedNames().empty());
    EXPECT_EQ(mpFight->mfGetVarInt(1), (int)now);
    // At 102.5 the whole seconds are 102, which is 2 past the stored 100, so the check plans. It
    // then stores 102, without the half second.
    gPrGlobals.time = now + 2.5f;
    st->mfSetFloat(11, gPrGlobals.time);
    mfRun("Baster_Fighting_Check", mpFight);
    // A plan offers the three styles and the shooting together in this order, unlike the shooting
    // alone in the pursuit above.
    EXPECT_EQ(mfProposedNames(), (std::vector<std::string>{ "S_NewDuel", "S_NewPros", "S_NewEvas", "S_DuringSooting" }));
    EXPECT_EQ(mpFight->mfGetVarInt(1), (int)gPrGlobals.time);
    fire->mfFree();
}

TEST_F(CharacterTest, PlansOfferTheWeightsAndMarioAddsHisPursuitTime)
{
    // Nothing runs and nothing fires: the check plans. The styles carry
    // their weights (pistol only, level ground); shooting from where the
    // bot stands is 100 with the duel weapon. Mario's pursuit adds 5 for
    // each second since the later of atom 2 and 40 s ago.
    CIdeal_Circumstance_Object* st = mpFight->mfGetCircumstance("C_EnemyState", mpEnemy);
    ASSERT_NE(st, nullptr);
    struct SRow
    {
        ECharacter ch;
        const char* name;
        float now, atom2, dx;
        float duel, pros;
    };
    // At time 100 with atom 2 at 0, "40 s ago" is 60, so Mario's pursuit gains 40 * 5 = 200; in
    // the middle band 80 + 200 = 280. With atom 2 at 90 the gain is 10 * 5 = 50. At time 10 the
    // moment 40 s ago is -30, so atom 2 at 0 is the later one and the gain is again 50.
    const SRow rows[] = {
        { CH_BASTER, "far", 100, 0, 1030, 20, 0 },
        { CH_MARIO, "far, 40 s and more into the game", 100, 0, 1030, 20, 200 },
        { CH_MARIO, "far, atom 2 ten seconds ago", 100, 90, 1030, 20, 50 },
        { CH_MARIO, "far, ten seconds into the game", 10, 0, 1030, 20, 50 },
        { CH_MARIO, "middle", 100, 0, 600, 10, 280 },
        { CH_MARIO, "near", 100, 0, 300, 0, 1380 },
        { CH_RON, "middle", 100, 0, 600, 10, 0 },
    };
    for (const SRow& r : rows) {
        gPrGlobals.time = r.now;
        mfPlaceEnemy(r.dx, 0);
        st->mfSetFloat(6, 100);
        // The clock moves from row to row, so the last sighting and the time limit move with it;
        // otherwise a row could end the fight as lost or timed out instead of planning.
        st->mfSetFloat(11, r.now);
        mpFight->TargetsFild.targ_time = r.now + 30;
        mpFight->mfSetVarInt(2, (int)r.atom2);
        mpWorld->mfClearOperations();
        EXPECT_EQ(mfRun(std::string(kNames[r.ch]) + "_Fighting_Check", mpFight), 0) << kNames[r.ch] << ": " << r.name;
        const std::vector<std::pair<std::string, float>> plan = {
            { "S_NewDuel", r.duel }, { "S_NewPros", r.pros }, { "S_NewEvas", 0 }, { "S_DuringSooting", 100 }
        };
        EXPECT_EQ(mfProposals(), plan) << kNames[r.ch] << ": " << r.name;
        // The first two rows plan at the same time 100, so with nothing running the stored time
        // does not hold the next plan back.
        EXPECT_EQ(mpFight->mfGetVarInt(1), (int)r.now) << kNames[r.ch] << ": " << r.name;
        // Mario's group has no parent, the others' the fight.
        SListLink* head = &mpWorld->OperationList;
        // In an empty list the first link is the head, which lies in no operation, so it must not
        // be read as one.
        ASSERT_NE(head->mpNext, head);
        EXPECT_EQ(LINK_OWNER(SPossibleOperation, sibling, head->mpNext)->Parent,
                  r.ch == CH_MARIO ? nullptr : mpFight)
            << kNames[r.ch] << ": " << r.name;
    }
    mpWorld->mfClearOperations();
    mpFight->mfSetVarInt(2, 0);
    gPrGlobals.time = 100;
}

// The check's return code and its text tell why a fight ends, and all five characters have to
// agree on both. A fight that goes on returns 0 and leaves the text null.
TEST_F(CharacterTest, FightCheckEndsByTheEnemysState)
{
    const float now = gPrGlobals.time;
    CIdeal_Circumstance_Object* st = mpFight->mfGetCircumstance("C_EnemyState", mpEnemy);
    ASSERT_NE(st, nullptr);
    st->recalc_flags = 0;
    struct SRow
    {
        const char* name;
        float health, lastSeen, timeLimit;
        int botTeam, enemyTeam;
        const char* gameType;
        int code;
        const char* text;
    };
    // Apart from the two about teams, the rows change one thing each from a fight that would go
    // on: health 0.5 counts as dead, a limit 1 s in the past as time-out and 31 s without a
    // sighting as lost. Sharing a team ends the fight in "TEAM" but not in "DM".
    const SRow rows[] = {
        { "enemy dead", 0.5f, now, now + 30, 0, 0, "DM", -1, "ENEMY_DIE!!!" },
        { "time out", 100, now, now - 1, 0, 0, "DM", 5, "FIGHTING_END_TIME_OUT" },
        { "same team in team deathmatch", 100, now, now + 30, 1, 1, "TEAM", -1, "FIGHTING_END_ENEMY_IS_NOT_ENEMY!!!" },
        { "same team in deathmatch", 100, now, now + 30, 1, 1, "DM", 0, nullptr },
        { "lost 31 s ago", 100, now - 31, now + 30, 0, 0, "DM", 15, "FIGHTING_END_ENEMY_LOST" },
    };
    for (const SRow& r : rows) {
        st->mfSetFloat(6, r.health);
        st->mfSetFloat(11, r.lastSeen);
        mpFight->TargetsFild.targ_time = r.timeLimit;
        mpBot->mTeam = r.botTeam;
        mpEnemy->mTeam = r.enemyTeam;
        SetVariable("sv_GameType", r.gameType);
        // The variable alone is not enough: the server takes the game type over in this call, so
        // both lines go together, here and when "DM" is put back.
        gServer.mfSetGameType();
        for (int ch = 0; ch < CH_COUNT; ch++) {
            EXPECT_EQ(mfRun(std::string(kNames[ch]) + "_Fighting_Check", mpFight), r.code) << kNames[ch] << ": " << r.name;
            // EXPECT_STREQ takes null as equal to null only, so the row that goes on would fail on
            // an empty text as well.
            EXPECT_STREQ(mProc.ResultFrame.s_result, r.text) << kNames[ch] << ": " << r.name;
        }
    }
    // SetUp does not set the game type, so it is put back here.
    SetVariable("sv_GameType", "DM");
    gServer.mfSetGameType();
    mpBot->mTeam = mpEnemy->mTeam = 0;
}

// When a child objective ends, the event carries the child in data and its end code in i_command;
// from these two the check ends the fight, plans anew or waits.
TEST_F(CharacterTest, ChildCheckActsOnTheEndCode)
{
    CIdeal_Circumstance_Object* st = mpFight->mfGetCircumstance("C_EnemyState", mpEnemy);
    ASSERT_NE(st, nullptr);
    st->recalc_flags = 0;
    mfPlaceEnemy(600, 0);
    const std::vector<std::string> all = { "S_NewDuel", "S_NewPros", "S_NewEvas" };
    struct SRow
    {
        const char* child;
        int code;
        bool seen, ends;
        std::vector<std::string> proposed;
    };
    // The same code means different things by child: 7 ends the fight after an evasion but brings
    // a new plan of all three styles after a duel. A pursuit that ends with 3 is not offered
    // again, a duel that ends with 8 with the enemy out of sight leaves pursuit alone, and the end
    // of a fire objective proposes nothing.
    const SRow rows[] = {
        { "OB_FightingDuel", 1, true, true, {} },
        { "OB_FightingEvas", 7, true, true, {} },
        { "OB_FightingDuel", 7, true, false, all },
        { "OB_FightingPros", 5, true, false, all },
        { "OB_FightingDuel", 11, true, false, {} },
        { "OB_FightingPros", 3, true, false, { "S_NewDuel", "S_NewEvas" } },
        { "OB_FightingDuel", 8, false, false, { "S_NewPros" } },
        { "OB_RIFLE_Fire", 4, true, false, {} },
    };
    for (int ch = 0; ch < CH_COUNT; ch++) {
        for (const SRow& r : rows) {
            mpWorld->mfClearOperations();
            // A row that ends the fight leaves this mark on mpFight, which serves all rows, so it
            // is taken off before the next one.
            mpFight->mfSetObjFree(0);
            // Overrides what mfPlaceEnemy set above; the enemy's place at 600 stays the same for
            // every row.
            st->last_value = r.seen ? 1.0f : 0.0f;
            CIdeal_Objective_Object* k = mpWorld->mfCreateObjective(r.child, 1, 0, mpFight);
            ASSERT_NE(k, nullptr);
            CWorld_Event v;
            v.i_command = r.code;
            v.data = k;
            mfRun(std::string(kNames[ch]) + "_Fighting_CheckChild", mpFight, &v);
            v.data = nullptr;
            const std::string name = std::string(kNames[ch]) + " " + r.child + " " + std::to_string(r.code);
            EXPECT_EQ(mpFight->mfObjFree() != 0, r.ends) << name;
            EXPECT_EQ(mfProposedNames(), r.proposed) << name;
            k->mfFree();
        }
    }
    mpFight->mfSetObjFree(0);
}
