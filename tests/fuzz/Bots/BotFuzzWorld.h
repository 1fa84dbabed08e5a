#pragma once
// The fuzz targets' bot: an AI bot body in a server slot, and a scratch
// folder for the files the targets write.
#include <string>
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"

CS_VP_Ideal_Bot_Object* FuzzBot();
const std::string&      FuzzFolder();
// Writes size bytes as a file of the scratch folder.
void FuzzWrite(const char* name, const void* data, size_t size);
