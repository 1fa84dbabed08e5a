// Binding a render driver: the services record the driver gets, what it
// writes back, its allocations, every failure path and "Auto". The drivers
// are the test driver library and a library without the constructor export,
// copied under the names a case needs into a folder of its own.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "TempDir.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Platform/Win32/Library.h"
#include "Platform/Win32/ModuleFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "TestDriver.h"

namespace fs = std::filesystem;

namespace {

// Passes everything to the engine allocator and notes blocks and frees.
// It allocates nothing itself: operator new comes back through it.
class CRecordingMalloc : public CMallocWindows
{
public:
    // Once 4096 notes are taken, later calls still go through but unrecorded.
    enum { MAX_NOTES = 4096 };
    struct SNote { void* p; size_t size; char tag[32]; };

    // Has to be set before gpMalloc points here, since the forwarding calls use it without a
    // check.
    CMallocWindows* mpReal = nullptr;
    SNote mAllocs[MAX_NOTES];
    int   mnAllocs = 0;
    void* mFrees[MAX_NOTES];
    int   mnFrees = 0;

    void* Malloc(size_t size, const char* tag) override
    {
        void* p = mpReal->Malloc(size, tag);
        if (mnAllocs < MAX_NOTES)
        {
            SNote& n = mAllocs[mnAllocs++];
            n.p = p;
            n.size = size;
            // The tag is copied, cut to 31 characters, so that it stays readable even if the
            // library that owned the string is unloaded.
            snprintf(n.tag, sizeof n.tag, "%s", tag ? tag : "");
        }
        return p;
    }
    void* Realloc(void* b, size_t size, const char* tag) override { return mpReal->Realloc(b, size, tag); }
    void Free(void* b) override
    {
        if (mnFrees < MAX_NOTES)
            mFrees[mnFrees++] = b;
        mpReal->Free(b);
    }
    void   DumpAllocs() override { mpReal->DumpAllocs(); }
    void   HeapCheck() override { mpReal->HeapCheck(); }
    size_t GetAllocSize(void* b) override { return mpReal->GetAllocSize(b); }
    void   Init() override {}
    void   Nop() override {}

    const SNote* Allocated(const void* p) const
    {
        // Newest first: an address can be handed out again after a free, and the latest note
        // describes the block that is there now.
        for (int i = mnAllocs - 1; i >= 0; i--)
            if (mAllocs[i].p == p)
                return &mAllocs[i];
        return nullptr;
    }
    bool Freed(const void* p) const
    {
        for (int i = 0; i < mnFrees; i++)
            if (mFrees[i] == p)
                return true;
        return false;
    }
};

// The callback is a plain function pointer with no context argument, so its count lives in a
// global that SetUp resets.
int gnCallbacks = 0;
void CountCallback() { gnCallbacks++; }

// Runs each case with a capturing system, the recording allocator and a library folder of its own,
// and puts the engine's globals back afterwards. Strings of the fixture may be allocated through
// mMalloc and freed after TearDown through the saved allocator; that works because mMalloc hands
// out the saved allocator's own blocks.
class RenderBinding : public testing::Test
{
protected:
    CMallocWindows*  mpSavedMalloc = gpMalloc;
    HWND             mSavedWnd = ghWnd;
    CCaptureSystem   mSystem;           // becomes gpSystem
    CRecordingMalloc mMalloc;
    CTempDir         mFolder{ "norva-drivers-" };
    // Element 0 is the program name; cases append driver arguments after it, and the test driver
    // starts its search at 1.
    std::vector<std::string> mArgs{ "Norva" };
    std::vector<char*> mArgv;

    void SetUp() override
    {
        mMalloc.mpReal = mpSavedMalloc;
        gpMalloc = &mMalloc;
        gpRender = nullptr;
        gnCallbacks = 0;
        ASSERT_FALSE(mFolder.mfPath().empty());
        SetDllDirectoryA(mFolder.mfPath().c_str());
    }

    void TearDown() override
    {
        if (gpRender)
        {
            // The object goes before its library, since its closing and destructor code is in that
            // library.
            gpRender->mfClose(0);
            delete gpRender;
            gpRender = nullptr;
        }
        CloseRenderLibrary();
        SetDllDirectoryA(nullptr);
        ghWnd = mSavedWnd;
        gnDedicated = 0;
        // Restored after the driver and its library are gone, and before mMalloc is destroyed
        // together with the fixture.
        gpMalloc = mpSavedMalloc;
    }

    // Puts a copy of one of the built libraries into the case's folder.
    void Install(const char* built, const char* as)
    {
        fs::copy_file(ProgramFolder() + "/" + built, mFolder / as);
    }

    CRender3D* Open(const char* device)
    {
        // Rebuilt on each call, because the pointers lead into the strings of mArgs and adding an
        // argument can move those. The closing null is not part of the argument count passed on.
        mArgv.clear();
        for (std::string& a : mArgs)
            mArgv.push_back(a.data());
        mArgv.push_back(nullptr);
        return OpenRenderDriver(device, (int)mArgs.size(), mArgv.data(), "Norva-2", CountCallback);
    }

    static bool IsLoaded(const std::string& path)
    {
        // RTLD_NOLOAD yields a handle only for a library that is already loaded. That handle adds
        // a reference of its own, so it must be closed again or the check itself would keep the
        // library in memory.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }

    // Valid because the test driver is the one library here whose constructor function makes
    // render objects.
    CRender3DTest* Driver() { return static_cast<CRender3DTest*>(gpRender); }

    int Count(const std::string& text) const
    {
        int n = 0;
        for (size_t at = mSystem.mText.find(text); at != std::string::npos; at = mSystem.mText.find(text, at + 1))
            n++;
        return n;
    }

    // These words point into the driver's library, so they must be null once it is unloaded, and
    // also when a driver wrote nothing back.
    static void ExpectNoDriverTables()
    {
        EXPECT_EQ(gfnModelIndexForName, nullptr);
        EXPECT_EQ(gpppModels, nullptr);
        EXPECT_EQ(gpNumModels, nullptr);
        EXPECT_EQ(gppCurModel, nullptr);
        EXPECT_EQ(gpppEffectors, nullptr);
        EXPECT_EQ(gpNumEffectors, nullptr);
    }
};

TEST_F(RenderBinding, DriverGetsTheFilledRecordWithNothingOfItsOwnYet)
{
    gnDedicated = 1;
    ASSERT_NE(Open("TestDriver.primary"), nullptr);
    // The driver copies the record in its constructor function before it writes its own words, so
    // this is what the engine handed over, not the later state.
    const SEngineServices& seen = Driver()->mSeen;

    EXPECT_EQ(seen.pMalloc, &mMalloc);
    EXPECT_EQ(seen.pSystem, &mSystem);
    EXPECT_NE(seen.pApp, nullptr);
    EXPECT_STREQ(Driver()->mszSeenDevice, "TestDriver.primary");
    // EXPECT_EQ on C strings compares addresses: the record must lead to the engine's own path
    // strings, not to equal copies.
    EXPECT_EQ(seen.szModelsPath, gszModelsPath);
    EXPECT_EQ(seen.szTexturesPath, gszTexturesPath);
    EXPECT_EQ(seen.szSystemPath, gszSystemPath);
    EXPECT_EQ(seen.szMapsPath, gszMapsPath);
    EXPECT_EQ(seen.szEffectorsPath, gszEffectorsPath);
    EXPECT_EQ(seen.szHWEffectorsPath, gszHWEffectorsPath);
    EXPECT_EQ(seen.szTerrainsPath, gszTerrainsPath);
    EXPECT_EQ(seen.bDedicated, 1);
    // The address and not the handle, because the driver's mfOpen stores its window through it.
    EXPECT_EQ(seen.pWnd, &ghWnd);
    EXPECT_EQ(seen.bAllImages, 0);
    EXPECT_EQ(seen.pReserved12, nullptr);
    EXPECT_EQ(seen.pReserved21, nullptr);

    // Each byte-order word holds its own function.
    EXPECT_EQ(seen.fnLittleShort(0x0102), 0x0102);
    EXPECT_EQ(seen.fnLittleLong(0x01020304), 0x01020304);
    EXPECT_EQ(seen.fnBigLong(0x01020304), 0x04030201);
    EXPECT_EQ(seen.fnLittleFloat(1.5f), 1.5f);
    // 1.5f has the bits 0x3FC00000, and its four bytes reversed give 0x0000C03F. The memcpy below
    // reads the bits without converting the value.
    float big = seen.fnBigFloat(1.5f);
    unsigned bits;
    memcpy(&bits, &big, 4);
    EXPECT_EQ(bits, 0x0000C03Fu);

    // Every engine word is set; the driver's words are still null.
    EXPECT_TRUE(seen.pHostState && seen.pTextX && seen.pTextY && seen.ppHitSurface && seen.pMaterials &&
                seen.pNumMaterials && seen.fnMaterialForName && seen.fnSetLightStyle && seen.fnCopyLightStyle &&
                seen.fnSoundIndex && seen.fnRegisterVar && seen.fnUnRegisterVar && seen.fnFindVar &&
                seen.fnSetVar && seen.fnTrace && seen.fnTraceWorld && seen.fnBoxHeadnode && seen.pLastKey &&
                seen.pInstance && seen.pWndProc && seen.pCpuInfo);
    EXPECT_EQ(seen.fnModelIndexForName, nullptr);
    EXPECT_EQ(seen.pppModels, nullptr);
    EXPECT_EQ(seen.pNumModels, nullptr);
    EXPECT_EQ(seen.ppCurModel, nullptr);
    EXPECT_EQ(seen.pppEffectors, nullptr);
    EXPECT_EQ(seen.pNumEffectors, nullptr);
}

TEST_F(RenderBinding, OpensTheDriverAndKeepsItsTables)
{
    CRender3D* r = Open("TestDriver.primary");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, gpRender);
    EXPECT_EQ(r->mfIsOpen(), 1);
    EXPECT_STREQ(Driver()->mszTitle, "Norva-2");
    EXPECT_STREQ(r->mfGetDeviceName(), "primary");
    EXPECT_EQ(ghWnd, TD_WINDOW);
    EXPECT_EQ(gnCallbacks, 1);
    EXPECT_EQ(r->mnWidth, 640);
    EXPECT_EQ(r->mnHeight, 480);
    EXPECT_EQ(r->mnColorBits, 32);

    EXPECT_EQ(Count("\n  ==== Try to open render library 'TestDriver.primary' ====\n"), 1);
    EXPECT_EQ(Count("TestDriver: constructing 'TestDriver.primary'\n"), 1);

    ASSERT_NE(gfnModelIndexForName, nullptr);
    EXPECT_EQ(gfnModelIndexForName("box"), 1);
    EXPECT_EQ(gfnModelIndexForName("sphere"), 0);
    ASSERT_NE(gpNumModels, nullptr);
    EXPECT_EQ(*gpNumModels, 2);
    ASSERT_NE(gpppModels, nullptr);
    EXPECT_NE(*gpppModels, nullptr);
    EXPECT_NE(gppCurModel, nullptr);
    // It is the address of the table word that must be set; the driver's effector table itself is
    // null, in step with its count of 0.
    EXPECT_NE(gpppEffectors, nullptr);
    ASSERT_NE(gpNumEffectors, nullptr);
    EXPECT_EQ(*gpNumEffectors, 0);

    // Closing the way the system devices do leaves nothing loaded.
    std::string lib = ProgramFolder() + "/TestDriver.so";
    // Checked first, so that the later false result shows an unload and not a wrong path.
    EXPECT_TRUE(IsLoaded(lib));
    gpRender->mfClose(0);
    EXPECT_EQ(Driver()->mnCloseCalls, 1);
    delete gpRender;
    gpRender = nullptr;
    CloseRenderLibrary();
    EXPECT_FALSE(IsLoaded(lib));
    ExpectNoDriverTables();
}

TEST_F(RenderBinding, DriverAllocatesThroughTheEngineAllocator)
{
    ASSERT_NE(Open("TestDriver.primary"), nullptr);
    const CRecordingMalloc::SNote* object = mMalloc.Allocated(gpRender);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->tag, "new");
    EXPECT_GE(object->size, sizeof(CRender3DTest));

    // A zero-size new still gets a block of its own.
    void* zero = Driver()->mpZeroBlock;
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(mMalloc.Allocated(zero), nullptr);
    EXPECT_STREQ(mMalloc.Allocated(zero)->tag, "new");

    // The engine's delete runs the driver's destructor, which frees through
    // the allocator of the record even when the engine's own is another now.
    void* block = gpRender;
    gpRender->mfClose(0);
    // With the engine's allocator switched back, the frees looked for below can reach mMalloc only
    // through the driver's record.
    gpMalloc = mpSavedMalloc;
    delete gpRender;
    gpRender = nullptr;
    EXPECT_TRUE(mMalloc.Freed(block));
    EXPECT_TRUE(mMalloc.Freed(zero));
}

TEST_F(RenderBinding, DriverVariablesGoThroughTheEngineTable)
{
    ASSERT_NE(Open("TestDriver.primary"), nullptr);
    const SEngineServices& seen = Driver()->mSeen;
    // Static, since the engine's table refers to the variable by address until it is unregistered.
    static CVariable var = { "r_TestDriverValue", "7" };
    seen.fnRegisterVar(&var);
    EXPECT_EQ(FindVariable("r_testdrivervalue"), &var);
    EXPECT_EQ(seen.fnFindVar("R_TestDriverValue"), &var);
    EXPECT_EQ(var.mnValue, 7);
    seen.fnSetVar("r_TestDriverValue", "12");
    EXPECT_EQ(var.mnValue, 12);
    seen.fnUnRegisterVar(&var);
    EXPECT_EQ(FindVariable("r_TestDriverValue"), nullptr);
}

// The base part of the render interface, reached through a loaded driver.
TEST_F(RenderBinding, BaseSlotsOfTheRenderObject)
{
    CRender3D* r = Open("TestDriver.primary");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mfGetDriverType(), DRIVER_OPENGL);
    for (int font : { 4, -1 })
    {
        // Font 2 goes first, so that the 0 read afterwards comes from the refused number and not
        // from the initial state.
        r->mfSetFont(2);
        r->mfSetFont(font);
        EXPECT_EQ(r->mfGetFont(), 0) << font;
    }
    r->mfSetFont(3);
    EXPECT_EQ(r->mfGetFont(), 3);

    // Shadows follow r_Shadows only with four stencil bits or more.
    static CVariable shadows = { "r_Shadows", "1" };
    shadows.mfRegister();
    // The driver's mfOpen sets 2, which is below the four needed; the 4 written next is the
    // smallest value that counts.
    ASSERT_EQ(r->mnStencilBits, 2);
    EXPECT_EQ(r->mfGetShadowMode(), 0);
    r->mnStencilBits = 4;
    EXPECT_EQ(r->mfGetShadowMode(), 1);
    SetVariable("r_Shadows", "0");
    EXPECT_EQ(r->mfGetShadowMode(), 0);
    shadows.mfUnregister();

    // Drops the messages of the opening, so that the two calls below account for the whole list.
    mSystem.mPrinted.clear();
    EXPECT_EQ(r->mfDrawEf(nullptr, 0, 0, 8, 8, nullptr), 0);
    SScreenRect rect = { 0, 0, 8, 8 };
    EXPECT_EQ(r->mfDrawPartialEf(nullptr, &rect, &rect, nullptr, 0, 0), 0);
    ASSERT_EQ(mSystem.mPrinted.size(), 2u);
    EXPECT_EQ(mSystem.mPrinted[0], (SPrinted{ 3, "CRender3D::mfDrawEf: NULL effector\n" }));
    EXPECT_EQ(mSystem.mPrinted[1], (SPrinted{ 3, "CRender3D::mfDrawPartialEf: NULL effector\n" }));
}

// One attempt that fails: its message, no render object, nothing loaded.
struct SFailCase
{
    const char* name;
    const char* device;
    const char* mode;           // argument for the test driver, or null
    const char* message;        // null: none of the binding's own
    // Also decides whether the callback is expected to have run.
    bool        constructed;    // the driver made a render object first
};

// Each case gets one step further than the one before: the device name, the loading, the export,
// the constructor function and finally mfOpen.
const SFailCase kFailCases[] = {
    { "NoDot",        "TestDriver",          nullptr,               "Can't open renderdevice 'TestDriver'\n", false },
    { "Missing",      "Missing.primary",     nullptr,               "Couldn't load library <Missing.dll>\n", false },
    { "NoExport",     "NoCtorDriver.x",      nullptr,               "Library 'NoCtorDriver.dll' isn't Norva render library\n", false },
    { "NullObject",   "TestDriver.primary",  "TestDriver=null",     "Couldn't construct render driver 'TestDriver.dll'\n", false },
    { "OpenFails",    "TestDriver.primary",  "TestDriver=failopen", nullptr, true },
};

// GoogleTest finds this by argument type and prints a failing case by its name instead of as raw
// bytes.
void PrintTo(const SFailCase& c, std::ostream* os) { *os << c.name; }

class RenderBindingFails : public RenderBinding, public testing::WithParamInterface<SFailCase> {};

TEST_P(RenderBindingFails, LeavesNoDriverBehind)
{
    const SFailCase& c = GetParam();
    if (c.mode)
        mArgs.push_back(c.mode);
    EXPECT_EQ(Open(c.device), nullptr);
    EXPECT_EQ(gpRender, nullptr);
    std::string tried = std::string("\n  ==== Try to open render library '") + c.device + "' ====\n";
    EXPECT_EQ(Count(tried), 1);
    if (c.message)
    {
        EXPECT_EQ(Count(c.message), 1) << mSystem.mText;
    }
    // Guards against a second, unexpected error: one match for Missing and NullObject, whose
    // messages hold the word, and none for the other three.
    EXPECT_EQ(Count("Couldn't"), c.message && strstr(c.message, "Couldn't") ? 1 : 0) << mSystem.mText;
    // OpenFails still expects one call: the callback runs once a render object exists, even when
    // opening it fails.
    EXPECT_EQ(gnCallbacks, c.constructed ? 1 : 0);
    EXPECT_FALSE(IsLoaded(ProgramFolder() + "/TestDriver.so"));
    EXPECT_FALSE(IsLoaded(ProgramFolder() + "/NoCtorDriver.so"));
    ExpectNoDriverTables();

    // A render object that failed to open was destroyed through the engine allocator.
    int objects = 0;
    // gpRender is null by now, so the object is looked for in the notes by the tag and the least
    // size it must have.
    for (int i = 0; i < mMalloc.mnAllocs; i++)
    {
        const CRecordingMalloc::SNote& n = mMalloc.mAllocs[i];
        if (n.size >= sizeof(CRender3DTest) && !strcmp(n.tag, "new"))
        {
            objects++;
            EXPECT_TRUE(mMalloc.Freed(n.p));
        }
    }
    EXPECT_EQ(objects, c.constructed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Each, RenderBindingFails, testing::ValuesIn(kFailCases),
                         [](const testing::TestParamInfo<SFailCase>& i) { return i.param.name; });

// "Auto": DrawD3D8 first, DrawGL when that fails; what stands in the folder
// as each of them decides.
struct SAutoCase
{
    const char* name;
    const char* setting;
    const char* d3d8;       // library copied as DrawD3D8.so, or null
    const char* gl;         // library copied as DrawGL.so, or null
    const char* mode;       // argument for the test driver, or null
    const char* used;       // device name of the open driver, null for none
    // Libraries tried: 1 when DrawD3D8 opens, 2 when DrawGL had its turn as well.
    int         attempts;
};

// In AnyCase the text after the dot is dropped, and the device asked for is still DrawD3D8.auto.
// In D3D8FailsOpen the argument names DrawD3D8 alone, so the same built library fails under one
// name and opens under the other.
const SAutoCase kAutoCases[] = {
    { "FirstOneWins",   "auto",     "TestDriver.so",   "TestDriver.so", nullptr,             "DrawD3D8.auto", 1 },
    { "AnyCase",        "AUTO.gl",  "TestDriver.so",   nullptr,         nullptr,             "DrawD3D8.auto", 1 },
    { "NoD3D8",         "Auto",     nullptr,           "TestDriver.so", nullptr,             "DrawGL.auto",   2 },
    { "D3D8NotADriver", "Auto",     "NoCtorDriver.so", "TestDriver.so", nullptr,             "DrawGL.auto",   2 },
    { "D3D8FailsOpen",  "Auto",     "TestDriver.so",   "TestDriver.so", "DrawD3D8=failopen", "DrawGL.auto",   2 },
    { "NoneOpens",      "Auto",     nullptr,           "NoCtorDriver.so", nullptr,           nullptr,         2 },
};

void PrintTo(const SAutoCase& c, std::ostream* os) { *os << c.name; }

class RenderBindingAuto : public RenderBinding, public testing::WithParamInterface<SAutoCase> {};

TEST_P(RenderBindingAuto, TriesDirect3DThenOpenGL)
{
    const SAutoCase& c = GetParam();
    if (c.d3d8)
        Install(c.d3d8, "DrawD3D8.so");
    if (c.gl)
        Install(c.gl, "DrawGL.so");
    if (c.mode)
        mArgs.push_back(c.mode);

    CRender3D* r = Open(c.setting);
    EXPECT_EQ(Count("\n  ==== Try to open render library 'DrawD3D8.auto' ====\n"), 1);
    EXPECT_EQ(Count("\n  ==== Try to open render library 'DrawGL.auto' ====\n"), c.attempts - 1);
    if (!c.d3d8)
    {
        EXPECT_EQ(Count("Couldn't load library <DrawD3D8.dll>\n"), 1);
    }
    if (c.attempts == 2)
    {
        EXPECT_FALSE(IsLoaded(mFolder / "DrawD3D8.so"));
    }
    if (!c.used)
    {
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(gpRender, nullptr);
        EXPECT_FALSE(IsLoaded(mFolder / "DrawGL.so"));
        ExpectNoDriverTables();
        return;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(Driver()->mszSeenDevice, c.used);
    // In D3D8FailsOpen the first driver had already filled this word, so it must be null again
    // before the second attempt.
    EXPECT_EQ(Driver()->mSeen.pppModels, nullptr);
    EXPECT_EQ(gfnModelIndexForName("box"), 1);
}

INSTANTIATE_TEST_SUITE_P(Each, RenderBindingAuto, testing::ValuesIn(kAutoCases),
                         [](const testing::TestParamInfo<SAutoCase>& i) { return i.param.name; });

// A driver that writes nothing back after one that did and then failed to
// open sees null words and leaves the engine's tables null.
TEST_F(RenderBinding, SecondDriverStartsFromNullWriteBacks)
{
    // Two files, so the loader treats them as separate libraries, each with its own statics and
    // its own mode.
    Install("TestDriver.so", "DrawD3D8.so");
    Install("TestDriver.so", "DrawGL.so");
    // Fails in mfOpen, after its constructor function has written the words back; the quiet driver
    // that follows would leave any old value in place to be seen.
    mArgs.push_back("DrawD3D8=failopen");
    mArgs.push_back("DrawGL=quiet");
    ASSERT_NE(Open("Auto"), nullptr);
    EXPECT_STREQ(Driver()->mszSeenDevice, "DrawGL.auto");
    EXPECT_EQ(Driver()->mSeen.fnModelIndexForName, nullptr);
    EXPECT_EQ(Driver()->mSeen.pppEffectors, nullptr);
    ExpectNoDriverTables();
}

} // namespace

namespace {

// "X.dll" is the file X.so, found beside the program before the folder given
// to SetDllDirectoryA.
TEST_F(RenderBinding, LibraryNamesMapOntoSharedObjects)
{
    // A decoy under the driver's name: if the folder were searched before the program's own, the
    // export looked up below would be missing.
    Install("NoCtorDriver.so", "TestDriver.so");
    std::string besides = ProgramFolder() + "\\TestDriver.dll";
    // An extension in either case, no extension, and a full path with a backslash must all reach
    // the driver beside the program.
    for (const char* name : { "TestDriver.dll", "TestDriver.DLL", "TestDriver", besides.c_str() })
    {
        HMODULE lib = LoadLibraryA(name);
        ASSERT_NE(lib, nullptr) << name;
        EXPECT_NE(GetProcAddress(lib, "PackageRenderConstructor"), nullptr) << name;
        EXPECT_TRUE(FreeLibrary(lib)) << name;
    }
    HMODULE other = LoadLibraryA("NoCtorDriver.dll");
    ASSERT_NE(other, nullptr);
    // The library loads and just lacks the export, unlike the absent one below, which gives no
    // handle at all.
    EXPECT_EQ(GetProcAddress(other, "PackageRenderConstructor"), nullptr);
    FreeLibrary(other);
    EXPECT_EQ(LoadLibraryA("Missing.dll"), nullptr);
}

} // namespace
