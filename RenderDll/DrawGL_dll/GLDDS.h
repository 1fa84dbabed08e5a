#pragma once
// The driver's own DDS reader: DXT1 to DXT5 and five uncompressed layouts
// into 8-bit B, G, R (and A) texels, a mip chain side by side. It reads from
// a memory cursor; one read at a time.
#include <cstdint>

// Points the memory cursor at a whole file.
void DDS_SetMemory(const uint8_t* data, int size);
// Copies the next n bytes; 0 (and nothing copied) when fewer are left.
int  DDS_ReadMemory(int n, void* buffer);

// Reads a DDS file from the cursor; the texels are freed with free().
uint8_t* DDS_Load(int* width, int* height, int* components, int* totalWidth, int* rowBytes);

// Kinds: 0 DXT1, 256 DXT2/DXT3, 512 DXT4/DXT5 (any bit of 0xff00: 16-byte
// blocks); the Direct3D codes for the uncompressed ones.
enum
{
    DDSK_DXT1 = 0,
    DDSK_DXT3 = 256,
    DDSK_DXT5 = 512,
    DDSK_R8G8B8 = 20,
    DDSK_A8R8G8B8 = 21,
    DDSK_R5G6B5 = 23,
    DDSK_A1R5G5B5 = 25,
    DDSK_A4R4G4B4 = 26,
};
int64_t DDS_LevelSize(int width, int height, int kind);
int     DDS_BlockBytes(int kind);
// Decodes one level of w x h into w x h words A << 24 | R << 16 | G << 8 | B.
void DDS_DecodeLevel(const uint8_t* src, int w, int h, uint32_t* dst, int kind);
// Four colours of a colour block. A DXT1 block with c0 <= c1 has three and
// transparent black; the colour blocks of DXT2 to DXT5 always have four.
void DXT_ColorPalette(uint16_t c0, uint16_t c1, uint32_t out[4], bool alwaysFour = false);
void DXT_AlphaPalette(uint8_t a0, uint8_t a1, uint8_t out[8]);
