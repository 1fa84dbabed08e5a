/*
 * Reads and writes whole files for tests: both WriteFile forms end in Write, which throws on
 * failure, while ReadBytes and CopyMenuFiles read through ReadFile, where a file that cannot be
 * opened looks like an empty one.
 */
#include "TestFile.h"
#include <cstdio>
#include <filesystem>
#include <stdexcept>

static void Write(const std::string& path, const void* data, size_t size)
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    bool ok = fwrite(data, 1, size, f) == size;
    // fclose stands first so that a short write still closes the file. It also flushes, so a full
    // disk may show only here.
    if (fclose(f) != 0 || !ok)
        throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    Write(path, bytes.data(), bytes.size());
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    Write(path, bytes.data(), bytes.size());
}

std::string ReadFile(const std::string& path)
{
    std::string data;
    if (FILE* f = fopen(path.c_str(), "rb"))
    {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, n);
        fclose(f);
    }
    return data;
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::string data = ReadFile(path);
    return std::vector<unsigned char>(data.begin(), data.end());
}

bool CopyMenuFiles(const std::string& bin, const std::string& run)
{
    bool all = true;
    for (const char* name : { "Interface.ini", "Strings.ini", "bots.ini", "credits.ini", "skins.ini" })
    {
        std::vector<unsigned char> bytes = ReadBytes(bin + "/" + name);
        // A missing file and an empty one both read as no bytes: the result turns false, but the
        // loop goes on with the other names.
        all = all && !bytes.empty();
        WriteFile(run + "/" + name, bytes);
    }
    return all;
}
