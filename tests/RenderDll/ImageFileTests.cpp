/*
 * Builds small image files in memory, decodes them and compares the result with pixels, indices,
 * palettes and header values known beforehand. The Write helpers turn a spec or raw samples into
 * file bytes, Decode hands those to ImageFromMemory, and Px and Idx read single results back. A
 * failed decode shows in two ways, a null image and a code in the global gnImageError, so the code
 * has to be checked before another decode replaces it. Broken inputs are made by cutting a good
 * file short, patching bytes at fixed header offsets, or giving a writer values the loader must
 * refuse.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
#include <cstring>
#include <memory>
#include "ImageWriters.h"
#include "TestFile.h"
#include "RenderDll/Common/ImageFile.h"

namespace {

// The loader returns a raw pointer that the caller owns, so wrapping it at once frees the image
// even when an ASSERT leaves the test early.
typedef std::unique_ptr<SImageFile> Img;

Img Decode(const Bytes& b)
{
    return Img(ImageFromMemory(b.data(), (int)b.size()));
}

// Pixel (x, y) as red | green << 8 | blue << 16 | alpha << 24.
unsigned Px(const SImageFile* img, int x, int y)
{
    // Rows are tightly packed at four bytes a pixel with the top row first. The cast comes before
    // the multiplication so that the offset is worked out in size_t and not in int.
    const unsigned char* p = img->mpPixels + ((size_t)y * img->mnWidth + x) * 4;
    // Alpha is cast first because a byte promoted to int and shifted by 24 could reach the sign
    // bit.
    return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
}

// Arguments are not masked, so a value above 255 would spill into the next channel. Callers keep
// each one within a byte.
constexpr unsigned Rgba(unsigned r, unsigned g, unsigned b, unsigned a) { return r | g << 8 | b << 16 | a << 24; }

// Valid just for images that fill mpIndices with one byte a pixel. Compressed DDS images use the
// same field for their raw blocks, where x and y mean nothing.
unsigned char Idx(const SImageFile* img, int x, int y) { return img->mpIndices[(size_t)y * img->mnWidth + x]; }

// Compares channel by channel because JPEG is lossy: a difference of one in blue is a huge
// difference in the packed value but a tiny one in the colour.
void ExpectNear(unsigned got, unsigned want, int tolerance)
{
    for (int c = 0; c < 4; c++) {
        int g = got >> (c * 8) & 0xFF, w = want >> (c * 8) & 0xFF;
        EXPECT_NEAR(g, w, tolerance) << "channel " << c << " of " << std::hex << got << " vs " << want;
    }
}

Bytes Repeat(size_t n, unsigned char v) { return Bytes(n, v); }

// Palette of 256 entries with entry i = (i, 255 - i, i / 2).
Bytes Ramp768()
{
    // Red equals the index, so no two entries share a colour and a wrong index cannot pass as the
    // right one.
    Bytes p(768);
    for (int i = 0; i < 256; i++) {
        p[i * 3] = (unsigned char)i;
        p[i * 3 + 1] = (unsigned char)(255 - i);
        p[i * 3 + 2] = (unsigned char)(i / 2);
    }
    return p;
}

unsigned RampColour(int i, int alpha) { return Rgba(i, 255 - i, i / 2, alpha); }

// A 1x1 PNG whose header then claims the given size.
Bytes PngClaiming(unsigned w, unsigned h)
{
    // A real file is patched so that everything except the size stays valid. Width sits at offset
    // 16 and height at 20, after the 8-byte signature and the IHDR length and type, both with the
    // high byte first.
    Bytes b = WritePng(1, 1, PNG_COLOR_TYPE_RGB, 8, Bytes{1, 2, 3});
    for (int i = 0; i < 4; i++) {
        b[16 + i] = w >> (24 - 8 * i) & 0xFF;
        b[20 + i] = h >> (24 - 8 * i) & 0xFF;
    }
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
    // stored at 29. Without a new one the file would be refused for its CRC and the size would
    // never be tested.
    unsigned crc = (unsigned)crc32(0, b.data() + 12, 17);
    for (int i = 0; i < 4; i++)
        b[29 + i] = crc >> (24 - 8 * i) & 0xFF;
    return b;
}

// A 6x4 test picture.
unsigned Pattern(int x, int y) { return Rgba(x * 40, y * 60, 200 - x * 20 - y * 10, 255); }

} // namespace

// ---------------------------------------------------------------- entry points
TEST(ImageFile, EntryPoints)
{
    EXPECT_EQ(ImageFromMemory(nullptr, 0), nullptr);
    // Seventeen bytes is one short of a TGA header, and zeros match none of the signatures, so the
    // answer has to be an unknown format.
    Bytes zeros(17, 0);
    EXPECT_EQ(Decode(zeros), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_FORMAT);

    STgaSpec t;
    t.width = 1;
    t.height = 1;
    // TGA stores blue first, so the bytes 3, 2, 1 are the pixel red 1, green 2, blue 3.
    t.pixels = {3, 2, 1};
    std::string path = testing::TempDir() + "/image_entry.tga";
    WriteFile(path, WriteTga(t));
    Img img(LoadImageFile(path.c_str()));
    ASSERT_TRUE(img);
    // The failed decode above left IMGERR_FORMAT here, so this also shows that a successful load
    // clears the old code.
    EXPECT_EQ(gnImageError, 0);
    EXPECT_EQ(img->mnFormat, IMG_TGA);
    EXPECT_EQ(Px(img.get(), 0, 0), Rgba(1, 2, 3, 255));

    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    Img fromStream(LoadImageFromStream(f));
    // The stream still belongs to the caller after loading. The image is read after the close, so
    // it must not depend on the stream.
    fclose(f);
    ASSERT_TRUE(fromStream);
    EXPECT_EQ(Px(fromStream.get(), 0, 0), Rgba(1, 2, 3, 255));

    EXPECT_EQ(LoadImageFile((testing::TempDir() + "/no_such_image.tga").c_str()), nullptr);

    SImageFile rec;
    ASSERT_NE(rec.mfAllocate(3, 2), nullptr);
    EXPECT_EQ(rec.mnWidth, 3);
    EXPECT_EQ(rec.mnHeight, 2);
    // A fresh image is opaque black: the colour bytes are zero, but alpha is 255.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(Px(&rec, x, y), Rgba(0, 0, 0, 255));
    EXPECT_EQ(rec.mfAllocate(0, 5), nullptr);
    // 100000 x 100000 is 10^10 pixels, more than 32 bits can count, so a size worked out in int
    // would wrap and might look acceptable.
    EXPECT_EQ(rec.mfAllocate(100000, 100000), nullptr);
}

// ---------------------------------------------------------------- PNG
TEST(ImagePng, PaletteWithTransparencyAtTwoBits)
{
    Bytes pal = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // Row 0: indices 0 1; row 1: 2 3 (2 bits each, high bits first).
    Bytes rows = {0x10, 0xB0};
    // Just two alpha values are given for four palette entries. Entries 0 and 1 take 0 and 128,
    // and the rest default to 255. Having any transparency is what makes mnBits 32.
    Img img = Decode(WritePng(2, 2, PNG_COLOR_TYPE_PALETTE, 2, rows, pal, Bytes{0, 128}));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnFormat, IMG_PNG);
    EXPECT_EQ(img->mnBits, 32);
    EXPECT_EQ(Px(img.get(), 0, 0), Rgba(10, 20, 30, 0));
    EXPECT_EQ(Px(img.get(), 1, 0), Rgba(40, 50, 60, 128));
    EXPECT_EQ(Px(img.get(), 0, 1), Rgba(70, 80, 90, 255));
    EXPECT_EQ(Px(img.get(), 1, 1), Rgba(100, 110, 120, 255));
}

TEST(ImagePng, ColourTypesAndDepths)
{
    // RGB without transparency is opaque and 24 bits.
    Img rgb = Decode(WritePng(2, 1, PNG_COLOR_TYPE_RGB, 8, Bytes{1, 2, 3, 250, 251, 252}));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->mnBits, 24);
    EXPECT_EQ(Px(rgb.get(), 0, 0), Rgba(1, 2, 3, 255));
    EXPECT_EQ(Px(rgb.get(), 1, 0), Rgba(250, 251, 252, 255));

    // One-bit grey is scaled to 0 / 255.
    Img grey1 = Decode(WritePng(8, 1, PNG_COLOR_TYPE_GRAY, 1, Bytes{0xB2}));
    ASSERT_TRUE(grey1);
    // 0xB2 is 1011 0010 in binary, and the leftmost pixel is the highest bit.
    const int bits[8] = {1, 0, 1, 1, 0, 0, 1, 0};
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(Px(grey1.get(), x, 0), bits[x] ? Rgba(255, 255, 255, 255) : Rgba(0, 0, 0, 255));
    EXPECT_EQ(grey1->mnBits, 24);

    // Four-bit grey: 0x3 -> 0x33.
    Img grey4 = Decode(WritePng(2, 1, PNG_COLOR_TYPE_GRAY, 4, Bytes{0x3F}));
    ASSERT_TRUE(grey4);
    EXPECT_EQ(Px(grey4.get(), 0, 0), Rgba(0x33, 0x33, 0x33, 255));
    EXPECT_EQ(Px(grey4.get(), 1, 0), Rgba(255, 255, 255, 255));

    // Sixteen-bit grey with alpha keeps the high bytes.
    Img ga16 = Decode(WritePng(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, Bytes{0x80, 0x11, 0x40, 0x22}));
    ASSERT_TRUE(ga16);
    EXPECT_EQ(ga16->mnBits, 32);
    // The samples are 0x8011 for grey and 0x4022 for alpha, high byte first, so dropping the low
    // bytes leaves 0x80 and 0x40.
    EXPECT_EQ(Px(ga16.get(), 0, 0), Rgba(0x80, 0x80, 0x80, 0x40));

    // Grey with a transparent grey value.
    Img greyKey = Decode(WritePng(2, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes{7, 9}, {}, Bytes{7}));
    ASSERT_TRUE(greyKey);
    EXPECT_EQ(greyKey->mnBits, 32);
    // The key changes alpha alone. The pixel keeps its grey value of 7 under an alpha of 0.
    EXPECT_EQ(Px(greyKey.get(), 0, 0), Rgba(7, 7, 7, 0));
    EXPECT_EQ(Px(greyKey.get(), 1, 0), Rgba(9, 9, 9, 255));
}

TEST(ImagePng, InterlacedMatchesPlain)
{
    // Neither side is a multiple of 8, so the interlace passes end in partial blocks. At 9 x 7 all
    // seven passes still hold pixels, and the first takes columns 0 and 8 of the top row.
    const int w = 9, h = 7;
    Bytes rgba;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned c = Rgba(x * 25, y * 30, (x * y) & 0xFF, 255 - x);
            for (int k = 0; k < 4; k++)
                rgba.push_back(c >> (8 * k) & 0xFF);
        }
    Img plain = Decode(WritePng(w, h, PNG_COLOR_TYPE_RGBA, 8, rgba));
    Img laced = Decode(WritePng(w, h, PNG_COLOR_TYPE_RGBA, 8, rgba, {}, {}, true));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(laced);
    // Comparing the whole block at once works because mpPixels has the same RGBA byte order as the
    // input and no padding between rows.
    EXPECT_EQ(memcmp(plain->mpPixels, rgba.data(), rgba.size()), 0);
    EXPECT_EQ(memcmp(laced->mpPixels, rgba.data(), rgba.size()), 0);
}

TEST(ImagePng, BadFiles)
{
    Bytes good = WritePng(4, 4, PNG_COLOR_TYPE_RGB, 8, Repeat(48, 9));
    Bytes cut(good.begin(), good.begin() + good.size() / 2);
    EXPECT_EQ(Decode(cut), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_MEMORY);   // library errors end as status 2

    // Too large on a side, or in area, or overflowing 32 bits.
    const unsigned sizes[][2] = {{20000, 1}, {5000, 5000}, {65536, 65536}, {0x7FFFFFFF, 2}};
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits and would slip past a limit tested on the
    // wrapped product. 0x7FFFFFFF x 2 still fits, but no longer does at four bytes a pixel.
    for (auto& s : sizes) {
        EXPECT_EQ(Decode(PngClaiming(s[0], s[1])), nullptr) << s[0] << "x" << s[1];
        EXPECT_EQ(gnImageError, IMGERR_MEMORY);
    }
}

// ---------------------------------------------------------------- GIF
TEST(ImageGif, CommentAndGraphicControl)
{
    SGifSpec s;
    s.width = 4;
    s.height = 2;
    s.palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    s.palette.resize(12);
    s.paletteBits = 2;
    s.indices = {0, 1, 2, 3, 3, 2, 1, 1};
    s.transparent = 2;
    s.comment = true;
    Bytes file = WriteGif(s);
    // A second frame after the first is left alone.
    file.pop_back();
    Bytes second = WriteGif(s);
    // Skips the second file's 13-byte header and its 12-byte colour table, so what is appended
    // starts with that file's own blocks and ends with its trailer.
    file.insert(file.end(), second.begin() + 13 + 12, second.end());
    Img img = Decode(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnFormat, IMG_GIF);
    EXPECT_EQ(img->mnBits, 8);
    EXPECT_EQ(img->mnTransparent, 2);
    ASSERT_TRUE(img->mpPalette);
    EXPECT_EQ(memcmp(img->mpPalette, s.palette.data(), 12), 0);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(img->mpIndices[i], s.indices[i]);
    // Index 1 is not the transparent one, yet its alpha is 0 as well. GIF pixels carry no usable
    // alpha here, and mnTransparent is what names the see-through index.
    EXPECT_EQ(Px(img.get(), 1, 0), Rgba(255, 0, 0, 0));
    EXPECT_EQ(Px(img.get(), 2, 0), Rgba(0, 255, 0, 0));
}

TEST(ImageGif, SmallestFile)
{
    // One white, transparent pixel.
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF,
                                 0, 0, 0, 0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0,
                                 0, 2, 2, 0x44, 1, 0, 0x3B};
    // The two data bytes 0x44 and 0x01 hold three 3-bit codes, lowest bits first: 4 to clear the
    // table, 0 for the pixel and 5 to end.
    Img img(ImageFromMemory(gif, sizeof gif));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnTransparent, 0);
    EXPECT_EQ(Px(img.get(), 0, 0), Rgba(255, 255, 255, 0));
}

TEST(ImageGif, LzwTableAndInterlace)
{
    // A noisy picture with flat areas: long chains, every code width, full
    // tables (reset and deferred), and each row order.
    SGifSpec s;
    s.width = 173;
    s.height = 91;
    s.palette = Ramp768();
    s.paletteBits = 8;
    unsigned seed = 12345;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) {
            // Unsigned overflow wraps by definition, so the same noise comes out in every run and
            // on every platform.
            seed = seed * 1103515245 + 12345;
            // The top 30 rows are noise, 5190 pixels that rarely form repeats and so use up the
            // 4096 codes. Below them, columns under 100 are flat, which builds long chains, and
            // the rest are bands nine pixels wide.
            s.indices.push_back(y < 30 ? (unsigned char)(seed >> 16) : x < 100 ? 7 : (unsigned char)(x / 9));
        }
    // Bit 0 of mode switches interlacing and bit 1 the deferred clear, so the four passes cover
    // each combination on the same picture.
    for (int mode = 0; mode < 4; mode++) {
        s.interlace = mode & 1;
        s.deferredClear = mode & 2;
        Img img = Decode(WriteGif(s));
        ASSERT_TRUE(img) << mode;
        // Indices are expected from top to bottom whatever order the file stored its rows in.
        EXPECT_EQ(memcmp(img->mpIndices, s.indices.data(), s.indices.size()), 0) << mode;
        // Row 80 lies below the noise and column 150 in the bands, so the index is 150 / 9 = 16
        // and the colour (16, 239, 8).
        EXPECT_EQ(Px(img.get(), 150, 80), RampColour(150 / 9, 0));
    }
}

TEST(ImageGif, LocalTableWhenNoGlobal)
{
    SGifSpec s;
    s.width = 2;
    s.height = 1;
    s.localPalette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    s.indices = {1, 3};
    Img img = Decode(WriteGif(s));
    ASSERT_TRUE(img);
    // Index 1 picks bytes 3 to 5 of the local table, and index 3 picks bytes 9 to 11.
    EXPECT_EQ(Px(img.get(), 0, 0), Rgba(4, 5, 6, 0));
    EXPECT_EQ(Px(img.get(), 1, 0), Rgba(10, 11, 12, 0));

    // Neither table: black, but decoded.
    s.localPalette.clear();
    // With no colour table to go by, the code size is given directly. Two bits allow the literals
    // 0 to 3, just enough for index 3.
    s.minCodeSize = 2;
    Img bare = Decode(WriteGif(s));
    ASSERT_TRUE(bare);
    EXPECT_EQ(Px(bare.get(), 1, 0), Rgba(0, 0, 0, 0));
    // The colour is lost without a table, but the index survives.
    EXPECT_EQ(Idx(bare.get(), 1, 0), 3);
}

TEST(ImageGif, BadFiles)
{
    SGifSpec s;
    s.width = 8;
    s.height = 8;
    s.palette = Ramp768();
    s.paletteBits = 8;
    s.indices = Repeat(64, 5);
    Bytes good = WriteGif(s);
    // Shows that the unchanged file decodes, so the failures below come from the change made in
    // each case.
    ASSERT_TRUE(Decode(good));

    // Sub-blocks that run past the end.
    Bytes cut(good.begin(), good.end() - 4);
    EXPECT_EQ(Decode(cut), nullptr);

    // An image with too little data.
    SGifSpec small = s;
    // The header still says 8 x 8, so 20 indices leave 44 of the 64 pixels without data.
    small.indices = Repeat(20, 5);
    Bytes shortData = WriteGif(small);
    EXPECT_EQ(Decode(shortData), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);

    // A code beyond the table.
    Bytes codes;
    {
        // min size 2: clear(4), 0, then 7 (never defined), at 3 bits.
        unsigned v = 4 | 0 << 3 | 7 << 6;
        codes = {(unsigned char)v, (unsigned char)(v >> 8)};
    }
    // Keeps the 13-byte header and the 768-byte colour table, then builds a new 2 x 1 image behind
    // them. The last byte of desc is the minimum code size.
    Bytes bad(good.begin(), good.begin() + 13 + 768);
    const unsigned char desc[] = {',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 2};
    bad.insert(bad.end(), desc, desc + sizeof desc);
    bad.push_back((unsigned char)codes.size());
    bad.insert(bad.end(), codes.begin(), codes.end());
    bad.push_back(0);
    bad.push_back(';');
    EXPECT_EQ(Decode(bad), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_FORMAT);

    // A code size whose literals would not be palette indices.
    Bytes wide = good;
    // The image descriptor takes 10 bytes, so the byte after it is the minimum code size. Nine
    // bits would allow literals up to 511 against a table of 256.
    wide[13 + 768 + 10] = 9;
    EXPECT_EQ(Decode(wide), nullptr);

    // Unknown extension, and a non-zero aspect byte.
    Bytes ext = good;
    // The block is well formed, with a label and an empty list of sub-blocks, so it is the label
    // itself that gets refused.
    ext.insert(ext.begin() + 13 + 768, {'!', 0x77, 0});
    EXPECT_EQ(Decode(ext), nullptr);
    Bytes aspect = good;
    // The aspect byte is the last of the 13 header bytes.
    aspect[12] = 49;
    EXPECT_EQ(Decode(aspect), nullptr);
}

// ---------------------------------------------------------------- DDS
TEST(ImageDds, CompressedKeepsItsBlocks)
{
    // Bytes in each level from 256 x 256 down to 1 x 1, at 16 bytes for a block of 4 x 4 pixels.
    // The first level is 64 x 64 x 16 = 65536. The levels of 2 x 2 and 1 x 1 still take a whole
    // block, so the size stops shrinking at 16.
    const int sizes[9] = {65536, 16384, 4096, 1024, 256, 64, 16, 16, 16};
    Bytes data;
    for (int s : sizes)
        for (int i = 0; i < s; i++)
            data.push_back((unsigned char)(data.size() * 7));
    ASSERT_EQ(data.size(), 87408u);
    Img img = Decode(WriteDds(256, 256, 0, 9, 4, "DXT5", 0, 0, data));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnFormat, IMG_DXT5);
    // For compressed images the fields change their meaning: mnTransparent holds the number of
    // levels, mnBits the total size in bytes, and mpIndices the undecoded blocks, while mpPixels
    // stays null.
    EXPECT_EQ(img->mnTransparent, 9);
    EXPECT_EQ(img->mnBits, 87408);
    EXPECT_EQ(img->mpPixels, nullptr);
    EXPECT_EQ(memcmp(img->mpIndices, data.data(), data.size()), 0);

    Img dxt1 = Decode(WriteDds(4, 4, 0, 0, 4, "DXT1", 0, 0, Repeat(8, 1)));
    ASSERT_TRUE(dxt1);
    EXPECT_EQ(dxt1->mnFormat, IMG_DXT1);
    // The header gives 0 levels, which counts as one.
    EXPECT_EQ(dxt1->mnTransparent, 1);
    // Sizes round up to whole blocks: 5 x 3 needs 2 x 1 blocks of 16 bytes, which gives the 32.
    Img dxt3 = Decode(WriteDds(5, 3, 0, 1, 4, "DXT3", 0, 0, Repeat(32, 1)));
    ASSERT_TRUE(dxt3);
    EXPECT_EQ(dxt3->mnFormat, IMG_DXT3);

    // Levels that the file does not hold.
    EXPECT_EQ(Decode(WriteDds(256, 256, 0, 9, 4, "DXT5", 0, 0, Bytes(data.begin(), data.end() - 1))), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);
    // A 4 x 4 image has just three levels (4, 2 and 1). The 64 bytes would hold five blocks of 8,
    // so it is not a lack of data that makes this fail.
    EXPECT_EQ(Decode(WriteDds(4, 4, 0, 5, 4, "DXT1", 0, 0, Repeat(64, 1))), nullptr);
    // 8 x 8 is four blocks of 8 bytes, so 32 are needed and 16 are given.
    EXPECT_EQ(Decode(WriteDds(8, 8, 0, 1, 4, "DXT1", 0, 0, Repeat(16, 1))), nullptr);
}

TEST(ImageDds, Uncompressed)
{
    // Two rows of three pixels, pitch 16: stored order kept.
    Bytes data;
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            const unsigned char px[4] = {(unsigned char)(x + 1), (unsigned char)(y + 10), 99, (unsigned char)(x * 50)};
            data.insert(data.end(), px, px + 4);
        }
        // Fills the 12 bytes of pixels up to the pitch of 16. The value differs from the pixel
        // bytes, so padding read as a pixel would show.
        data.insert(data.end(), 4, 0xEE);
    }
    Img img = Decode(WriteDds(3, 2, 16, 1, 0x41, nullptr, 32, 0xFF000000u, data));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnFormat, IMG_DDS_RGBA);
    EXPECT_EQ(img->mnBits, 32);
    EXPECT_EQ(Px(img.get(), 2, 1), Rgba(3, 11, 99, 100));
    EXPECT_EQ(Px(img.get(), 0, 0), Rgba(1, 10, 99, 0));

    // A pitch below the row size is taken as the row size.
    Img packed = Decode(WriteDds(3, 2, 0, 1, 0x41, nullptr, 32, 0xFF000000u, Bytes(data.begin(), data.begin() + 24)));
    ASSERT_TRUE(packed);
    // With rows of 12 bytes, row 1 starts at byte 12, which is the first row's 0xEE padding.
    // Seeing that value proves that the pitch of 0 was replaced by 12.
    EXPECT_EQ(Px(packed.get(), 0, 1), Rgba(0xEE, 0xEE, 0xEE, 0xEE));

    // 24 bits: three bytes a pixel, opaque.
    Img rgb = Decode(WriteDds(2, 1, 6, 1, 0x40, nullptr, 24, 0, Bytes{1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->mnFormat, IMG_DDS_RGBA);
    EXPECT_EQ(Px(rgb.get(), 1, 0), Rgba(4, 5, 6, 255));

    // Rows past the end of the file; unknown layouts.
    EXPECT_EQ(Decode(WriteDds(3, 2, 4000, 1, 0x41, nullptr, 32, 0xFF000000u, data)), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);
    EXPECT_EQ(Decode(WriteDds(3, 2, 12, 1, 0x41, nullptr, 16, 0xFF000000u, data)), nullptr);
    EXPECT_EQ(Decode(WriteDds(3, 2, 12, 1, 0x41, nullptr, 32, 0, data)), nullptr);
    EXPECT_EQ(Decode(WriteDds(100000, 100000, 0, 1, 4, "DXT1", 0, 0, data)), nullptr);
    // The data is also far too short for this size, so getting IMGERR_MEMORY and not IMGERR_READ
    // shows that the size is checked first.
    EXPECT_EQ(gnImageError, IMGERR_MEMORY);
}

// ---------------------------------------------------------------- BMP
TEST(ImageBmp, TrueColourRowsArePaddedAndFlipped)
{
    // Width 3: rows of 9 bytes padded to 12.
    Bytes rows;
    // Rows are handed to the writer from the top, unpadded and blue first, while the decoded
    // picture has to match Pattern with red first and row 0 on top.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            unsigned c = Pattern(x, y);
            rows.push_back(c >> 16 & 0xFF);
            rows.push_back(c >> 8 & 0xFF);
            rows.push_back(c & 0xFF);
        }
    Img img = Decode(WriteBmp(3, 2, 24, rows));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnFormat, IMG_BMP);
    EXPECT_EQ(img->mnBits, 24);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(Px(img.get(), x, y), Pattern(x, y)) << x << "," << y;

    Img alpha = Decode(WriteBmp(1, 2, 32, Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->mnBits, 32);
    EXPECT_EQ(Px(alpha.get(), 0, 0), Rgba(3, 2, 1, 4));
    EXPECT_EQ(Px(alpha.get(), 0, 1), Rgba(7, 6, 5, 8));

    Bytes full = WriteBmp(3, 2, 24, rows);
    // A stored row ends in 3 bytes of padding, so cutting 4 is the smallest cut that also takes a
    // byte of a pixel.
    EXPECT_EQ(Decode(Bytes(full.begin(), full.end() - 4)), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);
    // 24 bits with a colour count, and a 4-bit bitmap, are not taken.
    EXPECT_EQ(Decode(WriteBmp(3, 2, 24, rows, {}, 5)), nullptr);
    EXPECT_EQ(Decode(WriteBmp(2, 2, 4, Bytes{0x12, 0x34})), nullptr);
    // Top-down (negative height) files are not taken either.
    Bytes neg = full;
    // The height is a signed 32-bit value at offset 22, low byte first. FE FF FF FF turns the 2
    // into -2.
    neg[22] = 0xFE;
    neg[23] = neg[24] = neg[25] = 0xFF;
    EXPECT_EQ(Decode(neg), nullptr);
}

TEST(ImageBmp, PalettedPlainAndRle)
{
    Bytes pal = {30, 20, 10, 0, 60, 50, 40, 0};   // BGRX
    Img img = Decode(WriteBmp(3, 2, 8, Bytes{0, 1, 1, 1, 0, 0}, pal, 2));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnBits, 8);
    ASSERT_TRUE(img->mpPalette);
    // The stored palette is blue first with a spare fourth byte, so 30, 20, 10, 0 becomes 10, 20,
    // 30. Entries past the colour count are black.
    const unsigned char wantPal[9] = {10, 20, 30, 40, 50, 60, 0, 0, 0};
    EXPECT_EQ(memcmp(img->mpPalette, wantPal, 9), 0);   // only the two entries held
    const unsigned char want[6] = {0, 1, 1, 1, 0, 0};
    EXPECT_EQ(memcmp(img->mpIndices, want, 6), 0);

    // An 8-bit file needs a colour count; a count above 256 reads 256 entries.
    Bytes pal256(1024, 0);
    // Marks red in the last entry, so the check on 255 * 3 below fails if fewer than 256 entries
    // are read.
    pal256[255 * 4 + 2] = 77;
    EXPECT_EQ(Decode(WriteBmp(1, 1, 8, Bytes{255}, pal256, 0)), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_FORMAT);
    Img full = Decode(WriteBmp(1, 1, 8, Bytes{255}, pal256, 300));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->mpPalette[255 * 3], 77);

    // RLE8, 4 x 3, bottom row first: run + end of line; literal (padded) +
    // run; move, a run clipped at the row's end, end of bitmap.
    Bytes rle = {3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 1, 9, 0, 0, 0, 2, 2, 0, 5, 7, 0, 1};
    Img r = Decode(WriteBmp(4, 3, 8, rle, pal, 2, 1));
    ASSERT_TRUE(r);
    const unsigned char wantRle[12] = {0, 0, 7, 7, 1, 2, 3, 9, 5, 5, 5, 0};
    EXPECT_EQ(memcmp(r->mpIndices, wantRle, 12), 0);

    // Moves far outside, and a literal past the end of the file.
    Bytes away = {0, 2, 255, 255, 9, 9, 0, 2, 255, 0, 0, 1};
    Img a = Decode(WriteBmp(4, 3, 8, away, pal, 2, 1));
    ASSERT_TRUE(a);
    Bytes past = {0, 40, 1, 2};
    EXPECT_EQ(Decode(WriteBmp(4, 3, 8, past, pal, 2, 1)), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);
    // The codes themselves are valid, but the end-of-bitmap pair 0, 1 never comes, and that alone
    // is enough to refuse the file.
    Bytes unfinished = {3, 5, 0, 0};
    EXPECT_EQ(Decode(WriteBmp(4, 3, 8, unfinished, pal, 2, 1)), nullptr);
}

// ---------------------------------------------------------------- PCX
TEST(ImagePcx, DecodesUpTo640x480)
{
    Bytes pal = Ramp768();
    Bytes idx;
    // PCX marks runs with bytes from 192 up, so pixel values in that range cannot be stored as
    // plain bytes. The ramp reaches 200 at column 600, where the value stands alone and still
    // needs a run of one. Past that, the sum wraps at a byte: column 601 gives 400, stored as 144.
    for (int i = 0; i < 640; i++)
        idx.push_back((unsigned char)(i / 3 + (i > 600 ? 200 : 0)));
    Img img = Decode(WritePcx(640, 1, idx, pal));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnFormat, IMG_PCX);
    EXPECT_EQ(img->mnBits, 8);
    EXPECT_EQ(img->mnWidth, 640);
    EXPECT_EQ(memcmp(img->mpIndices, idx.data(), 640), 0);
    EXPECT_EQ(Px(img.get(), 601, 0), RampColour(idx[601], 0));
    EXPECT_EQ(memcmp(img->mpPalette, pal.data(), 768), 0);

    idx.push_back(0);
    EXPECT_EQ(Decode(WritePcx(641, 1, idx, pal)), nullptr);
    EXPECT_EQ(Decode(WritePcx(1, 481, Repeat(481, 0), pal)), nullptr);
    // Exactly 480 rows is still allowed, so the limit includes its own value, as the width of 640
    // above does.
    ASSERT_TRUE(Decode(WritePcx(1, 480, Repeat(480, 0), pal)));
}

TEST(ImagePcx, RunsAcrossRowsAndPastTheImage)
{
    Bytes pal = Ramp768();
    Img img = Decode(WritePcx(3, 2, Repeat(6, 9), pal));   // one run over both rows
    ASSERT_TRUE(img);
    EXPECT_EQ(Idx(img.get(), 2, 1), 9);

    Bytes file = WritePcx(2, 2, Repeat(4, 1), pal);
    // The pixel data starts after the 128-byte header. 0xFF has both run bits set and a count of
    // 63, of which four fit. The rest must be dropped and not written past the image.
    file[128] = 0xFF;   // a run of 63 into a 4-pixel image
    Img over = Decode(file);
    ASSERT_TRUE(over);
    EXPECT_EQ(Idx(over.get(), 1, 1), 1);

    // Data that ends early, and a file too short for its palette.
    Bytes cut = WritePcx(4, 4, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, pal);
    // The sixteen values are small and all differ, so each takes one byte. Erasing six leaves ten
    // pixels with the palette right behind them, and the reader must report missing data, not take
    // palette bytes as pixels.
    cut.erase(cut.begin() + 128 + 10, cut.begin() + 128 + 16);
    EXPECT_EQ(Decode(cut), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);
    Bytes tiny(file.begin(), file.begin() + 300);
    EXPECT_EQ(Decode(tiny), nullptr);
}

// ---------------------------------------------------------------- JPEG
TEST(ImageJpeg, GreyOnePixelWide)
{
    Bytes grey = {0, 80, 160, 240};
    Img img = Decode(WriteJpeg(1, 4, 1, grey));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnFormat, IMG_JPEG);
    EXPECT_EQ(img->mnBits, 24);
    for (int y = 0; y < 4; y++)
        ExpectNear(Px(img.get(), 0, y), Rgba(grey[y], grey[y], grey[y], 255), 2);
}

TEST(ImageJpeg, RgbAndFourChannels)
{
    Bytes rgb;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            unsigned c = Pattern(x, y);
            rgb.push_back(c & 0xFF);
            rgb.push_back(c >> 8 & 0xFF);
            rgb.push_back(c >> 16 & 0xFF);
        }
    Img img = Decode(WriteJpeg(6, 4, 3, rgb));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnBits, 24);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            ExpectNear(Px(img.get(), x, y), Pattern(x, y), 4);

    // Y, Cb, Cr and alpha.
    Bytes ycca = {100, 128, 128, 200, 100, 128, 200, 30};
    Img four = Decode(WriteJpeg(2, 1, 4, ycca));
    ASSERT_TRUE(four);
    EXPECT_EQ(four->mnBits, 32);
    ExpectNear(Px(four.get(), 0, 0), Rgba(100, 100, 100, 200), 2);
    // Cr is 72 above the neutral 128, so red is 100 + 1.402 x 72 = 201 and green 100 - 0.714 x 72
    // = 49. Blue stays at 100 because Cb is neutral, and the fourth channel passes through as
    // alpha.
    ExpectNear(Px(four.get(), 1, 0), Rgba(201, 49, 100, 30), 3);
}

TEST(ImageJpeg, BadFiles)
{
    Bytes noise(16 * 16 * 3);
    // Noise compresses badly, which keeps the coded data long. Cutting 40 bytes then removes
    // picture data and not just the two-byte end marker.
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (unsigned char)(i * i * 31 >> 3);
    Bytes good = WriteJpeg(16, 16, 3, noise);
    ASSERT_TRUE(Decode(good));
    EXPECT_EQ(Decode(Bytes(good.begin(), good.end() - 40)), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);
    EXPECT_EQ(Decode(Bytes(good.begin(), good.begin() + 20)), nullptr);

    // A frame header that claims 60000 x 60000.
    Bytes huge = good;
    // Looks for the baseline frame marker FF C0. Two length bytes and one precision byte follow
    // it, then height at +5 and width at +7, high byte first, and 0xEA60 is 60000. The loop bound
    // keeps these writes inside the file.
    for (size_t i = 2; i + 9 < huge.size(); i++)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 0xEA;
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    EXPECT_EQ(Decode(huge), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_MEMORY);

    // Two channels are not a layout the reader takes.
    EXPECT_EQ(Decode(WriteJpeg(2, 2, 2, Repeat(8, 100))), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_FORMAT);
}

// ---------------------------------------------------------------- TGA
TEST(ImageTga, PixelSizesAndOrder)
{
    STgaSpec t;
    t.width = 2;
    t.height = 1;
    t.bits = 16;
    // Low byte first, the pixels are 0x7FFF and 0x0421, with five bits a channel: 31 widens to 255
    // and 1 to 8. The top bit is clear in both, yet the pixels are expected to be opaque.
    t.pixels = {0xFF, 0x7F, 0x21, 0x04};
    Img img = Decode(WriteTga(t));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnFormat, IMG_TGA);
    EXPECT_EQ(img->mnBits, 16);
    EXPECT_EQ(Px(img.get(), 0, 0), Rgba(255, 255, 255, 255));
    EXPECT_EQ(Px(img.get(), 1, 0), Rgba(8, 8, 8, 255));

    // 24 bits bottom-up; 32 bits top-down with alpha; image id skipped.
    STgaSpec b;
    b.width = 1;
    b.height = 2;
    b.desc = 0;
    b.id = {'h', 'i'};
    // With desc 0 the first stored pixel is the bottom one, so 1, 2, 3 ends up at row 1 as red 3,
    // green 2, blue 1.
    b.pixels = {1, 2, 3, 4, 5, 6};
    Img bottom = Decode(WriteTga(b));
    ASSERT_TRUE(bottom);
    EXPECT_EQ(Px(bottom.get(), 0, 0), Rgba(6, 5, 4, 255));
    EXPECT_EQ(Px(bottom.get(), 0, 1), Rgba(3, 2, 1, 255));
    b.bits = 32;
    b.desc = 0x28;
    b.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    Img top = Decode(WriteTga(b));
    ASSERT_TRUE(top);
    EXPECT_EQ(Px(top.get(), 0, 0), Rgba(3, 2, 1, 4));

    // Two-way interleave: stored rows go to 0, 2, 1, 3.
    STgaSpec g;
    g.type = 3;
    g.width = 1;
    g.height = 4;
    g.bits = 8;
    g.desc = 0x20 | 0x40;
    g.pixels = {10, 20, 30, 40};
    Img laced = Decode(WriteTga(g));
    ASSERT_TRUE(laced);
    const unsigned char want[4] = {10, 30, 20, 40};
    for (int y = 0; y < 4; y++)
        EXPECT_EQ(Px(laced.get(), 0, y), Rgba(want[y], want[y], want[y], 255));
}

TEST(ImageTga, ColourMapsAndRuns)
{
    // 16-bit map entries from index 2; 16-bit indices, one past any map.
    STgaSpec m;
    m.type = 1;
    m.mapType = 1;
    m.mapFirst = 2;
    m.mapLength = 2;
    m.mapBits = 16;
    // The two entries are 0x7C00 and 0x03E0. As the map starts at index 2, they answer to indices
    // 2 and 3, and both index 0 below the map and 0xFFFF above it come out as opaque black.
    m.map = {0x00, 0x7C, 0xE0, 0x03};   // red, green
    m.width = 4;
    m.height = 1;
    m.bits = 16;
    m.pixels = {2, 0, 3, 0, 0, 0, 0xFF, 0xFF};
    Img img = Decode(WriteTga(m));
    ASSERT_TRUE(img);
    EXPECT_EQ(Px(img.get(), 0, 0), Rgba(255, 0, 0, 255));
    EXPECT_EQ(Px(img.get(), 1, 0), Rgba(0, 255, 0, 255));
    EXPECT_EQ(Px(img.get(), 2, 0), Rgba(0, 0, 0, 255));
    EXPECT_EQ(Px(img.get(), 3, 0), Rgba(0, 0, 0, 255));

    // Run-length colour-mapped with a 24-bit map, runs across rows.
    STgaSpec r;
    r.type = 9;
    r.mapType = 1;
    r.mapLength = 2;
    r.mapBits = 24;
    r.map = {1, 2, 3, 4, 5, 6};
    r.width = 3;
    r.height = 3;
    r.bits = 8;
    r.rle = true;
    // The first four pixels are equal in a picture three wide, so a run that starts in row 0 ends
    // in row 1.
    r.pixels = {0, 0, 0, 0, 1, 0, 1, 1, 1};
    Img rle = Decode(WriteTga(r));
    ASSERT_TRUE(rle);
    EXPECT_EQ(Px(rle.get(), 0, 1), Rgba(3, 2, 1, 255));
    EXPECT_EQ(Px(rle.get(), 1, 1), Rgba(6, 5, 4, 255));
    EXPECT_EQ(Px(rle.get(), 2, 2), Rgba(6, 5, 4, 255));

    // A map reaching past its table.
    m.mapFirst = 16381;
    EXPECT_EQ(Decode(WriteTga(m)), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_FORMAT);
}

TEST(ImageTga, BadFiles)
{
    STgaSpec t;
    t.width = 4;
    t.height = 4;
    t.pixels = Repeat(48, 7);
    Bytes raw = WriteTga(t);
    EXPECT_EQ(Decode(Bytes(raw.begin(), raw.end() - 1)), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);
    t.rle = true;
    t.type = 10;
    Bytes rle = WriteTga(t);
    EXPECT_EQ(Decode(Bytes(rle.begin(), rle.end() - 1)), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);
    // Runs that say 4096 x 4096 in a few bytes: cut off, not out of memory.
    Bytes huge = rle;
    // Width is at offset 12 and height at 14, low byte first, so 00 10 reads as 0x1000 = 4096.
    huge[12] = huge[14] = 0x00;
    huge[13] = huge[15] = 0x10;
    EXPECT_EQ(Decode(huge), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_READ);

    t.bits = 12;
    EXPECT_EQ(Decode(WriteTga(t)), nullptr);
    // Puts back the field changed by the case before, so that each of these cases has its own
    // fault.
    t.bits = 24;
    t.type = 4;
    EXPECT_EQ(Decode(WriteTga(t)), nullptr);
    t.type = 2;
    t.width = 0;
    EXPECT_EQ(Decode(WriteTga(t)), nullptr);
    // The largest size the two 16-bit header fields can hold. The pixel count just fits in 32
    // bits, but the byte count does not.
    t.width = 65535;
    t.height = 65535;
    EXPECT_EQ(Decode(WriteTga(t)), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_MEMORY);
}

// ---------------------------------------------------------------- TIFF
TEST(ImageTiff, ReadsFromTheBuffer)
{
    Bytes rgb;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            unsigned c = Pattern(x, y);
            rgb.push_back(c & 0xFF);
            rgb.push_back(c >> 8 & 0xFF);
            rgb.push_back(c >> 16 & 0xFF);
        }
    Img img = Decode(WriteTiff(6, 4, 3, rgb));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->mnFormat, IMG_TIFF);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(Px(img.get(), x, y), Pattern(x, y)) << x << "," << y;

    Img alpha = Decode(WriteTiff(1, 2, 4, Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(alpha);
    // The colours come back as stored and are not scaled by the low alpha of 4.
    EXPECT_EQ(Px(alpha.get(), 0, 0), Rgba(1, 2, 3, 4));
    EXPECT_EQ(Px(alpha.get(), 0, 1), Rgba(5, 6, 7, 8));

    Img grey = Decode(WriteTinyTiff(2, 1, Bytes{50, 200}));
    ASSERT_TRUE(grey);
    EXPECT_EQ(Px(grey.get(), 1, 0), Rgba(200, 200, 200, 255));
}

TEST(ImageTiff, BadFiles)
{
    // A single byte of data would also fail as a short file, so the error code is what shows that
    // the size was refused first.
    EXPECT_EQ(Decode(WriteTinyTiff(60000, 60000, Bytes{1})), nullptr);
    EXPECT_EQ(gnImageError, IMGERR_MEMORY);
    // The strip lies past the end of the file.
    Bytes cut = WriteTinyTiff(64, 64, Repeat(4096, 3));
    cut.resize(cut.size() - 4000);
    EXPECT_EQ(Decode(cut), nullptr);
}

// ---------------------------------------------------------------- all formats
TEST(ImageFile, EveryCutFileFailsQuietly)
{
    Bytes rgb(6 * 4 * 3, 0);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (unsigned char)(i * 13);
    SGifSpec g;
    g.width = 6;
    g.height = 4;
    g.palette = Ramp768();
    g.paletteBits = 8;
    g.indices = Bytes(rgb.begin(), rgb.begin() + 24);
    STgaSpec t;
    t.type = 10;
    t.rle = true;
    t.width = 6;
    t.height = 4;
    t.pixels = rgb;
    Bytes bgr = rgb;
    Bytes pal4 = {1, 2, 3, 0, 4, 5, 6, 0};
    // The slack is how many bytes at the end a file can lose and still decode. The BMP has rows of
    // 18 bytes padded to 20, hence 2, while the RLE bitmap has none because its end marker is
    // required.
    struct { const char* name; Bytes file; size_t slack; } cases[] = {
        {"png", WritePng(6, 4, PNG_COLOR_TYPE_RGB, 8, rgb), 0},
        {"gif", WriteGif(g), 1},                         // the trailer is not needed
        {"dds", WriteDds(8, 8, 0, 4, 4, "DXT1", 0, 0, Repeat(32 + 8 + 8 + 8, 3)), 0},
        {"bmp", WriteBmp(6, 4, 24, bgr), 2},             // nor the last row's padding
        {"bmp-rle", WriteBmp(4, 3, 8, Bytes{4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 1}, pal4, 2, 1), 0},
        {"jpeg", WriteJpeg(6, 4, 3, rgb), 0},
        {"tga", WriteTga(t), 0},
        {"tiff", WriteTiff(6, 4, 3, rgb), 0},
    };
    // The image libraries can print their own warnings and errors. Capturing starts before the
    // first decode so that any such output fails the test at the end.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (auto& c : cases) {
        // The whole file has to decode first, or the failures of its cut forms would prove
        // nothing.
        ASSERT_TRUE(Decode(c.file)) << c.name;
        // Starts with an empty file and stops one byte short of the shortest length that is
        // allowed to decode.
        for (size_t n = 0; n + c.slack < c.file.size(); n++) {
            // Each cut is copied into a vector of its own, so the rest of the good file does not
            // sit behind it for a reader that runs too far.
            Bytes part(c.file.begin(), c.file.begin() + n);
            Img img = Decode(part);
            EXPECT_FALSE(img) << c.name << " cut to " << n << " of " << c.file.size();
        }
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}
