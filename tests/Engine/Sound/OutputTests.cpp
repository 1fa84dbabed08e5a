// The mix through OpenAL Soft's wave writer, in process, at 60 frames a
// second: levels and pans as ratios, loops that last while requested, the
// effects volume, 8-bit output, and a short sound sample by sample.
#include "SoundTestSupport.h"
#include "Engine/Sound/WaveOutSound.h"
#include "System/Win32/DirectX/DirectSound.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string gWavePath;

// OpenAL Soft reads its settings once, at its first call: the writer goes
// to a file of this run, at the output's own format, unchanged.
struct SWaveOutputSettings
{
    // In memory where there is a memory file system: on a disk busy with
    // other work the writer's thread waits on its writes, falls behind the
    // frames and a short sound is not out before the output closes.
    static std::string Base()
    {
        struct stat st;
        const char* dir = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
                              ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/norva-sound-" + std::to_string(getpid());
    }
    SWaveOutputSettings()
    {
        const std::string base = Base();
        gWavePath = base + ".wav";
        WriteFile(base + ".conf", "[general]\nchannels=stereo\nsample-type=int16\ndither=false\n"
                                  "output-limiter=false\n[wave]\nfile=" + gWavePath + "\n");
        setenv("ALSOFT_CONF", (base + ".conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    ~SWaveOutputSettings()
    {
        const std::string base = Base();
        unlink((base + ".conf").c_str());
        unlink(gWavePath.c_str());
    }
} gWaveOutputSettings;

// Frames from the first to the last whose sample on either side is not 0.
std::pair<size_t, size_t> Heard(const std::vector<int>& s)
{
    size_t first = SIZE_MAX, last = 0;
    for (size_t f = 0; 2 * f + 1 < s.size(); f++)
        if (s[2 * f] || s[2 * f + 1])
        {
            if (first == SIZE_MAX)
                first = f;
            last = f;
        }
    return { first, last };
}

} // namespace

class Output : public SoundTest
{
protected:
    const float mZero[3] = { 0, 0, 0 };

    void SetUp() override
    {
        SoundTest::SetUp();
        ALOutSetMemoryOutput(0);
        ds_PrimaryBuffer.mfSet("0");
        CDirectSound::sbFirstOpening = 1;
    }
    void TearDown() override
    {
        SoundTest::TearDown();
        ALOutSetMemoryOutput(1);
        ds_PrimaryBuffer.mfSet("1");
    }
    template <class T> bool Open()
    {
        T* d = new T;
        if (!d->mfInit())
        {
            delete d;
            return false;
        }
        gSound.mpDevice = d;
        gSound.mbInitialized = 1;
        gSound.mbBlocked = 0;
        mfListen();
        return true;
    }
    void mfListen() { gSound.mfSetListener(mZero, mZero, mZero); }
    // Runs game frames at 60 a second; each gets its number from 0. With
    // done, up to n frames, until done holds after one.
    void Frames(int n, const std::function<void(int)>& each, const std::function<bool()>& done = nullptr)
    {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < n; i++)
        {
            gHostState.mnFrameNumber++;
            each(i);
            gSound.mfUpdate();
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
            if (done && done())
                return;
        }
    }
    // Whether the writer has put out a sound and a tenth of a second of
    // output after it (the file is read as it grows: its data follows the
    // "data" tag, two 16-bit sides a frame).
    static bool WrittenPast(int rate)
    {
        const std::string d = ReadFile(gWavePath);
        size_t at = d.find("data");
        if (at == std::string::npos || d.size() < at + 8)
            return false;
        const size_t frames = (d.size() - at - 8) / 4;
        const unsigned char* p = (const unsigned char*)d.data() + at + 8;
        size_t last = SIZE_MAX;
        for (size_t f = 0; f < frames; f++)
            if (p[4 * f] | p[4 * f + 1] | p[4 * f + 2] | p[4 * f + 3])
                last = f;
        return last != SIZE_MAX && frames - last > (size_t)rate / 10;
    }
    // Closes the output and reads what it wrote.
    SReadWav Written()
    {
        gSound.mfClose();
        gSound.mpDevice = nullptr;
        return ReadWav(gWavePath);
    }
    int Play(int s, int object, int flags, const float* origin)
    {
        return gSound.mfPlay(s, 0, object, flags, origin, nullptr, nullptr, 0, 0);
    }
};

TEST_F(Output, PositionsSetTheLevelOfEachSide)
{
    const float front[3] = { 500, 0, 0 };
    const float side[3] = { 0, -1, 0 };   // facing +x, -y is the right
    struct { const char* name; int flags; const float* origin; } cases[] = {
        { "ref.wav", 0, mZero }, { "ahead.wav", SND_POSITIONED, front }, { "right.wav", SND_POSITIONED, side },
    };
    // The peaks of each side: a gap in the output under load cannot change them.
    double peak[3][2] = {};
    for (int k = 0; k < 3; k++)
    {
        ASSERT_TRUE(Open<CDirectSound>()) << mSys.mfLevelled();
        int s = Sound(cases[k].name, Mono16(ToneSamples(22050 / 5, 22050, 441, 8000)));
        Frames(20, [&](int i) {
            if (i == 2)
                Play(s, 0, cases[k].flags, cases[k].origin);
        });
        SReadWav w = Written();
        ASSERT_EQ(w.channels, 2);
        ASSERT_EQ(w.rate, 22050);
        for (size_t f = 0; 2 * f + 1 < w.samples.size(); f++)
            for (int c = 0; c < 2; c++)
                peak[k][c] = std::max(peak[k][c], (double)abs(w.samples[2 * f + c]));
    }
    const double ref = peak[0][0];
    ASSERT_GT(ref, 1000);
    EXPECT_NEAR(peak[0][1] / ref, 1.0, 0.01);
    EXPECT_NEAR(peak[1][0] / ref, 0.5, 0.01);       // 500 ahead: half, both sides
    EXPECT_NEAR(peak[1][1] / ref, 0.5, 0.01);
    EXPECT_EQ(peak[2][0], 0);                       // to the right: the right side only
    EXPECT_NEAR(peak[2][1] / ref, 2.0, 0.02);
}

TEST_F(Output, ALoopLastsWhileRequested)
{
    ASSERT_TRUE(Open<CWaveOutSound>()) << mSys.mfLevelled();
    int loop = Sound("loop.wav", Mono16(ToneSamples(441, 22050, 441, 6000)));
    // Asked for in frames 5 to 64, about a second: heard for as long.
    std::chrono::steady_clock::time_point from, to;
    Frames(100, [&](int i) {
        if (i >= 5 && i < 65)
            Play(loop, 3, SND_LOOP, mZero);
        if (i == 5)
            from = std::chrono::steady_clock::now();
        if (i == 64)
            to = std::chrono::steady_clock::now();
    });
    SReadWav w = Written();
    auto [first, last] = Heard(w.samples);
    ASSERT_NE(first, SIZE_MAX);
    const double heard = (double)(last - first) / 22050;
    const double asked = std::chrono::duration<double>(to - from).count();
    // A late start of the writer's thread takes at most its mix-ahead.
    EXPECT_GT(heard, asked - 0.1) << heard << " " << asked;
    // Ends within a frame and the mix-ahead of the last request.
    EXPECT_LT(heard, asked + 1.0 / 60 + 0.1 + 0.05) << heard << " " << asked;
}

TEST_F(Output, TheEffectsVolumeAndEightBitOutput)
{
    double levels[2] = {};
    for (int pass = 0; pass < 2; pass++)
    {
        s_SfxVolume.mfSet(pass ? "0.4" : "0.8");
        if (pass)
        {
            s_Bits.mfSet("8");
            gSound.mfApplyVariables();
        }
        ASSERT_TRUE(Open<CDirectSound>()) << mSys.mfLevelled();
        int s = Sound(pass ? "v8.wav" : "v16.wav", Mono16(ToneSamples(22050 / 4, 22050, 441, 12000)));
        Frames(30, [&](int i) {
            if (i == 2)
                Play(s, 0, 0, mZero);
        });
        SReadWav w = Written();
        ASSERT_EQ(w.bits, 16);      // the writer's own format
        auto [first, last] = Heard(w.samples);
        ASSERT_NE(first, SIZE_MAX) << pass;
        for (size_t f = first; f <= last; f++)
            levels[pass] = std::max(levels[pass], (double)abs(w.samples[2 * f]));
    }
    EXPECT_NEAR(levels[0], 12000.0 * 255 / 256 * 204 / 256, 40);
    EXPECT_NEAR(levels[1] / levels[0], 102.0 / 204, 0.02);
}

TEST_F(Output, AShortSoundArrivesSampleBySample)
{
    for (int rate : { 22050, 44100 })
    {
        s_Frequency.mfSetValue((float)rate);
        gSound.mfApplyVariables();
        ASSERT_TRUE(Open<CDirectSound>()) << mSys.mfLevelled();
        std::vector<int> fixture = { 3000, -3000, 12000, -32768, 32767, 1, -1, 256, 0, 777 };
        int s = Sound("fix" + std::to_string(rate) + ".wav", Mono16(fixture, rate));
        // However slowly the writer's thread runs: until the sound is out.
        Frames(3000, [&](int i) {
            if (i == 2)
                Play(s, 0, 0, mZero);
        }, [&] { return WrittenPast(rate); });
        // Volume 255 is not 256: (s * 255) >> 8, then the 0.8 of s_SfxVolume (204 / 256).
        SReadWav w = Written();
        ASSERT_EQ(w.rate, rate);
        auto [first, last] = Heard(w.samples);
        ASSERT_NE(first, SIZE_MAX);
        for (size_t i = 0; i < fixture.size(); i++)
        {
            int expected = (((fixture[i] * 255) >> 8) * 204) >> 8;
            EXPECT_EQ(w.samples[2 * (first + i)], expected) << rate << " " << i;
            EXPECT_EQ(w.samples[2 * (first + i) + 1], expected) << rate << " " << i;
        }
        EXPECT_EQ(last - first, fixture.size() - 1);
    }
}
