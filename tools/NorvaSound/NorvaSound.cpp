// NorvaSound: writes the sample sounds below a sounds folder.
//   NorvaSound <folder>
#include "NorvaSound/SoundTable.h"
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: NorvaSound <folder>\n");
        return 2;
    }
    for (const SSampleSound& s : SampleSounds())
    {
        // Names hold subfolders, as in "weapon/rl/fly.wav", so the parent is made first. A failure
        // there is left in ec and shows when the file cannot be opened.
        std::filesystem::path path = std::filesystem::path(argv[1]) / s.name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::vector<unsigned char> bytes = SampleSoundFile(s);
        FILE* f = fopen(path.c_str(), "wb");
        // After a short write f is still open and must be closed before leaving; after a failed
        // open it is null.
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        {
            fprintf(stderr, "NorvaSound: cannot write %s\n", path.c_str());
            if (f)
                fclose(f);
            return 1;
        }
        fclose(f);
    }
    return 0;
}
