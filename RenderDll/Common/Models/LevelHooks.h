#pragma once
// What the level loader asks of the driver around it: the effector lookup,
// the lightmap uploader and the device's colour settings. A driver fills
// these in its constructor; unset entries mean no effectors and no uploads.
class CModelBsp;
struct SEffector;
struct STexPic;

struct SLevelHooks
{
    SEffector* (*fnEfForName)(const char* name, int lightmap, int type, int flags) = nullptr;
    void       (*fnFreeEf)(SEffector* ef) = nullptr;
    int        (*fnEfSoundEnv)(SEffector* ef) = nullptr;
    void       (*fnBeginUpload)(CModelBsp* world) = nullptr;
    STexPic*   (*fnUploadBlock)(unsigned char* block) = nullptr;   // 128 x 128, 4 bytes a texel
    void       (*fnEndUpload)() = nullptr;
    int        nDeviceOverbrightBits = 0;
    int        bBlueFirst = 0;
};

extern SLevelHooks gLevelHooks;
