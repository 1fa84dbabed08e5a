// The AVI reader and writer: what is written reads back frame by frame and
// sample by sample; broken files are refused where they break.
#include <gtest/gtest.h>
#include <cmath>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "AviTestFiles.h"
#include "TempDir.h"
#include "NorvaMovie/MovieWriter.h"
#include "Platform/VfW/VfW.h"

namespace {

// Components in r, g, b order; DIB pixels store them as b, g, r, so the helpers below swap them.
struct SRgb
{
    unsigned char r, g, b;
};

// A bottom-up DIB of the given bits: the top half one colour, the bottom another.
std::vector<unsigned char> Halves(int w, int h, int bits, SRgb top, SRgb bottom)
{
    // DIB rows are padded to four bytes: 64 pixels of 24 bits take exactly 192 bytes, while a
    // single such pixel still takes 4.
    const int row = (w * bits + 31) / 32 * 4;
    std::vector<unsigned char> d((size_t)row * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // Row 0 of a bottom-up DIB is the lowest line of the picture, so the first half of the
            // rows gets the bottom colour.
            const SRgb c = y < h / 2 ? bottom : top;
            unsigned char* p = d.data() + (size_t)y * row + x * bits / 8;
            if (bits == 16)
            {
                // Five bits a component with red highest, stored low byte first: pure red is 31 <<
                // 10 = 0x7C00, written as 00 7C.
                const unsigned v = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
                p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8);
            }
            else
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    return d;
}

// R, G, B of a pixel of a decoded frame (x, y from the top left).
SRgb PixelOf(const void* dib, int x, int y)
{
    // Copied out rather than cast, so the frame pointer needs no particular alignment.
    BITMAPINFOHEADER h;
    memcpy(&h, dib, 40);
    const int row = (h.biWidth * h.biBitCount + 31) / 32 * 4;
    // The pixels are taken to follow the 40-byte header directly, so a frame with a colour table
    // cannot be read this way. The row is flipped: y = 0 selects the last stored row.
    const unsigned char* p = (const unsigned char*)dib + 40 + (size_t)(h.biHeight - 1 - y) * row + x * h.biBitCount / 8;
    if (h.biBitCount == 16)
    {
        const unsigned v = p[0] | (p[1] << 8);
        // The lost low bits come back as zero, so 255 reads as 248. The round trip test masks its
        // expected colours to match.
        return { (unsigned char)(((v >> 10) & 31) << 3), (unsigned char)(((v >> 5) & 31) << 3),
                 (unsigned char)((v & 31) << 3) };
    }
    return { p[2], p[1], p[0] };
}

// One pixel format to write, the depth expected from the decoder, and how far a component may be
// off after the trip.
struct SFrameCase
{
    const char* mpName;
    int         mnBits;
    bool        mbJpeg;
    int         mnOutBits;
    int         mnTolerance;
};

class AviRoundTrip : public testing::TestWithParam<SFrameCase>
{
};

// Writes three pictures at positions 0, 2 and 4, closes the file, then opens it again and checks
// timing, stream counts and the decoded pixels.
TEST_P(AviRoundTrip, FramesWrittenAtEvenPositionsReadBackWithTheGapsRepeated)
{
    const SFrameCase c = GetParam();
    CTempDir dir("norva-avi-");
    const std::string path = dir / "t.avi";
    const int w = 64, h = 48;
    // Indexed by picture, then by half: 0 is the top colour and 1 the bottom.
    const SRgb colours[3][2] = { { { 255, 0, 0 }, { 0, 0, 255 } },
                                 { { 0, 255, 0 }, { 255, 255, 0 } },
                                 { { 255, 255, 255 }, { 8, 16, 24 } } };
    {
        // The writing side has its own scope because every handle must be gone, and the file
        // complete, before it is opened for reading.
        AVIFileInit();
        PAVIFILE f = nullptr;
        ASSERT_EQ(AVIFileOpen(&f, path.c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
        AVISTREAMINFO si = {};
        si.fccType = streamtypeVIDEO;
        si.dwScale = 1;
        si.dwRate = 30;
        PAVISTREAM s = nullptr, z = nullptr;
        ASSERT_EQ(AVIFileCreateStream(f, &s, &si), AVIERR_OK);
        AVICOMPRESSOPTIONS o = {};
        o.fccHandler = c.mbJpeg ? MAKEFOURCC('M', 'J', 'P', 'G') : MAKEFOURCC('D', 'I', 'B', ' ');
        // Video for Windows counts quality up to 10000, so this is 95 percent.
        o.dwQuality = 9500;
        ASSERT_EQ(AVIMakeCompressedStream(&z, s, &o, nullptr), AVIERR_OK);
        BITMAPINFOHEADER bh = { 40, w, h, 1, (WORD)c.mnBits, BI_RGB, 0, 0, 0, 0, 0 };
        // The format has to be set before the first write, since it tells the stream how to take
        // the frame bytes.
        ASSERT_EQ(AVIStreamSetFormat(z, 0, &bh, 40), AVIERR_OK);
        for (int i = 0; i < 3; i++)
        {
            const auto d = Halves(w, h, c.mnBits, colours[i][0], colours[i][1]);
            ASSERT_EQ(AVIStreamWrite(z, 2 * i, 1, d.data(), (LONG)d.size(), AVIIF_KEYFRAME, nullptr, nullptr),
                      AVIERR_OK);
        }
        // The last picture went to position 4, so 3 lies behind it and must be refused.
        EXPECT_NE(AVIStreamWrite(z, 3, 1, "x", 1, 0, nullptr, nullptr), AVIERR_OK) << "no writing backwards";
        // The compressed stream goes first, then the stream it wraps, then the file that holds
        // both.
        AVIStreamRelease(z);
        AVIStreamRelease(s);
        AVIFileRelease(f);
        AVIFileExit();
    }
    PAVIFILE f = nullptr;
    ASSERT_EQ(AVIFileOpen(&f, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr), AVIERR_OK);
    PAVISTREAM v = nullptr, none = nullptr;
    ASSERT_EQ(AVIFileGetStream(f, &v, streamtypeVIDEO, 0), AVIERR_OK);
    EXPECT_NE(AVIFileGetStream(f, &none, streamtypeVIDEO, 1), AVIERR_OK) << "one video stream";
    EXPECT_NE(AVIFileGetStream(f, &none, streamtypeAUDIO, 0), AVIERR_OK);
    AVISTREAMINFO si;
    ASSERT_EQ(AVIStreamInfo(v, &si, sizeof si), AVIERR_OK);
    EXPECT_EQ(si.dwRate, 30u);
    EXPECT_EQ(si.dwScale, 1u);
    // Positions 0 to 4 exist although only three pictures were written, because the skipped ones
    // count.
    EXPECT_EQ(AVIStreamLength(v), 5);
    // At 30 frames a second position 3 starts at 3 / 30 s = 100 ms. The way back rounds 101 ms, or
    // 3.03 frames, to 3.
    EXPECT_EQ(AVIStreamSampleToTime(v, 3), 100);
    EXPECT_EQ(AVIStreamTimeToSample(v, 101), 3);
    PGETFRAME g = AVIStreamGetFrameOpen(v, nullptr);
    ASSERT_NE(g, nullptr);
    // Which written picture each position should show: the gaps at 1 and 3 repeat the one before.
    const int shown[5] = { 0, 0, 1, 1, 2 };
    for (int pos = 0; pos < 5; pos++)
    {
        const void* dib = AVIStreamGetFrame(g, pos);
        ASSERT_NE(dib, nullptr) << pos;
        BITMAPINFOHEADER bh;
        memcpy(&bh, dib, 40);
        EXPECT_EQ(bh.biWidth, w);
        EXPECT_EQ(bh.biHeight, h);
        EXPECT_EQ(bh.biBitCount, c.mnOutBits);
        for (int half = 0; half < 2; half++)
        {
            const SRgb want = colours[shown[pos]][half];
            // Samples rows 3 and 44 of 48, far from the colour edge at row 24 where JPEG would
            // smear the two halves together.
            const SRgb got = PixelOf(dib, w / 2, half ? h - 4 : 3);
            const int q = c.mnBits == 16 ? 0xf8 : 0xff;     // five bits a component
            EXPECT_NEAR(got.r, want.r & q, c.mnTolerance) << c.mpName << " frame " << pos << " half " << half;
            EXPECT_NEAR(got.g, want.g & q, c.mnTolerance) << c.mpName << " frame " << pos << " half " << half;
            EXPECT_NEAR(got.b, want.b & q, c.mnTolerance) << c.mpName << " frame " << pos << " half " << half;
        }
    }
    // Valid positions end at 4, so the first one past the end and a negative one both give null.
    EXPECT_EQ(AVIStreamGetFrame(g, 5), nullptr);
    EXPECT_EQ(AVIStreamGetFrame(g, -1), nullptr);
    AVIStreamGetFrameClose(g);
    AVIStreamRelease(v);
    AVIFileRelease(f);
}

// Uncompressed formats must come back exactly and in their own depth. MJPG is lossy, so it is
// allowed 8 steps a component.
INSTANTIATE_TEST_SUITE_P(Formats, AviRoundTrip,
                         testing::Values(SFrameCase{ "rgb555", 16, false, 16, 0 },
                                         SFrameCase{ "rgb24", 24, false, 24, 0 },
                                         SFrameCase{ "rgb32", 32, false, 32, 0 },
                                         SFrameCase{ "mjpg", 24, true, 24, 8 }),
                         [](const auto& i) { return std::string(i.param.mpName); });

// Writes each intro movie from its specification and checks the file against that same
// specification: length, colours, sound format and tones.
TEST(AviFile, TheSampleMoviesHoldTheirPicturesAndTones)
{
    CTempDir dir("norva-movie-");
    for (const SMovieSpec& m : gaIntroMovies)
    {
        const std::string path = dir / m.mpName;
        // WriteMovie answers with an error text, and an empty one means success.
        ASSERT_EQ(WriteMovie(path, m), "");
        PAVIFILE f = nullptr;
        ASSERT_EQ(AVIFileOpen(&f, path.c_str(), OF_READ, nullptr), AVIERR_OK) << m.mpName;
        PAVISTREAM v = nullptr, a = nullptr;
        ASSERT_EQ(AVIFileGetStream(f, &v, streamtypeVIDEO, 0), AVIERR_OK);
        ASSERT_EQ(AVIFileGetStream(f, &a, streamtypeAUDIO, 0), AVIERR_OK);
        EXPECT_EQ(AVIStreamLength(v), (LONG)(m.mnFps * m.mdSeconds));
        // The time of the position just past the last frame is the running time in milliseconds.
        EXPECT_EQ(AVIStreamSampleToTime(v, AVIStreamLength(v)), (LONG)(m.mdSeconds * 1000));
        PGETFRAME g = AVIStreamGetFrameOpen(v, nullptr);
        // Taking the last frame shows that the reader can reach the far end of the stream.
        const void* dib = AVIStreamGetFrame(g, AVIStreamLength(v) - 1);
        ASSERT_NE(dib, nullptr);
        const SRgb top = PixelOf(dib, m.mnWidth / 2, 2), bottom = PixelOf(dib, m.mnWidth / 2, m.mnHeight - 3);
        EXPECT_NEAR(top.r, m.maTop[0], 8) << m.mpName;
        EXPECT_NEAR(top.g, m.maTop[1], 8) << m.mpName;
        EXPECT_NEAR(bottom.b, m.maBottom[2], 8) << m.mpName;
        AVIStreamGetFrameClose(g);

        // 18 bytes are a whole WAVEFORMATEX. Bytes 0 and 2 are the low bytes of the format tag and
        // the channel count, enough for the small values compared here.
        unsigned char wf[18] = {};
        LONG size = sizeof wf;
        ASSERT_EQ(AVIStreamReadFormat(a, 0, wf, &size), AVIERR_OK);
        EXPECT_EQ(wf[0], 1) << "PCM";
        EXPECT_EQ(wf[2], m.mnChannels);
        AVISTREAMINFO ai;
        AVIStreamInfo(a, &ai, sizeof ai);
        // A sample here means one 16-bit value for every channel together: 2 bytes for mono, 4 for
        // stereo. Stream length and read positions count in the same unit.
        EXPECT_EQ(ai.dwSampleSize, (DWORD)(2 * m.mnChannels));
        EXPECT_EQ(AVIStreamLength(a), (LONG)(m.mnRate * m.mdSeconds));
        // A read across the chunks: each channel is its own sine.
        const int n = 4000, from = 1000;
        // Channels are interleaved, so the buffer needs n values per channel; its size is passed
        // on in bytes, hence the factor of 2.
        std::vector<short> s((size_t)n * m.mnChannels);
        LONG bytes = 0, got = 0;
        ASSERT_EQ(AVIStreamRead(a, from, n, s.data(), (LONG)(s.size() * 2), &bytes, &got), AVIERR_OK);
        EXPECT_EQ(got, n);
        // Checks every 97th sample, 42 positions over the range, instead of all 4000.
        for (int i = 0; i < n; i += 97)
            for (int c = 0; c < m.mnChannels; c++)
            {
                const double hz = c ? m.mdToneRight : m.mdToneLeft;
                // The phase is counted from the start of the stream, so a read that began at the
                // wrong sample would show up as a shifted sine. The tolerance leaves room for
                // rounding to whole numbers.
                EXPECT_NEAR(s[(size_t)i * m.mnChannels + c], 12000 * std::sin(2 * M_PI * hz * (from + i) / m.mnRate), 1.5)
                    << m.mpName << " sample " << from + i << " channel " << c;
            }
        // Past the end the read is short.
        ASSERT_EQ(AVIStreamRead(a, AVIStreamLength(a) - 10, 100, s.data(), (LONG)(s.size() * 2), &bytes, &got),
                  AVIERR_OK);
        // 100 samples were asked for with only 10 left. The call still succeeds, so the count is
        // the only sign of a short read.
        EXPECT_EQ(got, 10);
        AVIStreamRelease(a);
        AVIStreamRelease(v);
        AVIFileRelease(f);
    }
}

// Opens the movie from memory. The file's bytes stay alive in the vector until the handles are
// released.
TEST(AviFile, AnEightBitMovieDecodesThroughItsPalette)
{
    SAviSpec spec;
    spec.mnBits = 8;
    spec.mnColours = 2;
    const std::vector<unsigned char> file = BuildAvi(spec);
    PAVIFILE f = nullptr;
    ASSERT_EQ(AVIFileOpenMemory(&f, file.data(), file.size()), AVIERR_OK);
    PAVISTREAM v = nullptr;
    ASSERT_EQ(AVIFileGetStream(f, &v, streamtypeVIDEO, 0), AVIERR_OK);
    PGETFRAME g = AVIStreamGetFrameOpen(v, nullptr);
    ASSERT_NE(g, nullptr);
    const void* dib = AVIStreamGetFrame(g, 0);
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER h;
    memcpy(&h, dib, 40);
    // Palette indices are expanded to 24-bit colour, which also lets PixelOf read the frame
    // without a colour table in the way.
    EXPECT_EQ(h.biBitCount, 24);
    // The builder's palette: index 0 red (the top), 1 blue (the bottom).
    EXPECT_EQ(PixelOf(dib, 1, 0).r, 255);
    EXPECT_EQ(PixelOf(dib, 1, spec.mnHeight - 1).b, 255);
    AVIStreamGetFrameClose(g);
    AVIStreamRelease(v);
    AVIFileRelease(f);
}

// What the reader makes of a broken file: not opened, a stream left out, or
// a frame refused.
struct SBrokenCase
{
    // Names the case in the test's name and in failure messages.
    const char* mpName;
    // Spoils a fresh specification before the file is built from it, so each case differs from a
    // good file only in what this changes.
    void (*mpfnBreak)(SAviSpec&);
    HRESULT     mnOpen;           // AVIERR_OK: the file opens
    bool        mbVideo, mbAudio; // the streams it gives
    bool        mbFrame;          // frame 0 decodes
};

class AviBroken : public testing::TestWithParam<SBrokenCase>
{
};

// Follows the file as far as the case lets it go: opening, fetching the streams, then decoding a
// frame and reading sound from whichever streams exist.
TEST_P(AviBroken, IsRefusedWhereItBreaks)
{
    const SBrokenCase c = GetParam();
    SAviSpec spec;
    c.mpfnBreak(spec);
    const std::vector<unsigned char> file = BuildAvi(spec);
    PAVIFILE f = nullptr;
    const HRESULT r = AVIFileOpenMemory(&f, file.data(), file.size());
    // Compares success with success, so the exact error code is not checked.
    ASSERT_EQ(r == AVIERR_OK, c.mnOpen == AVIERR_OK) << c.mpName;
    if (r != AVIERR_OK)
        return;
    PAVISTREAM v = nullptr, a = nullptr;
    EXPECT_EQ(AVIFileGetStream(f, &v, streamtypeVIDEO, 0) == AVIERR_OK, c.mbVideo) << c.mpName;
    EXPECT_EQ(AVIFileGetStream(f, &a, streamtypeAUDIO, 0) == AVIERR_OK, c.mbAudio) << c.mpName;
    if (v)
    {
        PGETFRAME g = AVIStreamGetFrameOpen(v, nullptr);
        ASSERT_NE(g, nullptr);
        // The decoder opens even where the frame is bad; the damage shows only as a null frame.
        EXPECT_EQ(AVIStreamGetFrame(g, 0) != nullptr, c.mbFrame) << c.mpName;
        AVIStreamGetFrameClose(g);
        AVIStreamRelease(v);
    }
    if (a)
    {
        // Sound that is present must still be readable when the video is broken, so this runs in
        // every case that yields an audio stream.
        short s[64];
        LONG got = 0;
        EXPECT_EQ(AVIStreamRead(a, 0, 16, s, sizeof s, nullptr, &got), AVIERR_OK);
        EXPECT_EQ(got, 16);
        AVIStreamRelease(a);
    }
    AVIFileRelease(f);
}

// The damage should cost no more than it must. A bad video header, such as a zero rate or 300
// colours for 8 bits, drops only that stream, and bad sound alignment drops only the audio. A
// short or garbled picture loses the frame but keeps the stream. A RIFF size past the end of the
// file and a bad or absent index are tolerated, while a chunk larger than its parent makes the
// whole file unreadable.
INSTANTIATE_TEST_SUITE_P(
    Files, AviBroken,
    testing::Values(
        SBrokenCase{ "whole", [](SAviSpec&) {}, AVIERR_OK, true, true, true },
        SBrokenCase{ "rate0", [](SAviSpec& s) { s.mnRate = 0; }, AVIERR_OK, false, true, false },
        SBrokenCase{ "scale0", [](SAviSpec& s) { s.mnScale = 0; }, AVIERR_OK, false, true, false },
        SBrokenCase{ "wide", [](SAviSpec& s) { s.mnWidth = 100000; }, AVIERR_OK, false, true, false },
        SBrokenCase{ "palette300", [](SAviSpec& s) { s.mnBits = 8; s.mnColours = 300; }, AVIERR_OK, false, true, false },
        SBrokenCase{ "palettePastChunk", [](SAviSpec& s) { s.mnBits = 8; s.mnColours = 2; s.mnPaletteBytes = 4; },
                     AVIERR_OK, false, true, false },
        SBrokenCase{ "shortFrame", [](SAviSpec& s) { s.mnFrameBytes = 50; }, AVIERR_OK, true, true, false },
        SBrokenCase{ "soundAlign", [](SAviSpec& s) { s.mnAlign = 3; }, AVIERR_OK, true, false, true },
        SBrokenCase{ "chunkPastParent", [](SAviSpec& s) { s.mnStrlGrow = 4000; }, AVIERR_BADFORMAT, false, false, false },
        SBrokenCase{ "riffPastFile", [](SAviSpec& s) { s.mnRiffGrow = 1 << 20; }, AVIERR_OK, true, true, true },
        SBrokenCase{ "badIndex", [](SAviSpec& s) { s.mbBadIndex = true; }, AVIERR_OK, true, true, true },
        SBrokenCase{ "noIndex", [](SAviSpec& s) { s.mbIndex = false; }, AVIERR_OK, true, true, true },
        SBrokenCase{ "jpegGarbage", [](SAviSpec& s) { s.mbJpeg = true; }, AVIERR_OK, true, true, false },
        SBrokenCase{ "notAvi", [](SAviSpec& s) { s.mbNotAvi = true; }, AVIERR_BADFORMAT, false, false, false }),
    [](const auto& i) { return std::string(i.param.mpName); });

// NORVA_AVI_CODEC stands in for the user's choice of compressor, with no dialog to answer.
TEST(AviFile, TheCompressorIsChosenByTheEnvironment)
{
    // A null value means the variable is unset, which picks uncompressed DIB. The number after the
    // colon is a percentage, so 50 becomes 5000, and MJPG without one gets 9000. Case does not
    // matter for the name, and an unknown codec counts as a cancelled choice.
    struct SCase
    {
        const char* mpValue;
        BOOL        mbChosen;
        DWORD       mnHandler;
        DWORD       mnQuality;
    } cases[] = {
        { nullptr, 1, MAKEFOURCC('D', 'I', 'B', ' '), 0 },
        { "DIB", 1, MAKEFOURCC('D', 'I', 'B', ' '), 0 },
        { "MJPG", 1, MAKEFOURCC('M', 'J', 'P', 'G'), 9000 },
        { "mjpg:50", 1, MAKEFOURCC('M', 'J', 'P', 'G'), 5000 },
        { "cancel", 0, 0, 0 },
        { "XVID", 0, 0, 0 },
    };
    for (const SCase& c : cases)
    {
        if (c.mpValue)
            setenv("NORVA_AVI_CODEC", c.mpValue, 1);
        else
            unsetenv("NORVA_AVI_CODEC");
        AVICOMPRESSOPTIONS o = {};
        // AVISaveOptions takes one options pointer per stream, so a single stream needs an array
        // of one.
        AVICOMPRESSOPTIONS* list[1] = { &o };
        EXPECT_EQ(AVISaveOptions(nullptr, 0, 1, nullptr, list), c.mbChosen) << (c.mpValue ? c.mpValue : "unset");
        // After a refusal the options are not looked at.
        if (c.mbChosen)
        {
            EXPECT_EQ(o.fccHandler, c.mnHandler);
            EXPECT_EQ(o.dwQuality, c.mnQuality);
        }
    }
    // The environment belongs to the whole process, so the variable is cleared lest a later test
    // inherit the last value.
    unsetenv("NORVA_AVI_CODEC");
    EXPECT_EQ(VideoForWindowsVersion(), 0x010A0000u);
}

} // namespace

namespace {

// Not a check: the seeds of the reader's fuzz target, written when asked.
TEST(AviFile, SeedsForTheFuzzTarget)
{
    const char* dir = getenv("NORVA_AVI_SEEDS");
    if (!dir)
        GTEST_SKIP() << "NORVA_AVI_SEEDS names no folder";
    std::string folder = dir;
    // The result is ignored because the folder may already exist; if it is truly unusable, the
    // first save fails.
    mkdir(folder.c_str(), 0777);
    // A failed ASSERT inside the lambda leaves only the lambda, so the remaining seeds are still
    // attempted.
    auto save = [&](const std::string& name, const std::vector<unsigned char>& d) {
        FILE* f = fopen((folder + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(d.data(), 1, d.size(), f);
        fclose(f);
    };
    // One seed for each path through the reader: plain frames, a palette, JPEG data and a file
    // without an index.
    SAviSpec whole, eight, jpeg, unindexed;
    eight.mnBits = 8;
    eight.mnColours = 2;
    jpeg.mbJpeg = true;
    unindexed.mbIndex = false;
    save("whole.avi", BuildAvi(whole));
    save("eight.avi", BuildAvi(eight));
    save("jpeg.avi", BuildAvi(jpeg));
    save("unindexed.avi", BuildAvi(unindexed));
    // Works on a copy, so the shared table keeps its values. The smaller picture, the 0.3 s length
    // and the 8000 Hz rate keep the seed short, at 2400 sound samples.
    SMovieSpec small = gaIntroMovies[1];
    small.mnWidth = small.mnHeight = 32;
    small.mdSeconds = 0.3;
    small.mnRate = 8000;
    ASSERT_EQ(WriteMovie(folder + "/writer.avi", small), "");
}

} // namespace
