// The reference map's file: entity text with a header block, one block per
// point and per cluster, written by the build and save commands and read
// when a bot joins a level whose map is not in memory. The files can be
// swapped by anyone, so the reader trusts none of their numbers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <strings.h>
#include <vector>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "Engine/World/World.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// Turns the in-memory map into text blocks and back, and tells whether the map in memory fits the
// current level. Writing numbers the points first, then puts out a header, the points and the
// clusters, each naming others by number. Reading runs in two stages. mfSpawnMapUnits first pulls
// blocks from an SMapBlocks source and files each new point or cluster in a table under its
// number, with links still plain numbers. Once the source is used up and the tables prove free of
// gaps, it turns those numbers into pointers and looks the ground objects up in the running world.
// mfLoadMap wraps this with the path, the file window and the grid.
bool CReferenceMap::mfIsLoaded()
{
    return mnPoints >= 1 && !strncmp(mLevelName, gServer.mName, sizeof mLevelName) && mpWorldModel &&
           mpWorldModel == gWorld.mcpModel;
}

// Carries at most one integer; messages that need a string call mfPrintf directly. Without
// gpSystem the message is dropped.
static void Say(int level, const char* fmt, int a = 0)
{
    if (gpSystem)
        gpSystem->mfPrintf(level, fmt, a);
}

// ---------------------------------------------------------------- writing

static void WriteGround(FILE* f, CSObject* g, const float* cargoOrigin, const float* cargoAngles)
{
    // A unit without ground gets none of these keys, so on reading groundclass is never set from
    // the file and no ground is searched for.
    if (!g)
        return;
    if (g->classname)
        fprintf(f, "\t\"groundclass\" \"%s\"\n", g->classname);
    // This number holds only for the client slot count of the moment, which is why the header
    // stores initMaxClients and FindGround shifts by the difference.
    fprintf(f, "\t\"groundnum\" \"%i\"\n", g->s.Id);
    if (g->targetname)
        fprintf(f, "\t\"groundtargetname\" \"%s\"\n", g->targetname);
    fprintf(f, "\t\"cargo_origin\" \"%.1f %.1f %.1f\"\n", cargoOrigin[0], cargoOrigin[1], cargoOrigin[2]);
    fprintf(f, "\t\"cargo_angles\" \"%.1f %.1f %.1f\"\n", cargoAngles[0], cargoAngles[1], cargoAngles[2]);
}

// Neighbours, links and frame points are written as numbers, so each point's num must already
// equal its table index; mfWriteMap sees to that before the first call. The environment flag
// switches the rows of positions and flags on, and debug adds keys and marker blocks for the
// editor.
void CReferenceMapPoint::mfWriteKeys(FILE* f, bool environment, int debug)
{
    mfSetContFlags();
    fprintf(f, "// point %i\n{\n\t\"classname\" \"refpoint\"\n", num);
    fprintf(f, "\t\"origin\" \"%.1f %.1f %.1f\"\n", origin[0], origin[1], origin[2]);
    fprintf(f, "\t\"num\" \"%i\"\n", num);
    WriteGround(f, mfGround(), cargo_origin, cargo_angles);
    fprintf(f, "\t\"hasabreakaway\" \"%i\"\n", hasabreakaway);
    if (hasawater) {
        fprintf(f, "\t\"hasawater\" \"%i\"\n", hasawater);
        fprintf(f, "\t\"waterlevel\" \"%f\"\n", waterlevel);
        fprintf(f, "\t\"freewatersurface\" \"%i\"\n", freewatersurface);
    }
    if (ntriggers) {
        fprintf(f, "\t\"ntriggers\" \"%i\"\n", ntriggers);
        // Bounded by the array size as well as by the count. A trigger whose object is gone still
        // gives its stored number, but no class or target name.
        for (int i = 0; i < ntriggers && i < RMP_MAX_TRIGGERS; i++) {
            CSObject* t = Triggers[i].mfGet();
            if (t && t->classname)
                fprintf(f, "\t\"trigger%i_class_name\" \"%s\"\n", i, t->classname);
            fprintf(f, "\t\"trigger%inum\" \"%i\"\n", i, t ? t->s.Id : Triggers[i].num);
            if (t && t->targetname)
                fprintf(f, "\t\"trigger%itargetname\" \"%s\"\n", i, t->targetname);
        }
    }
    fprintf(f, "\t\"poitype\" \"%i\"\n", poitype);
    if (poitype == RMP_LADDER)
        fprintf(f, "\t\"ladder_dir\" \"%.1f %.1f %.1f\"\n", ladder_dir[0], ladder_dir[1], ladder_dir[2]);
    fprintf(f, "\t\"centr\" \"%.1f %.1f %.1f\"\n", centr[0], centr[1], centr[2]);
    fprintf(f, "\t\"radius\" \"%.1f\"\n", radius);
    if (debug)
        fprintf(f, "\t\"light\" \"%.1f\"\n", radius * 1.10546875f);
    fprintf(f, "\t\"maxz_off\" \"%.1f\"\n", maxz_off);
    fprintf(f, "\t\"minz_off\" \"%.1f\"\n", minz_off);
    fprintf(f, "\t\"nofneis\" \"%i\"\n", nofneis);
    fprintf(f, "\t\"referenceneis\" \"");
    for (int i = 0; i < nofneis; i++)
        fprintf(f, "%i ", referenceneis[i] ? referenceneis[i]->num : 0);
    fprintf(f, "\"\n");
    fprintf(f, "\t\"averagepoi\" \"%.1f %.1f %.1f\"\n", averagepoi[0], averagepoi[1], averagepoi[2]);
    if (cont_flags)
        fprintf(f, "\t\"cont_flags\" \"%i\"\n", cont_flags);
    fprintf(f, "\t\"nofenvpoi\" \"%i\"\n", nofenvpoi);
    if (environment) {
        // Ten positions go on a row, and the key's suffix is the index of the row's first one: 23
        // positions give environmentpoints0, environmentpoints10 and environmentpoints20, the last
        // with three. mfParseKey takes the start index back from that suffix. Coordinates are
        // rounded to whole units here.
        for (int g = 0; g < nofenvpoi; g += 10) {
            fprintf(f, "\t\"environmentpoints%i\" \"", g);
            for (int i = g; i < g + 10 && i < nofenvpoi; i++)
                fprintf(f, "%4.0f %4.0f %4.0f  ", environmentpoints[i][0], environmentpoints[i][1],
                        environmentpoints[i][2]);
            fprintf(f, "\"\n");
        }
        // Flags use the same rows of ten and the same suffix rule as the positions, so flag and
        // position with one index belong together.
        for (int g = 0; g < nofenvpoi; g += 10) {
            fprintf(f, "\t\"envpoiflags%i\" \"", g);
            for (int i = g; i < g + 10 && i < nofenvpoi; i++)
                fprintf(f, "%3u ", envpoiflags[i]);
            fprintf(f, "\"\n");
        }
    }
    if (nmgmlinks) {
        fprintf(f, "\"nmgmlinks\" \"%i\"\n", nmgmlinks);
        // Both the count and the list's own length limit the loop, so a count larger than the list
        // reads nothing past its end.
        for (int i = 0; i < nmgmlinks && i < mgmlinks.mnUse; i++) {
            const SMGMLink& l = mgmlinks.mpData[i];
            fprintf(f, "\t\"mgmlink%d\" \"%i %i\"\n", i, l.point ? l.point->num : l.pointnum, l.frame);
        }
    }
    if (nmgmframes) {
        fprintf(f, "\"nmgmframes\" \"%i\"\n", nmgmframes);
        for (int i = 0; i < nmgmframes && i < mgmframes.mnUse; i++) {
            // A frame is eight fixed numbers, three angles, three origin values, state and count,
            // followed by the point numbers. The reader depends on this order.
            const SMGMFrame& fr = mgmframes.mpData[i];
            fprintf(f, "\t\"mgmframe%d\" \"", i);
            fprintf(f, "%7.1f %7.1f %7.1f ", fr.angles[0], fr.angles[1], fr.angles[2]);
            fprintf(f, "%7.1f %7.1f %7.1f ", fr.origin[0], fr.origin[1], fr.origin[2]);
            fprintf(f, "%2i %2i ", fr.state, fr.count);
            for (int k = 0; k < fr.count && k < RMP_FRAME_POINTS; k++)
                fprintf(f, "%4i ", fr.points[k] ? fr.points[k]->num : fr.pointnums[k]);
            fprintf(f, "\"\n");
        }
    }
    if (debug & 3)
        fprintf(f, "\t\"targetname\" \"%i\"\n", num);
    fprintf(f, "}\n");
    // With bit 1 alone, one marker is written per neighbour, at the neighbour's origin; with bit 2
    // set as well, only for the first neighbour. Its target equals the targetname written above,
    // which ties marker and point together. The reader passes these blocks over because of their
    // class name.
    if (debug & 1)
        for (int i = 0; i < nofneis && (!(debug & 2) || i < 1); i++) {
            const float* o = referenceneis[i] ? referenceneis[i]->origin : origin;
            fprintf(f, "// debug marker for point %i\n{\n\t\"classname\" \"debug_ref_marker\"\n", num);
            fprintf(f, "\t\"origin\" \"%.1f %.1f %.1f\"\n", o[0], o[1], o[2]);
            fprintf(f, "\t\"target\" \"%i\"\n}\n", num);
        }
}

// A value as the file gives it back: printed with one decimal and read again.
static float AsWritten(float v)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f", v);
    return strtof(text, nullptr);
}

// Members and neighbours are written by num, in array order. The origin field of the cluster in
// memory is changed too, not just the text.
static void WriteCluster(FILE* f, CReferenceMapPointCluster* c, int debug)
{
    c->mfUpdateOrigin();
    // The origin from the average positions as they are written, so that a
    // loaded map writes the same file again.
    if (c->nofpoints > 0) {
        // Rounding before averaging can change the result: 0.06, 0.06 and 0.01 are written as 0.1,
        // 0.1 and 0.0, whose mean 0.067 prints as 0.1, while the mean of the unrounded values,
        // 0.043, would print as 0.0.
        float o[3] = { 0, 0, 0 };
        for (int i = 0; i < c->nofpoints; i++)
            for (int k = 0; k < 3; k++)
                o[k] += AsWritten(c->points[i]->averagepoi[k]) / c->nofpoints;
        memcpy(c->origin, o, sizeof o);
    }
    fprintf(f, "// cluster %i\n{\n\t\"classname\" \"refpointcluster\"\n", c->num);
    fprintf(f, "\t\"origin\" \"%.1f %.1f %.1f\"\n", c->origin[0], c->origin[1], c->origin[2]);
    fprintf(f, "\t\"num\" \"%i\"\n", c->num);
    WriteGround(f, c->GroundObject.mfGet(), c->cargo_origin, c->cargo_angles);
    fprintf(f, "\t\"nofpoints\" \"%i\"\n\t\"points\" \"", c->nofpoints);
    for (int i = 0; i < c->nofpoints; i++)
        fprintf(f, "%i ", c->points[i]->num);
    fprintf(f, "\"\n");
    if (debug & 4)
        fprintf(f, "\t\"targetname\" \"cluster%i\"\n", c->num);
    fprintf(f, "\t\"nofneis\" \"%i\"\n\t\"neiclusters\" \"", c->nofneis);
    for (int i = 0; i < c->nofneis; i++)
        fprintf(f, "%i ", c->neiclusters[i]->num);
    fprintf(f, "\"\n}\n");
    if (debug & 4)
        for (int i = 0; i < c->nofpoints; i++) {
            const float* o = c->points[i]->origin;
            fprintf(f, "// debug marker for cluster %i\n{\n\t\"classname\" \"debug_cluster_marker\"\n", c->num);
            fprintf(f, "\t\"origin\" \"%.1f %.1f %.1f\"\n", o[0], o[1], o[2]);
            fprintf(f, "\t\"target\" \"cluster%i\"\n}\n", c->num);
        }
}

// Returns true only if the whole text reached the file. The map in memory is touched as well:
// units are renumbered, cluster origins recomputed and initMaxClients set to the current slot
// count.
bool CReferenceMap::mfWriteMap(const char* path)
{
    TRACE_TRY
    if (!path) {
        Say(3, "CReferenceMap: name of map file not found!\n");
        return false;
    }
    // All points are renumbered before any is written, since a point's neighbour list may name
    // points that come later in the table.
    for (int i = 0; i < mnPoints; i++)
        mpPoints[i]->num = (unsigned short)i;
    FILE* f = fopen(path, "w");
    if (!f) {
        if (gpSystem)
            gpSystem->mfPrintf(5, "map file %s not saved!\n", path);
        return false;
    }
    int d = mnDebugInfo;
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    // The comment lines that follow stand inside the open worldspawn block; NextBlock skips them
    // between pairs, so each line of this text must begin with two slashes.
    fprintf(f, "{\n\t\"classname\" \"worldspawn\"\n");
    fprintf(f, "// reference map for Norva level %s.\n", gServer.mName);
    fprintf(f, "// Is created %02i/%02i/%04i  %02i:%02i:%02i.\n", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour,
            t.tm_min, t.tm_sec);
    fprintf(f, "// %i reference points created\n// %i reference clusters created\n", mnPoints, mnClusters);
    if (d) {
        int jump = 0;
        for (int i = 0; i < mnPoints; i++)
            jump += mpPoints[i]->poitype == RMP_GROUND && mpPoints[i]->hasabreakaway && !mpPoints[i]->hasawater;
        fprintf(f, "// NJumpPoi = %i\n", jump);
        // The last slot of each array collects everything larger, so the index stays inside: a
        // cluster with 40 neighbours is counted in byNeis[30]. The tables print the slots below
        // it.
        int byPoints[17] = {}, byNeis[31] = {}, isolated[17] = {};
        for (int i = 0; i < mnClusters; i++) {
            CReferenceMapPointCluster* c = mpClusters[i];
            byPoints[std::min<int>(c->nofpoints, 16)]++;
            byNeis[std::min<int>(c->nofneis, 30)]++;
            if (!c->nofneis)
                isolated[std::min<int>(c->nofpoints, 16)]++;
        }
        // Prints one row of indices and one row of counts, each behind comment slashes so that the
        // reader skips them.
        auto table = [&](const char* title, int n, const int* counts, const char* fmt) {
            fprintf(f, "%s//", title);
            for (int i = 0; i < n; i++)
                fprintf(f, fmt, i);
            fprintf(f, "\n//");
            for (int i = 0; i < n; i++)
                fprintf(f, fmt, counts[i]);
            fprintf(f, "\n//\n");
        };
        table("//_____Clusters by NOfPoint:_____\n", 16, byPoints, "%5i");
        table("//_____Clusters by NOfNeiClusters:_____\n", 30, byNeis, "%4i");
        table("//_____Isolated clusters by size:_____\n", 16, isolated, "%5i");
    }
    // The object numbers written below are those of this session, so the slot count stored with
    // them must be the current one, not the one an earlier file brought in.
    initMaxClients = gServer.mnMaxClients;
    fprintf(f, "\t\"initMaxClients\" \"%i\"\n", initMaxClients);
    // The table ends at the entry with a null name. The values in use are stored, and reading the
    // file puts them back into the same table.
    for (SRefMapBuildVar* v = gRefMapBuildVars; v->name; v++)
        fprintf(f, "\t\"%s\" \"%f\"\n", v->name, v->used);
    fprintf(f, "}\n");
    if (d) {
        // Each axis takes the larger distance of the world's box from zero, and the two markers
        // stand at plus and minus that corner. A box from -100 to 300 on one axis gives 300 and
        // -300. Without a world object both markers lie at the origin.
        float m[3] = {};
        if (CSObject* w = gServer.mpObjects[0])
            for (int k = 0; k < 3; k++)
                m[k] = std::max(fabsf(w->mins[k]), fabsf(w->maxs[k]));
        fprintf(f, "// special entities for right positioning in the editor ");
        for (int s = 1; s >= -1; s -= 2)
            fprintf(f, "\n{\n\t\"classname\" \"worldminmaxmarker\"\n\t\"origin\" \"%.2f %.2f %.2f\"\n}\n", s * m[0],
                    s * m[1], s * m[2]);
    }
    for (int i = 0; i < mnPoints; i++)
        mpPoints[i]->mfWriteKeys(f, true, d);
    for (int i = 0; i < mnClusters; i++) {
        mpClusters[i]->num = (short)i;
        WriteCluster(f, mpClusters[i], d);
    }
    // Write errors may show only when buffered text is flushed, so the flush and the error flag
    // are checked before closing. On the next line fclose stands first in the condition, so the
    // file is closed even when ok is already false.
    bool ok = fflush(f) == 0 && !ferror(f);
    return fclose(f) == 0 && ok;
    TRACE_CATCH("CReferenceMap::mfWriteMap")
}

// ---------------------------------------------------------------- reading

namespace {

// The next block of quoted pairs between braces, comment lines skipped;
// false at the end of the text or when the text is broken. The pairs go
// into the slots from the first on, which keep their strings' room from
// block to block; count tells how many this block filled.
bool NextBlock(const char*& p, std::vector<SMapKey>& slots, size_t& count, bool& broken)
{
    count = 0;
    broken = false;
    // Blanks and comments may alternate, so it loops until neither is found. Every character up to
    // the space code counts as blank, and a zero byte stops it.
    auto skip = [&] {
        for (;;) {
            while (*p && (unsigned char)*p <= ' ')
                p++;
            if (p[0] == '/' && p[1] == '/') {
                while (*p && *p != '\n')
                    p++;
                continue;
            }
            return;
        }
    };
    // A string runs to the next quote; there are no escapes, so a value can't contain one. It may
    // span lines. If no closing quote is found, s stays as it was and the caller marks the text
    // broken.
    auto quoted = [&](std::string& s) {
        skip();
        if (*p != '"')
            return false;
        const char* e = strchr(p + 1, '"');
        if (!e)
            return false;
        s.assign(p + 1, e);
        p = e + 1;
        return true;
    };
    skip();
    if (!*p)
        return false;
    // Only an opening brace may stand between blocks. Text that ends before one is a normal end,
    // with broken left false.
    if (*p != '{') {
        broken = true;
        return false;
    }
    p++;
    for (;;) {
        skip();
        if (*p == '}') {
            p++;
            return true;
        }
        // The vector only grows. Slots beyond count still hold pairs of an earlier, longer block,
        // so callers must look at the first count entries only.
        if (count == slots.size())
            slots.emplace_back();
        SMapKey& pair = slots[count];
        if (!quoted(pair.key) || !quoted(pair.value)) {
            broken = true;
            return false;
        }
        count++;
    }
}

// Case is ignored and the first match wins if a key is repeated. The returned pointer leads into
// the block's own string, so it holds only until the next block is read.
const char* Find(std::span<const SMapKey> block, const char* key)
{
    for (const SMapKey& p : block)
        if (!strcasecmp(p.key.c_str(), key))
            return p.value.c_str();
    return nullptr;
}

// Reads at most n numbers; every one must be finite. Returns how many, or -1.
int Numbers(const char* text, float* out, int n)
{
    int got = 0;
    const char* last = text + strlen(text);
    for (const char* p = text; got < n;) {
        while (p < last && (*p == ' ' || *p == '\t'))
            p++;
        // from_chars doesn't accept a leading plus sign, so it is stepped over here.
        if (p < last && *p == '+')
            p++;
        double v = 0;
        std::from_chars_result r = std::from_chars(p, last, v);
        // Text that isn't a number ends the list without an error: "1 2 x" gives 2. Callers that
        // need an exact count must compare it.
        if (r.ec == std::errc::invalid_argument || r.ptr == p)
            break;
        // from_chars also accepts the words for infinity and not-a-number, so the value itself is
        // checked. The limit of 1e9 also keeps the later casts from float to int within range.
        if (r.ec == std::errc::result_out_of_range || !std::isfinite(v) || fabs(v) > 1e9)
            return -1;
        out[got++] = (float)v;
        p = r.ptr;
    }
    return got;
}

bool Vector(const char* text, float* v) { return Numbers(text, v, 3) == 3; }

// Within 1024 of the level's box.
bool NearLevel(const float* v)
{
    CSObject* w = gServer.mpObjects[0];
    // With no world object there is no box to compare with, and every position passes. With an
    // upper bound of 4096 on an axis, values up to 5120 are accepted.
    if (!w)
        return true;
    for (int k = 0; k < 3; k++)
        if (v[k] < w->mins[k] - 1024 || v[k] > w->maxs[k] + 1024)
            return false;
    return true;
}

} // namespace

// Returns 0 when the key was taken, -1 for an unknown key, -2 for an empty one and -3 for a value
// that can't be used. mfApplyKeys refuses the point only on -3, so unknown keys do no harm. Links
// to other units are kept as numbers here, because those units may not have been read yet.
int CReferenceMapPoint::mfParseKey(const char* k, const char* v)
{
    if (!k || !*k)
        return -2;
    if (!v)
        v = "";
    float f[12];
    // Both helpers parse into f first and touch the target only when the whole value is good, so a
    // bad value leaves the field unchanged.
    auto one = [&](float* into) {
        if (Numbers(v, f, 1) != 1)
            return false;
        *into = f[0];
        return true;
    };
    auto vec = [&](float* into) {
        if (!Vector(v, f))
            return false;
        memcpy(into, f, 3 * sizeof(float));
        return true;
    };
    // Cleared by the single-value and vector keys when their value can't be read, and by origin
    // and num when it is out of bounds; the last line turns that into -3.
    bool ok = true;
    // The rows of positions and flags come most often: tried first.
    if (!strncasecmp(k, "environmentpoints", 17)) {
        // The suffix gives the first index: environmentpoints20 with 30 numbers fills 20 to 29. A
        // negative suffix stores nothing, an incomplete last triple is dropped, and positions past
        // RMP_MAX_ENV are ignored.
        int   first = atoi(k + 17);
        float list[30];
        int   n = Numbers(v, list, 30);
        if (n < 0)
            return -3;
        for (int i = 0; first >= 0 && i < n / 3 && first + i < RMP_MAX_ENV; i++) {
            if (!NearLevel(list + 3 * i))
                return -3;
            // readenvpoi keeps the highest index filled plus one, whatever the order of the rows;
            // mfApplyKeys cuts nofenvpoi down to it.
            memcpy(environmentpoints[first + i], list + 3 * i, 3 * sizeof(float));
            readenvpoi = (short)std::max<int>(readenvpoi, first + i + 1);
        }
    } else if (!strncasecmp(k, "envpoiflags", 11)) {
        // Flags don't raise readenvpoi, so flags without positions never make a position count.
        int first = atoi(k + 11);
        char* end = nullptr;
        const char* q = v;
        for (int i = 0; first >= 0 && i < 10 && first + i < RMP_MAX_ENV; i++) {
            long n = strtol(q, &end, 10);
            if (end == q)
                break;
            envpoiflags[first + i] = (unsigned char)n;
            q = end;
        }
    } else if (!strcasecmp(k, "origin"))
        ok = vec(origin) && NearLevel(origin);
    else if (!strcasecmp(k, "num"))
        num = (unsigned short)atoi(v), ok = atoi(v) >= 0 && atoi(v) < RMAP_MAX_POINTS;
    else if (!strcasecmp(k, "centr"))
        ok = vec(centr);
    else if (!strcasecmp(k, "averagepoi"))
        ok = vec(averagepoi);
    else if (!strcasecmp(k, "ladder_dir"))
        ok = vec(ladder_dir);
    else if (!strcasecmp(k, "cargo_origin"))
        ok = vec(cargo_origin);
    else if (!strcasecmp(k, "cargo_angles"))
        ok = vec(cargo_angles);
    else if (!strcasecmp(k, "radius"))
        ok = one(&radius) && std::isfinite(radius);
    else if (!strcasecmp(k, "maxz_off"))
        ok = one(&maxz_off);
    else if (!strcasecmp(k, "minz_off"))
        ok = one(&minz_off);
    else if (!strcasecmp(k, "waterlevel"))
        ok = one(&waterlevel) && std::isfinite(waterlevel);
    else if (!strcasecmp(k, "cont_flags"))
        cont_flags = atoi(v);
    else if (!strcasecmp(k, "poitype"))
        poitype = (unsigned char)atoi(v);
    else if (!strcasecmp(k, "nofneis"))
        storednofneis = (unsigned char)std::clamp(atoi(v), 0, (int)RMP_MAX_NEIS);
    else if (!strcasecmp(k, "referenceneis")) {
        // A repeated key goes on filling the same list, still held to RMP_MAX_NEIS. Numbers are
        // clamped before the cast to short, so a large one can't wrap round; anything negative
        // becomes -1, which mfSetupLinks leaves out.
        char* end = nullptr;
        for (const char* q = v; nstoredneis < RMP_MAX_NEIS;) {
            long n = strtol(q, &end, 10);
            if (end == q)
                break;
            storedneis[nstoredneis++] = (short)std::clamp<long>(n, -1, 32767);
            q = end;
        }
    } else if (!strcasecmp(k, "nofenvpoi"))
        nofenvpoi = std::clamp(atoi(v), 0, (int)RMP_MAX_ENV);
    else if (!strcasecmp(k, "groundclass"))
        groundclass = CopyString(v);
    else if (!strcasecmp(k, "groundtargetname"))
        groundtargetname = CopyString(v);
    else if (!strcasecmp(k, "groundnum"))
        groundnum = (short)std::clamp(atoi(v), -1, 32767);
    else if (!strcasecmp(k, "hasabreakaway"))
        hasabreakaway = (unsigned char)atoi(v);
    else if (!strcasecmp(k, "hasawater"))
        hasawater = (unsigned char)atoi(v);
    else if (!strcasecmp(k, "freewatersurface"))
        freewatersurface = (unsigned char)atoi(v);
    else if (!strcasecmp(k, "ntriggers"))
        ntriggers = 0;   // the triggers are found again in the world
    else if (!strcasecmp(k, "nmgmlinks") || !strcasecmp(k, "nmgmframes") || !strcasecmp(k, "classname") ||
             !strcasecmp(k, "targetname") || !strcasecmp(k, "light"))
        ;   // the lists count what was read; the others are the editor's
    else if (!strncasecmp(k, "trigger", 7)) {
        // The single digit after the word is the index, and the rest of the key from the ninth
        // character on names the field: trigger3_class_name gives index 3 and _class_name. A key
        // that is just "trigger" has the terminating zero here, gives a negative index and returns
        // before k + 8 is looked at.
        int i = k[7] - '0';
        if (i < 0 || i >= RMP_MAX_TRIGGERS)
            return -1;
        if (!strcasecmp(k + 8, "num"))
            triggernum[i] = (short)atoi(v);
        else if (!strcasecmp(k + 8, "_class_name"))
            trigger_class_name[i] = CopyString(v);
        else if (!strcasecmp(k + 8, "targetname"))
            triggertargetname[i] = CopyString(v);
        else
            return -1;
    } else if (!strncasecmp(k, "mgmlink", 7)) {
        int a = 0, b = 0;
        // The point's pointer stays null until mfSetupLinks. The list stops at 255 because its
        // length is later kept as an unsigned char.
        if (sscanf(v, "%i %i", &a, &b) == 2 && mgmlinks.mnUse < 255) {
            mgmlinks.mfAdd(1);
            mgmlinks.mpData[mgmlinks.mnUse - 1] = { nullptr, (short)a, (short)b };
        }
    } else if (!strncasecmp(k, "mgmframe", 8)) {
        SMGMFrame fr = {};
        int read = Numbers(v, f, 12);
        // The eight fixed numbers must all be there; a shorter frame makes the whole point
        // unusable.
        if (read < 8)
            return -3;
        memcpy(fr.angles, f, sizeof fr.angles);
        memcpy(fr.origin, f + 3, sizeof fr.origin);
        fr.state = (int)f[6];
        // The stored count is trusted no further than the numbers that really follow it: a count
        // of 4 in a value with 10 numbers becomes 2.
        fr.count = std::min(std::clamp((int)f[7], 0, (int)RMP_FRAME_POINTS), read - 8);
        for (int i = 0; i < fr.count; i++)
            fr.pointnums[i] = (int)f[8 + i];
        if (mgmframes.mnUse < 255) {
            mgmframes.mfAdd(1);
            mgmframes.mpData[mgmframes.mnUse - 1] = fr;
        }
    } else {
        return -1;
    }
    return ok ? 0 : -3;
}

// Keys are applied in file order, so for a repeated single-value key the last one holds. False
// means that a value was refused; the point is then half filled and must be deleted, as the caller
// does.
bool CReferenceMapPoint::mfApplyKeys(std::span<const SMapKey> block)
{
    for (const SMapKey& kv : block)
        if (mfParseKey(kv.key.c_str(), kv.value.c_str()) == -3)
            return false;
    // Only what was read counts; a point without positions stands on its origin.
    nofenvpoi = std::min<int>(nofenvpoi, readenvpoi);
    if (nofenvpoi == 0)
        mfAddEnvPoint(origin, 0);
    // The counts come from the lists actually read, not from the file's nmgmlinks and nmgmframes
    // keys.
    nmgmlinks = (unsigned char)mgmlinks.mnUse;
    nmgmframes = (unsigned char)mgmframes.mnUse;
    return true;
}

// Member and neighbour numbers go to the caller's vectors instead of the cluster, since the units
// they name may come later in the file. False means a vector that can't be read.
static bool ApplyClusterKeys(CReferenceMapPointCluster* c, std::span<const SMapKey> block, std::vector<int>& points,
                             std::vector<int>& neis)
{
    for (const SMapKey& kv : block) {
        const char* k = kv.key.c_str();
        const char* v = kv.value.c_str();
        // The limit on the vector's length also bounds what mfSpawnMapUnits later copies into the
        // cluster's points and neiclusters arrays.
        auto list = [&](std::vector<int>& out, size_t most) {
            char* end = nullptr;
            for (const char* q = v; out.size() < most;) {
                long n = strtol(q, &end, 10);
                if (end == q)
                    break;
                out.push_back((int)n);
                q = end;
            }
        };
        if (!strcasecmp(k, "num"))
            c->num = (short)atoi(v);
        else if (!strcasecmp(k, "origin")) {
            if (!Vector(v, c->origin))
                return false;
        } else if (!strcasecmp(k, "points"))
            list(points, RMC_MAX_POINTS);
        else if (!strcasecmp(k, "neiclusters"))
            list(neis, RMC_MAX_NEIS);
        else if (!strcasecmp(k, "groundclass"))
            c->groundclass = CopyString(v);
        else if (!strcasecmp(k, "groundtargetname"))
            c->groundtargetname = CopyString(v);
        else if (!strcasecmp(k, "groundnum"))
            c->groundnum = atoi(v);
        else if (!strcasecmp(k, "cargo_origin")) {
            if (!Vector(v, c->cargo_origin))
                return false;
        } else if (!strcasecmp(k, "cargo_angles")) {
            if (!Vector(v, c->cargo_angles))
                return false;
        } else if (strcasecmp(k, "nofpoints") && strcasecmp(k, "nofneis") && strcasecmp(k, "classname") &&
                   strcasecmp(k, "targetname") && strcasecmp(k, "light") && gpSystem) {
            // An unknown key is reported but doesn't refuse the cluster.
            gpSystem->mfPrintf(5, "%s is not a field\n", k);
        }
    }
    return true;
}

// The object the stored ground names: its number moved by the change in
// client slots, else the first of the numbers 1 .. 499 above it, or below
// it where the one above holds no object, with the same class and name.
static CSObject* FindGround(const char* cls, const char* target, int num, int initMaxClients)
{
    if (!cls || num <= 0 || num >= 1024)
        return nullptr;
    // With a map saved at 8 client slots and a server running 16, object 40 is looked for at 48.
    int shifted = num + gServer.mnMaxClients - initMaxClients;
    auto holds = [&](int n) -> CSObject* {
        if (n <= 0 || n >= MAX_OBJECTS || n >= gServer.num_objects)
            return nullptr;
        CSObject* o = gServer.mpObjects[n];
        return o && !o->freed ? o : nullptr;
    };
    // Without a stored target name the class alone decides; with one, the object must carry the
    // same name, case ignored.
    auto matches = [&](CSObject* o) {
        return o && o->classname && !strcasecmp(o->classname, cls) &&
               (!target || !*target || (o->targetname && !strcasecmp(o->targetname, target)));
    };
    // The shifted number is tried first; the search around it serves worlds where objects have
    // been added or removed since the map was saved.
    if (CSObject* o = holds(shifted); matches(o))
        return o;
    for (int i = 1; i < 500; i++) {
        CSObject* o = holds(shifted + i);
        if (!o)
            o = holds(shifted - i);
        if (matches(o))
            return o;
    }
    return nullptr;
}

// Needs the final mnPoints and a table filled without gaps, so it runs only after every block is
// read. The step variable marks the section reached, for the history entry if something throws.
void CReferenceMapPoint::mfSetupLinks(CReferenceMap* map)
{
    int step = 1;
    try {
        // Neighbours: what was read, up to the count; unresolved ones are left out.
        int n = std::min<int>(storednofneis, nstoredneis);
        // The list is rebuilt through mfAddNeighbour, so it must start from zero. A neighbour that
        // is the point itself is left out, just like a number outside the table.
        nofneis = 0;
        for (int k = 0; k < n; k++) {
            int other = storedneis[k];
            if (other < 0 || other >= map->mnPoints || other == num) {
                Say(5, "ERROR!!!  %i\n", k);
                continue;
            }
            mfAddNeighbour(map->mpPoints[other]);
        }
        step = 2;
        int links = 0;
        for (; links < mgmlinks.mnUse; links++) {
            SMGMLink& l = mgmlinks.mpData[links];
            // Unlike neighbours, links end at the first bad number: if the third of five is out of
            // range, two remain. What remains therefore keeps its index.
            if (l.pointnum < 0 || l.pointnum >= map->mnPoints)
                break;
            l.point = map->mpPoints[l.pointnum];
        }
        mgmlinks.mnUse = links;
        nmgmlinks = (unsigned char)links;
        step = 3;
        // A frame is kept even when a point number is bad; only its list of points is cut there,
        // so each entry below count has its pointer set.
        for (int f = 0; f < mgmframes.mnUse; f++) {
            SMGMFrame& fr = mgmframes.mpData[f];
            int k = 0;
            for (; k < fr.count; k++) {
                if (fr.pointnums[k] < 0 || fr.pointnums[k] >= map->mnPoints)
                    break;
                fr.points[k] = map->mpPoints[fr.pointnums[k]];
            }
            fr.count = k;
        }
        step = 4;
        if (groundclass && groundnum > 0) {
            CSObject* g = FindGround(groundclass, groundtargetname, groundnum, map->initMaxClients);
            if (g) {
                GroundObject.mfSet(g);
                // The number is brought up to date with the object found, which may differ from
                // the one in the file.
                groundnum = (short)g->s.Id;
            } else {
                Say(5, "lost ground in map point #%i\n", num);
            }
        }
        step = 5;
        // Points on movers ride with them. A point on other ground keeps its
        // positions where the build measured them, in the world, and rides
        // on nothing; its ground is marked as carrying all the same.
        if (CSObject* g = mfGround()) {
            // The comparison takes in every type between OT_DOOR and OT_KRAN, so it depends on the
            // order of these constants.
            int type = g->ObjectType;
            if ((type >= OT_DOOR && type <= OT_KRAN) || type == OT_BUTTON)
                mfAttachTo(g);
            g->bCarriesRecords = 1;
        }
        step = 6;
        // The stored triggers serve only as a sign that the point had some. Which ones it gets now
        // is asked from the world with the box around its origin, so neither names nor numbers
        // need to match.
        bool stored = false;
        for (int i = 0; i < RMP_MAX_TRIGGERS; i++)
            stored = stored || (trigger_class_name[i] && triggernum[i] > 0);
        if (stored) {
            float mn[3], mx[3];
            for (int k = 0; k < 3; k++)
                mn[k] = origin[k] + gRefMapBoxMins[k], mx[k] = origin[k] + gRefMapBoxMaxs[k];
            ntriggers = 0;
            for (CSObject* t = FindTouchingTriggers(mn, mx, nullptr); t && ntriggers < RMP_MAX_TRIGGERS;
                 t = t->foundChain)
                Triggers[ntriggers++].mfSet(t);
        }
        // Comes last, when neighbours, ground and triggers are in place.
        step = 7;
        mfSetContFlags();
    } catch (...) {
        // The history gets the section and the point's number, and the exception goes on to the
        // caller.
        if (gpSystem) {
            gpSystem->mfPushHistory("%s at line %i", "CReferenceMapPoint::mfSetupLinks", step);
            gpSystem->mfPushHistory("Num=%i", num);
        }
        throw;
    }
}

// Where the map's blocks come from: a whole text, or a file read a piece at
// a time (a map can be large, and the text is only passed through once).
struct SMapBlocks
{
    // One set of slots serves all blocks, so its contents hold only until the next mfNext call.
    std::vector<SMapKey> slots;
    size_t count = 0;
    bool broken = false;

    virtual ~SMapBlocks() = default;
    // The next block into slots and count; false at the end (broken tells
    // whether the text ended in the middle of a block or went wrong).
    virtual bool mfNext() = 0;
};

namespace {

struct STextBlocks : SMapBlocks
{
    // Only the position is kept, not a copy, so the text must outlive this object.
    const char* p;
    explicit STextBlocks(const char* text) : p(text) {}
    bool mfNext() override { return NextBlock(p, slots, count, broken); }
};

// The file through a window that holds at least one whole block: a block
// cut at the window's end is read again from its start once more of the
// file is in. The text ends at the file's end or at a zero byte, as a
// whole text would.
struct SFileBlocks : SMapBlocks
{
    FILE* file;
    // Starts at 64 KB and is doubled by mfReadMore when a block doesn't fit. One byte is always
    // kept free for the terminating zero that NextBlock needs.
    std::vector<char> window = std::vector<char>(64 * 1024);
    // The bytes from start up to end are read from the file but not yet passed on as blocks.
    size_t start = 0, end = 0;
    bool eof = false, failed = false;   // failed: the file could not be read to its end

    explicit SFileBlocks(FILE* f) : file(f) { window[0] = 0; }

    bool mfNext() override
    {
        for (;;) {
            // A local copy of the position: start moves only when a block is complete or the file
            // has ended, so a failed try begins again at the same brace. A cut block can't pass
            // for a whole one, because NextBlock succeeds only at the closing brace.
            const char* p = window.data() + start;
            const bool got = !failed && NextBlock(p, slots, count, broken);
            if (failed)
                broken = true;
            // A failure counts only once the file is at its end. Until then even text that looks
            // broken may just be cut, so more is read and broken is set anew by the next try.
            if (got || eof) {
                start = p - window.data();
                return got;
            }
            mfReadMore();
        }
    }

    void mfReadMore()
    {
        // Moves the unread rest to the front: with start 60000 and end 65535, 5535 bytes move and
        // 60000 bytes of room open up in a 64 KB window. memmove is needed since the ranges may
        // overlap.
        memmove(window.data(), window.data() + start, end - start);
        end -= start;
        start = 0;
        // True when the unread rest fills the window, that is, when a single block is larger than
        // it. Without the doubling no room would be left to read into.
        if (end + 1 >= window.size())
            window.resize(window.size() * 2);
        const size_t room = window.size() - 1 - end;
        const size_t n = fread(window.data() + end, 1, room, file);
        end += n;
        window[end] = 0;
        // fread returns less than asked for both at the end and on an error; ferror tells the two
        // apart, and mfNext then reports the text as broken.
        eof = n < room;
        failed = failed || ferror(file);
    }
};

} // namespace

// Only fills the units from a text. The level name, the world model and the grid are left alone;
// mfLoadMap handles those.
bool CReferenceMap::mfSpawnMapUnitsFromDictionary(const char* text)
{
    STextBlocks blocks(text);
    return mfSpawnMapUnits(blocks);
}

// Blocks may come in any order, since nothing is linked before the last one is read. On refusal
// all units are destroyed and false is returned. The cluster lists wait in vectors indexed by
// cluster number until the pointers can be set.
bool CReferenceMap::mfSpawnMapUnits(SMapBlocks& blocks)
{
    TRACE_TRY
    std::vector<std::vector<int>> clusterPoints(RMAP_MAX_CLUSTERS), clusterNeis(RMAP_MAX_CLUSTERS);
    const std::vector<SMapKey>& slots = blocks.slots;
    const size_t& count = blocks.count;
    const bool& broken = blocks.broken;
    while (blocks.mfNext()) {
        // The span is made anew for each block because slots may have grown and moved its storage.
        const std::span<const SMapKey> block(slots.data(), count);
        const char* cls = Find(block, "classname");
        if (!cls)
            continue;
        if (!strcasecmp(cls, "refpoint")) {
            CReferenceMapPoint* pt = new CReferenceMapPoint();
            const char* n = Find(block, "num");
            int num = n ? atoi(n) : -1;
            // A point without a num gets -1 and is refused. Dropping it doesn't end the reading,
            // but it leaves a hole: with points 0 to 9, losing 4 refuses the whole map, while
            // losing 9 gives a map of nine points.
            if (num < 0 || num >= RMAP_MAX_POINTS || !pt->mfApplyKeys(block)) {
                Say(3, "ERROR!!!  %i\n", num);
                delete pt;
                continue;
            }
            // A number already taken goes to the later block; the earlier point can be deleted at
            // once because nothing points to it yet.
            if (mpPoints[num]) {
                Say(5, "ERROR!!!  %i\n", num);
                delete mpPoints[num];
            }
            // A block may hold num twice; the one found first chose the slot, while mfApplyKeys
            // left the last in the point. Setting it again keeps num equal to the table index.
            pt->num = (unsigned short)num;
            mpPoints[num] = pt;
        } else if (!strcasecmp(cls, "refpointcluster")) {
            CReferenceMapPointCluster* c = new CReferenceMapPointCluster();
            std::vector<int> pts, neis;
            bool ok = ApplyClusterKeys(c, block, pts, neis);
            if (!ok || c->num < 0 || c->num >= RMAP_MAX_CLUSTERS) {
                Say(5, "ERROR!!!  %i\n", c->num);
                delete c;
                continue;
            }
            if (mpClusters[c->num]) {
                Say(5, "ERROR!!!  %i\n", c->num);
                delete mpClusters[c->num];
            }
            mpClusters[c->num] = c;
            // Assigned rather than appended, so a cluster that replaces an earlier one doesn't
            // inherit its lists.
            clusterPoints[c->num] = pts;
            clusterNeis[c->num] = neis;
        } else if (!strcasecmp(cls, "worldspawn")) {
            // Overrides the current slot count that mfLoadMap set beforehand. A file without this
            // key thus gets a shift of zero in FindGround.
            if (const char* v = Find(block, "initMaxClients"))
                initMaxClients = atoi(v);
            for (SRefMapBuildVar* v = gRefMapBuildVars; v->name; v++)
                if (const char* t = Find(block, v->name)) {
                    float f;
                    // A value that can't be read leaves the variable as it was.
                    if (Numbers(t, &f, 1) == 1)
                        v->used = f;
                }
        }
    }
    // The tables must be whole: a file with gaps is refused.
    int points = 0, clusters = 0;
    // Counts the unbroken run from zero. Any unit found after that run means a gap.
    while (points < RMAP_MAX_POINTS && mpPoints[points])
        points++;
    while (clusters < RMAP_MAX_CLUSTERS && mpClusters[clusters])
        clusters++;
    bool gaps = broken;
    for (int i = points; i < RMAP_MAX_POINTS && !gaps; i++)
        gaps = mpPoints[i] != nullptr;
    for (int i = clusters; i < RMAP_MAX_CLUSTERS && !gaps; i++)
        gaps = mpClusters[i] != nullptr;
    // Both counts cover the full tables while mfDestroyAll may run, because units can lie beyond
    // the first gap.
    mnPoints = RMAP_MAX_POINTS;
    mnClusters = RMAP_MAX_CLUSTERS;
    if (gaps) {
        Say(3, broken ? "Reference map refused: broken text\n" : "Reference map refused: its numbers leave gaps\n");
        mfDestroyAll();
        return false;
    }
    mnPoints = points;
    mnClusters = clusters;

    // Every point has its neighbours before the first mfPrepareLinks call, which is why these are
    // two loops.
    for (int i = 0; i < mnPoints; i++)
        mpPoints[i]->mfSetupLinks(this);
    for (int i = 0; i < mnPoints; i++)
        mpPoints[i]->mfPrepareLinks();
    for (int i = 0; i < mnClusters; i++) {
        CReferenceMapPointCluster* c = mpClusters[i];
        c->nofpoints = 0;
        // Numbers outside the table are left out and the rest close up. A point named by two
        // clusters stays in both lists, but its Cluster pointer ends on the later one.
        for (int num : clusterPoints[i]) {
            if (num < 0 || num >= mnPoints) {
                Say(5, "ERROR!!!  %i\n", c->nofpoints);
                continue;
            }
            c->points[c->nofpoints++] = mpPoints[num];
            mpPoints[num]->Cluster = c;
        }
        c->nofneis = 0;
        for (int num : clusterNeis[i]) {
            if (num < 0 || num >= mnClusters) {
                Say(5, "ERROR!!!  %i\n", c->nofneis);
                continue;
            }
            c->neiclusters[c->nofneis++] = mpClusters[num];
        }
        // Clusters look for their ground with the same shift as the points; without a stored class
        // the search returns null at once.
        if (CSObject* g = FindGround(c->groundclass, c->groundtargetname, c->groundnum, initMaxClients))
            c->GroundObject.mfSet(g);
    }
    return true;
    TRACE_CATCH("CReferenceMap::mfSpawnMapUnits")
}

// The file's name in the maps folder; empty when the name would leave it.
static std::string MapFilePath(const char* name)
{
    std::string file;
    if (name && *name) {
        file = name;
        // The ending is added only if the name doesn't contain it: "arena" becomes arena.map. With
        // no name given, a level called "arena" gives arena_rmp.map.
        if (!strstr(name, ".map"))
            file += ".map";
    } else {
        file = std::string(gServer.mName) + "_rmp.map";
    }
    // The level's own name passes through the same check as a given one. Separators, a colon or
    // two dots in a row give an empty path, and mfLoadMap then stops.
    if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
        file.find("..") != std::string::npos || file.find(':') != std::string::npos)
        return "";
    const char* dir = gszBotMapsPath[0] ? gszBotMapsPath : "../Data/BotMaps";
    char path[MAX_SYSPATH];
    if (!gpSystem || gpSystem->mfMakePath(file.c_str(), dir, path, sizeof path) < 0)
        return "";
    return path;
}

std::string CReferenceMap::mfMapPath(const char* name) { return MapFilePath(name); }

bool CReferenceMap::mfLoadMap(const char* name)
{
    TRACE_TRY
    initMaxClients = gServer.mnMaxClients;
    // Level name and world model are recorded before the outcome is known; mfIsLoaded asks for at
    // least one point too, so they alone don't make a map count as loaded.
    snprintf(mLevelName, sizeof mLevelName, "%s", gServer.mName);
    mpWorldModel = gWorld.mcpModel;
    if (gpSystem)
        gpSystem->mfPrintf(5, "Loading reference map for level %s\n", gServer.mName);
    std::string path = MapFilePath(name);
    if (path.empty()) {
        Say(3, "Reference map not loaded: the name leaves the maps folder\n");
        return false;
    }
    FILE* file = NFileOpen(path.c_str(), "rb");
    if (!file) {
        Say(5, "reference map not loaded - objects_buffer == NULL\n");
        return false;
    }
    bool ok = false;
    SFileBlocks blocks(file);
    // The first piece is read here so that an unreadable file and an empty one can each get their
    // own message before parsing starts.
    blocks.mfReadMore();
    if (blocks.failed)
        Say(5, "reference map not loaded - objects_buffer == NULL\n");
    else if (blocks.end == 0)
        Say(5, "reference map not loaded - n_loadet_bytes == 0\n");
    else
        ok = mfSpawnMapUnits(blocks);
    fclose(file);
    // Runs after a refused file as well, since the points these objects referred to may have been
    // replaced or destroyed.
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++)
        if (CSObject* o = gServer.mpObjects[i]) {
            o->CurPoint = nullptr;
            o->CurPointEnv = 0;
        }
    // The grid is built from whatever the tables now hold, also when reading failed. The two early
    // returns above don't reach this.
    mfBuildGrid();
    return ok;
    TRACE_CATCH("CReferenceMap::mfLoadMap")
}
