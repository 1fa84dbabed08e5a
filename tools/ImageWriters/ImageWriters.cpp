// Image encoders: libpng, libjpeg and libtiff writers, and small
// encoders of our own for GIF, DDS, BMP, PCX and TGA.
#include "ImageWriters.h"
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12. Bits above the low 16 are
// dropped.
void PutU16(Bytes& b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8 & 0xFF);
}

// The low half goes first, which keeps the whole value little-endian.
void PutU32(Bytes& b, unsigned v)
{
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}

// ---------------------------------------------------------------- PNG
static void PngWrite(png_structp png, png_bytep data, png_size_t n)
{
    // The io pointer is the vector that WritePng registered, so each chunk libpng hands over is
    // appended to the result.
    Bytes* out = (Bytes*)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

// Memory output has nothing to flush, but passing a function keeps libpng from using its own
// default, which expects a FILE.
static void PngFlush(png_structp) {}

Bytes WritePng(int w, int h, int colourType, int depth, const Bytes& samples,
               const Bytes& paletteRgb, const Bytes& trns, bool interlace)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where the structs are freed and the error
    // becomes an exception. The jump target has to be set before the calls below that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write");
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, w, h, depth, colourType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!paletteRgb.empty())
        png_set_PLTE(png, info, (png_const_colorp)paletteRgb.data(), (int)paletteRgb.size() / 3);
    if (!trns.empty()) {
        // With a palette, trns holds one alpha byte per palette entry. For other colour types it
        // names a single colour to be shown as transparent.
        if (colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, trns.data(), (int)trns.size(), nullptr);
        else {
            png_color_16 c = {};
            // Grey and red both take the first byte, as libpng reads only the fields that suit the
            // colour type. Missing green or blue bytes become 0.
            c.gray = trns[0];
            c.red = trns[0];
            c.green = trns.size() > 1 ? trns[1] : 0;
            c.blue = trns.size() > 2 ? trns[2] : 0;
            png_set_tRNS(png, info, nullptr, 0, &c);
        }
    }
    png_write_info(png, info);
    // Rows are packed to whole bytes: 10 pixels of 1 bit take 2 bytes. samples must hold h such
    // rows with no further padding.
    size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; y++)
        rows[y] = (png_bytep)samples.data() + rowBytes * y;
    // Takes the full picture even when interlaced; libpng makes the Adam7 passes from these rows
    // itself.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---------------------------------------------------------------- JPEG
Bytes WriteJpeg(int w, int h, int components, const Bytes& samples, int quality)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes libjpeg allocate the memory and grow it as needed. The
    // caller owns it afterwards, hence the free at the end.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_UNKNOWN;
    // The defaults depend on in_color_space, so that is set first; quality and sampling changes
    // must follow, or the defaults would overwrite them.
    jpeg_set_defaults(&c);
    if (components != 1 && components != 3)
        jpeg_set_colorspace(&c, JCS_UNKNOWN);
    jpeg_set_quality(&c, quality, TRUE);
    // By default libjpeg stores the colour channels of RGB input at half size in both directions.
    // Factors of 1 keep them at full resolution for the best quality.
    if (quality == 100) {
        for (int i = 0; i < c.num_components; i++)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&c, TRUE);
    // libjpeg advances next_scanline itself with each row written, so the loop needs no counter of
    // its own.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = (JSAMPROW)samples.data() + (size_t)c.next_scanline * w * components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Finishing writes out the last bytes and sets buf and size to their final values, so the copy
    // has to come after it.
    jpeg_finish_compress(&c);
    Bytes out(buf, buf + size);
    jpeg_destroy_compress(&c);
    free(buf);
    return out;
}

// ---------------------------------------------------------------- TIFF
namespace {
// An in-memory file for libtiff: the callbacks below receive it as their handle and share its
// bytes and position.
struct STiffSink
{
    Bytes  data;
    toff_t pos = 0;
};

tmsize_t SinkRead(thandle_t h, void* buf, tmsize_t n)
{
    STiffSink* s = (STiffSink*)h;
    // At or past the end nothing is read; otherwise the count is cut to what is left.
    if (s->pos >= s->data.size())
        return 0;
    size_t k = std::min((size_t)n, (size_t)(s->data.size() - s->pos));
    memcpy(buf, s->data.data() + s->pos, k);
    s->pos += k;
    return (tmsize_t)k;
}

tmsize_t SinkWrite(thandle_t h, void* buf, tmsize_t n)
{
    STiffSink* s = (STiffSink*)h;
    // Grows the data only when the write passes the end, so earlier bytes can be overwritten in
    // place. A gap left by a seek beyond the end is filled with zeros.
    if (s->pos + n > s->data.size())
        s->data.resize(s->pos + n);
    memcpy(s->data.data() + s->pos, buf, (size_t)n);
    s->pos += n;
    return n;
}

toff_t SinkSeek(thandle_t h, toff_t off, int whence)
{
    STiffSink* s = (STiffSink*)h;
    // The position may land beyond the data; the size changes only with the next write.
    s->pos = whence == SEEK_CUR ? s->pos + off : whence == SEEK_END ? s->data.size() + off : off;
    return s->pos;
}

// Nothing to release here, as the sink is a local of WriteTiff and outlives the TIFF handle.
int SinkClose(thandle_t) { return 0; }
toff_t SinkSize(thandle_t h) { return ((STiffSink*)h)->data.size(); }
// Returning 0 says the data cannot be mapped, so libtiff goes through the read callback instead.
int SinkMap(thandle_t, void**, toff_t*) { return 0; }
void SinkUnmap(thandle_t, void*, toff_t) {}
} // namespace

Bytes WriteTiff(int w, int h, int samples, const Bytes& data)
{
    STiffSink sink;
    TIFF* t = TIFFClientOpen("mem", "w", (thandle_t)&sink, SinkRead, SinkWrite, SinkSeek,
                             SinkClose, SinkSize, SinkMap, SinkUnmap);
    if (!t)
        throw std::runtime_error("tiff write");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // As many rows per strip as the image has, which gives a single strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)h);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (samples == 4) {
        // Associated alpha declares the colours as already multiplied by alpha; the samples are
        // not converted here.
        uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    for (int y = 0; y < h; y++)
        TIFFWriteScanline(t, (void*)(data.data() + (size_t)y * w * samples), y, 0);
    // Closing writes the pending strip and the directory through the callbacks, so the sink is
    // complete only after this.
    TIFFClose(t);
    return sink.data;
}

// An uncompressed 8-bit grey TIFF built by hand, with one strip.
Bytes WriteTinyTiff(unsigned w, unsigned h, const Bytes& data)
{
    Bytes b = {'I', 'I', 42, 0};
    PutU32(b, 8);
    // The pixels follow the 8-byte header, the 2-byte entry count, 9 entries of 12 bytes and the
    // 4-byte link: offset 122. Adding an entry means changing both 9s here and the count written
    // below.
    const unsigned dataOffset = 8 + 2 + 9 * 12 + 4;
    // Entries stand in rising tag order, as TIFF requires. Type 3 is a 16-bit value and 4 a 32-bit
    // one.
    struct { unsigned tag, type, value; } e[9] = {
        {256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
        {273, 4, dataOffset}, {277, 3, 1}, {278, 4, h}, {279, 4, (unsigned)data.size()},
    };
    PutU16(b, 9);
    for (auto& x : e) {
        PutU16(b, x.tag);
        PutU16(b, x.type);
        // Each entry has one value, stored in the entry itself. Little-endian order puts a 16-bit
        // value in the first two bytes of the field, where readers look for it.
        PutU32(b, 1);
        PutU32(b, x.value);
    }
    // A zero link ends the list of directories.
    PutU32(b, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// ---------------------------------------------------------------- GIF
Bytes GifLzw(const Bytes& indices, int minCodeSize, bool endCode, bool resetWhenFull)
{
    // Each index must be below 1 << minCodeSize, since the clear and end codes take the next two
    // numbers. With size 2 these are 4 and 5, new strings start at 6 and codes are 3 bits wide at
    // first.
    Bytes out;
    unsigned acc = 0;
    int bits = 0;
    const int clear = 1 << minCodeSize, end = clear + 1;
    int width = minCodeSize + 1, next = clear + 2;
    std::map<std::pair<int, int>, int> dict;
    auto emit = [&](int code) {
        // Codes are packed from the low bit up. At most 7 bits wait between calls, so a 12-bit
        // code fits easily in acc.
        acc |= (unsigned)code << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    };
    emit(clear);
    int cur = -1;
    for (unsigned char c : indices) {
        // cur is the code of the string matched so far; -1 means no index has been read yet.
        if (cur < 0) {
            cur = c;
            continue;
        }
        auto it = dict.find({cur, c});
        if (it != dict.end()) {
            cur = it->second;
            continue;
        }
        emit(cur);
        if (next < 4096) {
            dict[{cur, c}] = next++;
            // The decoder learns each string one code later than the encoder, so the width grows
            // only once the first code that needs it is assigned. With width 3, assigning 8 makes
            // next 9, and the following code takes 4 bits.
            if (next - 1 == (1 << width) && width < 12)
                width++;
        }
        // The clear code still goes out at the old width, before the dictionary and width return
        // to their start values. Without a reset the full table stays in use at 12 bits.
        if (next == 4096 && resetWhenFull) {
            emit(clear);
            dict.clear();
            width = minCodeSize + 1;
            next = clear + 2;
        }
        cur = c;
    }
    // The last string is still pending here; for empty input there is none.
    if (cur >= 0)
        emit(cur);
    if (endCode) {
        // The decoder grows its width after the last code, too.
        if (cur >= 0 && next < 4096 && next == (1 << width) && width < 12)
            width++;
        emit(end);
    }
    // The last partial byte is padded with zero bits.
    if (bits > 0)
        out.push_back(acc & 0xFF);
    return out;
}

static void PutSubBlocks(Bytes& b, const Bytes& data)
{
    // A length byte can count at most 255, so 600 bytes become blocks of 255, 255 and 90. The zero
    // length then ends the chain, even for empty data.
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = std::min((size_t)255, data.size() - i);
        b.push_back((unsigned char)n);
        b.insert(b.end(), data.begin() + i, data.begin() + i + n);
    }
    b.push_back(0);
}

static void InterlaceOrder(const SGifSpec& s, Bytes& stream)
{
    // Four passes over the rows: a height of 8 gives the order 0, 4, 2, 6, 1, 3, 5, 7.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; p++)
        for (int y = start[p]; y < s.height; y += step[p])
            stream.insert(stream.end(), s.indices.begin() + (size_t)y * s.width,
                          s.indices.begin() + (size_t)(y + 1) * s.width);
}

Bytes WriteGif(const SGifSpec& s)
{
    Bytes b;
    const char* sig = s.gif87 ? "GIF87a" : "GIF89a";
    for (int i = 0; i < 6; i++)
        b.push_back((unsigned char)sig[i]);
    PutU16(b, s.width);
    PutU16(b, s.height);
    // The low three bits hold paletteBits - 1, so 8 bits give 0xF7. The palette must really have
    // 2^paletteBits entries, or readers would look for the image in the wrong place.
    int flags = s.palette.empty() ? 0 : 0x80 | 0x70 | ((s.paletteBits - 1) & 7);
    b.push_back(flags);
    b.push_back(0);   // background
    b.push_back(0);   // aspect
    b.insert(b.end(), s.palette.begin(), s.palette.end());
    if (s.comment) {
        b.push_back('!');
        b.push_back(254);
        PutSubBlocks(b, Bytes{'t', 'e', 's', 't'});
    }
    if (s.transparent >= 0) {
        b.push_back('!');
        b.push_back(249);
        b.push_back(4);
        b.push_back(1);
        PutU16(b, 0);
        b.push_back((unsigned char)s.transparent);
        b.push_back(0);
    }
    b.push_back(',');
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, s.width);
    PutU16(b, s.height);
    int localBits = 0;
    // Finds the smallest bit count, from 1 up, whose table holds the local palette: 48 bytes are
    // 16 colours, so 4 bits, and the flags get 0x80 | 3.
    if (!s.localPalette.empty())
        while ((3 << ++localBits) < (int)s.localPalette.size()) {}
    b.push_back((s.interlace ? 0x40 : 0) | (localBits ? 0x80 | (localBits - 1) : 0));
    b.insert(b.end(), s.localPalette.begin(), s.localPalette.end());
    // An explicit size wins, then the global palette's bits, then the local ones. GIF needs at
    // least 2 even for two colours.
    int minCode = s.minCodeSize ? s.minCodeSize : std::max(2, s.paletteBits ? s.paletteBits : localBits);
    b.push_back((unsigned char)minCode);
    Bytes stream;
    if (s.interlace)
        InterlaceOrder(s, stream);
    else
        stream = s.indices;
    PutSubBlocks(b, GifLzw(stream, minCode, !s.noEndCode, !s.deferredClear));
    b.push_back(';');
    return b;
}

// ---------------------------------------------------------------- DDS
Bytes WriteDds(int w, int h, unsigned pitch, unsigned mips, unsigned pfFlags, const char* fourcc,
               unsigned bits, unsigned alphaMask, const Bytes& data)
{
    // The 4-byte signature plus the 124-byte header; fields not set below stay zero.
    Bytes b(128, 0);
    memcpy(b.data(), "DDS ", 4);
    auto set = [&](int off, unsigned v) {
        for (int i = 0; i < 4; i++)
            b[off + i] = v >> (8 * i) & 0xFF;
    };
    set(4, 124);
    set(8, 0x1007);
    set(12, (unsigned)h);
    set(16, (unsigned)w);
    set(20, pitch);
    set(28, mips);
    set(76, 32);
    set(80, pfFlags);
    // Exactly four characters are copied, without a terminator.
    if (fourcc)
        memcpy(b.data() + 84, fourcc, 4);
    set(88, bits);
    set(104, alphaMask);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// ---------------------------------------------------------------- BMP
Bytes WriteBmp(int w, int h, int bits, const Bytes& rows, const Bytes& paletteBgrx,
               unsigned colorsUsed, unsigned compression)
{
    Bytes pix;
    // The run-length stream is already in file order and goes in unchanged.
    if (compression == 1)
        pix = rows;
    else {
        // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and get 3
        // zeros.
        size_t rowBytes = (size_t)w * bits / 8, stride = (rowBytes + 3) & ~(size_t)3;
        for (int y = h - 1; y >= 0; y--) {
            pix.insert(pix.end(), rows.begin() + rowBytes * y, rows.begin() + rowBytes * (y + 1));
            pix.resize(pix.size() + stride - rowBytes, 0);
        }
    }
    Bytes b = {'B', 'M'};
    // 14 bytes of file header and 40 of info header, then the palette: with 256 entries the pixels
    // start at 1078.
    unsigned offset = 54 + (unsigned)paletteBgrx.size();
    PutU32(b, offset + (unsigned)pix.size());
    PutU32(b, 0);
    PutU32(b, offset);
    PutU32(b, 40);
    PutU32(b, (unsigned)w);
    // A positive height tells readers that the bottom row comes first, which matches the reversed
    // loop above.
    PutU32(b, (unsigned)h);
    PutU16(b, 1);
    PutU16(b, bits);
    PutU32(b, compression);
    PutU32(b, (unsigned)pix.size());
    PutU32(b, 2835);
    PutU32(b, 2835);
    PutU32(b, colorsUsed);
    PutU32(b, 0);
    b.insert(b.end(), paletteBgrx.begin(), paletteBgrx.end());
    b.insert(b.end(), pix.begin(), pix.end());
    return b;
}

// ---------------------------------------------------------------- PCX
Bytes WritePcx(int w, int h, const Bytes& indices, const Bytes& palette768)
{
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    // The far corner is inclusive, low byte first: width 320 is stored as 319, bytes 3F 01.
    b[8] = (w - 1) & 0xFF;
    b[9] = (w - 1) >> 8;
    b[10] = (h - 1) & 0xFF;
    b[11] = (h - 1) >> 8;
    b[65] = 1;
    b[66] = w & 0xFF;
    b[67] = w >> 8;
    for (size_t i = 0; i < indices.size();) {
        size_t n = 1;
        // The count has only six bits, so a run stops at 63; 70 equal bytes become runs of 63 and
        // 7. Runs may cross rows.
        while (i + n < indices.size() && indices[i + n] == indices[i] && n < 63)
            n++;
        // A byte with both top bits set reads as a count, so even a single value of 192 or more
        // needs a run of one: 200 becomes C1 C8.
        if (n > 1 || indices[i] >= 192) {
            b.push_back(0xC0 | (unsigned char)n);
            b.push_back(indices[i]);
        } else
            b.push_back(indices[i]);
        i += n;
    }
    // Marks the palette that follows it.
    b.push_back(12);
    b.insert(b.end(), palette768.begin(), palette768.end());
    return b;
}

// ---------------------------------------------------------------- TGA
Bytes WriteTga(const STgaSpec& s)
{
    Bytes b;
    // The id length has one byte, so the id may be at most 255 bytes long.
    b.push_back((unsigned char)s.id.size());
    b.push_back((unsigned char)s.mapType);
    b.push_back((unsigned char)s.type);
    PutU16(b, s.mapFirst);
    PutU16(b, s.mapLength);
    b.push_back((unsigned char)s.mapBits);
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, s.width);
    PutU16(b, s.height);
    b.push_back((unsigned char)s.bits);
    b.push_back((unsigned char)s.desc);
    b.insert(b.end(), s.id.begin(), s.id.end());
    b.insert(b.end(), s.map.begin(), s.map.end());
    if (!s.rle) {
        b.insert(b.end(), s.pixels.begin(), s.pixels.end());
        return b;
    }
    // Runs of equal pixels, literals otherwise; packets may cross rows.
    const size_t bpp = (s.bits + 7) / 8, n = s.pixels.size() / bpp;
    auto same = [&](size_t i, size_t j) { return !memcmp(&s.pixels[i * bpp], &s.pixels[j * bpp], bpp); };
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run))
            run++;
        if (run > 1) {
            // The top bit marks a run and the rest holds the count less one, so 128 pixels give
            // 0xFF.
            b.push_back(0x80 | (unsigned char)(run - 1));
            b.insert(b.end(), s.pixels.begin() + i * bpp, s.pixels.begin() + (i + 1) * bpp);
            i += run;
            continue;
        }
        size_t lit = 1;
        // A literal packet stops before a pixel that equals its successor, leaving that pair to a
        // run. A B C C C becomes 01 A B, then 82 C.
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && same(i + lit, i + lit + 1)))
            lit++;
        b.push_back((unsigned char)(lit - 1));
        b.insert(b.end(), s.pixels.begin() + i * bpp, s.pixels.begin() + (i + lit) * bpp);
        i += lit;
    }
    return b;
}

