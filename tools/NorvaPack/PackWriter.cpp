/*
 * Collects entries in memory and lays them out as one pack. mfAdd decides at once how an entry is
 * stored and keeps those bytes; mfBuild joins header, data and directory from them, and mfWrite
 * saves the result. Numbers are 32-bit little-endian, written over space that must already exist.
 */
#include "NorvaPack/PackWriter.h"
#include "NorvaPack/LzssEncode.h"
#include <cstdio>
#include <cstring>

static void PutLE32(std::vector<unsigned char>& v, size_t at, int value)
{
    v[at] = (unsigned char)value;
    v[at + 1] = (unsigned char)(value >> 8);
    v[at + 2] = (unsigned char)(value >> 16);
    v[at + 3] = (unsigned char)(value >> 24);
}

bool CPackWriter::mfAdd(const std::string& name, const void* data, size_t size, int kind)
{
    // 63 characters leave at least one zero in the 64-byte name field of the directory entry.
    if (name.empty() || name.size() > 63 || size > 0x7FFFFFF0u)
        return false;
    SEntry e;
    e.name = name;
    e.kind = PACK_PLAIN;
    const unsigned char* bytes = (const unsigned char*)data;
    if (kind != PACK_PLAIN && size)
    {
        // The unpacked size goes in front and counts in the comparison: with PACK_AUTO, 100 bytes
        // are kept packed only if the LZSS stream is 95 bytes or shorter.
        std::vector<unsigned char> packed(4);
        PutLE32(packed, 0, (int)size);
        LzssEncode(bytes, size, packed);
        if (kind == PACK_LZSS || packed.size() < size)
        {
            e.kind = PACK_LZSS;
            e.stored.swap(packed);
        }
    }
    if (e.kind == PACK_PLAIN)
        e.stored.assign(bytes, bytes + size);
    mEntries.push_back(std::move(e));
    return true;
}

std::vector<unsigned char> CPackWriter::mfBuild() const
{
    std::vector<unsigned char> out(20);
    memcpy(out.data(), "NPCK", 4);
    PutLE32(out, 4, 1);
    PutLE32(out, 8, 0);
    PutLE32(out, 12, (int)mEntries.size());

    std::vector<size_t> offsets;
    for (const SEntry& e : mEntries)
    {
        offsets.push_back(out.size());
        out.insert(out.end(), e.stored.begin(), e.stored.end());
    }
    size_t dir = out.size();
    PutLE32(out, 16, mEntries.empty() ? -1 : (int)dir);
    for (size_t i = 0; i < mEntries.size(); i++)
    {
        const SEntry& e = mEntries[i];
        size_t at = out.size();
        out.resize(at + 88, 0);
        memcpy(&out[at], e.name.c_str(), e.name.size());
        PutLE32(out, at + 64, (int)e.stored.size());
        PutLE32(out, at + 68, (int)offsets[i]);
        // Links to the next entry. With two entries of 10 stored bytes the data lie at 20 and 30
        // and the directory at 40; its first entry points to 128, the last holds -1.
        PutLE32(out, at + 72, i + 1 < mEntries.size() ? (int)(at + 88) : -1);
        PutLE32(out, at + 84, e.kind);
    }
    return out;
}

bool CPackWriter::mfWrite(const char* path, std::string& error) const
{
    std::vector<unsigned char> data = mfBuild();
    // Checked before the file is opened, so a refused pack leaves an existing file untouched.
    if (data.size() > 0x7FFFFFFFu)
    {
        error = "pack too large";
        return false;
    }
    FILE* f = fopen(path, "wb");
    if (!f)
    {
        error = std::string("can't create ") + path;
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first in the condition so that the file is closed even after a short write.
    ok = fclose(f) == 0 && ok;
    if (!ok)
        error = std::string("error writing ") + path;
    return ok;
}
