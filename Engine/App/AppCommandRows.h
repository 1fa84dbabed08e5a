#pragma once
// The handlers of the application's command rows, by the file that holds them.

// GameCommands.cpp: game, server and player state.
void Cmd_Status(); void Cmd_Quit(); void Cmd_God(); void Cmd_NoTarget(); void Cmd_Fly(); void Cmd_NoClip();
void Cmd_Connect(); void Cmd_MapsLoop(); void Cmd_NextMap(); void Cmd_Restart(); void Cmd_ChangeLevel();
void Cmd_Name(); void Cmd_Color(); void Cmd_Version(); void Cmd_Kill(); void Cmd_Pause(); void Cmd_Kick();
void Cmd_Ping(); void Cmd_GetScore(); void Cmd_Nothing(); void Cmd_Give(); void Cmd_Drop(); void Cmd_SetTeam();
void Cmd_Observer(); void Cmd_UseMediPack(); void Cmd_Score(); void Cmd_GetMasterData(); void Cmd_StopMasterData();
void Cmd_SaveGame(); void Cmd_LoadGame(); void Cmd_ClearCache(); void Cmd_NotYet(); void Cmd_AIBotsDump();

// ChatCommands.cpp: chat and weapons.
void Cmd_Say(); void Cmd_SayTeam(); void Cmd_Tell(); void Cmd_Weapon(); void Cmd_WeapPrev(); void Cmd_WeapNext();
void Cmd_ZoomOn(); void Cmd_ZoomOff();

// ToolCommands.cpp: bindings, tools, reference maps and bots.
void Cmd_Bind(); void Cmd_UnBind(); void Cmd_IsBinded(); void Cmd_StatMem(); void Cmd_Dir(); void Cmd_ToggleMenu(); void Cmd_ScreenShot();
void Cmd_BuildRMap(); void Cmd_BuildAllRMaps(); void Cmd_NeedServerNotYet(); void Cmd_ResetTrackers();
// The bots' rows (BotCommands.cpp).
void Cmd_Bot(); void Cmd_BornBot(); void Cmd_RemoveBot();
class CSObject;
// Combat orders in chat: the byte 254 and four integers, kind 38 with a
// listed sub-kind; posted into the AI bots' MailBoxes (only the speaker's
// team when teamOnly), i_command the stored line's sequence number.
int  ParseCombatOrder(const char* line, int* sub, int* objectNum);
void PostChatOrders(const char* line, CSObject* speaker, bool teamOnly, int seq);
// The stored chat line of a sequence number while the ring still holds it.
const char* ChatOrderLine(int seq);
// Prints a text at level 5 in colour groups of four characters (ToolCommands.cpp).
void GradientPrint(const char* text);
void Cmd_SaveRMap(); void Cmd_LoadRMap(); void Cmd_RecalcJumpPads(); void Cmd_ClearMGMFrames();
// The reference map's own parts of them (Support_classes/ReferenceMapCommands.cpp).
void RefMapBuildCommand(); void RefMapSaveCommand(); void RefMapLoadCommand();
// Resets the reference map and loads it from the file of that name, or of
// the level's own map without one.
void RefMapReload(const char* name);
