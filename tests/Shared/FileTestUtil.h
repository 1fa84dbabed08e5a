/*
 * Lets tests work on real files and see what the system object is told. CTempDir makes a fresh
 * folder with mkdtemp and joins names to it, and the read and write helpers pass bytes through
 * binary streams unchanged. CWithRecordingSystem saves gpSystem, points it at its own mSystem and
 * restores it on destruction, so nested ones must end in the reverse order of their start.
 */
#pragma once
// Helpers of the Shared tests: a temporary folder removed afterwards, file
// writing and reading, and a system object whose fatal error throws and which
// keeps what was printed.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "TestSystem.h"

class CTempDir
{
public:
    CTempDir()
    {
        std::string base = std::filesystem::temp_directory_path().string() + "/norvaXXXXXX";
        // mkdtemp rewrites the X characters in place, so it needs a writable, terminated copy;
        // mPath stays empty if it fails.
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()))
            mPath = buf.data();
    }
    ~CTempDir()
    {
        std::error_code ec;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ec);
    }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }
    const std::string& mfPath() const { return mPath; }

private:
    std::string mPath;
};

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_NE(f, nullptr) << path;
    if (!data.empty())
        fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

inline void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::vector<unsigned char> data;
    if (FILE* f = fopen(path.c_str(), "rb"))
    {
        // An int keeps EOF apart from the byte 0xFF.
        int c;
        while ((c = fgetc(f)) != EOF)
            data.push_back((unsigned char)c);
        fclose(f);
    }
    return data;
}

struct SPrinted
{
    int         level;
    std::string text;
};

class CRecordingSystem : public CTestSystem
{
public:
    std::vector<SPrinted> mPrinted;
    std::string           mFatal;

    void mfPrintf(int level, const char* fmt, ...) override
    {
        char buf[2048];
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
        mPrinted.push_back({ level, buf });
    }
    [[noreturn]] void mfFatal(const char* fmt, ...) override
    {
        char buf[2048];
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
        mFatal = buf;
        // The thrown pointer leads into mFatal, so it holds only while this object lives and
        // mFatal is unchanged.
        throw (const char*)mFatal.c_str();
    }
};

// Puts a recording system object in place for the life of the fixture.
class CWithRecordingSystem
{
public:
    CWithRecordingSystem() : mpOld(gpSystem) { gpSystem = &mSystem; }
    ~CWithRecordingSystem() { gpSystem = mpOld; }
    CRecordingSystem mSystem;

private:
    CSystemDriver* mpOld;
};
