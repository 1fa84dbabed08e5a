// The application's binding, tool, reference-map and bot commands.
#include "Engine/App/AppCommandRows.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Platform/Win32/Files.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Basic/WriteTGA.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputDevices.h"
#include "System/Win32/SystemDriver.h"
#include "System/Win32/Win32TrackerDriver.h"
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

// ---------------------------------------------------------------- bindings

enum { ACTION_SIZE = 256 };

// Returns the negative result unchanged after printing the message, so callers only have to
// return.
static int KeyArgument(const char* name)
{
    int key = KeyForName(name);
    if (key < 0)
        gpSystem->mfPrintf(3, "'%s' isn't a key\n", name);
    return key;
}

void Cmd_Bind()
{
    if (gCmd.mfArgc() < 3)
    {
        gpSystem->mfPrintf(5, "Use: bind <key> <action>\n");
        return;
    }
    int key = KeyArgument(gCmd.mfArgv(1));
    if (key < 0)
        return;
    // Arguments from 2 on are joined with single spaces: "say" and "hello" become "say hello", so
    // an action of several words needs no quotes.
    std::string action = gCmd.mfArgv(2);
    for (int i = 3; i < gCmd.mfArgc(); i++)
    {
        action += ' ';
        action += gCmd.mfArgv(i);
    }
    // A cut action would run a cut command.
    if (action.size() >= ACTION_SIZE)
    {
        gpSystem->mfPrintf(3, "Action too long for a binding (%i characters at most): key '%s' not bound\n",
                           ACTION_SIZE - 1, gCmd.mfArgv(1));
        return;
    }
    // The action is a local string, so both pointers passed here are valid only until this command
    // returns.
    gEvent.mfBind(key, 0, action.c_str(), 0, action.c_str());
}

void Cmd_UnBind()
{
    if (gCmd.mfArgc() < 2)
    {
        gpSystem->mfPrintf(5, "Use: UnBind <key>\n");
        return;
    }
    int key = KeyArgument(gCmd.mfArgv(1));
    if (key < 0)
        return;
    if (!gEvent.mfBindings(key))
    {
        gpSystem->mfPrintf(5, "'%s' is not binded\n", gCmd.mfArgv(1));
        return;
    }
    gEvent.mfUnBind(key);
}

void Cmd_IsBinded()
{
    if (gCmd.mfArgc() < 2)
    {
        gpSystem->mfPrintf(5, "Use: IsBinded <key>\n");
        return;
    }
    int key = KeyArgument(gCmd.mfArgv(1));
    if (key < 0)
        return;
    if (SKeyBinding* b = gEvent.mfBindings(key))
        gpSystem->mfPrintf(5, "'%s' is binded to '%s'\n", gCmd.mfArgv(1), b->mpText ? b->mpText : "");
    else
        gpSystem->mfPrintf(5, "'%s' is not binded\n", gCmd.mfArgv(1));
}

void Cmd_StatMem()
{
    if (gpMalloc)
        gpMalloc->DumpAllocs();
}

// ---------------------------------------------------------------- level list

// folder + "/" (unless it ends in one) + name.
static std::string InFolder(const char* folder, const char* name)
{
    std::string p = folder;
    if (!p.empty() && p.back() != '/' && p.back() != '\\')
        p += '/';
    return p + name;
}

// Takes the string by value, so the caller's path keeps its slashes. Here it serves the _findfirst
// patterns.
static std::string BackslashPath(std::string p)
{
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// Checks the pack in stages (file, header, magic, version) and reads the entity text only when all
// of them pass. The result is returned and also kept in info->mnStatus, where zero means no fault
// was found.
int ReadLevelInfo(const char* path, SLevelInfo* info)
{
    *info = SLevelInfo();
    CResFile pack(path);
    if (!pack.Open(RESMODE_READ))
        return info->mnStatus = LEVELINFO_NOT_PACK;
    // Eight bytes are needed: four of magic, then four of version. A shorter block counts as no
    // header.
    int header = pack.mfFileFind("SHeader");
    unsigned char* h = header >= 0 && pack.mfFileLength(header) >= 8
                       ? (unsigned char*)pack.mfFileRead2(header, 8) : nullptr;
    if (!h)
        info->mnStatus = LEVELINFO_NO_HEADER;
    else if (memcmp(h, "NBSP", 4))
        info->mnStatus = LEVELINFO_BAD_MAGIC;
    else
    {
        // Built byte by byte with the lowest first, so the host's byte order does not matter: 32
        // 00 00 00 in hex gives 50.
        int version = h[4] | h[5] << 8 | h[6] << 16 | h[7] << 24;
        if (version != 50 && version != 51)
            info->mnStatus = LEVELINFO_BAD_VERSION;
    }
    // The header buffer belongs to this function and is released here whether the checks passed or
    // not.
    if (h)
        gpMalloc->Free(h);
    if (info->mnStatus)
    {
        pack.mfClose();
        return info->mnStatus;
    }
    // Each block is only read into a dictionary: no object is made, no world
    // key applied, nothing of a running server touched.
    int n = pack.mfFileFind("SObjects");
    int len = n >= 0 ? pack.mfFileLength(n) : 0;
    if (len > 0 && pack.mfFileRead(n))
    {
        const char* data = (const char*)pack.mfFileGetBuf(n);
        // The copy ends in a zero byte, which the parser's loop relies on to stop; the block
        // itself is only known by its length.
        std::string text(data ? data : "", data ? (size_t)len : 0);
        auto dict = std::make_unique<CEntityDictionary>();
        for (const char* p = text.c_str(); p && *p;)
        {
            // Returns the place after the block just read, or null when there is no further one. A
            // null alone is not an error: gEntityParseError tells broken text from a plain end.
            // What earlier blocks gave stays in info.
            p = CSObject::mfParse(dict.get(), p);
            if (!p)
            {
                if (gEntityParseError[0])
                    info->mnStatus = LEVELINFO_BROKEN_TEXT;
                break;
            }
            const char* cls = dict->mszClassname;
            // Only when mszClassname is empty are the entries searched, and the loop stops at the
            // first classname with a value.
            for (int i = 0; i < dict->mnCount && !cls[0]; i++)
                if (!strcasecmp(dict->mEntries[i].mszKey, "classname"))
                    cls = dict->mEntries[i].mszValue;
            if (!strcasecmp(cls, "worldspawn"))
            {
                // The worldspawn and the flags share one counter, so a level with one worldspawn,
                // a blue flag and a red flag reaches 3.
                info->mnCounted++;
                // The first message that is not empty becomes the title; later ones do not replace
                // it.
                for (int i = 0; i < dict->mnCount; i++)
                    if (!strcasecmp(dict->mEntries[i].mszKey, "message") && dict->mEntries[i].mszValue[0]
                        && info->mTitle.empty())
                        info->mTitle = dict->mEntries[i].mszValue;
            }
            else if (!strcasecmp(cls, "team_CTF_blueflag") || !strcasecmp(cls, "team_CTF_redflag"))
                info->mnCounted++;
            else if (!strcasecmp(cls, "team_cpoint"))
                info->mbControlPoint = 1;
            else if (!strcasecmp(cls, "item_assault"))
                info->mbAssault = 1;
        }
    }
    pack.mfClose();
    return info->mnStatus;
}

// The title of a level pack, or the mark of what is wrong with the file.
static std::string LevelTitle(const char* path)
{
    SLevelInfo info;
    // LEVELINFO_BROKEN_TEXT falls to the default, so a title found before the break is still
    // listed.
    switch (ReadLevelInfo(path, &info))
    {
    case LEVELINFO_NOT_PACK: return "\\b255/0/0/255| (Isn't map file)";
    case LEVELINFO_NO_HEADER: return "\\b255/0/0/255| (Isn't nlv file)";
    case LEVELINFO_BAD_MAGIC: return "\\b255/0/0/255| (Isn't a .nlv file)";
    case LEVELINFO_BAD_VERSION: return "\\b255/0/0/255| (Wrong version)";
    default: break;
    }
    return info.mTitle.empty() ? "\\b255/255/0/255| {No name}" : info.mTitle;
}

void Cmd_Dir()
{
    const char* maps = gszMapsPath;
    std::string pattern = BackslashPath(InFolder(maps, "*.nlv"));
    _finddata_t fd;
    intptr_t find = _findfirst(pattern.c_str(), &fd);
    if (find == -1)
    {
        gpSystem->mfPrintf(5, "Maps coluldn't be found in directory <%s>\n", maps);
        return;
    }
    gpSystem->mfPrintf(5, "Maps list from directory <%s>  ...\n", maps);
    gpSystem->mfPrintf(5, "Name\\t200 Len\\t340 Title\n");
    gpSystem->mfPrintf(5, "-----\\t200 ----\\t340 ------\n");
    do
    {
        // In a do-while loop, continue jumps to the condition, so _findnext still moves on to the
        // next entry.
        if ((fd.attrib & _A_SUBDIR) || fd.name[0] == '.')
            continue;
        std::string path = InFolder(maps, fd.name);
        if (fd.size <= 0)
            continue;
        // Opens and parses the pack, so the listing reads every level file it shows.
        std::string title = LevelTitle(path.c_str());
        gpSystem->mfPrintf(5, "%s\\t200 %.3fk\\t340 %s\n", fd.name, fd.size / 1024.0, title.c_str());
    } while (_findnext(find, &fd) == 0);
    _findclose(find);
    gpSystem->mfPrintf(5, "--- End list ---\n\n");
}

// Opens the main menu.
void Cmd_ToggleMenu() { gMenu.mfOpen(MENU_MAIN); }

// ---------------------------------------------------------------- screenshot

int NextScreenShotPath(char* out, int size)
{
    // The result is not looked at: the call also fails when the folder is already there, which is
    // the usual case.
    _mkdir(gszSavePath);
    // Takes the first free name from Norva00.tga to Norva99.tga, so a gap left by a deleted
    // picture is filled again. With all 100 taken it returns 0 and leaves out untouched.
    for (int i = 0; i < 100; i++)
    {
        char name[16];
        snprintf(name, sizeof name, "Norva%02i.tga", i);
        std::string path = InFolder(gszSavePath, name);
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        {
            snprintf(out, size, "%s", path.c_str());
            return 1;
        }
    }
    return 0;
}

void Cmd_ScreenShot()
{
    char path[MAX_SYSPATH + 32];
    if (!NextScreenShotPath(path, sizeof path))
    {
        gpSystem->mfPrintf(3, "ScreenShot: Couldn't create a TGA (too many files)\n");
        return;
    }
    if (!gpRender || gpRender->mnWidth <= 0 || gpRender->mnHeight <= 0)
        return;
    int w = gpRender->mnWidth, h = gpRender->mnHeight;
    // Four bytes per pixel: 640 by 480 takes 1228800. The cast comes first so that the product is
    // computed in size_t, not int.
    unsigned char* buf = (unsigned char*)gpMalloc->Malloc((size_t)w * h * 4, "malloc");
    if (!buf)
        gpSystem->mfFatal("CRealNorvaApp::mfScreenShot_f: Couldn't alloc buffer");
    gpRender->mfReadPixels(buf);
    // Cleared so that a value left by an earlier call is not reported as the reason for a failed
    // write.
    errno = 0;
    if (!WriteTGA(buf, w, h, path))
    {
        // Saved at once, since the calls that follow may change errno.
        int err = errno;
        gpSystem->mfPrintf(3, "ScreenShot: Couldn't write %s (%s)\n", path, err ? strerror(err) : "write failed");
    }
    gpMalloc->Free(buf);
}

// ---------------------------------------------------------------- reference maps and bots

// Groups of up to 4 characters, each with its colour, from yellow-white to blue.
void GradientPrint(const char* text)
{
    int len = (int)strlen(text);
    // The length is a divisor below, so an empty text has to leave here.
    if (!len)
        return;
    float c[4] = { 255, 255, 125, 255 };
    const float to[4] = { 0, 125, 255, 255 };
    float step[4];
    // The change per group of four. For 40 characters red moves by -25.5, green by -13 and blue by
    // 13, so the tenth and last group prints as 25/138/242: the end colour is approached, not
    // reached.
    for (int k = 0; k < 4; k++)
        step[k] = (to[k] - c[k]) * 4 / len;
    for (int i = 0; i < len; i += 4)
    {
        // Zeroed with one byte to spare, so a group of four or fewer characters is always
        // terminated.
        char group[5] = {};
        memcpy(group, text + i, len - i < 4 ? len - i : 4);
        gpSystem->mfPrintf(5, "\\b%i/%i/%i/%i|%s", (int)c[0], (int)c[1], (int)c[2], (int)c[3], group);
        for (int k = 0; k < 4; k++)
            c[k] += step[k];
    }
}

void Cmd_BuildRMap()
{
    static const char* help[] = {
        "Building of a reference map for bots.\n", " A format of the command:\n",
        " Buildrmap [n=NAME] [d=DEBUG_INFO]\n", "  NAME - alternate name for a reference map\n",
        "         (by default a map receives a name\n", "         LEVEL_NAME + \"_rmp.map\")\n",
        "  DEBUG_INFO - type of the debug information\n", "         of a map, registered in the file,\n",
        "         (d = 5 - to write all information)\n",
    };
    // The help is printed on every call, before the server test, so it can be read without a level
    // running.
    for (const char* line : help)
        GradientPrint(line);
    if (!NeedServer())
        return;
    RefMapBuildCommand();
}

void Cmd_BuildAllRMaps()
{
    gpSystem->mfPrintf(3, "Warning: building every reference map may leave the installed game unusable; "
                          "it must then be installed again from its disc.\n");
    // Any value from 2 up lets the command run.
    if (cv_Developer.mnValue < 2)
    {
        gpSystem->mfPrintf(5, "variable \"developer\" is non 2 - command not executed\n");
        return;
    }
    const char* maps = gszMapsPath;
    // The names are gathered and the search closed before the first build, so files written by the
    // builds cannot disturb the search.
    std::vector<std::string> levels;
    _finddata_t fd;
    intptr_t find = _findfirst(BackslashPath(InFolder(maps, "*.nlv")).c_str(), &fd);
    if (find == -1)
    {
        gpSystem->mfPrintf(5, "Maps coluldn't be found in directory <%s>\n", maps);
        return;
    }
    do
    {
        if ((fd.attrib & _A_SUBDIR) || fd.name[0] == '.')
            continue;
        std::string name = fd.name;
        // Drops the four characters of ".nlv": "dm1.nlv" becomes "dm1". The search pattern ensures
        // that the name is long enough.
        levels.push_back(name.substr(0, name.size() - 4));
    } while (_findnext(find, &fd) == 0);
    _findclose(find);
    // Each level in turn on a fresh server: spawned, its map built and
    // written, and the server shut down again.
    for (const std::string& name : levels)
    {
        // Also ends a server that was running before the command, so the user's own game does not
        // survive it.
        if (gpApp)
            gpApp->mfShutdownServer(0);
        ClearGame(0);
        char level[64];
        CutLevelName(level, name.c_str());
        gServer.mfSpawnServer(level);
        // A level that did not spawn is passed over, and the loop goes on with the next one.
        if (!gServer.mbActive)
            continue;
        RefMapBuildCommand();
        if (gpApp)
            gpApp->mfShutdownServer(0);
    }
    gpSystem->mfPrintf(5, "--- End list ---\n\n");
}

void Cmd_SaveRMap()
{
    if (NeedServer())
        RefMapSaveCommand();
}

void Cmd_LoadRMap()
{
    if (NeedServer())
        RefMapLoadCommand();
}

void Cmd_RecalcJumpPads()
{
    if (NeedServer())
        gReferenceMap.mfMakeJumpPadLinks();
}

void Cmd_ClearMGMFrames()
{
    if (NeedServer())
        gReferenceMap.mfClearPointLinks();
}

void Cmd_NeedServerNotYet()
{
    if (!NeedServer())
        return;
    NotAvailableYet();
}

void Cmd_ResetTrackers()
{
    // An entry may be null, not connected, or without a reset function. The null test must come
    // first, as the others read through the pointer.
    for (CWin32TrackerDriver* t : gpTrackers)
        if (t && t->mbConnected && t->fnTrackerReset)
            t->fnTrackerReset(t->mnHandle);
}
