// NorvaPack: makes a resource pack from files.
//   NorvaPack <pack> [-a | -s | -z] [name=]file ...
// -a packs the files that follow when that makes them smaller (the default),
// -s stores them plain, -z always packs them. An entry is named after its
// file unless a name is given. The engine reads no entry of 0 bytes and no
// pack without entries, so an empty file or no file at all is refused and
// nothing is written.
#include "NorvaPack/PackWriter.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static bool ReadWholeFile(const char* path, std::vector<unsigned char>& data)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: NorvaPack <pack> [-a | -s | -z] [name=]file ...\n");
        return 2;
    }
    CPackWriter pack;
    int kind = PACK_AUTO;
    int entries = 0;
    for (int i = 2; i < argc; i++)
    {
        const char* arg = argv[i];
        if (!strcmp(arg, "-a") || !strcmp(arg, "-s") || !strcmp(arg, "-z"))
        {
            kind = arg[1] == 'a' ? PACK_AUTO : arg[1] == 's' ? PACK_PLAIN : PACK_LZSS;
            continue;
        }
        std::string name, file = arg;
        if (const char* eq = strchr(arg, '='))
        {
            name.assign(arg, eq - arg);
            file = eq + 1;
        }
        else
        {
            size_t slash = file.find_last_of("/\\");
            name = slash == std::string::npos ? file : file.substr(slash + 1);
        }
        std::vector<unsigned char> data;
        if (!ReadWholeFile(file.c_str(), data))
        {
            fprintf(stderr, "NorvaPack: can't read %s\n", file.c_str());
            return 1;
        }
        if (data.empty())
        {
            fprintf(stderr, "NorvaPack: %s is empty: a pack entry needs at least one byte\n", file.c_str());
            return 1;
        }
        if (!pack.mfAdd(name, data.data(), data.size(), kind))
        {
            fprintf(stderr, "NorvaPack: bad entry name '%s' (1 to 63 characters)\n", name.c_str());
            return 1;
        }
        entries++;
    }
    if (!entries)
    {
        fprintf(stderr, "NorvaPack: no files for %s: a pack needs at least one entry\n", argv[1]);
        return 1;
    }
    std::string error;
    if (!pack.mfWrite(argv[1], error))
    {
        fprintf(stderr, "NorvaPack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
