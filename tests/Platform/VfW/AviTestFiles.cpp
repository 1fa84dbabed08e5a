// Small AVI files, chunk by chunk.
#include "AviTestFiles.h"
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Lays out a two-frame AVI file as bytes in memory, with the spec's fields bending chosen parts of
// it. SOut appends little-endian values to a growing vector; open writes an id and a zero size
// word and returns where that word sits, and close goes back to fill it in, so a list is closed
// only once its contents are written. Headers and formats are gathered in an SOut of their own,
// because a chunk's size goes out before its bytes. BuildAvi writes the headers, then frames and
// sound while noting where each chunk landed, and last the optional index made from those notes.
struct SOut
{
    std::vector<unsigned char> d;
    void u32(uint32_t v) { for (int i = 0; i < 4; i++) d.push_back((unsigned char)(v >> (8 * i))); }
    void u16(uint16_t v) { d.push_back((unsigned char)v); d.push_back((unsigned char)(v >> 8)); }
    void cc(const char* s) { d.insert(d.end(), s, s + 4); }
    // RIFF chunks start on even offsets, so an odd length gets one zero byte that the chunk's size
    // word leaves out: 5 bytes are announced as 5 and take up 6.
    void bytes(const std::vector<unsigned char>& b) { d.insert(d.end(), b.begin(), b.end()); if (b.size() & 1) d.push_back(0); }
    size_t open(const char* id, const char* form)
    {
        cc(id);
        size_t at = d.size();
        u32(0);
        if (form)
            cc(form);
        return at;
    }
    // The size counts everything after the size word itself, form type included; a positive grow
    // makes the list claim bytes it does not hold.
    void close(size_t at, int grow = 0) { put(at, (uint32_t)(d.size() - at - 4 + grow)); }
    void put(size_t at, uint32_t v) { for (int i = 0; i < 4; i++) d[at + i] = (unsigned char)(v >> (8 * i)); }
    void chunk(const char* id, const std::vector<unsigned char>& b) { cc(id); u32((uint32_t)b.size()); bytes(b); }
};

} // namespace

std::vector<unsigned char> BuildAvi(const SAviSpec& s)
{
    // DIB rows are padded to 4 bytes: 8 pixels of 24 bits are 192 bits, (192 + 31) / 32 * 4 = 24
    // bytes, so 4 rows make an image of 96.
    const int row = (s.mnWidth * s.mnBits + 31) / 32 * 4;
    const int image = row * s.mnHeight;
    const int align = s.mnAlign >= 0 ? s.mnAlign : s.mnChannels * 2;
    SOut o;
    const size_t riff = o.open("RIFF", s.mbNotAvi ? "WAVE" : "AVI ");
    const size_t hdrl = o.open("LIST", "hdrl");
    std::vector<unsigned char> avih(56, 0);
    o.chunk("avih", avih);

    // video
    const size_t strl = o.open("LIST", "strl");
    SOut h;
    h.cc("vids");
    h.cc(s.mbJpeg ? "MJPG" : "DIB ");
    h.u32(0); h.u16(0); h.u16(0); h.u32(0);
    h.u32((uint32_t)s.mnScale); h.u32((uint32_t)s.mnRate); h.u32(0); h.u32(2);
    h.u32((uint32_t)image); h.u32(0); h.u32(0);
    h.u16(0); h.u16(0); h.u16((uint16_t)s.mnWidth); h.u16((uint16_t)s.mnHeight);
    o.chunk("strh", h.d);
    SOut f;
    f.u32(40); f.u32((uint32_t)s.mnWidth); f.u32((uint32_t)s.mnHeight); f.u16(1); f.u16((uint16_t)s.mnBits);
    if (s.mbJpeg)
        f.cc("MJPG");
    else
        f.u32(0);
    f.u32((uint32_t)image); f.u32(0); f.u32(0); f.u32((uint32_t)s.mnColours); f.u32(0);
    // Palette entries lie in memory as blue, green, red, zero, so 0x00ff0000 written low byte
    // first is red and 0x000000ff is blue.
    for (int i = 0; i < s.mnColours; i++)
        f.u32(i == 0 ? 0x00ff0000u : i == 1 ? 0x000000ffu : 0);
    if (s.mnPaletteBytes >= 0)
        f.d.resize(40 + (size_t)s.mnPaletteBytes);
    o.chunk("strf", f.d);
    o.close(strl, s.mnStrlGrow);

    // sound
    const size_t strl2 = o.open("LIST", "strl");
    SOut a;
    a.cc("auds"); a.u32(0); a.u32(0); a.u16(0); a.u16(0); a.u32(0);
    // Rate over scale stays 22050 for any block size; a block size of 0 counts as 1 here, yet is
    // still written as 0 in the sample size and the format.
    a.u32((uint32_t)(align ? align : 1)); a.u32(22050u * (align ? align : 1)); a.u32(0); a.u32(64);
    a.u32(1024); a.u32(0); a.u32((uint32_t)align);
    a.u16(0); a.u16(0); a.u16(0); a.u16(0);
    o.chunk("strh", a.d);
    SOut w;
    w.u16(1); w.u16((uint16_t)s.mnChannels); w.u32(22050); w.u32(22050u * align); w.u16((uint16_t)align); w.u16(16); w.u16(0);
    o.chunk("strf", w.d);
    o.close(strl2);
    o.close(hdrl);

    const size_t movi = o.open("LIST", "movi");
    // Index offsets count from the "movi" word, 4 bytes past the list's size word, so the first
    // frame chunk gets offset 4.
    const size_t moviWord = movi + 4;
    struct SEntry { std::string id; uint32_t off, size; };
    std::vector<SEntry> index;
    auto add = [&](const char* id, const std::vector<unsigned char>& b) {
        index.push_back({ id, (uint32_t)(o.d.size() - moviWord), (uint32_t)b.size() });
        o.chunk(id, b);
    };
    for (int i = 0; i < 2; i++)
    {
        std::vector<unsigned char> frame((size_t)(s.mnFrameBytes >= 0 ? s.mnFrameBytes : image), 0);
        if (s.mbJpeg)
            for (size_t k = 0; k < frame.size(); k++)
                frame[k] = (unsigned char)(k * 37 + 1);
        else
            for (int y = 0; y < s.mnHeight; y++)
                for (int x = 0; x < s.mnWidth; x++)
                {
                    const size_t at = (size_t)y * row + (size_t)x * s.mnBits / 8;
                    const bool bottom = y < s.mnHeight / 2;
                    // A frame chunk cut short by mnFrameBytes takes only the pixels that fit; the
                    // check covers the three bytes a 24-bit pixel needs.
                    if (at + 2 >= frame.size())
                        continue;
                    if (s.mnBits == 8)
                        frame[at] = bottom ? 1 : 0;
                    else if (s.mnBits >= 24)
                        frame[at + (bottom ? 0 : 2)] = 255;
                }
        add(s.mbJpeg ? "00dc" : "00db", frame);
        std::vector<unsigned char> sound((size_t)32 * (align ? align : 1));
        for (size_t k = 0; k < sound.size(); k++)
            sound[k] = (unsigned char)(k + i);
        add("01wb", sound);
    }
    o.close(movi);
    if (s.mbIndex)
    {
        SOut x;
        for (const SEntry& e : index)
        {
            x.cc(e.id.c_str());
            x.u32(0x10);
            x.u32(s.mbBadIndex ? e.off + 3 : e.off);
            x.u32(e.size);
        }
        o.chunk("idx1", x.d);
    }
    o.close(riff, s.mnRiffGrow);
    return o.d;
}
