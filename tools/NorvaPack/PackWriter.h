#pragma once
// Builds resource packs ("NPCK" version 1): a 20-byte header, the entries'
// data, then the chain of 88-byte directory entries.
#include <string>
#include <vector>

enum
{
    PACK_PLAIN = 0,     // stored as it is
    PACK_LZSS = 2,      // packed with LZSS
    PACK_AUTO = -1      // packed when that is smaller
};

class CPackWriter
{
public:
    // Adds an entry. Names hold at most 63 characters; false otherwise.
    bool mfAdd(const std::string& name, const void* data, size_t size, int kind = PACK_AUTO);
    // The whole pack file.
    std::vector<unsigned char> mfBuild() const;
    // Writes the pack; false with the reason in error.
    bool mfWrite(const char* path, std::string& error) const;

private:
    struct SEntry
    {
        std::string                name;
        int                        kind;
        std::vector<unsigned char> stored;   // the bytes in the file
    };
    std::vector<SEntry> mEntries;
};
