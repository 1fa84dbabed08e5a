// A settings text through the three Setup pages' read and write steps: no
// crash, and after one round the values a page writes read back unchanged.
#include "Setup/SetupKeys.h"
#include "Shared/Basic/IniFile.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Each input is written raw to a temporary ini file, and the pages' keys are then read three times
// with a write after the first and the second read. The first read may take text that a write
// stores in another form, so it is not judged. The second and third reads must agree, and a
// difference aborts the run.
struct SPages
{
    SVideoKeys  mVideo;
    SRenderKeys mRender;
    SSoundKeys  mSound;
};

void Read(CIniFile& ini, SPages& p)
{
    VideoReadKeys(ini, p.mVideo);
    RenderReadKeys(ini, p.mRender);
    SoundReadKeys(ini, p.mSound);
}

void Write(CIniFile& ini, const SPages& p)
{
    VideoWriteKeys(ini, p.mVideo);
    RenderWriteKeys(ini, p.mRender);
    SoundWriteKeys(ini, p.mSound);
}

bool Same(const SPages& a, const SPages& b)
{
    const SVideoKeys &x = a.mVideo, &y = b.mVideo;
    // Strings are compared up to their terminator, so bytes behind it do not count. The arrays of
    // the other two pages are compared byte by byte, which tells 0.0 from -0.0, while mfGamma is
    // compared by value.
    return x.mnFullScreen == y.mnFullScreen && !strcmp(x.msDriver, y.msDriver) && x.mnHeight == y.mnHeight &&
           x.mnWidth == y.mnWidth && x.mfGamma == y.mfGamma && x.mnAlpha == y.mnAlpha &&
           x.mnStencil == y.mnStencil && x.mnSubsystem == y.mnSubsystem && x.mnColor == y.mnColor &&
           x.mnZ == y.mnZ && x.mnViewsize == y.mnViewsize &&
           !memcmp(a.mRender.mnValue, b.mRender.mnValue, sizeof(a.mRender.mnValue)) &&
           !memcmp(a.mRender.mfValue, b.mRender.mfValue, sizeof(a.mRender.mfValue)) &&
           !strcmp(a.mRender.msDetailDefault, b.mRender.msDetailDefault) &&
           !memcmp(a.mSound.mnValue, b.mSound.mnValue, sizeof(a.mSound.mnValue)) &&
           !memcmp(a.mSound.mfValue, b.mSound.mfValue, sizeof(a.mSound.mfValue));
}

std::string gPath;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The folder is made once per process, and later inputs reuse the same path.
    if (gPath.empty())
    {
        char dir[] = "/tmp/setupfuzzXXXXXX";
        if (!mkdtemp(dir))
            abort();
        gPath = std::string(dir) + "/Norva.ini";
    }
    // Mode "wb" truncates, so neither the last input nor the keys written after it leak into this
    // run.
    FILE* f = fopen(gPath.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    // Closing flushes the buffered bytes, which must be on disk before the ini object uses the
    // path.
    fclose(f);

    CIniFile ini(gPath.c_str(), ';');
    SPages first, second, third;
    Read(ini, first);
    Write(ini, first);
    Read(ini, second);
    Write(ini, second);
    Read(ini, third);
    if (!Same(second, third))
        abort();
    return 0;
}
