#pragma once
// A fresh folder for a test, removed with all it holds when the object goes.
#include <string>

class CTempDir
{
public:
    // The folder is "<parent>/<name>XXXXXX" with the X made unique; parent
    // null is the system's temporary folder, "" the working directory (the
    // path is then relative). Empty path on failure.
    explicit CTempDir(const char* name = "norva-", const char* parent = nullptr);
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& mfPath() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }
    // Makes the folder the working directory until the object goes.
    bool mfEnter();

private:
    std::string mPath;
    std::string mOldDir;
};
