/*
 * Holds the server's and the game's console variables as global objects and hands them over for
 * registration. Each entry gives a name, a starting value written as text and a flags word. The
 * server's variables are separate objects, so other code can name them directly, and a table of
 * pointers puts them in order. The game's sit in one array and are reached by position.
 * RegisterServerVariables walks the pointer table first and the array second, so the order of the
 * entries here is the order of registration.
 */
#include "Engine/Server/ServerVariables.h"

// The server's own, registered first.
CVariable sv_numplayers = { "sv_numplayers", "2", 0 };
// Values are quoted even where they are numbers, because an entry holds its starting value as
// text.
CVariable sv_Inactivity = { "sv_Inactivity", "0", 0 };
CVariable sv_NoPhysics = { "sv_NoPhysics", "0", 0 };
CVariable sv_weaponstay = { "sv_weaponstay", "0", 0 };
CVariable sv_timeout = { "sv_timeout", "200", 0 };
CVariable sv_maxRate = { "sv_maxRate", "0", 0 };
CVariable sv_loadtimeout = { "sv_loadtimeout", "300", 0 };
CVariable sv_PrecacheModels = { "sv_PrecacheModels", "1", 0 };

// The game's, in registration order.
CVariable gaGameVariables[GAME_VARIABLES] = {
    { "new_game_test", "0", 0 },
    { "sv_maxvelocity", "2000", 0 },
    { "sv_gravity", "800", 0x204 },
    { "sv_nostep", "0", 0 },
    { "sv_laddercontrol", "0.33", 0 },
    { "sv_floor_stopvelocity", "100", 0 },
    { "sv_Speed", "320", 0 },
    { "w_sonicmaxdamage", "20", 0 },
    { "w_sonicinitdamageradius", "256", 0 },
    { "w_sonicmaxquakeamplitude", "500", 0 },
    { "w_sonicquakewavelength", "256", 0 },
    { "w_sonicquake_h_waveamplitude", "0.8", 0 },
    { "w_sonicpreparebuhhhtime", "0.7", 0 },
    { "w_sonic_gamma_of_wind", "0.95", 0 },
    { "w_sonic_life_time", "3", 0 },
    { "w_sonicmaxwindspeed", "2000", 0 },
    { "w_sonicmaxshockwavedamage", "150", 0 },
    { "w_sonicdamagecloudradius", "160", 0 },
    { "w_soniccloudmaxdamage", "50", 0 },
    { "w_ssonic_speed", "500", 0 },
    { "w_volume_buhh_write_debud_tga", "0", 0 },
    { "w_sonic_shot_size", "20", 0 },
    { "w_max_lead_dist", "1800", 0 },
    { "w_lead_dist_factor", "2", 0 },
    { "w_run_spread", "0", 0 },
    { "tct_critical_piersing", "20", 0 },
    { "tct_piersing_damage", "1", 0 },
    { "tct_piersing_factor", "0.03", 0 },
    { "tct_medipack_power", "100", 0 },
    { "tct_medipack_piersing_factor", "0.1", 0 },
    { "tct_medipack_damage_factor", "0.2", 0 },
    { "tct_drop_of_blood", "1", 0 },
    { "tct_healthitem_in_tactical", "0", 0 },
    { "tct_self_radius_damage_factor", "0.5", 0 },
    { "tct_buhhh_kick_factor", "0.5", 0 },
    { "tct_knockback_factor", "1.0", 0 },
    { "tct_max_organ_damage", "100", 0 },
    { "tct_max_organ_piersing", "100", 0 },
    { "bot_damage_factor", "1", 0 },
    { "bodyque_time", "10", 0 },
    { "w_machinegun_damage", "8", 0 },
    { "w_machinegun_kick", "8", 0 },
    { "w_machinegun_hspread", "350", 0 },
    { "w_machinegun_vspread", "350", 0 },
    { "w_shotgun_damage", "6", 0 },
    { "w_shotgun_kick", "8", 0 },
    { "w_shotgun_nlead", "12", 0 },
    { "w_shotgun_hspread", "500", 0 },
    { "w_shotgun_vspread", "500", 0 },
    { "w_rifle_damage", "65", 0 },
    { "w_rifle_kick", "20", 0 },
    { "w_rifle_delay", "2.12", 0 },
    { "w_pistol_damage", "8", 0 },
    { "w_pistol_kick", "8", 0 },
    { "w_pistol_hspread", "600", 0 },
    { "w_pistol_vspread", "600", 0 },
    { "w_hyperblaster_damage", "8", 0 },
    { "w_hyperblaster_kick", "4", 0 },
    { "w_blaster_speed", "1400", 0 },
    { "w_missile_damage", "90", 0 },
    { "w_missile_damage_radius", "120", 0 },
    { "w_missile_size", "4", 0 },
    { "w_missile_speed", "950", 0 },
    { "w_grenade_damage", "120", 0 },
    { "w_grenade_damage_radius", "120", 0 },
    { "w_grenade_size", "8", 0 },
    { "w_grenade_speed", "700", 0 },
    { "w_grenade_delay", "2.2", 0 },
    { "ai_create_debug_markers", "0", 0 },
    { "ai_write_bot_log", "0", 0 },
    { "ai_trace_stats", "0", 0 },
    { "ai_accuracy_correct", "0", 0 },
    { "ai_create_MGM_links", "0", 0 },
    { "ai_fasttrace", "1", 0 },
    { "ai_write_bot_errors", "0", 0 },
    { "ai_write_bot_output", "0", 0 },
    { "ai_event_logout", "1", 0 },
    { "ai_sentence_logout", "1", 0 },
    { "ai_objective_logout", "1", 0 },
    { "ai_ophistory", "0", 0 },
    { "ai_besttrace", "1", 0 },
    { "i_Respawn_Armor", "20", 0 },
    { "i_Team_Weapon", "30", 0 },
    { "i_Respawn_Health", "30", 0 },
    { "i_Respawn_Ammo", "30", 0 },
    { "i_Respawn_Holdable", "60", 0 },
    { "i_Respawn_Megalealth", "120", 0 },
    { "i_Respawn_MediPack", "30", 0 },
    { "i_Respawn_PowerUp", "120", 0 },
    { "i_Respawn_Weapon", "30", 0 },
    { "i_Respawn_RLauncher", "10", 0 },
    { "i_Respawn_Sonic", "90", 0 },
    { "sv_ambient_volume", "0.5", 0x10 },
};

// A variable added above must also be entered here and counted in SERVER_VARIABLES, or the
// registration loop never reaches it. If the count is larger than the list, the spare slots are
// null pointers and the loop would call through them. The table holds addresses only, so a change
// made through a named variable is seen through its entry as well.
CVariable* const gapServerVariables[SERVER_VARIABLES] = {
    &sv_numplayers, &sv_Inactivity, &sv_NoPhysics, &sv_weaponstay,
    &sv_timeout, &sv_maxRate, &sv_loadtimeout, &sv_PrecacheModels,
};

// Calls mfRegister once on each variable of both tables. There is no guard against a second call,
// so start-up should run it once.
void RegisterServerVariables()
{
    // The server's variables go first, in table order; swapping the two loops would change the
    // registration order that the header promises.
    for (CVariable* v : gapServerVariables)
        v->mfRegister();
    // The loop variable must be a reference: a plain CVariable would register a temporary copy
    // instead of the array element that the rest of the program reads.
    for (CVariable& v : gaGameVariables)
        v.mfRegister();
}
