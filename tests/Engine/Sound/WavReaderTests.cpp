// The RIFF WAVE reader and the sample converter.
#include "SoundTestSupport.h"
#include "Engine/Sound/WavReader.h"
#include "Shared/Malloc/MallocWindows.h"
#include "NorvaSound/SoundTable.h"

namespace {

// Builds a file image in memory. The values are multiples of 256 from -25600 to 25344, so an 8-bit
// file holds them without loss; the first is (0 - 100) * 256 = -25600. With cue and mark left at
// -1 the reader finds no loop.
std::vector<unsigned char> Wav(int channels, int bits, int rate, int frames, int cue = -1, int mark = -1)
{
    STestWav w;
    w.channels = channels;
    w.bits = bits;
    w.rate = rate;
    for (int i = 0; i < frames * channels; i++)
        w.samples.push_back((i * 37 % 200 - 100) * 256);
    w.cueFrame = cue;
    w.markFrames = mark;
    return WavBytes(w);
}

// Stores v low byte first, as RIFF does, to patch header fields of a finished image. The caller
// must see that at + 4 bytes exist.
void Set32(std::vector<unsigned char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

// Compares at every byte offset and does not walk the chunks, so the first match wins even inside
// sample data. Writing the bound as i + 4 keeps it from wrapping below zero on images under 4
// bytes.
size_t Find(const std::vector<unsigned char>& b, const char* id)
{
    for (size_t i = 0; i + 4 <= b.size(); i++)
        if (!memcmp(&b[i], id, 4))
            return i;
    return std::string::npos;
}

} // namespace

class WavReader : public SoundTest
{
protected:
    // Clears the captured messages first, so mText and mfSaid afterwards speak of this read alone.
    // The image dies on return; only the values in the result may be used.
    SWavInfo Read(std::vector<unsigned char> bytes)
    {
        mSys.mfClear();
        return GetWavInfo("test.wav", bytes.data(), (int)bytes.size());
    }
};

TEST_F(WavReader, ReadsTheHeaderOfPcmFiles)
{
    struct { int channels, bits, rate, frames; } cases[] = {
        { 1, 16, 22050, 100 }, { 2, 16, 44100, 33 }, { 1, 8, 11025, 7 }, { 2, 8, 8000, 1 },
    };
    for (const auto& c : cases)
    {
        SWavInfo info = Read(Wav(c.channels, c.bits, c.rate, c.frames));
        EXPECT_EQ(info.rate, c.rate);
        EXPECT_EQ(info.width, c.bits);
        EXPECT_EQ(info.channels, c.channels);
        // samples counts frames, not the values of all channels: 33 stereo frames give 33, not 66.
        EXPECT_EQ(info.samples, c.frames);
        EXPECT_EQ(info.loopstart, -1);
        // 12 bytes of RIFF/WAVE, 8 + 16 of the fmt chunk and 8 of the data chunk's header make 44.
        EXPECT_EQ(info.dataofs, 44);
        EXPECT_EQ(mSys.mText, "");
    }
}

TEST_F(WavReader, CueAndMarkCutTheSoundInSampleValues)
{
    // The loop end counts the values of all channels: in stereo it cuts at
    // half as many frames.
    struct { int channels, cue, mark, samples; } cases[] = {
        { 1, 10, 50, 60 }, { 2, 10, 50, 30 }, { 2, 10, 91, 50 }, { 2, 10, 190, 100 },
    };
    for (const auto& c : cases)
    {
        SWavInfo info = Read(Wav(c.channels, 16, 22050, 100, c.cue, c.mark));
        // Unlike the end, the loop start is not divided by the channels.
        EXPECT_EQ(info.loopstart, c.cue) << c.channels << " " << c.mark;
        EXPECT_EQ(info.samples, c.samples) << c.channels << " " << c.mark;
        EXPECT_EQ(mSys.mText, "") << c.channels << " " << c.mark;
    }
    // A cue point alone keeps the whole sound.
    SWavInfo info = Read(Wav(1, 16, 22050, 100, 30));
    EXPECT_EQ(info.loopstart, 30);
    EXPECT_EQ(info.samples, 100);
}

TEST_F(WavReader, ALoopEndBeyondTheDataIsAWarningAndIgnored)
{
    // 10 + 191 = 201 is one more than the 200 values of 100 stereo frames. Halved first it would
    // be 100 and pass, so the limit has to be checked before the division.
    SWavInfo info = Read(Wav(2, 16, 22050, 100, 10, 191));
    EXPECT_TRUE(mSys.mfSaid(3, "Sound test.wav has a bad loop length\n")) << mSys.mfLevelled();
    EXPECT_EQ(info.samples, 100);
    EXPECT_EQ(info.loopstart, -1);
    EXPECT_EQ(mSys.mFatal, "");
}

TEST_F(WavReader, RefusedFilesGiveTheirMessageAndNothing)
{
    // Each image is a good file with one field spoiled. The fmt chunk's length is at 16, and its
    // fields follow: tag at 20, channels at 22, rate at 24, bits at 34.
    auto tag3 = Wav(1, 16, 22050, 10);
    tag3[20] = 3;
    auto channels3 = Wav(1, 16, 22050, 10);
    channels3[22] = 3;
    auto bits12 = Wav(1, 16, 22050, 10);
    bits12[34] = 12;
    auto rate0 = Wav(1, 16, 22050, 10);
    Set32(rate0, 24, 0);
    auto shortFmt = Wav(1, 16, 22050, 10);
    // 14 bytes end just before the bits field, which takes the last two of the 16.
    Set32(shortFmt, 16, 14);
    auto noData = Wav(1, 16, 22050, 10);
    memcpy(&noData[Find(noData, "data")], "dat_", 4);
    auto noWave = Wav(1, 16, 22050, 10);
    memcpy(&noWave[8], "WAVX", 4);
    auto negative = Wav(1, 16, 22050, 10);
    // As a signed 32-bit number this length is below zero, so a test for too large a length alone
    // would let it through.
    Set32(negative, 16, 0x80000000u);
    std::vector<unsigned char> tiny = { 'R', 'I', 'F', 'F', 4, 0, 0, 0 };

    struct { const char* what; std::vector<unsigned char> bytes; const char* text; } cases[] = {
        { "format tag 3", tag3, "Microsoft PCM format only\n" },
        { "three channels", channels3, "Microsoft PCM format only\n" },
        { "12 bits", bits12, "Microsoft PCM format only\n" },
        { "rate 0", rate0, "Microsoft PCM format only\n" },
        { "fmt of 14 bytes", shortFmt, "Missing fmt chunk\n" },
        { "no data", noData, "Missing data chunk\n" },
        { "no WAVE", noWave, "Missing RIFF/WAVE chunks\n" },
        { "negative fmt length", negative, "Missing fmt chunk\n" },
        { "header only", tiny, "Missing RIFF/WAVE chunks\n" },
    };
    for (auto& c : cases)
    {
        SWavInfo info = Read(c.bytes);
        EXPECT_EQ(info.rate, 0) << c.what;
        EXPECT_EQ(info.samples, 0) << c.what;
        EXPECT_TRUE(mSys.mfSaid(3, c.text)) << c.what << ": " << mSys.mfLevelled();
    }
}

TEST_F(WavReader, DataPastTheImageIsCutToWholeFrames)
{
    auto bytes = Wav(2, 16, 22050, 100);
    // The data header still claims 400 bytes, but 163 are left: 163 / 4 gives 40 whole frames.
    bytes.resize(44 + 4 * 40 + 3);     // 40 frames and 3 bytes of the next
    SWavInfo info = Read(bytes);
    EXPECT_EQ(info.samples, 40);
    EXPECT_EQ(info.channels, 2);
}

TEST_F(WavReader, FieldsOutsideTheImageAreNotRead)
{
    // A cue chunk that ends before its first point's offset: no loop.
    auto bytes = Wav(1, 16, 22050, 50);
    // The chunk holds 20 bytes: the count and 16 of the point's 24. The sample offset is the
    // point's last field, so reading it anyway would run into the data chunk's length, 100, and
    // report that as the loop start.
    const unsigned char cue[28] = { 'c', 'u', 'e', ' ', 20, 0, 0, 0, 1 };
    // 36 is where the fmt chunk ends, so the cue chunk comes before the data chunk.
    bytes.insert(bytes.begin() + 36, cue, cue + 28);
    Set32(bytes, 4, (uint32_t)bytes.size() - 8);
    SWavInfo info = Read(bytes);
    EXPECT_EQ(info.loopstart, -1);
    EXPECT_EQ(info.samples, 50);
    // Cut right inside the fmt fields.
    for (size_t n = 0; n < 44; n++)
    {
        // From 36 bytes on the fmt chunk is whole, yet the rate must still be 0, because a file
        // without its data header is refused altogether. At n = 0 the data pointer may be null.
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + n);
        EXPECT_EQ(Read(cut).rate, 0) << n;
    }
}

// ---------------------------------------------------------------- converter

class Converter : public SoundTest
{
protected:
    // A kept result points into this image, so it stays valid only until the next Convert.
    std::vector<unsigned char> mImage;
    SSoundSamples Convert(const std::vector<unsigned char>& bytes, int rate, int bits, int channels)
    {
        mImage = bytes;
        SWavInfo info = GetWavInfo("c.wav", mImage.data(), (int)mImage.size());
        return ConvertSoundSamples(info, mImage.data(), (int)mImage.size(), rate, bits, channels);
    }
    // i counts values, not frames: in stereo the left of frame f is 2 * f and the right 2 * f + 1.
    static int S16(const SSoundSamples& s, int i) { return (int16_t)(s.data[2 * i] | (s.data[2 * i + 1] << 8)); }
    void Free(SSoundSamples& s)
    {
        // A kept block is mImage's own memory and must not go to the allocator; a refused file has
        // no block.
        if (!s.kept && s.block)
            gpMalloc->Free(s.block);
    }
};

TEST_F(Converter, AMatchingFileIsKeptAsItsImage)
{
    SSoundSamples s = Convert(Wav(1, 16, 22050, 20), 22050, 16, 1);
    EXPECT_TRUE(s.kept);
    EXPECT_EQ(s.block, (void*)mImage.data());
    EXPECT_EQ(s.data, mImage.data() + 44);
    EXPECT_EQ(s.samples, 20);
    s = Convert(Wav(2, 16, 44100, 20), 44100, 16, 2);
    EXPECT_TRUE(s.kept);
}

TEST_F(Converter, RatesChangeByStepping)
{
    STestWav w;
    w.rate = 11025;
    w.samples = { 100, 200, 300, 400 };
    // The step is 11025 / 22050 = 0.5, so output i takes source i / 2 and each value comes twice,
    // with nothing interpolated.
    SSoundSamples s = Convert(WavBytes(w), 22050, 16, 1);
    ASSERT_EQ(s.samples, 8);
    const int doubled[8] = { 100, 100, 200, 200, 300, 300, 400, 400 };
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(S16(s, i), doubled[i]) << i;
    Free(s);

    w.rate = 44100;
    w.samples = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    s = Convert(WavBytes(w), 22050, 16, 1);
    // At step 2, 9 / 2 rounds down to 4 samples, taken from sources 0, 2, 4 and 6.
    ASSERT_EQ(s.samples, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(S16(s, i), 1 + 2 * i) << i;
    Free(s);
}

TEST_F(Converter, BitsChangeBothWays)
{
    STestWav w;
    w.bits = 8;
    w.samples = { -32768, -256, 0, 256, 32512 };
    SSoundSamples s = Convert(WavBytes(w), 22050, 16, 1);
    ASSERT_EQ(s.samples, 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(S16(s, i), w.samples[i]) << i;
    Free(s);

    w.bits = 16;
    w.samples = { -32768, -300, 0, 300, 32767 };
    s = Convert(WavBytes(w), 22050, 8, 1);
    ASSERT_EQ(s.samples, 5);
    // The high byte plus 128: -300 >> 8 is -2, giving 126, where a division would round toward
    // zero and give 127.
    const int bytes[5] = { 0, 126, 128, 129, 255 };
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(s.data[i], bytes[i]) << i;
    EXPECT_FALSE(s.signed8);
    Free(s);
}

TEST_F(Converter, MonoTakesTheLeftChannelAndStereoKeepsBoth)
{
    STestWav w;
    w.channels = 2;
    w.samples = { 1000, -1000, 2000, -2000, 3000, -3000 };
    SSoundSamples mono = Convert(WavBytes(w), 11025, 16, 1);
    // Three frames at step 2 leave one.
    ASSERT_EQ(mono.samples, 1);
    EXPECT_EQ(S16(mono, 0), 1000);
    Free(mono);
    SSoundSamples stereo = Convert(WavBytes(w), 11025, 16, 2);
    ASSERT_EQ(stereo.samples, 1);
    EXPECT_EQ(S16(stereo, 0), 1000);
    EXPECT_EQ(S16(stereo, 1), -1000);
    Free(stereo);

    // Same rate, 8 bits: signed bytes, left for mono, both for stereo.
    w.bits = 8;
    w.samples = { 256, -512, 768, -1024 };
    SSoundSamples m8 = Convert(WavBytes(w), 22050, 8, 1);
    ASSERT_EQ(m8.samples, 2);
    // This path gives bytes centred on 0, while the 16-bit source above gave bytes centred on 128;
    // signed8 tells which, and a user of the data must heed it.
    EXPECT_TRUE(m8.signed8);
    EXPECT_EQ((signed char)m8.data[0], 1);
    EXPECT_EQ((signed char)m8.data[1], 3);
    Free(m8);
    SSoundSamples s8 = Convert(WavBytes(w), 22050, 8, 2);
    ASSERT_TRUE(s8.kept);   // already the target
    // A mono file as stereo music: each value twice.
    STestWav m;
    m.samples = { 5, 6 };
    SSoundSamples twice = Convert(WavBytes(m), 22050, 16, 2);
    ASSERT_EQ(twice.samples, 2);
    EXPECT_EQ(S16(twice, 0), 5);
    EXPECT_EQ(S16(twice, 1), 5);
    EXPECT_EQ(S16(twice, 2), 6);
    EXPECT_EQ(S16(twice, 3), 6);
    Free(twice);
}

TEST_F(Converter, ARefusedFileGivesNoSamples)
{
    auto bytes = Wav(1, 16, 22050, 10);
    bytes[20] = 3;
    SSoundSamples s = Convert(bytes, 22050, 16, 1);
    EXPECT_EQ(s.block, nullptr);
    EXPECT_EQ(s.samples, 0);
}

TEST_F(Converter, LongSoundsStayInsideTheirSamples)
{
    // 9 million frames at 8 kHz to 22,050 Hz: positions past 2^31 / 256 source frames.
    const int frames = 9000000;
    std::vector<unsigned char> bytes = Wav(1, 8, 8000, 1);
    bytes.resize(44 + frames, 0x80);
    bytes[44] = 0x80;
    Set32(bytes, 4, (uint32_t)bytes.size() - 8);
    // Without this the data header would still announce the single frame the image was built with.
    Set32(bytes, 40, frames);
    const float step = 8000.0f / 22050.0f;
    const int count = (int)(frames / step);
    // About 24.8 million outputs times the step of 92 (0.3628 * 256, cut) is some 2.28 billion,
    // which a signed 32-bit product cannot hold.
    const int64_t last = ((int64_t)(count - 1) * (int)(step * 256)) >> 8;   // past 2^31 in fixed point
    // The one byte that differs from the 0x80 around it, so the last output is 0xFF only if its
    // position was worked out without overflow.
    bytes[44 + last] = 0xFF;
    SSoundSamples s = Convert(bytes, 22050, 8, 1);
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.samples, count);
    EXPECT_EQ(s.data[s.samples - 1], 0xFF);
    EXPECT_EQ(s.data[0], 0x80);
    Free(s);
}

// ---------------------------------------------------------------- sample sounds

TEST_F(WavReader, TheSampleSoundsReadAsTheirTableSays)
{
    int eight = 0, low = 0, high = 0;
    for (const SSampleSound& s : SampleSounds())
    {
        SWavInfo info = Read(SampleSoundFile(s));
        EXPECT_EQ(info.rate, s.rate) << s.name;
        EXPECT_EQ(info.width, s.bits) << s.name;
        EXPECT_EQ(info.channels, s.channels) << s.name;
        const int frames = (int)(s.rate * s.seconds);
        // The sum is not divided by the channels, so a table row with a mark has to be mono to
        // match the reader.
        EXPECT_EQ(info.samples, s.mark >= 0 ? s.cue + s.mark : frames) << s.name;
        EXPECT_EQ(info.loopstart, s.cue) << s.name;
        EXPECT_EQ(mSys.mText, "") << s.name;
        eight += s.bits == 8;
        low += s.rate == 11025;
        high += s.rate == 44100;
    }
    // Keeps the table from losing its 8-bit, 11025 Hz or 44100 Hz sounds; an empty table would
    // otherwise pass.
    EXPECT_GE(eight, 1);
    EXPECT_GE(low, 1);
    EXPECT_GE(high, 1);
}
