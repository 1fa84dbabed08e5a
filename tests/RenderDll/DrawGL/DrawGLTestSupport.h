#pragma once
// What the DrawGL tests share: a system object that keeps every print and
// turns the fatal report into an exception, the engine's video variables,
// the driver's test build with its hooks, and a GL table that records.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "DrawGLHooks.h"
#include "CaptureSystem.h"
#include "DriverTestSupport.h"
#include "Engine/App/EngineServices.h"

class CVariable;

// The capture system with the questions these tests ask of it. A fatal
// report throws its text (const char*).
class CDrawGLSystem : public CCaptureSystem
{
public:
    bool Has(const std::string& text) const { return mfSaid(text.c_str()); }
    int  Count(const std::string& text) const;
    // One print of exactly this text at this level.
    bool HasLine(int level, const std::string& text) const;
    void Clear() { mfClear(); }
};

// The driver's test build, loaded once for the process.
struct SDrawGLModule
{
    void* mpHandle = nullptr;
    PackageRenderConstructorFunc mpConstruct = nullptr;
    const SDrawGLHooks* mpHooks = nullptr;
};
const SDrawGLModule& DrawGLModule();

// ---------------------------------------------------------------- recording table

struct SGLCall
{
    std::string mText;
    bool operator==(const SGLCall& o) const { return mText == o.mText; }
};
void PrintTo(const SGLCall& call, std::ostream* os);

// One call as the recorder writes it: name(a, b, ...) with %g numbers.
SGLCall Call(const char* name, std::initializer_list<double> args = {});

// One texture upload as the recorder saw it, with its bytes.
struct SGLUpload
{
    unsigned mnTarget = 0;
    int      mnLevel = 0;
    int      mnInternal = 0;
    int      mnWidth = 0, mnHeight = 0;
    unsigned mnFormat = 0;
    bool     mbCompressed = false;
    bool     mbSub = false;
    std::vector<unsigned char> mBytes;
};

struct SGLRecorder
{
    std::vector<SGLUpload> mUploads;
    std::vector<unsigned char> mColorTable;
    unsigned mnNextName = 1000;        // glGenTextures hands out names from here
    std::vector<SGLCall> mCalls;
    std::string mExtensions = "";
    std::string mRenderer = "Test Renderer";
    int  mnError = 0;
    int  mnMaxTextureUnits = 4;
    int  mnMaxTextureSize = 2048;
    int  mnPackAlignment = 4;
    int  mnProgramErrorAt = -1;        // GL_PROGRAM_ERROR_POSITION_NV
    unsigned mnNextProgram = 70;       // glGenProgramsNV hands out names from here
    // Pbuffers: the attributes asked for, what the calls answer.
    std::vector<int> mPixelFormatAttribs;
    int  mnPixelFormats = 1;           // formats wglChoosePixelFormatARB finds
    int  mnPBufferError = 0;           // non-zero: wglCreatePbufferARB fails with it
    int  mnGrantedWidth = 0, mnGrantedHeight = 0;   // 0: as asked
    int  mnPBufferLost = 0;
    bool mbShareFails = false;
    std::vector<std::string> mMissing;  // names wglGetProcAddress does not know
    std::vector<unsigned char> mFace0;  // the first cube face uploaded
};
extern SGLRecorder gGLRecorder;

// Empties the table and the group flags, then puts the recorders into the
// entries they stand for and a do-nothing function into every other one
// (unless onlyRecorders is set).
void InstallRecorders(const SDrawGLHooks* hooks, bool onlyRecorders = false);
// The index of an entry by name, -1 when there is none.
int EntryIndex(const SDrawGLHooks* hooks, const char* name);
