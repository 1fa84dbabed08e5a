// Writes the sample models into a models folder; with --effectors also the
// effector script of their skins (Data/Effectors/Models.nes is made so):
//   NorvaModel <manifest> <models folder> [--effectors <script>]
//   NorvaModel --dump <manifest> [model path]
#include "ModelSet.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// Opens in binary so that no byte is translated, which the comparison in WriteFile relies on.
// False means the file could not be opened; an empty file gives true and an empty string.
static bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return true;
}

// Writes only what changed, so a rerun leaves the files as they are.
static bool WriteFile(const std::filesystem::path& path, const void* data, size_t size)
{
    std::string old;
    // The sizes are compared first, so a file that merely starts with the new bytes does not count
    // as unchanged.
    if (ReadFile(path.string(), old) && old.size() == size && !old.compare(0, size, (const char*)data, size))
        return true;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char*)data, (std::streamsize)size);
    return (bool)f;
}

int main(int argc, char** argv)
{
    bool dump = argc >= 3 && std::string(argv[1]) == "--dump";
    // The option is taken only with exactly five argv entries, so argv[4] exists when the script
    // is written.
    bool effectors = !dump && argc == 5 && std::string(argv[3]) == "--effectors";
    if (!dump && argc != 3 && !effectors)
    {
        fprintf(stderr, "usage: NorvaModel <manifest> <models folder> [--effectors <script>]\n"
                        "       NorvaModel --dump <manifest> [model path]\n");
        return 2;
    }
    const char* manifest = argv[dump ? 2 : 1];
    std::string text, error;
    std::vector<nmodel::SModelEntry> entries;
    // When the file cannot be opened, ReadManifest is not run and error stays empty, which selects
    // the message "cannot be read".
    if (!ReadFile(manifest, text) || !nmodel::ReadManifest(text, entries, error))
    {
        fprintf(stderr, "NorvaModel: %s: %s\n", manifest, error.empty() ? "cannot be read" : error.c_str());
        return 1;
    }
    if (dump)
    {
        // Without a model path argc is 3, and the first test lets each entry through before
        // argv[3] is looked at.
        for (const nmodel::SModelEntry& e : entries)
            if (argc < 4 || e.path == argv[3])
                fputs(nmodel::DumpEntry(e).c_str(), stdout);
        return 0;
    }
    std::filesystem::path models = argv[2];
    // The first failed write ends the run with 1. Files written before it stay, and a rerun skips
    // those that still match.
    for (const nmodel::SOutFile& f : nmodel::BuildModelSet(entries))
        if (!WriteFile(models / f.path, f.bytes.data(), f.bytes.size()))
        {
            fprintf(stderr, "NorvaModel: cannot write %s\n", (models / f.path).string().c_str());
            return 1;
        }
    std::string ef = nmodel::ModelEffectors(entries);
    if (effectors && !WriteFile(argv[4], ef.data(), ef.size()))
    {
        fprintf(stderr, "NorvaModel: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
