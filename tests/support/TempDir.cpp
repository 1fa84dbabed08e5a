/*
 * Makes a uniquely named folder with mkdtemp, can make it the working directory, and undoes both
 * on destruction.
 */
#include "TempDir.h"
#include <filesystem>
#include <unistd.h>
#include <vector>

CTempDir::CTempDir(const char* name, const char* parent)
{
    std::string pattern = std::string(name) + "XXXXXX";
    if (!parent)
    {
        std::error_code ec;
        std::string tmp = std::filesystem::temp_directory_path(ec).string();
        pattern = (tmp.empty() ? std::string("/tmp") : tmp) + "/" + pattern;
    }
    else if (*parent)
        pattern = std::string(parent) + "/" + pattern;
    // mkdtemp writes the unique name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()))
        mPath = buf.data();
}

CTempDir::~CTempDir()
{
    // Leave the folder before it is removed; a relative mPath also resolves only from the old
    // directory.
    if (!mOldDir.empty())
        (void)!chdir(mOldDir.c_str());
    std::error_code ec;
    if (!mPath.empty())
        std::filesystem::remove_all(mPath, ec);
}

bool CTempDir::mfEnter()
{
    if (mPath.empty())
        return false;
    std::error_code ec;
    std::string old = std::filesystem::current_path(ec).string();
    if (ec || chdir(mPath.c_str()) != 0)
        return false;
    // Only the first entry is remembered.
    if (mOldDir.empty())
        mOldDir = old;
    return true;
}
