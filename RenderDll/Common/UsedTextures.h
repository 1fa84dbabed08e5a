#pragma once
// "UsedTextures.txt": while r_LogUsedTextures is set the texture lookups of
// either driver list every name asked for once (compared without case).
void LogUsedTextureName(const char* name);
