#pragma once
// What the common effector code takes from a driver, for tests and test
// drivers that link it: the renderer pointer, the colour order, and a
// texture record of its own with chosen size and flags, handed out by a stub
// render object.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>
#include "StubRender.h"

struct STexPic
{
    char     msName[128];
    int      mnWidth;
    int      mnHeight;
    uint32_t mnFlags;
    int      mnType;
    int      mnLoadFlags;   // texture flags of the load call
    int      mnBlend;       // blend state of the load call
    uint8_t* mpPalette;     // 256 colours of four bytes, or null
    uint8_t* mpPixels;      // 8-bit pixels, or null
    int      mnNum;         // what the texture bind takes
    int      mnSrcWidth;    // the picture's own size, when the texture was
    int      mnSrcHeight;   // made larger (0: the texture's size)
};

// A stub render object whose texture slots hand out records: by default
// 64 x 64 and found; mTextures chooses size and flags per name (case kept),
// mbMissingByDefault makes unlisted names report "not found" (0x20000).
class CTexStubRender : public CStubRender
{
public:
    struct SChosen
    {
        int      w = 64, h = 64;
        uint32_t flags = 0;
        int      srcW = 0, srcH = 0;    // the picture's size, 0 as the texture
    };
    std::map<std::string, SChosen> mTextures;
    bool                           mbMissingByDefault = false;
    std::deque<STexPic>            mRecords;     // one record per name, as a driver keeps them
    STexPic                        mWhite = {};
    STexPic                        mNoTex = {};

    CTexStubRender();
    STexPic* mfNewRecord(const char* name, int flags, int blend, int type);
    STexPic* mfLoadTexture(const char* name, int flags, int blend, int type) override;
    STexPic* mfLoadTextureEx(const char* name, int flags, int num, int blend, int type) override;
    STexPic* mfCreateTexture(const char* name, int width, int height, int flags, unsigned char* pixels,
                             int blend) override;
    DrawRoutineFunc mfGetDrawRoutine(int kind) override;
};
