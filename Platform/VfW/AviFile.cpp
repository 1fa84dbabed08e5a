// The AVIFile calls: a reader of the first RIFF "AVI " of a file and a
// writer of AVI 1.0 files, with uncompressed and JPEG-compressed frames.
// Movie files are outside input: every chunk must lie inside its parent,
// every size and count is bounded, a frame that does not hold its image is
// refused.
#include "Platform/VfW/VfW.h"
#include "Platform/VfW/AviCodec.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Reads AVI files from disk or memory, writes new ones, and hands out frames as uncompressed DIBs.
// Opening parses the layout into streams, each with a format and a list of chunk positions; later
// reads fetch the data on demand. A writer takes its streams and formats first. The first write
// puts down the header with holes, chunks are appended after it, and the last release adds the
// index and fills the holes. A compressed stream is a front that encodes into its source. Stream
// references also hold the file, so the file outlives them.
const int      kMaxStreams = 16;
const LONG     kMaxSide = 8192;
const uint32_t kMaxImage = 64u << 20;          // bytes of one decoded frame
const uint32_t kMaxFormat = 64u << 10;
// At 1 GiB the chunk offsets and the RIFF size still fit the 32-bit fields of the format.
const uint64_t kMaxFile = 1ull << 30;          // what the writer writes
const uint32_t kMaxChunks = 1u << 22;

// The bytes are joined low byte first, as MAKEFOURCC does, so a chunk id read this way compares
// directly with the constants below. The last byte is widened before the shift because a value of
// 128 or more would not fit a signed int.
uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint16_t U16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
void Put32(unsigned char* p, uint32_t v) { p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8); p[2] = (unsigned char)(v >> 16); p[3] = (unsigned char)(v >> 24); }
void Put16(unsigned char* p, uint16_t v) { p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8); }

const DWORD kRIFF = MAKEFOURCC('R', 'I', 'F', 'F'), kAVI = MAKEFOURCC('A', 'V', 'I', ' '),
            kLIST = MAKEFOURCC('L', 'I', 'S', 'T'), kHdrl = MAKEFOURCC('h', 'd', 'r', 'l'),
            kAvih = MAKEFOURCC('a', 'v', 'i', 'h'), kStrl = MAKEFOURCC('s', 't', 'r', 'l'),
            kStrh = MAKEFOURCC('s', 't', 'r', 'h'), kStrf = MAKEFOURCC('s', 't', 'r', 'f'),
            kMovi = MAKEFOURCC('m', 'o', 'v', 'i'), kIdx1 = MAKEFOURCC('i', 'd', 'x', '1'),
            kRec = MAKEFOURCC('r', 'e', 'c', ' '), kMJPG = MAKEFOURCC('M', 'J', 'P', 'G');

struct SChunk
{
    uint64_t mnOffset;      // of the data
    uint32_t mnSize;
    uint32_t mnFlags;
};

} // namespace

struct AVIFILE__;

struct AVISTREAM__
{
    AVIFILE__*                 mpFile = nullptr;
    AVISTREAM__*               mpSource = nullptr;     // a compressed stream writes through its source
    // For a stream in mStreams the file's own share counts as one. The file deletes such streams
    // itself when its last reference goes.
    int                        mnRefs = 1;
    int                        mnIndex = 0;
    AVISTREAMINFO              mInfo = {};
    std::vector<unsigned char> mFormat;
    // reading
    std::vector<SChunk>        mChunks;
    std::vector<uint64_t>      mStarts;                // audio: first byte of each chunk in the stream
    uint64_t                   mnBytes = 0;
    // writing
    DWORD                      mnCodec = 0;            // 0 as given, else 'MJPG'
    int                        mnQuality = 90;
    // Writes may not go below it, and Strh stores it as the stream's length.
    LONG                       mnNext = 0;             // next position
    uint32_t                   mnLargest = 0;
    std::vector<unsigned char> mWork;
};

struct AVIFILE__
{
    FILE*                      mpFile = nullptr;
    // Set in place of mpFile for a file opened from memory. It is not owned: the caller's data
    // must stay in place until the last reference is released.
    const unsigned char*       mpMemory = nullptr;
    uint64_t                   mnSize = 0;
    bool                       mbWriting = false;
    int                        mnRefs = 1;
    std::vector<AVISTREAM__*>  mStreams;
    // writing
    bool                       mbHeaderDone = false;
    // Set when writing the header or a chunk fails; AVIStreamWrite refuses every call from then
    // on.
    bool                       mbFailed = false;
    uint64_t                   mnMoviList = 0;         // offset of the movi LIST's size word
    // Where the next chunk goes and, at the end, the index. It moves on only after a chunk is
    // written whole.
    uint64_t                   mnEnd = 0;
    // File offset of each stream's strh data, which FinishFile rewrites with the final length.
    uint64_t                   manStrh[kMaxStreams] = {};
    uint64_t                   mnAvih = 0;
    struct SIndex { DWORD mId; DWORD mFlags; uint32_t mOffset; uint32_t mSize; };
    std::vector<SIndex>        mIndex;

    bool mfRead(uint64_t at, void* out, size_t n) const
    {
        // The second test subtracts instead of adding, so a huge offset or size cannot wrap round.
        // The first test keeps that subtraction from going below zero.
        if (at > mnSize || n > mnSize - at)
            return false;
        if (n == 0)
            return true;
        if (mpMemory)
        {
            memcpy(out, mpMemory + at, n);
            return true;
        }
        return fseeko(mpFile, (off_t)at, SEEK_SET) == 0 && fread(out, 1, n, mpFile) == n;
    }
};

namespace {

int gnLibrary = 0;

// Joins a two-digit stream number and a two-letter kind: video stream 3 gives "03dc" when
// compressed and "03db" when not, and any other type gets "wb".
DWORD StreamChunkId(int index, DWORD type, bool compressed)
{
    char id[4] = { (char)('0' + index / 10), (char)('0' + index % 10), 'w', 'b' };
    if (type == streamtypeVIDEO)
    {
        id[2] = 'd';
        id[3] = compressed ? 'c' : 'b';
    }
    return MAKEFOURCC(id[0], id[1], id[2], id[3]);
}

// The stream number of a chunk id "NNxx", -1 when it is none.
int ChunkStream(DWORD id)
{
    // The first character of the id is in the lowest byte, so "12wb" gives a = 1, b = 2 and stream
    // 12. The two letters are not looked at.
    const int a = (int)(id & 0xff) - '0', b = (int)((id >> 8) & 0xff) - '0';
    if (a < 0 || a > 9 || b < 0 || b > 9)
        return -1;
    return a * 10 + b;
}

// Rounds a row up to whole 32-bit words: 5 pixels of 8 bits take (40 + 31) / 32 * 4 = 8 bytes.
uint32_t RowBytes(LONG width, int bits) { return (uint32_t)(((uint64_t)width * (uint64_t)bits + 31) / 32 * 4); }

// ------------------------------------------------------------------ reading

bool ReadStrh(const unsigned char* p, uint32_t size, AVISTREAMINFO* info)
{
    // The fields up to dwSampleSize take 48 bytes. The frame rectangle after them may be missing
    // and then stays zero.
    if (size < 48)
        return false;
    memset(info, 0, sizeof *info);
    info->fccType = U32(p);
    info->fccHandler = U32(p + 4);
    info->dwFlags = U32(p + 8);
    info->wPriority = U16(p + 12);
    info->wLanguage = U16(p + 14);
    info->dwInitialFrames = U32(p + 16);
    info->dwScale = U32(p + 20);
    info->dwRate = U32(p + 24);
    info->dwStart = U32(p + 28);
    info->dwLength = U32(p + 32);
    info->dwSuggestedBufferSize = U32(p + 36);
    info->dwQuality = U32(p + 40);
    info->dwSampleSize = U32(p + 44);
    if (size >= 56)
    {
        // The file keeps the rectangle as four signed 16-bit values, so the cast preserves
        // negative coordinates.
        info->rcFrame.left = (int16_t)U16(p + 48);
        info->rcFrame.top = (int16_t)U16(p + 50);
        info->rcFrame.right = (int16_t)U16(p + 52);
        info->rcFrame.bottom = (int16_t)U16(p + 54);
    }
    return true;
}

// A stream's description and format that the reader can serve.
bool CheckStream(AVISTREAM__* s)
{
    AVISTREAMINFO& in = s->mInfo;
    // Both values serve as divisors in the time conversions, and the start has to fit a signed
    // LONG.
    if (!in.dwRate || !in.dwScale || in.dwStart > 0x7fffffffu)
        return false;
    const std::vector<unsigned char>& f = s->mFormat;
    if (in.fccType == streamtypeVIDEO)
    {
        if (f.size() < 40)
            return false;
        BITMAPINFOHEADER h;
        memcpy(&h, f.data(), 40);
        // A negative height marks a top-down DIB. It is refused here along with empty and
        // oversized pictures, so the frame code can take rows as bottom-up.
        if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kMaxSide || h.biHeight > kMaxSide)
            return false;
        if (h.biCompression == kMJPG)
            return (uint64_t)h.biWidth * h.biHeight * 3 <= kMaxImage;
        if (h.biCompression != BI_RGB)
            return false;
        if (h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)
            return false;
        // The size is taken at 32 bits whatever the real depth, which also covers 8-bit pictures
        // that are handed out at 24.
        if ((uint64_t)RowBytes(h.biWidth, 32) * h.biHeight > kMaxImage)
            return false;
        if (h.biBitCount == 8)
        {
            // A count of zero means the full 256 colours. The table must lie whole inside the
            // format: 256 colours need 1024 bytes after the first biSize bytes.
            const uint32_t colours = h.biClrUsed ? h.biClrUsed : 256;
            if (colours > 256 || h.biSize < 40 || h.biSize > f.size() || f.size() - h.biSize < colours * 4)
                return false;
        }
        return true;
    }
    if (in.fccType == streamtypeAUDIO)
    {
        if (f.size() < 16)
            return false;
        const WORD tag = U16(f.data()), channels = U16(f.data() + 2), align = U16(f.data() + 12),
                   bits = U16(f.data() + 14);
        if (!align)
            return false;
        // For plain PCM, tag 1, the block size must follow from the other fields: 2 channels of 16
        // bits give 4.
        if (tag == 1 && (!channels || align != (uint32_t)channels * bits / 8))
            return false;
        // The block size of the format replaces the sample size of the header. ParseFile and
        // AVIStreamRead divide by it, which is why zero is refused above.
        in.dwSampleSize = align;
        return true;
    }
    return true;
}

// The chunk at an index entry, when it is where the entry says.
bool IndexedChunk(const AVIFILE__* f, uint64_t header, DWORD id, uint32_t size, uint64_t moviEnd, SChunk* out)
{
    unsigned char h[8];
    // The end is checked first, so that the subtraction cannot wrap and no header past moviEnd is
    // read.
    if (header + 8 > moviEnd || size > moviEnd - header - 8 || !f->mfRead(header, h, 8))
        return false;
    if (U32(h) != id || U32(h + 4) != size)
        return false;
    out->mnOffset = header + 8;
    out->mnSize = size;
    return true;
}

// Fills the chunk lists from the idx1 data, whose 16-byte entries hold id, flags, offset and size.
// Each entry used is compared with the chunk header it points to, and one mismatch fails the whole
// index; ParseFile then walks the movi list instead.
bool ReadIndex(AVIFILE__* f, uint64_t at, uint32_t size, uint64_t movi, uint64_t moviEnd)
{
    const uint32_t n = size / 16;
    if (!n || n > kMaxChunks)
        return false;
    std::vector<unsigned char> data((size_t)n * 16);
    if (!f->mfRead(at, data.data(), data.size()))
        return false;
    // Offsets count from the "movi" word, or, in some writers, from the file's start.
    uint64_t base = movi;
    {
        SChunk c;
        const DWORD id = U32(data.data());
        const uint32_t off = U32(data.data() + 8), sz = U32(data.data() + 12);
        // Only the first entry is tried both ways. The base that fits it is used for the whole
        // index.
        if (!IndexedChunk(f, movi + off, id, sz, moviEnd, &c))
        {
            if (!IndexedChunk(f, off, id, sz, moviEnd, &c))
                return false;
            base = 0;
        }
    }
    // Collected apart and swapped in at the end, so a bad entry halfway leaves the lists of the
    // streams untouched.
    std::vector<std::vector<SChunk>> chunks(f->mStreams.size());
    for (uint32_t i = 0; i < n; i++)
    {
        const unsigned char* e = data.data() + i * 16;
        const DWORD id = U32(e);
        if (id == kRec)
            continue;
        const int s = ChunkStream(id);
        if (s < 0 || s >= (int)f->mStreams.size())
            continue;
        SChunk c;
        if (!IndexedChunk(f, base + U32(e + 8), id, U32(e + 12), moviEnd, &c))
            return false;
        c.mnFlags = U32(e + 4);
        chunks[s].push_back(c);
    }
    for (size_t s = 0; s < chunks.size(); s++)
        f->mStreams[s]->mChunks.swap(chunks[s]);
    return true;
}

// Builds the chunk lists without an index by stepping from header to header and calling itself for
// nested lists. Chunks of unknown streams are stepped over. It fails when a size runs past its
// parent, a read fails, lists nest too deep or a stream has too many chunks.
bool WalkMovi(AVIFILE__* f, uint64_t at, uint64_t end, int depth)
{
    while (at + 8 <= end)
    {
        unsigned char h[12];
        if (!f->mfRead(at, h, 8))
            return false;
        const DWORD id = U32(h);
        const uint32_t size = U32(h + 4);
        if (size > end - at - 8)
            return false;
        if (id == kLIST)
        {
            // Depth starts at 0, so lists may nest three deep inside movi. The bound keeps the
            // recursion short.
            if (size < 4 || depth > 2)
                return false;
            if (!WalkMovi(f, at + 12, at + 8 + size, depth + 1))
                return false;
        }
        else
        {
            const int s = ChunkStream(id);
            if (s >= 0 && s < (int)f->mStreams.size())
            {
                if (f->mStreams[s]->mChunks.size() >= kMaxChunks)
                    return false;
                // Without an index nothing tells the key frames apart, so every chunk is marked as
                // one.
                f->mStreams[s]->mChunks.push_back({ at + 8, size, AVIIF_KEYFRAME });
            }
        }
        // Chunks start on even offsets: a size of 5 takes 8 + 5 + 1 = 14 bytes.
        at += 8 + (uint64_t)size + (size & 1);
    }
    return true;
}

// Adds one stream from a strl list. Streams past kMaxStreams are left out, and their chunks are
// skipped later because their number has no entry in mStreams.
bool ReadStrl(AVIFILE__* f, uint64_t at, uint64_t end)
{
    if ((int)f->mStreams.size() >= kMaxStreams)
        return true;
    AVISTREAM__* s = new AVISTREAM__;
    s->mpFile = f;
    s->mnIndex = (int)f->mStreams.size();
    bool haveHeader = false, haveFormat = false;
    while (at + 8 <= end)
    {
        unsigned char h[8];
        if (!f->mfRead(at, h, 8))
            break;
        const DWORD id = U32(h);
        const uint32_t size = U32(h + 4);
        if (size > end - at - 8)
            break;
        if (id == kStrh && !haveHeader)
        {
            unsigned char p[56] = {};
            const uint32_t n = std::min<uint32_t>(size, 56);
            haveHeader = f->mfRead(at + 8, p, n) && ReadStrh(p, n, &s->mInfo);
        }
        else if (id == kStrf && !haveFormat && size <= kMaxFormat)
        {
            s->mFormat.resize(size);
            haveFormat = f->mfRead(at + 8, s->mFormat.data(), size);
        }
        at += 8 + (uint64_t)size + (size & 1);
    }
    // A stream the reader cannot serve keeps its number, as a stream of no kind.
    if (!haveHeader || !haveFormat || !CheckStream(s))
    {
        // AVIFileGetStream passes over type 0, while the chunk numbers of the streams after this
        // one still match.
        s->mInfo.fccType = 0;
        s->mFormat.clear();
    }
    f->mStreams.push_back(s);
    return true;
}

// Goes through the top-level chunks once, reading the streams from hdrl and noting where the first
// movi and idx1 lie. The chunk lists are built after the loop, because they need the streams and
// both positions.
HRESULT ParseFile(AVIFILE__* f)
{
    unsigned char h[12];
    if (!f->mfRead(0, h, 12) || U32(h) != kRIFF || U32(h + 8) != kAVI)
        return AVIERR_BADFORMAT;
    // The smaller of the stated and the real size counts. A chunk that crosses this end is
    // refused.
    const uint64_t riffEnd = std::min<uint64_t>(8 + (uint64_t)U32(h + 4), f->mnSize);
    uint64_t at = 12, movi = 0, moviEnd = 0, idx = 0;
    uint32_t idxSize = 0;
    bool header = false;
    while (at + 8 <= riffEnd)
    {
        if (!f->mfRead(at, h, 12))
            break;
        const DWORD id = U32(h);
        const uint32_t size = U32(h + 4);
        if (size > riffEnd - at - 8)
            return AVIERR_BADFORMAT;
        if (id == kLIST && size >= 4 && U32(h + 8) == kHdrl && !header)
        {
            header = true;
            uint64_t p = at + 12;
            const uint64_t end = at + 8 + size;
            while (p + 12 <= end)
            {
                unsigned char c[12];
                if (!f->mfRead(p, c, 12))
                    break;
                const uint32_t csize = U32(c + 4);
                if (csize > end - p - 8)
                    return AVIERR_BADFORMAT;
                if (U32(c) == kLIST && csize >= 4 && U32(c + 8) == kStrl)
                    ReadStrl(f, p + 12, p + 8 + csize);
                p += 8 + (uint64_t)csize + (csize & 1);
            }
        }
        else if (id == kLIST && size >= 4 && U32(h + 8) == kMovi && !movi)
        {
            // Points at the "movi" word, from which index offsets usually count; the chunks begin
            // 4 bytes further on.
            movi = at + 8;
            moviEnd = at + 8 + size;
        }
        else if (id == kIdx1 && !idx)
        {
            idx = at + 8;
            idxSize = size;
        }
        at += 8 + (uint64_t)size + (size & 1);
    }
    if (!header || !movi)
        return AVIERR_BADFORMAT;
    if (!idx || !ReadIndex(f, idx, idxSize, movi, moviEnd))
    {
        for (AVISTREAM__* s : f->mStreams)
            s->mChunks.clear();
        if (!WalkMovi(f, movi + 4, moviEnd, 0))
            return AVIERR_BADFORMAT;
    }
    for (AVISTREAM__* s : f->mStreams)
    {
        if (s->mInfo.fccType == streamtypeAUDIO)
        {
            // Sound is addressed by byte, so each chunk gets its running start: chunks of 100, 60
            // and 40 bytes give 0, 100 and 160, and with 4-byte blocks a length of 50.
            s->mStarts.resize(s->mChunks.size());
            uint64_t bytes = 0;
            for (size_t i = 0; i < s->mChunks.size(); i++)
            {
                s->mStarts[i] = bytes;
                bytes += s->mChunks[i].mnSize;
            }
            s->mnBytes = bytes;
            s->mInfo.dwLength = (DWORD)std::min<uint64_t>(bytes / s->mInfo.dwSampleSize, 0x7fffffff);
        }
        else
            s->mInfo.dwLength = (DWORD)s->mChunks.size();
        // Start plus length has to fit a signed LONG, so the length gives way.
        if ((uint64_t)s->mInfo.dwStart + s->mInfo.dwLength > 0x7fffffffu)
            s->mInfo.dwLength = 0x7fffffffu - s->mInfo.dwStart;
    }
    return AVIERR_OK;
}

// ------------------------------------------------------------------ writing

bool WriteAt(AVIFILE__* f, uint64_t at, const void* data, size_t n)
{
    return fseeko(f->mpFile, (off_t)at, SEEK_SET) == 0 && fwrite(data, 1, n, f->mpFile) == n;
}

void Strh(const AVISTREAM__* s, unsigned char* p)
{
    const AVISTREAMINFO& in = s->mInfo;
    memset(p, 0, 56);
    Put32(p, in.fccType);
    // A JPEG stream names its codec here in place of the handler the caller gave.
    Put32(p + 4, s->mnCodec ? s->mnCodec : in.fccHandler);
    Put32(p + 8, in.dwFlags);
    Put16(p + 12, in.wPriority);
    Put16(p + 14, in.wLanguage);
    Put32(p + 16, in.dwInitialFrames);
    Put32(p + 20, in.dwScale);
    Put32(p + 24, in.dwRate);
    Put32(p + 28, in.dwStart);
    Put32(p + 32, (uint32_t)s->mnNext);
    Put32(p + 36, std::max(in.dwSuggestedBufferSize, s->mnLargest));
    Put32(p + 40, in.dwQuality);
    Put32(p + 44, in.dwSampleSize);
    Put16(p + 48, (uint16_t)in.rcFrame.left);
    Put16(p + 50, (uint16_t)in.rcFrame.top);
    Put16(p + 52, (uint16_t)in.rcFrame.right);
    Put16(p + 54, (uint16_t)in.rcFrame.bottom);
}

// Fills the main header. Timing and picture size come from the first video stream; without one
// those fields stay zero.
void Avih(const AVIFILE__* f, unsigned char* p)
{
    memset(p, 0, 56);
    const AVISTREAM__* video = nullptr;
    uint32_t largest = 0;
    for (const AVISTREAM__* s : f->mStreams)
    {
        if (!video && s->mInfo.fccType == streamtypeVIDEO)
            video = s;
        largest = std::max(largest, std::max(s->mInfo.dwSuggestedBufferSize, s->mnLargest));
    }
    if (video)
    {
        // Microseconds per frame: a scale of 1 and a rate of 25 give 40000. AVIFileCreateStream
        // refuses a rate of zero, which would fail here.
        Put32(p, (uint32_t)((uint64_t)video->mInfo.dwScale * 1000000 / video->mInfo.dwRate));
        Put32(p + 16, (uint32_t)video->mnNext);
        if (video->mFormat.size() >= 40)
        {
            BITMAPINFOHEADER h;
            memcpy(&h, video->mFormat.data(), 40);
            Put32(p + 32, (uint32_t)h.biWidth);
            Put32(p + 36, (uint32_t)h.biHeight);
        }
    }
    Put32(p + 12, 0x10);                    // has an index
    Put32(p + 24, (uint32_t)f->mStreams.size());
    Put32(p + 28, largest);
}

// Builds everything up to the first chunk in memory and writes it in one go. The RIFF size and the
// avih and strh data stay zero for now, and FinishFile fills them in at the offsets kept here.
bool WriteHeader(AVIFILE__* f)
{
    std::vector<unsigned char> h;
    auto put32 = [&](uint32_t v) { unsigned char b[4]; Put32(b, v); h.insert(h.end(), b, b + 4); };
    put32(kRIFF);
    put32(0);
    put32(kAVI);
    put32(kLIST);
    const size_t hdrlSize = h.size();
    put32(0);
    put32(kHdrl);
    put32(kAvih);
    put32(56);
    f->mnAvih = h.size();
    h.resize(h.size() + 56);
    for (AVISTREAM__* s : f->mStreams)
    {
        const uint32_t fsize = (uint32_t)s->mFormat.size();
        put32(kLIST);
        // Counts the list type, the strh chunk, the strf header and the padded format: a 40-byte
        // format gives 4 + 8 + 56 + 8 + 40 = 116.
        put32(4 + 8 + 56 + 8 + fsize + (fsize & 1));
        put32(kStrl);
        put32(kStrh);
        put32(56);
        f->manStrh[s->mnIndex] = h.size();
        h.resize(h.size() + 56);
        put32(kStrf);
        put32(fsize);
        h.insert(h.end(), s->mFormat.begin(), s->mFormat.end());
        if (fsize & 1)
            h.push_back(0);
    }
    // A list's size leaves out the size word itself, hence the 4 taken off.
    Put32(h.data() + hdrlSize, (uint32_t)(h.size() - hdrlSize - 4));
    put32(kLIST);
    f->mnMoviList = h.size();
    put32(4);
    put32(kMovi);
    f->mnEnd = h.size();
    f->mbHeaderDone = true;
    return WriteAt(f, 0, h.data(), h.size());
}

// Writes one chunk at mnEnd and adds it to the index held in memory. Reaching the size limit
// refuses just this chunk, while a failed write also sets mbFailed and so ends the writing.
bool AppendChunk(AVIFILE__* f, AVISTREAM__* s, const void* data, uint32_t size, DWORD flags)
{
    const uint64_t need = 8 + (uint64_t)size + (size & 1);
    // Room for the chunk, its index entry and the index of what is written.
    if (f->mnEnd + need + 8 + 16 * (f->mIndex.size() + 1) > kMaxFile)
        return false;
    unsigned char h[8];
    const bool compressed = s->mnCodec == kMJPG;
    const DWORD id = StreamChunkId(s->mnIndex, s->mInfo.fccType, compressed);
    Put32(h, id);
    Put32(h + 4, size);
    const unsigned char pad = 0;
    // WriteAt leaves the file position right behind the chunk header, so the data and the pad byte
    // follow without another seek. The size is tested first because an empty chunk comes with no
    // data pointer.
    if (!WriteAt(f, f->mnEnd, h, 8) || (size && fwrite(data, 1, size, f->mpFile) != size) ||
        ((size & 1) && fwrite(&pad, 1, 1, f->mpFile) != 1))
    {
        f->mbFailed = true;
        return false;
    }
    // Offsets count from the "movi" word, so the first chunk gets 4. This is the form ReadIndex
    // tries first.
    f->mIndex.push_back({ id, flags, (uint32_t)(f->mnEnd - (f->mnMoviList + 4)), size });
    f->mnEnd += need;
    s->mnLargest = std::max(s->mnLargest, size);
    return true;
}

// Completes the file when its last reference goes: the index goes behind the last chunk, then the
// sizes and headers that were unknown in WriteHeader are filled in. A file that never got a chunk
// receives its header here first.
void FinishFile(AVIFILE__* f)
{
    if (!f->mbHeaderDone)
        WriteHeader(f);
    std::vector<unsigned char> idx(8 + 16 * f->mIndex.size());
    Put32(idx.data(), kIdx1);
    Put32(idx.data() + 4, (uint32_t)(16 * f->mIndex.size()));
    for (size_t i = 0; i < f->mIndex.size(); i++)
    {
        unsigned char* e = idx.data() + 8 + 16 * i;
        Put32(e, f->mIndex[i].mId);
        Put32(e + 4, f->mIndex[i].mFlags);
        Put32(e + 8, f->mIndex[i].mOffset);
        Put32(e + 12, f->mIndex[i].mSize);
    }
    unsigned char w[56];
    Put32(w, (uint32_t)(f->mnEnd - f->mnMoviList - 4));
    WriteAt(f, f->mnMoviList, w, 4);
    WriteAt(f, f->mnEnd, idx.data(), idx.size());
    // The RIFF size leaves out the first 8 bytes of the file, its id and the size word.
    Put32(w, (uint32_t)(f->mnEnd + idx.size() - 8));
    WriteAt(f, 4, w, 4);
    Avih(f, w);
    WriteAt(f, f->mnAvih, w, 56);
    for (AVISTREAM__* s : f->mStreams)
    {
        Strh(s, w);
        WriteAt(f, f->manStrh[s->mnIndex], w, 56);
    }
}

void ReleaseFile(AVIFILE__* f)
{
    if (--f->mnRefs > 0)
        return;
    // Has to run before the streams are deleted, since it reads their formats and lengths.
    if (f->mbWriting && f->mpFile)
        FinishFile(f);
    if (f->mpFile)
        fclose(f->mpFile);
    for (AVISTREAM__* s : f->mStreams)
        delete s;
    delete f;
}

} // namespace

// ------------------------------------------------------------------ the calls

DWORD VideoForWindowsVersion() { return 0x010A0000; }

void AVIFileInit() { gnLibrary++; }
void AVIFileExit()
{
    if (gnLibrary > 0)
        gnLibrary--;
}

// With OF_CREATE the file at path is emptied and a writer starts; the header waits for the first
// AVIStreamWrite or the last release. Without it the file is opened and parsed for reading.
HRESULT AVIFileOpen(PAVIFILE* out, const char* path, UINT mode, void*)
{
    if (!out || !path)
        return AVIERR_BADPARAM;
    *out = nullptr;
    AVIFILE__* f = new AVIFILE__;
    if (mode & OF_CREATE)
    {
        f->mpFile = fopen(path, "w+b");
        f->mbWriting = true;
        if (!f->mpFile)
        {
            delete f;
            return AVIERR_FILEOPEN;
        }
        *out = f;
        return AVIERR_OK;
    }
    f->mpFile = fopen(path, "rb");
    if (!f->mpFile)
    {
        delete f;
        return AVIERR_FILEOPEN;
    }
    fseeko(f->mpFile, 0, SEEK_END);
    const off_t size = ftello(f->mpFile);
    f->mnSize = size > 0 ? (uint64_t)size : 0;
    const HRESULT r = ParseFile(f);
    if (r != AVIERR_OK)
    {
        f->mnRefs = 1;
        // Closes the file and deletes the streams parsed so far. mbWriting is false, so nothing is
        // written.
        ReleaseFile(f);
        return r;
    }
    *out = f;
    return AVIERR_OK;
}

HRESULT AVIFileOpenMemory(PAVIFILE* out, const void* data, size_t size)
{
    if (!out || (!data && size))
        return AVIERR_BADPARAM;
    AVIFILE__* f = new AVIFILE__;
    f->mpMemory = (const unsigned char*)data;
    f->mnSize = size;
    const HRESULT r = ParseFile(f);
    if (r != AVIERR_OK)
    {
        ReleaseFile(f);
        *out = nullptr;
        return r;
    }
    *out = f;
    return AVIERR_OK;
}

LONG AVIFileRelease(PAVIFILE f)
{
    if (!f)
        return 0;
    // Worked out beforehand, since ReleaseFile may delete f.
    const LONG left = f->mnRefs - 1;
    ReleaseFile(f);
    return left;
}

// The index counts just the streams that match, and type 0 matches each kind: in a file of video,
// audio, video, index 1 of the video type is the third stream. The caller gets a reference on the
// stream and one on the file, both given back by AVIStreamRelease.
HRESULT AVIFileGetStream(PAVIFILE f, PAVISTREAM* out, DWORD type, LONG index)
{
    if (!f || !out)
        return AVIERR_BADPARAM;
    *out = nullptr;
    LONG seen = 0;
    for (AVISTREAM__* s : f->mStreams)
    {
        if (!s->mInfo.fccType || (type && s->mInfo.fccType != type))
            continue;
        if (seen++ == index)
        {
            s->mnRefs++;
            f->mnRefs++;
            *out = s;
            return AVIERR_OK;
        }
    }
    return AVIERR_NODATA;
}

HRESULT AVIFileCreateStream(PAVIFILE f, PAVISTREAM* out, const AVISTREAMINFO* info)
{
    if (!f || !out || !info || !f->mbWriting || f->mbHeaderDone || (int)f->mStreams.size() >= kMaxStreams ||
        !info->dwRate || !info->dwScale)
        return AVIERR_BADPARAM;
    AVISTREAM__* s = new AVISTREAM__;
    s->mpFile = f;
    s->mnIndex = (int)f->mStreams.size();
    s->mInfo = *info;
    s->mnRefs = 2;          // the caller's and the file's
    f->mStreams.push_back(s);
    f->mnRefs++;
    *out = s;
    return AVIERR_OK;
}

// Drops the stream reference and the file reference that goes with it. The stream object itself
// stays until the file is deleted. A compressed stream gives back its share of the source only
// when its own count reaches zero.
LONG AVIStreamRelease(PAVISTREAM s)
{
    if (!s)
        return 0;
    const LONG left = --s->mnRefs;
    AVIFILE__* f = s->mpFile;
    if (s->mpSource)
    {
        // A compressed stream is the caller's alone.
        if (left == 0)
        {
            AVIStreamRelease(s->mpSource);
            delete s;
        }
        return left;
    }
    if (f)
        ReleaseFile(f);
    return left;
}

HRESULT AVIStreamInfo(PAVISTREAM s, AVISTREAMINFO* info, LONG size)
{
    if (!s || !info || size < (LONG)sizeof *info)
        return AVIERR_BADPARAM;
    *info = s->mpSource ? s->mpSource->mInfo : s->mInfo;
    return AVIERR_OK;
}

LONG AVIStreamStart(PAVISTREAM s) { return s ? (LONG)s->mInfo.dwStart : -1; }
LONG AVIStreamLength(PAVISTREAM s) { return s ? (LONG)s->mInfo.dwLength : -1; }

LONG AVIStreamSampleToTime(PAVISTREAM s, LONG sample)
{
    if (!s || !s->mInfo.dwRate)
        return -1;
    // Sample 50 at scale 1 and rate 25 gives 50 * 1000 * 1 / 25 = 2000 ms. The stream's start is
    // not added.
    const long long t = (long long)sample * 1000 * s->mInfo.dwScale / s->mInfo.dwRate;
    return (LONG)std::clamp<long long>(t, -0x7fffffffll, 0x7fffffffll);
}

LONG AVIStreamTimeToSample(PAVISTREAM s, LONG ms)
{
    if (!s || !s->mInfo.dwScale)
        return -1;
    // Both conversions drop the fraction, so a round trip can lose a sample: at rate 30000 and
    // scale 1001, sample 1 is 33 ms, but 33 ms is sample 0.
    const long long n = (long long)ms * s->mInfo.dwRate / ((long long)s->mInfo.dwScale * 1000);
    return (LONG)std::clamp<long long>(n, -0x7fffffffll, 0x7fffffffll);
}

// Without a buffer only the size is reported. A short buffer gets as many bytes as it holds, and
// the full size comes back with AVIERR_BUFFERTOOSMALL, so the caller can try again.
HRESULT AVIStreamReadFormat(PAVISTREAM s, LONG, void* format, LONG* size)
{
    if (!s || !size)
        return AVIERR_BADPARAM;
    const std::vector<unsigned char>& f = s->mFormat;
    if (!format)
    {
        *size = (LONG)f.size();
        return AVIERR_OK;
    }
    if (*size < 0)
        return AVIERR_BADPARAM;
    const size_t n = std::min<size_t>(f.size(), (size_t)*size);
    memcpy(format, f.data(), n);
    *size = (LONG)f.size();
    return n < f.size() ? AVIERR_BUFFERTOOSMALL : AVIERR_OK;
}

// Hands out chunk data as stored, without decoding. A stream other than audio gives one chunk per
// call, however many samples are asked for; audio gives whole blocks and may cross chunks. The
// counts are set before the buffer is looked at, so a null buffer serves to ask for the size.
HRESULT AVIStreamRead(PAVISTREAM s, LONG start, LONG samples, void* buffer, LONG bufferSize, LONG* bytes,
                      LONG* samplesRead)
{
    if (bytes)
        *bytes = 0;
    if (samplesRead)
        *samplesRead = 0;
    if (!s || !s->mpFile || s->mpFile->mbWriting || samples < 0 || bufferSize < 0)
        return AVIERR_BADPARAM;
    const AVIFILE__* f = s->mpFile;
    const long long first = (long long)start - s->mInfo.dwStart;
    if (first < 0 || first >= s->mInfo.dwLength)
        return AVIERR_NODATA;
    if (s->mInfo.fccType != streamtypeAUDIO)
    {
        const SChunk& c = s->mChunks[(size_t)first];
        if (bytes)
            *bytes = (LONG)c.mnSize;
        if (samplesRead)
            *samplesRead = 1;
        if (!buffer)
            return AVIERR_OK;
        if ((uint32_t)bufferSize < c.mnSize)
            return AVIERR_BUFFERTOOSMALL;
        return f->mfRead(c.mnOffset, buffer, c.mnSize) ? AVIERR_OK : AVIERR_FILEREAD;
    }
    const uint32_t align = s->mInfo.dwSampleSize;
    long long count = std::min<long long>(samples ? samples : 1, (long long)s->mInfo.dwLength - first);
    // Only whole blocks are handed out: a 10-byte buffer takes 2 blocks of 4 bytes.
    if (buffer)
        count = std::min<long long>(count, bufferSize / align);
    if (bytes)
        *bytes = (LONG)(count * align);
    if (samplesRead)
        *samplesRead = (LONG)count;
    if (!buffer || count <= 0)
        return count > 0 || !buffer ? AVIERR_OK : AVIERR_BUFFERTOOSMALL;
    uint64_t pos = (uint64_t)first * align, left = (uint64_t)count * align;
    // Finds the last chunk that starts at or before pos: with starts 0 and 100 and pos 80,
    // upper_bound gives 1, and one less is chunk 0. The first start is 0, so the result cannot
    // fall below zero. Of several chunks with the same start it takes the last, which passes over
    // empty ones.
    size_t i = (size_t)(std::upper_bound(s->mStarts.begin(), s->mStarts.end(), pos) - s->mStarts.begin()) - 1;
    unsigned char* out = (unsigned char*)buffer;
    while (left && i < s->mChunks.size())
    {
        const SChunk& c = s->mChunks[i];
        const uint64_t inside = pos - s->mStarts[i];
        // For 40 bytes from pos 80, a first chunk of 100 bytes gives 20, and the next chunk gives
        // the other 20 from its beginning.
        const uint64_t n = std::min<uint64_t>(left, c.mnSize - inside);
        if (n && !f->mfRead(c.mnOffset + inside, out, (size_t)n))
            return AVIERR_FILEREAD;
        out += n;
        pos += n;
        left -= n;
        i++;
    }
    return left ? AVIERR_FILEREAD : AVIERR_OK;
}

// Has to come before the first write to any stream of the file. With JPEG compression the caller's
// DIB format stays with s, where encoding needs it, while the source, from which the header is
// written, gets the MJPG format.
HRESULT AVIStreamSetFormat(PAVISTREAM s, LONG, const void* format, LONG size)
{
    if (!s || !format || size <= 0 || (uint32_t)size > kMaxFormat)
        return AVIERR_BADPARAM;
    AVISTREAM__* target = s->mpSource ? s->mpSource : s;
    if (!target->mpFile || !target->mpFile->mbWriting || target->mpFile->mbHeaderDone)
        return AVIERR_BADPARAM;
    std::vector<unsigned char> f((const unsigned char*)format, (const unsigned char*)format + size);
    if (s->mpSource && s->mnCodec == kMJPG)
    {
        // The compressed stream keeps the source's picture; its format says JPEG.
        if (size < 40)
            return AVIERR_BADFORMAT;
        BITMAPINFOHEADER h;
        memcpy(&h, f.data(), 40);
        if (h.biCompression != BI_RGB || (h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32) ||
            h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kMaxSide || h.biHeight > kMaxSide)
            return AVIERR_BADFORMAT;
        s->mFormat = f;                         // what is handed in
        h.biCompression = kMJPG;
        h.biBitCount = 24;
        h.biSizeImage = (DWORD)(RowBytes(h.biWidth, 24) * h.biHeight);
        h.biClrUsed = 0;
        f.assign((const unsigned char*)&h, (const unsigned char*)&h + 40);
        // From here on AppendChunk marks the source's chunks as compressed and Strh names the
        // codec.
        target->mnCodec = kMJPG;
        target->mnQuality = s->mnQuality;
    }
    target->mFormat = f;
    return AVIERR_OK;
}

// Appends one chunk, encoding it first for a JPEG stream. Positions can only go up, and the data,
// index and position belong to the source when s is a compressed stream.
HRESULT AVIStreamWrite(PAVISTREAM s, LONG start, LONG samples, const void* buffer, LONG bufferSize, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten)
{
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    AVISTREAM__* target = s && s->mpSource ? s->mpSource : s;
    if (!target || !target->mpFile || !target->mpFile->mbWriting || target->mpFile->mbFailed || samples <= 0 ||
        bufferSize < 0 || (bufferSize && !buffer))
        return AVIERR_BADPARAM;
    AVIFILE__* f = target->mpFile;
    if (start < target->mnNext)
        return AVIERR_BADPARAM;
    // The first write to any stream puts down the header for all of them, so streams and formats
    // must be complete by now.
    if (!f->mbHeaderDone && !WriteHeader(f))
    {
        f->mbFailed = true;
        return AVIERR_FILEWRITE;
    }
    const void* data = buffer;
    uint32_t size = (uint32_t)bufferSize;
    if (target->mnCodec == kMJPG && s->mpSource)
    {
        BITMAPINFOHEADER h;
        memcpy(&h, s->mFormat.data(), 40);
        // The encoder reads biHeight padded rows from the buffer, so a shorter one is refused.
        if (size < RowBytes(h.biWidth, h.biBitCount) * (uint32_t)h.biHeight)
            return AVIERR_BADPARAM;
        if (!AviEncodeJpeg(h, (const unsigned char*)buffer, target->mnQuality, &target->mWork))
            return AVIERR_FILEWRITE;
        data = target->mWork.data();
        size = (uint32_t)target->mWork.size();
    }
    const bool audio = target->mInfo.fccType == streamtypeAUDIO;
    // Positions left out are empty chunks: the frame before them stands.
    while (!audio && target->mnNext < start)
    {
        // With mnNext at 3 and start at 5, positions 3 and 4 each get an empty chunk with its own
        // index entry.
        if (!AppendChunk(f, target, nullptr, 0, 0))
            return AVIERR_FILEWRITE;
        target->mnNext++;
    }
    if (!AppendChunk(f, target, data, size, flags))
        return AVIERR_FILEWRITE;
    // Audio has no gaps: start is just checked against mnNext, and the samples join on to the end.
    target->mnNext = (audio ? target->mnNext : start) + samples;
    if (samplesWritten)
        *samplesWritten = samples;
    if (bytesWritten)
        *bytesWritten = (LONG)size;
    return AVIERR_OK;
}

// Takes the choice from an environment variable and shows no window. Unset, empty or "DIB" picks
// uncompressed frames, "MJPG" or "MJPG:75" picks JPEG, and "cancel" or other text returns 0. Only
// the first entry of options is filled in.
BOOL AVISaveOptions(HWND, UINT, int streams, PAVISTREAM*, AVICOMPRESSOPTIONS** options)
{
    if (streams < 1 || !options || !options[0])
        return 0;
    const char* codec = getenv("NORVA_AVI_CODEC");
    AVICOMPRESSOPTIONS& o = *options[0];
    memset(&o, 0, sizeof o);
    o.fccType = streamtypeVIDEO;
    o.fccHandler = MAKEFOURCC('D', 'I', 'B', ' ');
    if (!codec || !*codec || !strcasecmp(codec, "DIB"))
        return 1;
    if (!strcasecmp(codec, "cancel"))
        return 0;
    if (!strncasecmp(codec, "MJPG", 4) && (codec[4] == 0 || codec[4] == ':'))
    {
        int quality = codec[4] == ':' ? atoi(codec + 5) : 90;
        o.fccHandler = kMJPG;
        // The options carry the quality times 100: "MJPG:75" gives 7500, which
        // AVIMakeCompressedStream divides again. Text that is no number comes out of atoi as 0 and
        // is raised to 1.
        o.dwQuality = (DWORD)std::clamp(quality, 1, 100) * 100;
        return 1;
    }
    return 0;
}

// AVISaveOptions allocates nothing, so there is nothing to free.
HRESULT AVISaveOptionsFree(int, AVICOMPRESSOPTIONS**) { return AVIERR_OK; }

// Makes a front for source, which may not be such a front itself. JPEG takes effect on the source
// only when AVIStreamSetFormat is called on the new stream.
HRESULT AVIMakeCompressedStream(PAVISTREAM* out, PAVISTREAM source, const AVICOMPRESSOPTIONS* options, void*)
{
    if (!out || !source || !options || source->mpSource)
        return AVIERR_BADPARAM;
    *out = nullptr;
    const DWORD h = options->fccHandler;
    if (h != MAKEFOURCC('D', 'I', 'B', ' ') && h != kMJPG && h != 0)
        return AVIERR_UNSUPPORTED;
    AVISTREAM__* s = new AVISTREAM__;
    s->mpSource = source;
    s->mpFile = source->mpFile;
    s->mnCodec = h == kMJPG ? kMJPG : 0;
    s->mnQuality = options->dwQuality ? (int)(options->dwQuality / 100) : 90;
    // Taken as a pair, because AVIStreamRelease on the source later drops one of each.
    source->mnRefs++;
    source->mpFile->mnRefs++;
    *out = s;
    return AVIERR_OK;
}

// ------------------------------------------------------------------ frames

struct GETFRAME__
{
    AVISTREAM__*               mpStream;
    BITMAPINFOHEADER           mSource;
    std::vector<RGBQUAD>       mPalette;
    int                        mnBits;              // of what is handed out
    std::vector<unsigned char> mChunk;
    std::vector<unsigned char> mOut;                // header and rows
    LONG                       mnLast = -1;         // the chunk the picture shows
};

// Prepares one picture buffer for the stream. JPEG and 8-bit pictures come out at 24 bits, others
// keep their depth; wanted can only confirm that depth, and a different non-zero biBitCount gives
// null.
PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM s, const BITMAPINFOHEADER* wanted)
{
    if (!s || s->mInfo.fccType != streamtypeVIDEO || s->mFormat.size() < 40 || !s->mpFile || s->mpFile->mbWriting)
        return nullptr;
    GETFRAME__* g = new GETFRAME__;
    g->mpStream = s;
    memcpy(&g->mSource, s->mFormat.data(), 40);
    const BITMAPINFOHEADER& h = g->mSource;
    g->mnBits = h.biCompression == kMJPG || h.biBitCount == 8 ? 24 : h.biBitCount;
    if (wanted && wanted->biBitCount && wanted->biBitCount != g->mnBits)
    {
        delete g;
        return nullptr;
    }
    if (h.biBitCount == 8 && h.biCompression == BI_RGB)
    {
        const uint32_t colours = h.biClrUsed ? h.biClrUsed : 256;
        // Filled up to 256 entries whatever the count, so each 8-bit pixel value finds one; those
        // past the stored table are black.
        g->mPalette.resize(256);
        memcpy(g->mPalette.data(), s->mFormat.data() + h.biSize, colours * 4);
    }
    BITMAPINFOHEADER out = h;
    out.biSize = 40;
    out.biBitCount = (WORD)g->mnBits;
    out.biCompression = BI_RGB;
    out.biSizeImage = RowBytes(h.biWidth, g->mnBits) * (uint32_t)h.biHeight;
    out.biClrUsed = out.biClrImportant = 0;
    g->mOut.assign(40 + out.biSizeImage, 0);
    memcpy(g->mOut.data(), &out, 40);
    s->mnRefs++;
    s->mpFile->mnRefs++;
    return g;
}

// Returns a header with the rows behind it, in a buffer that belongs to g. A later call may
// overwrite it, so a caller copies what it wants to keep.
void* AVIStreamGetFrame(PGETFRAME g, LONG position)
{
    if (!g)
        return nullptr;
    AVISTREAM__* s = g->mpStream;
    const long long n = (long long)position - s->mInfo.dwStart;
    if (n < 0 || n >= (long long)s->mChunks.size())
        return nullptr;
    // An empty chunk repeats the picture before it.
    long long c = n;
    // With chunk sizes 900, 0 and 0, position 2 goes back to chunk 0.
    while (c >= 0 && s->mChunks[(size_t)c].mnSize == 0)
        c--;
    if (c < 0)
        return g->mOut.data();              // nothing drawn yet: black
    if (c == g->mnLast)
        return g->mOut.data();
    const SChunk& chunk = s->mChunks[(size_t)c];
    const BITMAPINFOHEADER& h = g->mSource;
    const uint32_t outRow = RowBytes(h.biWidth, g->mnBits);
    unsigned char* rows = g->mOut.data() + 40;
    if (h.biCompression == kMJPG)
    {
        if (chunk.mnSize > kMaxImage)
            return nullptr;
        g->mChunk.resize(chunk.mnSize);
        if (!s->mpFile->mfRead(chunk.mnOffset, g->mChunk.data(), chunk.mnSize) ||
            !AviDecodeJpeg(g->mChunk.data(), (int)chunk.mnSize, h.biWidth, h.biHeight, rows, outRow))
            return nullptr;
    }
    else
    {
        const uint32_t inRow = RowBytes(h.biWidth, h.biBitCount);
        const uint64_t image = (uint64_t)inRow * (uint32_t)h.biHeight;
        // A chunk longer than the picture is accepted and its excess ignored.
        if (chunk.mnSize < image)
            return nullptr;
        if (h.biBitCount != 8)
        {
            // Input and output have the same depth here and so the same row length, which lets the
            // rows be read straight into place.
            if (!s->mpFile->mfRead(chunk.mnOffset, rows, (size_t)image))
                return nullptr;
        }
        else
        {
            g->mChunk.resize((size_t)image);
            if (!s->mpFile->mfRead(chunk.mnOffset, g->mChunk.data(), (size_t)image))
                return nullptr;
            for (LONG y = 0; y < h.biHeight; y++)
            {
                // Both sides run bottom-up, so row y stays row y; the two row lengths differ
                // because one byte per pixel becomes three.
                const unsigned char* in = g->mChunk.data() + (size_t)y * inRow;
                unsigned char* out = rows + (size_t)y * outRow;
                for (LONG x = 0; x < h.biWidth; x++)
                {
                    const RGBQUAD& q = g->mPalette[in[x]];
                    out[3 * x] = q.rgbBlue;
                    out[3 * x + 1] = q.rgbGreen;
                    out[3 * x + 2] = q.rgbRed;
                }
            }
        }
    }
    g->mnLast = (LONG)c;
    return g->mOut.data();
}

HRESULT AVIStreamGetFrameClose(PGETFRAME g)
{
    if (!g)
        return AVIERR_BADPARAM;
    // Gives back the stream and file references taken on opening, which may close the file if they
    // were the last.
    AVIStreamRelease(g->mpStream);
    delete g;
    return AVIERR_OK;
}
