// Sample movies through the AVI writer: the top half one colour, the bottom
// half another, and a sine tone a channel.
#include "NorvaMovie/MovieWriter.h"
#include "Platform/VfW/VfW.h"
#include <cmath>
#include <cstring>
#include <vector>

// The rows fill SMovieSpec in field order, so moving a field there shifts the values here.
const SMovieSpec gaIntroMovies[2] = {
    // rescaled to its video surface
    { "introkzt.avi", 160, 120, 24, false, 15, 2.0, 22050, 1, 440, 440, { 220, 40, 30 }, { 30, 60, 210 } },
    // uploaded as it is: its sides are a power of two
    { "introvqx.avi", 256, 256, 24, true, 10, 2.0, 22050, 2, 330, 660, { 40, 200, 60 }, { 230, 210, 40 } },
};

namespace {

// Stores one pixel in the DIB byte order blue, green, red. With 16 bits each colour keeps its top
// five bits: 220, 40, 30 become 27, 5, 3, packed as 0x6CA3 and stored low byte first.
void PutPixel(unsigned char* p, int bits, const unsigned char* rgb)
{
    if (bits == 16)
    {
        const unsigned v = ((rgb[0] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[2] >> 3);
        p[0] = (unsigned char)v;
        p[1] = (unsigned char)(v >> 8);
        return;
    }
    p[0] = rgb[2];
    p[1] = rgb[1];
    p[2] = rgb[0];
    if (bits == 32)
        p[3] = 0;
}

} // namespace

// No step returns early: a failure sets error, the stream stages after it are skipped while it is
// set, and control still reaches the releases at the end.
std::string WriteMovie(const std::string& path, const SMovieSpec& m)
{
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr, compressed = nullptr, audio = nullptr;
    std::string error;
    auto fail = [&](const char* what) {
        if (error.empty())
            error = what;
    };
    if (AVIFileOpen(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK)
        fail("create");
    // DIB rows are padded to a multiple of four bytes: 160 pixels of 24 bits take 480, while 161
    // take 484 instead of 483.
    const int row = (m.mnWidth * m.mnBits + 31) / 32 * 4;
    BITMAPINFOHEADER h = {};
    h.biSize = 40;
    h.biWidth = m.mnWidth;
    h.biHeight = m.mnHeight;
    h.biPlanes = 1;
    h.biBitCount = (unsigned short)m.mnBits;
    h.biSizeImage = (DWORD)(row * m.mnHeight);
    if (error.empty())
    {
        AVISTREAMINFO vi = {};
        vi.fccType = streamtypeVIDEO;
        vi.dwScale = 1;
        vi.dwRate = (DWORD)m.mnFps;
        vi.dwSuggestedBufferSize = h.biSizeImage;
        vi.rcFrame.right = m.mnWidth;
        vi.rcFrame.bottom = m.mnHeight;
        if (AVIFileCreateStream(file, &video, &vi) != AVIERR_OK)
            fail("video stream");
    }
    if (error.empty())
    {
        AVICOMPRESSOPTIONS o = {};
        o.fccType = streamtypeVIDEO;
        o.fccHandler = m.mbJpeg ? MAKEFOURCC('M', 'J', 'P', 'G') : MAKEFOURCC('D', 'I', 'B', ' ');
        o.dwQuality = 9000;
        // Frames go in through the compressed stream, which is laid over video. The format set on
        // it is that of the uncompressed input described by h.
        if (AVIMakeCompressedStream(&compressed, video, &o, nullptr) != AVIERR_OK ||
            AVIStreamSetFormat(compressed, 0, &h, 40) != AVIERR_OK)
            fail("video format");
    }
    unsigned char wave[18] = {};
    const int align = m.mnChannels * 2;
    if (error.empty() && m.mnRate)
    {
        AVISTREAMINFO ai = {};
        ai.fccType = streamtypeAUDIO;
        ai.dwScale = (DWORD)align;
        // Rate over scale gives the sample blocks per second: 22050 * 2 / 2 = 22050 for 16-bit
        // mono.
        ai.dwRate = (DWORD)(m.mnRate * align);
        ai.dwSampleSize = (DWORD)align;
        ai.dwSuggestedBufferSize = (DWORD)(m.mnRate * align / 10);
        const unsigned v[] = { 1, (unsigned)m.mnChannels };
        // The 18 bytes are a WAVEFORMATEX laid out by hand: format 1 (PCM), channels, rate, bytes
        // per second, block size, 16 bits and an extra size of zero. The memcpy calls expect a
        // little-endian machine.
        wave[0] = (unsigned char)v[0];
        wave[2] = (unsigned char)v[1];
        memcpy(wave + 4, &m.mnRate, 4);
        const int bytes = m.mnRate * align;
        memcpy(wave + 8, &bytes, 4);
        wave[12] = (unsigned char)align;
        wave[14] = 16;
        if (AVIFileCreateStream(file, &audio, &ai) != AVIERR_OK || AVIStreamSetFormat(audio, 0, wave, 18) != AVIERR_OK)
            fail("audio stream");
    }
    // The picture does not change, so it is drawn once and the same buffer is written for each
    // frame.
    std::vector<unsigned char> frame((size_t)row * m.mnHeight);
    for (int y = 0; y < m.mnHeight; y++)
        for (int x = 0; x < m.mnWidth; x++)
            // Rows run bottom-up: the first half written is the picture's bottom.
            PutPixel(frame.data() + (size_t)y * row + x * (m.mnBits / 8), m.mnBits,
                     y < m.mnHeight / 2 ? m.maBottom : m.maTop);
    const int frames = (int)std::lround(m.mdSeconds * m.mnFps);
    // Sound blocks per picture. 22050 / 15 = 1470 and 22050 / 10 = 2205 leave no remainder, so
    // sound and picture of the intro movies last equally long.
    const int perFrame = m.mnRate ? m.mnRate / m.mnFps : 0;
    std::vector<short> samples((size_t)perFrame * m.mnChannels);
    long long played = 0;
    for (int i = 0; i < frames && error.empty(); i++)
    {
        if (AVIStreamWrite(compressed, i, 1, frame.data(), (LONG)frame.size(), AVIIF_KEYFRAME, nullptr, nullptr) !=
            AVIERR_OK)
            fail("frame");
        if (!audio)
            continue;
        // played counts on across frames, so the sine continues without a jump at frame borders.
        for (int s = 0; s < perFrame; s++, played++)
            for (int c = 0; c < m.mnChannels; c++)
            {
                const double hz = c == 0 ? m.mdToneLeft : m.mdToneRight;
                samples[(size_t)s * m.mnChannels + c] =
                    (short)std::lround(12000 * std::sin(2 * M_PI * hz * (double)played / m.mnRate));
            }
        // played has already moved past this block, so the block starts at played - perFrame.
        if (AVIStreamWrite(audio, (LONG)(played - perFrame), perFrame, samples.data(),
                           (LONG)(samples.size() * 2), AVIIF_KEYFRAME, nullptr, nullptr) != AVIERR_OK)
            fail("sound");
    }
    AVIStreamRelease(audio);
    AVIStreamRelease(compressed);
    AVIStreamRelease(video);
    AVIFileRelease(file);
    AVIFileExit();
    return error;
}
