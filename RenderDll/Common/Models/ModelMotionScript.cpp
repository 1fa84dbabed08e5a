// The animation list beside a skeletal model (".txt"): the animation sets
// it plays and the files its aliases and damage zones come from.
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/DriverServices.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Reads the text list beside a model and loads the file behind each accepted entry. mfLoadScript
// builds the list's path from the model's name, reads it into one buffer and lets the tokenizer
// walk a cursor through it. Every accepted entry ends in LoadSetFile, which takes a compiled
// ".nma" when one exists and a ".nms" script otherwise. FileAnim sets come from a registry keyed
// by folder and name, so a set already marked as loaded is just pointed at, while FileAlias files
// go through a temporary set.
const STokenDesc kList[] = { { 1, "FileAnim" }, { 2, "FileAlias" }, { 0, nullptr } };

enum { MAX_SCRIPT_BYTES = 16 << 20 };

// The whole file, zero-terminated; false when it cannot be read.
bool ReadText(const char* path, std::vector<char>& out, bool warn)
{
    FILE* f = NFileOpen(path, "rb");
    if (!f)
        return false;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    // ftell gives -1 on failure, so the sign is tested before the size is cast to an unsigned
    // type.
    if (size < 0 || size > MAX_SCRIPT_BYTES)
    {
        if (warn)
            gpSystem->mfPrintf(3, "Can't allocate buffer for animation script file '%s'\n", path);
        fclose(f);
        return false;
    }
    out.assign((size_t)size + 1, 0);
    size_t got = fread(out.data(), 1, (size_t)size, f);
    fclose(f);
    if (got != (size_t)size)
    {
        if (warn)
            gpSystem->mfPrintf(3, "Can't load animation script file '%s'\n", path);
        return false;
    }
    return true;
}

bool Exists(const char* path)
{
    char resolved[1024];
    return NResolvePath(path, resolved, sizeof(resolved)) == 1;
}

// A dot counts only after the last slash: "a.b/hero" becomes "a.b/hero.txt", not "a.txt".
std::string WithExtension(const std::string& path, const char* ext)
{
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return path.substr(0, dot) + ext;
    return path + ext;
}

// Loads a set from the compiled pack, else from the text script.
bool LoadSetFile(CMAnimation* set, const std::string& path)
{
    std::string nma = WithExtension(path, ".nma");
    if (Exists(nma.c_str()))
    {
        // True means that a source file exists, not that its contents loaded, so the caller drops
        // a set only when neither file is found.
        set->mfLoadPack(nma.c_str());
        return true;
    }
    std::string nms = WithExtension(path, ".nms");
    std::vector<char> text;
    if (!Exists(nms.c_str()))
        return false;
    if (ReadText(nms.c_str(), text, true))
        set->mfCompileScript(text.data());
    return true;
}
} // namespace

void CRModelMotion::mfLoadScript()
{
    // Cleared first, so that each early return leaves the model without a set.
    mpAnim = nullptr;
    char full[1024];
    CSystemDriver* app = gServices.pApp ? gServices.pApp : gpSystem;
    if (!app || app->mfMakePath(mName, gServices.szModelsPath ? gServices.szModelsPath : "", full, sizeof(full)) < 0)
        return;
    std::string list = WithExtension(full, ".txt");
    std::vector<char> text;
    if (!Exists(list.c_str()) || !ReadText(list.c_str(), text, true))
        return;
    // Names in the list are relative to the model's folder, in the registry
    // and on disk alike.
    std::string name(mName), fullPath(full);
    size_t cut = name.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? "" : name.substr(0, cut + 1);
    size_t fcut = fullPath.find_last_of("/\\");
    std::string fullFolder = fcut == std::string::npos ? "" : fullPath.substr(0, fcut + 1);

    char* cursor = text.data();
    char *key, *value;
    int id;
    while ((id = GetListToken(&cursor, kList, &key, &value)) != -2)
    {
        if (id != 1 && id != 2)
            continue;
        if (!value || !value[0])
            continue;
        if (!NPathInsideFolder(value))
        {
            gpSystem->mfPrintf(3, "Animation file '%s' of model '%s' leaves its folder (refused)\n", value, mName);
            continue;
        }
        std::string path = fullFolder + value;
        if (id == 1)
        {
            std::string setName = folder + value;
            CMAnimation* set = CMAnimation::mfFindOrCreate(setName.c_str());
            // Each FileAnim entry overwrites this, so the last accepted one decides the model's
            // set.
            mpAnim = set;
            if (set->mbLoaded)
                continue;
            // Reached only for a set not yet loaded; a later model that shares it leaves owner and
            // scale as they are.
            set->mpOwner = this;
            set->mfScale = mfScale;
            set->mbLoaded = 1;
            if (!LoadSetFile(set, path))
            {
                // The set is already marked as loaded, so if it stayed registered the next model
                // would take it as it is.
                CMAnimation::mfRemove(set);
                mpAnim = nullptr;
            }
        }
        else
        {
            // This set dies with the branch and never enters the registry, and mpAnim keeps its
            // value.
            CMAnimation temp;
            temp.mpOwner = this;
            temp.mfScale = mfScale;
            snprintf(temp.mName, sizeof(temp.mName), "%s", path.c_str());
            LoadSetFile(&temp, path);
        }
    }
}
