#pragma once
// The engine commands that start a level and sign a client on: lev,
// prespawn, spawn and begin. The last three run only for a client.
void RegisterServerCommands();
