#pragma once
// The engine commands that start a level and sign a client on: lev,
// prespawn, spawn and begin. The last three run only for a client.
void RegisterServerCommands();
void Cmd_Lev();
void Cmd_Prespawn();
void Cmd_Spawn();
void Cmd_Begin();
