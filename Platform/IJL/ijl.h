#pragma once
// The JPEG library calls the image readers make: initialise, read (the
// parameters, then the whole image, from a memory buffer), free.
// Backed by libjpeg-turbo.

typedef enum
{
    IJL_OK = 0,
    IJL_INTERRUPT_OK = 1,
    IJL_INVALID_ENCODER = -1,
    IJL_UNSUPPORTED_FRAME = -2,
    IJL_MEMORY_ERROR = -3,
    IJL_BUFFER_TOO_SMALL = -4,
    IJL_BAD_JPEG = -5,
    IJL_INVALID_PARAM = -6,
    IJL_NOT_INITIALISED = -7,
} IJLERR;

typedef enum
{
    IJL_JBUFF_READPARAMS = 1,
    IJL_JBUFF_READWHOLEIMAGE = 3,
} IJLIOTYPE;

typedef enum
{
    IJL_RGB = 1,
    IJL_BGR = 2,
    IJL_YCBCR = 3,
    IJL_G = 4,
    IJL_RGBA_FPX = 5,
    IJL_YCBCRA_FPX = 6,
    IJL_OTHER = 255,
} IJL_COLOR;

// Zero-filled by the caller before ijlInit.
struct JPEG_CORE_PROPERTIES
{
    unsigned             Initialised;

    // Output image: rows top-down, each DIBWidth x DIBChannels bytes plus
    // DIBPadBytes.
    unsigned char*       DIBBytes;
    int                  DIBWidth;
    int                  DIBHeight;
    int                  DIBPadBytes;
    int                  DIBChannels;
    IJL_COLOR            DIBColor;

    // Input file in memory, and what the parameter read found.
    const unsigned char* JPGBytes;
    int                  JPGSizeBytes;
    int                  JPGWidth;
    int                  JPGHeight;
    int                  JPGChannels;
    IJL_COLOR            JPGColor;
};

IJLERR ijlInit(JPEG_CORE_PROPERTIES* jcprops);
IJLERR ijlRead(JPEG_CORE_PROPERTIES* jcprops, IJLIOTYPE iotype);
IJLERR ijlFree(JPEG_CORE_PROPERTIES* jcprops);
