// Deleting what a folder holds (ClearCache, save-game slots).
#include "Engine/App/AppCommands.h"
#include "Platform/Win32/Files.h"
#include <string>

enum { MAX_DEPTH = 12 };

static int DeleteBelow(const std::string& folder, int depth)
{
    if (depth > MAX_DEPTH)
        return 0;
    int removed = 0;
    // After every deletion the listing starts again; what cannot go is passed over.
    for (bool again = true; again;)
    {
        again = false;
        _finddata_t fd;
        intptr_t find = _findfirst((folder + "\\*.*").c_str(), &fd);
        if (find == -1)
            break;
        do
        {
            if (fd.name[0] == '.')
                continue;
            std::string path = folder + "\\" + fd.name;
            bool gone;
            if (fd.attrib & _A_SUBDIR)
            {
                removed += DeleteBelow(path, depth + 1);
                gone = RemoveDirectoryA(path.c_str());
            }
            else
                gone = DeleteFileA(path.c_str());   // a link goes, never what it leads to
            if (gone)
            {
                removed++;
                again = true;
                break;
            }
        } while (_findnext(find, &fd) == 0);
        _findclose(find);
    }
    return removed;
}

int DeleteFolderContents(const char* folder)
{
    if (!folder || !*folder)
        return 0;
    std::string f = folder;
    while (f.size() > 1 && (f.back() == '/' || f.back() == '\\'))
        f.pop_back();
    return DeleteBelow(f, 0);
}
