// The level compiler. Everything is kept in input or creation order, so the
// same source and options give the same bytes.
#include "LevelBuild.h"
#include "NorvaPack/PackWriter.h"
#include "RenderDll/Common/Models/LevelFormat.h"
#include "Shared/Basic/Lzss.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <sstream>
#include <set>
#include <tuple>

namespace {

// Turns a level of axis-aligned boxes, patches and effects into the lumps of a level file, and
// packs, unpacks and checks such lumps. BuildLevel hands the source to SBuild, whose Run keeps a
// set order: the world tree with its leak test, clusters and areas, then world surfaces, brush
// models, light, and last the records and the visibility. The stages share growing vectors and
// refer to each other by index, so the order in which entries are appended is part of the result.
// CheckLevel reads the finished lumps back before success is reported.
const int CONTENTS_SOLID = 1;
const int CONTENTS_AREAPORTAL = 0x8000;
const int CONTENTS_ORIGIN = 0x1000000;
// Carries the solid bit (1) beside a high bit, so a test for CONTENTS_SOLID on written contents
// takes void for solid, while SLeafB::solid stays false for such a leaf. Code inside the build
// therefore has to test isVoid beside solid.
const int CONTENTS_VOID = 0x40000001;

// An axis-aligned box in whole units. A face number f codes axis and side: f / 2 is the axis and f
// & 1 picks hi over lo, so face 3 is the side at hi[1], facing +y. faceMat and the Plane calls
// follow this numbering. World brushes come first in SBuild::brushes, model brushes after them.
struct SBrushB
{
    int lo[3], hi[3];
    int contents;
    bool detail = false;    // hides nothing from the visibility
    int faceMat[6];
    float tscale[2], toff[2];
    int line;
};

// A box of space that no brush side cuts any further, so a brush in its list covers it fully.
// cluster and area stay -1 for solid and void leaves and for the leaves of brush models.
struct SLeafB
{
    int lo[3], hi[3];
    std::vector<int> brushes;
    int contents = 0;
    int cluster = -1, area = -1;
    bool solid = false, isVoid = false;
    std::vector<int> faces;     // surface numbers
    int parentModel = 0;
};

// children[0] is the side at or above the plane's value, children[1] the side below. A child of 0
// or more is a node number; a negative c stands for leaf -1 - c, so -1 is leaf 0 and -4 is leaf 3.
// lo and hi are the region's box before the split.
struct SNodeB
{
    int plane;
    int children[2];
    int lo[3], hi[3];
};

// Type 1 is a flat face with four vertices and six indexes, type 2 a patch whose width x height
// control points are its vertices, without indexes, and type 4 an effect with neither. Members
// that a type does not fill keep the zero or default that SSurfaceB s{} gives them.
struct SSurfaceB
{
    int texinfo;
    int type;
    int firstVert, numVerts, firstIndex, numIndices;
    int lightmap;
    float normal[3];
    float bmin[3], bmax[3];
    int plane;
    int width, height;
    int numStyles = 0, firstStyle = 0;
    // World effects: point, colour, style, normal, base style (bounds in
    // bmin/bmax).
    float effect[3] = { 0, 0, 0 };
    float effectColor[3] = { 0, 0, 0 };
    float effectNormal[3] = { 0, 0, 0 };
    int   effectStyle = 0, effectBaseStyle = 0;
    // Where a face lies, for its lightmap: the axis of its normal, the two
    // other axes' extents, the world offset of its model, its surface flags.
    int   axis = -1;
    // The lower axis number comes first: for a face across y, lo[0] is x and lo[1] is z.
    // LightSimple relies on this order. The values are in the model's own coordinates, and offset
    // moves them into the world.
    float lo[2] = { 0, 0 }, hi[2] = { 0, 0 };
    float offset[3] = { 0, 0, 0 };
    int   surfFlags = 0;
};

struct SVertexB
{
    float xyz[3], st[2], lm[2], normal[3];
};

struct STexInfoB
{
    float s[4], t[4];
    int   flags;
    std::string name;
    // Compares all fields, because the struct is the key of texKeys. A field left out of the
    // comparison would make two different mappings share one number.
    bool operator<(const STexInfoB& o) const
    {
        return std::tie(name, flags, s[0], s[1], s[2], s[3], t[0], t[1], t[2], t[3]) <
               std::tie(o.name, o.flags, o.s[0], o.s[1], o.s[2], o.s[3], o.t[0], o.t[1], o.t[2], o.t[3]);
    }
};

// Appends values without padding, in the machine's own byte order. Run derives entry numbers from
// b.size() divided by the entry size, so an entry must be complete before the next number is
// taken.
struct SWriter
{
    std::vector<unsigned char> b;
    void I(int v) { unsigned char x[4]; memcpy(x, &v, 4); b.insert(b.end(), x, x + 4); }
    void F(float v) { unsigned char x[4]; memcpy(x, &v, 4); b.insert(b.end(), x, x + 4); }
    void S(short v) { unsigned char x[2]; memcpy(x, &v, 2); b.insert(b.end(), x, x + 2); }
    void Bytes(const void* p, size_t n) { b.insert(b.end(), (const unsigned char*)p, (const unsigned char*)p + n); }
    // Writes a field of exactly n bytes. At most n - 1 bytes of the name are copied, which leaves
    // a zero at the end; n must be at least 1, since n - 1 is unsigned.
    void Name(const std::string& s, size_t n)
    {
        std::vector<unsigned char> z(n, 0);
        memcpy(z.data(), s.data(), std::min(s.size(), n - 1));
        Bytes(z.data(), n);
    }
};

// The state of one build. Its vectors are appended to and not cleared between runs, so an object
// serves for a single Run. error refers to the caller's string and doubles as the failure flag
// that is tested after BuildTree, so it has to be empty at the start.
struct SBuild
{
    const SLevelSource&  src;
    const SLevelOptions& opt;
    std::string&         error;

    std::vector<SBrushB>   brushes;
    // Holds the index of the positive plane; the negative twin follows at index + 1. Brushes with
    // a side at the same axis and value share both.
    std::map<std::pair<int, int>, int> planeKeys;   // (axis, value) -> +twin index
    std::vector<std::pair<int, int>> planes;        // (axis * 2 + negative, value)
    std::vector<SNodeB>    nodes;
    std::vector<SLeafB>    leaves;
    std::vector<STexInfoB> texinfos;
    std::map<STexInfoB, int> texKeys;
    std::vector<SSurfaceB> surfaces;
    std::vector<SVertexB>  verts;
    std::vector<int>       indexes;
    std::vector<std::vector<int>> modelSurfaces;     // per model beyond the world
    struct SModelB { float mins[3], maxs[3], origin[3]; int head, first, count; };
    std::vector<SModelB>   models;
    int numClusters = 0, numAreas = 0;
    // styleData holds RGB texels, and the records in styleRecords point into it by byte offset.
    // Styles fills them in light mode 1, LightSimple in mode 2.
    std::vector<unsigned char> styleRecords, styleData;
    float modelOffset[3] = { 0, 0, 0 };     // origin of the model whose faces are made
    int worldLo[3] = { 0, 0, 0 }, worldHi[3] = { 0, 0, 0 };
    // Brushes below this index belong to the world. PortalFlow uses it to keep the model brushes,
    // appended later, out of its tree.
    size_t worldBrushCount = 0;
    std::vector<unsigned char> lighting;    // lightmap pages (--light simple)
    std::vector<unsigned char> grid;        // light grid (--grid lit)

    // Returns false so that callers can write return Fail(...). BuildTree uses the form Fail(...),
    // -1, and since -1 is also the valid code of leaf 0, its callers must look at error and not at
    // the number.
    bool Fail(int line, const std::string& msg)
    {
        error = src.file + ":" + std::to_string(line) + ": " + msg;
        return false;
    }

    // Finds or adds a pair of opposite planes. On an empty table, Plane(0, 64, false) adds entries
    // 0 and 1 and returns 0; Plane(0, 64, true) then returns 1. Once Run has written the SPlanes
    // lump, calls must find planes that exist, or the number would point past the lump.
    int Plane(int axis, int value, bool negative)
    {
        auto key = std::make_pair(axis, value);
        auto it = planeKeys.find(key);
        int k;
        if (it == planeKeys.end())
        {
            k = (int)planes.size();
            planeKeys[key] = k;
            planes.push_back({ axis * 2, value });
            planes.push_back({ axis * 2 + 1, value });
        }
        else
            k = it->second;
        return negative ? k + 1 : k;
    }

    // Finds or adds a texture mapping. A coordinate is position / scale + offset: with scale 2 and
    // offset 16, x = 64 on a z face gives s = 64 / 2 + 16 = 48. t runs against its axis because of
    // the minus sign. The scales must not be 0.
    int TexInfo(int mat, int axis, const float* tscale, const float* toff)
    {
        const SLevelMaterial& m = src.materials[(size_t)mat];
        STexInfoB t{};
        t.name = m.tex.empty() ? "nodraw" : m.tex;
        t.flags = m.surf;
        // s and t axes for each face axis: x -> (y, -z), y -> (x, -z), z -> (x, -y).
        static const int sAxis[3] = { 1, 0, 0 }, tAxis[3] = { 2, 2, 1 };
        t.s[sAxis[axis]] = 1.0f / tscale[0];
        t.t[tAxis[axis]] = -1.0f / tscale[1];
        t.s[3] = toff[0];
        t.t[3] = toff[1];
        auto it = texKeys.find(t);
        if (it != texKeys.end())
            return it->second;
        int n = (int)texinfos.size();
        texKeys[t] = n;
        texinfos.push_back(t);
        return n;
    }

    // ---------------------------------------------------------------- BSP

    int BuildTree(const int* lo, const int* hi, const std::vector<int>& list, int depth)
    {
        // Splits the box lo..hi until no brush side crosses it and returns a node index or a leaf
        // code. A node is numbered before its children, so the first call on empty vectors puts
        // the root at 0, which PointLeaf(0, p) and nodes[0] in Run rely on.
        if (depth > 900)
            return Fail(0, "BSP tree too deep"), -1;
        // Candidates are brush sides strictly inside the region. A side on the border is left out,
        // so both halves have a positive size and the recursion ends. The set drops duplicates and
        // orders by axis, then value, which keeps the choice below the same from run to run.
        std::set<std::pair<int, int>> cands;
        for (int b : list)
            for (int a = 0; a < 3; a++)
                for (int v : { brushes[(size_t)b].lo[a], brushes[(size_t)b].hi[a] })
                    if (lo[a] < v && v < hi[a])
                        cands.insert({ a, v });
        // With no cut left, the brushes in the list span the whole region, as the filters on the
        // way down dropped those beside it. The OR of their contents therefore holds at every
        // point of the leaf.
        if (cands.empty())
        {
            SLeafB leaf;
            memcpy(leaf.lo, lo, sizeof(leaf.lo));
            memcpy(leaf.hi, hi, sizeof(leaf.hi));
            leaf.brushes = list;
            for (int b : list)
                leaf.contents |= brushes[(size_t)b].contents;
            leaf.solid = (leaf.contents & CONTENTS_SOLID) != 0;
            leaves.push_back(leaf);
            return -1 - (int)(leaves.size() - 1);
        }
        int bestA = -1, bestV = 0;
        long bestScore = 0;
        for (auto [a, v] : cands)
        {
            long straddle = 0, front = 0, back = 0;
            for (int b : list)
            {
                const SBrushB& br = brushes[(size_t)b];
                if (br.lo[a] < v && v < br.hi[a])
                    straddle++;
                if (br.hi[a] > v)
                    front++;
                if (br.lo[a] < v)
                    back++;
            }
            // A cut through a brush costs 8, an uneven split 1 per brush of difference. With 1
            // straddling brush, 5 in front and 3 behind the score is 8 + 2 = 10; a clean cut with
            // 6 and 2 scores 4 and wins. A straddler counts on both sides. Equal scores go to the
            // axis on which the region is longer, else to the earlier candidate.
            long score = 8 * straddle + std::labs(front - back);
            bool better = bestA < 0 || score < bestScore ||
                          (score == bestScore && (hi[a] - lo[a] > hi[bestA] - lo[bestA]));
            if (better)
            {
                bestA = a;
                bestV = v;
                bestScore = score;
            }
        }
        // The slot is taken before the recursion and its children are filled in after it. The
        // deeper calls append to nodes, which can move the vector, so the entry is addressed by
        // index and no reference to it is kept.
        int index = (int)nodes.size();
        nodes.push_back({ Plane(bestA, bestV, false), { 0, 0 }, {}, {} });
        memcpy(nodes[(size_t)index].lo, lo, sizeof(int) * 3);
        memcpy(nodes[(size_t)index].hi, hi, sizeof(int) * 3);
        int flo[3], fhi[3], blo[3], bhi[3];
        memcpy(flo, lo, sizeof(flo));
        memcpy(fhi, hi, sizeof(fhi));
        memcpy(blo, lo, sizeof(blo));
        memcpy(bhi, hi, sizeof(bhi));
        flo[bestA] = bestV;
        bhi[bestA] = bestV;
        std::vector<int> fl, bl;
        // A brush that straddles the cut goes into both lists. One that merely touches it goes to
        // its own side, since the tests are strict.
        for (int b : list)
        {
            if (brushes[(size_t)b].hi[bestA] > bestV)
                fl.push_back(b);
            if (brushes[(size_t)b].lo[bestA] < bestV)
                bl.push_back(b);
        }
        int front = BuildTree(flo, fhi, fl, depth + 1);
        if (!error.empty())
            return -1;
        int back = BuildTree(blo, bhi, bl, depth + 1);
        if (!error.empty())
            return -1;
        nodes[(size_t)index].children[0] = front;
        nodes[(size_t)index].children[1] = back;
        return index;
    }

    // Walks down from head to a leaf and returns its number; a negative head is itself a leaf
    // code. A point exactly on a plane goes to children[0], the upper side. The tree has no outer
    // walls, so a point beyond the world's box still lands in some leaf.
    int PointLeaf(int head, const float* p) const
    {
        int n = head;
        while (n >= 0)
        {
            const SNodeB& node = nodes[(size_t)n];
            auto [code, value] = planes[(size_t)node.plane];
            int a = code / 2;
            n = p[a] - (float)value < 0 ? node.children[1] : node.children[0];
        }
        return -1 - n;
    }

    // True when two boxes share a piece of face with a real area: they abut on one axis and
    // overlap by more than 0 on the other two. Meeting along an edge or at a corner does not
    // count, so no flood leaks through there. Cubes over 0..64 and 64..128 in x touch; move the
    // second by 64 in y as well and they do not.
    static bool Touch(const SLeafB& a, const SLeafB& b)
    {
        for (int k = 0; k < 3; k++)
        {
            if (a.hi[k] != b.lo[k] && a.lo[k] != b.hi[k])
                continue;
            bool overlap = true;
            for (int j = 0; j < 3; j++)
                if (j != k && (std::min(a.hi[j], b.hi[j]) <= std::max(a.lo[j], b.lo[j])))
                    overlap = false;
            if (overlap)
                return true;
        }
        return false;
    }

    std::string Centre(const SLeafB& l) const
    {
        char buf[96];
        snprintf(buf, sizeof(buf), "(%g %g %g)", (l.lo[0] + l.hi[0]) * 0.5, (l.lo[1] + l.hi[1]) * 0.5,
                 (l.lo[2] + l.hi[2]) * 0.5);
        return buf;
    }

    // Builds the world's tree and sorts its leaves into solid, void and inside. The leak flood
    // from outside and the flood from the entities must come before the clusters and areas,
    // because void leaves get no number.
    bool World()
    {
        std::vector<int> list;
        int lo[3] = { 0, 0, 0 }, hi[3] = { 0, 0, 0 };
        for (const SLevelBox& b : src.boxes)
        {
            // A box left without contents once the origin bit is gone adds nothing to the world,
            // neither to its bounds nor to its tree.
            int contents = src.materials[(size_t)b.mat].contents & ~CONTENTS_ORIGIN;
            if (!contents)
                continue;
            SBrushB br;
            memcpy(br.lo, b.lo, sizeof(br.lo));
            memcpy(br.hi, b.hi, sizeof(br.hi));
            br.contents = contents;
            br.detail = src.materials[(size_t)b.mat].detail;
            memcpy(br.faceMat, b.faceMat, sizeof(br.faceMat));
            memcpy(br.tscale, b.tscale, sizeof(br.tscale));
            memcpy(br.toff, b.toff, sizeof(br.toff));
            br.line = b.line;
            for (int k = 0; k < 3; k++)
            {
                lo[k] = list.empty() ? b.lo[k] : std::min(lo[k], b.lo[k]);
                hi[k] = list.empty() ? b.hi[k] : std::max(hi[k], b.hi[k]);
            }
            list.push_back((int)brushes.size());
            brushes.push_back(br);
        }
        if (list.empty())
            return Fail(1, "a level needs at least one world brush");
        // Registers the planes of the world brushes in brush order, before the tree is built.
        // Plane numbers then do not depend on the order of the cuts. The last argument gives the
        // low side of a box the negative plane, so that it faces outward.
        for (const SBrushB& b : brushes)
            for (int f = 0; f < 6; f++)
                Plane(f / 2, (f & 1) ? b.hi[f / 2] : b.lo[f / 2], !(f & 1));
        memcpy(worldLo, lo, sizeof(worldLo));
        memcpy(worldHi, hi, sizeof(worldHi));
        worldBrushCount = brushes.size();
        int root = BuildTree(lo, hi, list, 0);
        if (!error.empty())
            return false;
        // A lone box fills its own bounds, so no side lies strictly inside them and BuildTree
        // returns a leaf code. The later steps need a node at index 0.
        if (root < 0)
        {
            // A single leaf: give the tree one node so the root is a node.
            return Fail(1, "the world needs more than one region (add a second brush)");
        }

        // Adjacency of the non-solid leaves.
        const int n = (int)leaves.size();
        std::vector<std::vector<int>> adj((size_t)n);
        std::vector<int> open;
        for (int i = 0; i < n; i++)
            if (!leaves[(size_t)i].solid)
                open.push_back(i);
        // Looks at each pair of open leaves once and links it in both directions. Liquids and area
        // portals are open too, so the two floods below pass through them; the area flood stops at
        // portals by a test of its own.
        for (size_t x = 0; x < open.size(); x++)
            for (size_t y = x + 1; y < open.size(); y++)
                if (Touch(leaves[(size_t)open[x]], leaves[(size_t)open[y]]))
                {
                    adj[(size_t)open[x]].push_back(open[y]);
                    adj[(size_t)open[y]].push_back(open[x]);
                }

        // The leaves of the point entities.
        std::vector<int> entityLeaf(src.entities.size(), -1);
        // Brush entities keep -1 and take no part in the floods. A point in solid gets one more
        // try a unit higher before the build is refused. The higher point serves to find the leaf;
        // the origin that EntityText writes stays as it was.
        for (size_t e = 0; e < src.entities.size(); e++)
        {
            const SLevelEntity& ent = src.entities[e];
            if (ent.brush)
                continue;
            float p[3] = { (float)ent.origin[0], (float)ent.origin[1], (float)ent.origin[2] };
            int leaf = PointLeaf(0, p);
            if (leaves[(size_t)leaf].solid)
            {
                p[2] += 1;
                leaf = PointLeaf(0, p);
            }
            if (leaves[(size_t)leaf].solid)
                return Fail(ent.line, "entity '" + ent.classname + "' lies in solid");
            entityLeaf[e] = leaf;
        }

        // Outside flood from the leaves on the world's boundary.
        std::vector<int> from((size_t)n, -2);
        std::deque<int> queue;
        // from holds -2 for a leaf not reached, -1 for a start of the flood and otherwise the leaf
        // it was reached from. An open leaf with a side on the world's bounds is a start, since no
        // brush lies beyond to close it.
        for (int i : open)
        {
            const SLeafB& l = leaves[(size_t)i];
            bool edge = false;
            for (int k = 0; k < 3; k++)
                edge |= l.lo[k] == lo[k] || l.hi[k] == hi[k];
            if (edge)
            {
                from[(size_t)i] = -1;
                queue.push_back(i);
            }
        }
        while (!queue.empty())
        {
            int i = queue.front();
            queue.pop_front();
            for (int j : adj[(size_t)i])
                if (from[(size_t)j] == -2)
                {
                    from[(size_t)j] = i;
                    queue.push_back(j);
                }
        }
        for (size_t e = 0; e < src.entities.size(); e++)
        {
            int leaf = entityLeaf[e];
            if (leaf < 0 || from[(size_t)leaf] == -2)
                continue;
            const SLevelEntity& ent = src.entities[e];
            std::string chain;
            // Following from until -1 gives the way out, listed from the entity to the border. The
            // flood is breadth first, so the chain has as few leaves as possible. The first
            // leaking entity in source order ends the build.
            for (int i = leaf; i >= 0; i = from[(size_t)i])
                chain += (chain.empty() ? "" : " -> ") + Centre(leaves[(size_t)i]);
            char at[64];
            snprintf(at, sizeof(at), "(%d %d %d)", ent.origin[0], ent.origin[1], ent.origin[2]);
            return Fail(ent.line, "leak: entity '" + ent.classname + "' at " + at + " reaches the outside: " + chain);
        }

        // Inside flood; whatever it does not reach is void.
        std::vector<char> inside((size_t)n, 0);
        // The seeds are the leaves of the point entities. A closed room without a point entity
        // turns into void, and a level that has none gets no inside at all.
        for (int leaf : entityLeaf)
            if (leaf >= 0 && !inside[(size_t)leaf])
            {
                inside[(size_t)leaf] = 1;
                queue.push_back(leaf);
            }
        while (!queue.empty())
        {
            int i = queue.front();
            queue.pop_front();
            for (int j : adj[(size_t)i])
                if (!inside[(size_t)j])
                {
                    inside[(size_t)j] = 1;
                    queue.push_back(j);
                }
        }
        for (int i : open)
            if (!inside[(size_t)i])
            {
                // solid stays false here although the contents now include the solid bit. The
                // brush list must be emptied as well, because CheckLevel accepts void contents as
                // differing from the OR of the brushes just when the leaf lists none.
                SLeafB& l = leaves[(size_t)i];
                l.isVoid = true;
                l.contents = CONTENTS_VOID;
                l.brushes.clear();
            }

        // Clusters in leaf order; areas split at area portals.
        for (int i = 0; i < n; i++)
            if (!leaves[(size_t)i].solid && !leaves[(size_t)i].isVoid)
                leaves[(size_t)i].cluster = numClusters++;
        // Area-portal leaves get a cluster like other open leaves but are left out of the area
        // flood, so an area ends at them. The flood starts from the lowest leaf without an area,
        // which makes the numbering follow leaf order.
        auto portal = [&](int i) { return (leaves[(size_t)i].contents & CONTENTS_AREAPORTAL) != 0; };
        for (int i = 0; i < n; i++)
        {
            SLeafB& l = leaves[(size_t)i];
            if (l.solid || l.isVoid || portal(i) || l.area >= 0)
                continue;
            int area = numAreas++;
            l.area = area;
            queue.push_back(i);
            while (!queue.empty())
            {
                int a = queue.front();
                queue.pop_front();
                for (int j : adj[(size_t)a])
                    if (!leaves[(size_t)j].isVoid && !portal(j) && leaves[(size_t)j].area < 0)
                    {
                        leaves[(size_t)j].area = area;
                        queue.push_back(j);
                    }
            }
        }
        if (numAreas > MAX_MAP_AREAS)
            return Fail(1, "more than 256 areas");
        // Portal groups: the connected area-portal leaves.
        std::vector<int> group((size_t)n, -1);
        int groups = 0;
        for (int i = 0; i < n; i++)
        {
            if (leaves[(size_t)i].isVoid || !portal(i) || group[(size_t)i] >= 0)
                continue;
            std::vector<int> members{ i };
            std::set<int> touched;
            group[(size_t)i] = groups;
            // The tree can cut one portal brush into several leaves, so portal leaves that touch
            // are gathered into a group and the group as a whole must border two areas. members
            // grows during the walk, which is why the loop goes by index and not by iterator.
            for (size_t m = 0; m < members.size(); m++)
                for (int j : adj[(size_t)members[m]])
                {
                    if (leaves[(size_t)j].isVoid)
                        continue;
                    if (portal(j))
                    {
                        if (group[(size_t)j] < 0)
                        {
                            group[(size_t)j] = groups;
                            members.push_back(j);
                        }
                    }
                    else if (leaves[(size_t)j].area >= 0)
                        touched.insert(leaves[(size_t)j].area);
                }
            groups++;
            const SLeafB& first = leaves[(size_t)i];
            int line = 1;
            for (int b : first.brushes)
                if (brushes[(size_t)b].contents & CONTENTS_AREAPORTAL)
                    line = brushes[(size_t)b].line;
            // The area flood does not pass portals, so a count of 1 means that both sides are
            // joined by another way round, or that one side is closed off.
            if (touched.size() != 2)
                return Fail(line, "area portal at " + Centre(first) + " touches " + std::to_string(touched.size()) +
                                      " areas (it must join exactly 2)");
            if (!DoorCovers(first))
                return Fail(line, "area portal at " + Centre(first) + " has no func_door over it");
            // The set is ordered, so portal leaves take the lower of the two area numbers.
            // CheckLevel needs this, as a leaf with a cluster must have an area.
            for (int m : members)
                leaves[(size_t)m].area = *touched.begin();
        }
        return true;
    }

    // A func_door whose boxes, widened by 1, meet the leaf.
    bool DoorCovers(const SLeafB& l) const
    {
        // Compares the door's boxes as they stand in the source, in world coordinates, before
        // Submodels moves them to the door's origin. A door that ends one unit short still counts:
        // with hi 63 and a leaf from 64, 63 + 1 < 64 is false, so they meet.
        for (const SLevelEntity& e : src.entities)
        {
            if (!e.brush || e.classname != "func_door")
                continue;
            for (const SLevelBox& b : e.boxes)
            {
                bool meet = true;
                for (int k = 0; k < 3; k++)
                    if (b.lo[k] - 1 > l.hi[k] || b.hi[k] + 1 < l.lo[k])
                        meet = false;
                if (meet)
                    return true;
            }
        }
        return false;
    }

    // ---------------------------------------------------------------- faces

    struct SFragment
    {
        // face is the brush's face number, 0 to 5, and leaf the one that sees it. reversed marks
        // the second copy of a two-sided face, which looks into the brush.
        int brush, face, leaf;
        int lo[2], hi[2];       // on the two other axes, in axis order
        bool reversed;
    };

    // Fragments of the brushes' faces toward the leaves of [leafFirst, leafEnd).
    void Fragments(int brushFirst, int brushEnd, int leafFirst, int leafEnd, bool world, std::vector<SFragment>& out)
    {
        // Indexes the leaves by the positions of their sides. A face looking along +x at x = 64 is
        // seen from leaves whose low x is 64, so byLo[{0, 64}] lists the candidates without a
        // search through the range.
        std::map<std::pair<int, int>, std::vector<int>> byLo, byHi;   // (axis, value) -> leaves
        for (int i = leafFirst; i < leafEnd; i++)
        {
            const SLeafB& l = leaves[(size_t)i];
            for (int a = 0; a < 3; a++)
            {
                byLo[{ a, l.lo[a] }].push_back(i);
                byHi[{ a, l.hi[a] }].push_back(i);
            }
        }
        // Rectangles already given out, per leaf, axis, direction and plane value. Where sides of
        // two brushes lie in one plane, the earlier brush gets the spot and a later fragment that
        // overlaps it is dropped, so the same place is not drawn twice.
        std::map<std::tuple<int, int, int, int>, std::vector<std::array<int, 4>>> claims;
        for (int b = brushFirst; b < brushEnd; b++)
        {
            const SBrushB& br = brushes[(size_t)b];
            for (int f = 0; f < 6; f++)
            {
                const SLevelMaterial& m = src.materials[(size_t)br.faceMat[f]];
                if (!m.Draws())
                    continue;
                int a = f / 2, positive = f & 1;
                int v = positive ? br.hi[a] : br.lo[a];
                int u1 = (a + 1) % 3, u2 = (a + 2) % 3;
                int o1 = std::min(u1, u2), o2 = std::max(u1, u2);
                // operator[] adds an empty list for a position that no leaf has. The lookup for
                // back further down can add to the same maps while front is being walked; std::map
                // keeps references to its other entries valid through that.
                auto& front = positive ? byLo[{ a, v }] : byHi[{ a, v }];
                for (int li : front)
                {
                    const SLeafB& l = leaves[(size_t)li];
                    // A leaf that shares a contents bit with the brush is skipped, so no face
                    // appears between two overlapping or adjoining brushes of one liquid.
                    if (l.solid || l.isVoid || (l.contents & br.contents))
                        continue;
                    // The face is cut to the leaf's rectangle: a face over 0..128 and a leaf over
                    // 64..256 give 64..128. If hi is not above lo on an axis, the two do not meet
                    // there.
                    SFragment fr{ b, f, li, { std::max(br.lo[o1], l.lo[o1]), std::max(br.lo[o2], l.lo[o2]) },
                                  { std::min(br.hi[o1], l.hi[o1]), std::min(br.hi[o2], l.hi[o2]) }, false };
                    if (fr.hi[0] <= fr.lo[0] || fr.hi[1] <= fr.lo[1])
                        continue;
                    auto& c = claims[{ li, a, positive, v }];
                    bool taken = false;
                    for (const auto& r : c)
                        if (std::min(r[2], fr.hi[0]) > std::max(r[0], fr.lo[0]) &&
                            std::min(r[3], fr.hi[1]) > std::max(r[1], fr.lo[1]))
                            taken = true;
                    if (taken)
                        continue;
                    c.push_back({ fr.lo[0], fr.lo[1], fr.hi[0], fr.hi[1] });
                    out.push_back(fr);
                    if (!m.twosided)
                        continue;
                    // Seen from inside the liquid too.
                    auto& back = positive ? byHi[{ a, v }] : byLo[{ a, v }];
                    // The copy is cut again to the leaves behind the plane that hold the brush's
                    // contents, so it can come out in several pieces. It makes no claim of its
                    // own, since it derives from a fragment that has just made one.
                    for (int bi : back)
                    {
                        const SLeafB& bl = leaves[(size_t)bi];
                        if (bl.solid || bl.isVoid || !(bl.contents & br.contents))
                            continue;
                        SFragment rv{ b, f, bi, { std::max(fr.lo[0], bl.lo[o1]), std::max(fr.lo[1], bl.lo[o2]) },
                                      { std::min(fr.hi[0], bl.hi[o1]), std::min(fr.hi[1], bl.hi[o2]) }, true };
                        if (rv.hi[0] > rv.lo[0] && rv.hi[1] > rv.lo[1])
                            out.push_back(rv);
                    }
                }
            }
        }
        (void)world;
    }

    // Appends one quad: four vertices, six indexes and the surface, in the coordinates of its
    // model. The caller links it to a leaf where that is needed: Faces does so, Submodels does
    // not.
    void EmitFace(const SFragment& fr, int texinfo)
    {
        const SBrushB& br = brushes[(size_t)fr.brush];
        int a = fr.face / 2;
        bool positive = (fr.face & 1) != 0;
        if (fr.reversed)
            positive = !positive;
        // The position comes from the face number and not from positive, because a reversed copy
        // lies in the same plane and merely looks the other way.
        int v = (fr.face & 1) ? br.hi[a] : br.lo[a];
        int u1 = (a + 1) % 3, u2 = (a + 2) % 3;
        int o1 = std::min(u1, u2), o2 = std::max(u1, u2);
        float n[3] = { 0, 0, 0 };
        n[a] = positive ? 1.0f : -1.0f;
        float corners[4][3];
        int uv[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        for (int c = 0; c < 4; c++)
        {
            corners[c][a] = (float)v;
            corners[c][o1] = (float)(uv[c][0] ? fr.hi[0] : fr.lo[0]);
            corners[c][o2] = (float)(uv[c][1] ? fr.hi[1] : fr.lo[1]);
        }
        // Clockwise seen from the front: (v1 - v0) x (v2 - v0) . n < 0.
        float e1[3], e2[3];
        for (int k = 0; k < 3; k++)
        {
            e1[k] = corners[1][k] - corners[0][k];
            e2[k] = corners[2][k] - corners[0][k];
        }
        // For a face looking up, corners 0, 1, 2 at (0,0), (1,0), (1,1) give +1 along z, which
        // agrees with the normal, so corners 1 and 3 change places. For the face looking down the
        // product with the normal is -1 and the order stays. CheckLevel tests the same sign on the
        // written triangles.
        float cr[3] = { e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0] };
        if (cr[0] * n[0] + cr[1] * n[1] + cr[2] * n[2] > 0)
            std::swap(corners[1], corners[3]);
        const STexInfoB& t = texinfos[(size_t)texinfo];
        SSurfaceB s{};
        s.texinfo = texinfo;
        s.type = 1;
        s.firstVert = (int)verts.size();
        s.numVerts = 4;
        s.firstIndex = (int)indexes.size();
        s.numIndices = 6;
        // Page 0 and the middle of the page suit the single even page of light mode 1. In mode 2
        // LightSimple replaces the page number, and the coordinates of the surfaces it lights.
        s.lightmap = opt.light ? 0 : -1;
        memcpy(s.normal, n, sizeof(n));
        // The plane looks the same way as the surface, so a surface facing down an axis takes the
        // negative twin.
        s.plane = Plane(a, v, !positive);
        s.axis = a;
        s.lo[0] = (float)fr.lo[0];
        s.lo[1] = (float)fr.lo[1];
        s.hi[0] = (float)fr.hi[0];
        s.hi[1] = (float)fr.hi[1];
        memcpy(s.offset, modelOffset, sizeof(s.offset));
        s.surfFlags = src.materials[(size_t)br.faceMat[fr.face]].surf;
        for (int c = 0; c < 4; c++)
        {
            SVertexB vx{};
            memcpy(vx.xyz, corners[c], sizeof(vx.xyz));
            vx.st[0] = corners[c][0] * t.s[0] + corners[c][1] * t.s[1] + corners[c][2] * t.s[2] + t.s[3];
            vx.st[1] = corners[c][0] * t.t[0] + corners[c][1] * t.t[1] + corners[c][2] * t.t[2] + t.t[3];
            vx.lm[0] = vx.lm[1] = opt.light ? 0.5f : 0.0f;
            memcpy(vx.normal, n, sizeof(n));
            verts.push_back(vx);
        }
        // Indexes count from the surface's own first vertex, so these six numbers are the same for
        // all faces, and a reader has to add firstVert.
        for (int i : { 0, 1, 2, 0, 2, 3 })
            indexes.push_back(i);
        surfaces.push_back(s);
    }

    // World faces grouped by texinfo; returns the surfaces in leaf order.
    void Faces(int brushEnd, int leafEnd, std::vector<SFragment>& frags)
    {
        Fragments(0, brushEnd, 0, leafEnd, true, frags);
        std::vector<std::pair<int, size_t>> order;
        for (size_t i = 0; i < frags.size(); i++)
        {
            const SBrushB& br = brushes[(size_t)frags[i].brush];
            // Called in fragment order, before the sort, so new texinfo numbers follow first use.
            int tex = TexInfo(br.faceMat[frags[i].face], frags[i].face / 2, br.tscale, br.toff);
            order.push_back({ tex, i });
        }
        // Puts surfaces with one mapping next to each other. The sort is stable, so fragments of
        // one texinfo keep brush order. Surface numbers exist only after this step, which is why
        // the leaves' face lists are filled in the loop that follows.
        std::stable_sort(order.begin(), order.end(),
                         [](const std::pair<int, size_t>& x, const std::pair<int, size_t>& y) { return x.first < y.first; });
        for (auto [tex, i] : order)
        {
            leaves[(size_t)frags[i].leaf].faces.push_back((int)surfaces.size());
            EmitFace(frags[i], tex);
        }
    }

    // Adds a type 2 surface per patch, with the control points as vertices in row order. It works
    // on a copy of the points, because they may be mirrored while the source is const.
    bool Patches(int leafEnd)
    {
        for (const SLevelPatch& p : src.patches)
        {
            std::vector<float> pts = p.points;
            const int w = p.width, h = p.height;
            auto P = [&](int col, int row) { return &pts[(size_t)(row * w + col) * 3]; };
            // The open side of a patch: first column step x first row step.
            // Collision builds its facets on the transposed grid, and the
            // drawn triangles use the same turn, so both face this way.
            auto cellNormal = [&](float* n) {
                const float *a = P(0, 0), *b = P(1, 0), *c = P(0, 1);
                float ba[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] }, ca[3] = { c[0] - a[0], c[1] - a[1], c[2] - a[2] };
                n[0] = ba[1] * ca[2] - ba[2] * ca[1];
                n[1] = ba[2] * ca[0] - ba[0] * ca[2];
                n[2] = ba[0] * ca[1] - ba[1] * ca[0];
            };
            float n[3];
            cellNormal(n);
            // Swapping the columns end for end turns the first column step round and with it the
            // normal. For w = 3, columns 0 and 2 change places and column 1 stays. The normal is
            // computed again, as another cell now comes first.
            if (p.faceUp && n[2] < 0)
            {
                // Ramps face up: mirror the columns.
                for (int row = 0; row < h; row++)
                    for (int col = 0; col < w / 2; col++)
                        for (int k = 0; k < 3; k++)
                            std::swap(P(col, row)[k], P(w - 1 - col, row)[k]);
                cellNormal(n);
            }
            float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // The length is 0 when the three points used lie on one line or coincide. No side can
            // be named then, and the division below would have no result.
            if (len == 0)
                return Fail(p.line, "patch's first cell is degenerate");
            for (float& x : n)
                x /= len;
            // Picks the axis along which the normal is longest, so the texture is projected from
            // the side that the patch mostly faces. The test is strict, so the lower axis wins a
            // tie.
            int axis = 0;
            for (int k = 1; k < 3; k++)
                if (fabsf(n[k]) > fabsf(n[axis]))
                    axis = k;
            static const float one[2] = { 1, 1 }, zero[2] = { 0, 0 };
            int tex = TexInfo(p.mat, axis, one, zero);
            const STexInfoB& t = texinfos[(size_t)tex];
            SSurfaceB s{};
            s.texinfo = tex;
            s.type = 2;
            s.firstVert = (int)verts.size();
            s.numVerts = w * h;
            s.lightmap = opt.light ? 0 : -1;
            s.width = w;
            s.height = h;
            s.plane = 0;
            s.surfFlags = src.materials[(size_t)p.mat].surf;
            // The normal of the first cell stands for the whole patch: the vertices get it too,
            // and LightSimple moves its sample points off the surface along it.
            memcpy(s.normal, n, sizeof(n));
            for (int k = 0; k < 3; k++)
            {
                // The bounds start inverted, so that the first vertex sets both ends.
                s.bmin[k] = 1e30f;
                s.bmax[k] = -1e30f;
            }
            for (int i = 0; i < w * h; i++)
            {
                SVertexB vx{};
                memcpy(vx.xyz, &pts[(size_t)i * 3], sizeof(vx.xyz));
                vx.st[0] = vx.xyz[0] * t.s[0] + vx.xyz[1] * t.s[1] + vx.xyz[2] * t.s[2] + t.s[3];
                vx.st[1] = vx.xyz[0] * t.t[0] + vx.xyz[1] * t.t[1] + vx.xyz[2] * t.t[2] + t.t[3];
                vx.lm[0] = vx.lm[1] = opt.light ? 0.5f : 0.0f;
                memcpy(vx.normal, n, sizeof(n));
                verts.push_back(vx);
                for (int k = 0; k < 3; k++)
                {
                    s.bmin[k] = std::min(s.bmin[k], vx.xyz[k]);
                    s.bmax[k] = std::max(s.bmax[k], vx.xyz[k]);
                }
            }
            int number = (int)surfaces.size();
            surfaces.push_back(s);
            for (int li = 0; li < leafEnd; li++)
            {
                SLeafB& l = leaves[(size_t)li];
                if (l.solid || l.isVoid)
                    continue;
                bool meet = true;
                // The bounds are widened by 1, so a flat patch lying on a leaf's side is listed in
                // the leaves on both sides of it. One surface number can therefore stand in many
                // leaves. A leaf that merely touches the widened box is left out.
                for (int k = 0; k < 3; k++)
                    if (s.bmin[k] - 1 >= (float)l.hi[k] || s.bmax[k] + 1 <= (float)l.lo[k])
                        meet = false;
                if (meet)
                    l.faces.push_back(number);
            }
        }
        return true;
    }

    // Adds type 4 surfaces, which own no vertices or indexes and carry their data in the effect
    // fields. They have no lightmap, and LightSimple passes over the type.
    void Effects(int leafEnd)
    {
        for (const SLevelEffect& e : src.effects)
        {
            static const float one[2] = { 1, 1 }, zero[2] = { 0, 0 };
            SSurfaceB s{};
            s.texinfo = TexInfo(e.mat, 2, one, zero);
            s.type = 4;
            s.firstVert = (int)verts.size();
            s.lightmap = -1;
            memcpy(s.effect, e.origin, sizeof(s.effect));
            memcpy(s.effectColor, e.color, sizeof(s.effectColor));
            memcpy(s.effectNormal, e.normal, sizeof(s.effectNormal));
            s.effectStyle = e.style;
            s.effectBaseStyle = e.baseStyle;
            for (int k = 0; k < 3; k++)
            {
                // bounds is relative to the origin: its first three numbers lead to the low
                // corner, the last three to the high one. Origin 100 with -8 and 8 gives 92..108.
                s.bmin[k] = e.origin[k] + e.bounds[k];
                s.bmax[k] = e.origin[k] + e.bounds[k + 3];
            }
            int number = (int)surfaces.size();
            surfaces.push_back(s);
            // Every open leaf the box meets (touching counts, so a box of
            // no size still finds the point's leaf).
            for (int li = 0; li < leafEnd; li++)
            {
                SLeafB& l = leaves[(size_t)li];
                if (l.solid || l.isVoid)
                    continue;
                bool meet = true;
                for (int k = 0; k < 3; k++)
                    if (s.bmin[k] > (float)l.hi[k] || s.bmax[k] < (float)l.lo[k])
                        meet = false;
                if (meet)
                    l.faces.push_back(number);
            }
        }
    }

    // Gives each brush entity its own brushes, tree, leaves and surfaces, appended behind those of
    // the world. The models follow entity order, which EntityText counts again for the names *1,
    // *2 and so on. World surfaces must be complete before this runs, since the world's model
    // record covers the surfaces from 0 up to the first one made here.
    bool Submodels()
    {
        int number = 0;
        for (const SLevelEntity& e : src.entities)
        {
            if (!e.brush)
                continue;
            number++;
            if (e.boxes.empty())
                return Fail(e.line, "entity '" + e.classname + "' has no brushes");
            int brushFirst = (int)brushes.size();
            int lo[3], hi[3];
            for (size_t i = 0; i < e.boxes.size(); i++)
            {
                const SLevelBox& b = e.boxes[i];
                SBrushB br;
                for (int k = 0; k < 3; k++)
                {
                    // Boxes are stored relative to the entity's origin: a box over 100..120 with
                    // origin 110 becomes -10..10. Without an origin they keep their world
                    // coordinates.
                    br.lo[k] = b.lo[k] - (e.hasOrigin ? e.origin[k] : 0);
                    br.hi[k] = b.hi[k] - (e.hasOrigin ? e.origin[k] : 0);
                    lo[k] = i ? std::min(lo[k], br.lo[k]) : br.lo[k];
                    hi[k] = i ? std::max(hi[k], br.hi[k]) : br.hi[k];
                }
                br.contents = src.materials[(size_t)b.mat].contents & ~CONTENTS_ORIGIN;
                memcpy(br.faceMat, b.faceMat, sizeof(br.faceMat));
                memcpy(br.tscale, b.tscale, sizeof(br.tscale));
                memcpy(br.toff, b.toff, sizeof(br.toff));
                br.line = b.line;
                brushes.push_back(br);
            }
            int brushEnd = (int)brushes.size();
            // Adds the planes of the moved boxes, which can differ from those of the world. Run
            // writes the plane lump later, so they are included.
            for (int b = brushFirst; b < brushEnd; b++)
                for (int f = 0; f < 6; f++)
                    Plane(f / 2, (f & 1) ? brushes[(size_t)b].hi[f / 2] : brushes[(size_t)b].lo[f / 2], !(f & 1));
            int rlo[3], rhi[3];
            for (int k = 0; k < 3; k++)
            {
                // The region is 8 units wider than the model, so there is an empty leaf in front
                // of its outer sides. Without the margin Fragments would find no leaf there and
                // those faces would be missing. The margin also puts the outer sides strictly
                // inside the region, so the tree has a cut and head is a node.
                rlo[k] = lo[k] - 8;
                rhi[k] = hi[k] + 8;
            }
            std::vector<int> list;
            for (int b = brushFirst; b < brushEnd; b++)
                list.push_back(b);
            int leafFirst = (int)leaves.size();
            int head = BuildTree(rlo, rhi, list, 0);
            if (!error.empty())
                return false;
            int leafEnd = (int)leaves.size();
            for (int i = leafFirst; i < leafEnd; i++)
                leaves[(size_t)i].solid = (leaves[(size_t)i].contents & CONTENTS_SOLID) != 0;
            std::vector<SFragment> frags;
            // Faces toward the model's own empty leaves, grouped by texinfo.
            Fragments(brushFirst, brushEnd, leafFirst, leafEnd, false, frags);
            std::vector<std::pair<int, size_t>> order;
            for (size_t i = 0; i < frags.size(); i++)
            {
                const SBrushB& br = brushes[(size_t)frags[i].brush];
                order.push_back({ TexInfo(br.faceMat[frags[i].face], frags[i].face / 2, br.tscale, br.toff), i });
            }
            std::stable_sort(order.begin(), order.end(),
                             [](const std::pair<int, size_t>& x, const std::pair<int, size_t>& y) { return x.first < y.first; });
            SModelB m{};
            m.first = (int)surfaces.size();
            // EmitFace copies modelOffset into each surface, so that LightSimple can light it
            // where the model stands in the world. It goes back to 0 afterwards, the value that
            // world surfaces carry.
            for (int k = 0; k < 3; k++)
                modelOffset[k] = e.hasOrigin ? (float)e.origin[k] : 0;
            for (auto [tex, i] : order)
                EmitFace(frags[i], tex);
            modelOffset[0] = modelOffset[1] = modelOffset[2] = 0;
            // Nothing else is appended during the loop, so the model's surfaces are one unbroken
            // run that first and count describe.
            m.count = (int)surfaces.size() - m.first;
            for (int k = 0; k < 3; k++)
            {
                // These are the bounds of the brushes themselves, relative to the origin and
                // without the margin of 8.
                m.mins[k] = (float)lo[k];
                m.maxs[k] = (float)hi[k];
                m.origin[k] = e.hasOrigin ? (float)e.origin[k] : 0;
            }
            m.head = head;
            models.push_back(m);
        }
        return true;
    }

    // For light mode 1: hangs a block of plain colour on one face per light entity with a style.
    // It takes the first type 1 surface in the light's leaf that has no style yet; if there is
    // none, the light adds nothing. A light without a style key keeps -1 and is skipped, while
    // style 0 is accepted.
    bool Styles()
    {
        if (opt.light != 1)
            return true;
        for (const SLevelEntity& e : src.entities)
        {
            if (e.brush || e.classname != "light")
                continue;
            int style = -1;
            float colour[3] = { 1, 1, 1 };
            for (const auto& [k, v] : e.pairs)
            {
                if (k == "style")
                    style = atoi(v.c_str());
                if (k == "_color")
                    sscanf(v.c_str(), "%f %f %f", &colour[0], &colour[1], &colour[2]);
            }
            if (style < 0)
                continue;
            float p[3] = { (float)e.origin[0], (float)e.origin[1], (float)e.origin[2] };
            int leaf = PointLeaf(0, p);
            for (int sn : leaves[(size_t)leaf].faces)
            {
                SSurfaceB& s = surfaces[(size_t)sn];
                if (s.type != 1 || s.numStyles)
                    continue;
                // A record holds style, x, y, width, height and the byte offset into styleData.
                // The block of 16 x 16 texels makes the 256 turns below and takes 768 bytes.
                int record = (int)(styleRecords.size() / REC_LSTYLE);
                SWriter w;
                w.I(style);
                w.I(0);
                w.I(0);
                w.I(16);
                w.I(16);
                w.I((int)styleData.size());
                styleRecords.insert(styleRecords.end(), w.b.begin(), w.b.end());
                for (int i = 0; i < 256; i++)
                    for (int k = 0; k < 3; k++)
                        styleData.push_back((unsigned char)std::clamp(colour[k] * 255.0f, 0.0f, 255.0f));
                s.numStyles = 1;
                s.firstStyle = record;
                break;
            }
        }
        return true;
    }

    // ---------------------------------------------------------------- light

    struct SLightB
    {
        float origin[3];
        float intensity;     // 1 = the texture's own colour at the light
        float radius;
        float colour[3];
        int   style;
    };

    // The first solid or void world leaf on the segment from a to b, or -1.
    int SolidOnSegment(int node, const float* a, const float* b) const
    {
        // Goes through the tree from a toward b. The near child is searched before the far one,
        // and that makes the returned leaf the first along the way. LightAt needs the leaf's
        // number, not just a yes or no, to ask SkyLeaf about it.
        if (node < 0)
        {
            const SLeafB& l = leaves[(size_t)(-1 - node)];
            return (l.solid || l.isVoid) ? -1 - node : -1;
        }
        const SNodeB& n = nodes[(size_t)node];
        int   axis = planes[(size_t)n.plane].first / 2;
        float v = (float)planes[(size_t)n.plane].second;
        float da = a[axis] - v, db = b[axis] - v;
        if (da >= 0 && db >= 0)
            return SolidOnSegment(n.children[0], a, b);
        if (da < 0 && db < 0)
            return SolidOnSegment(n.children[1], a, b);
        // da and db have different signs here, so the divisor is not 0. With a 10 units in front
        // and b 30 behind, t = 10 / 40 = 0.25. Setting mid[axis] to v removes rounding error, so
        // the two halves meet exactly on the plane.
        float t = da / (da - db), mid[3];
        for (int k = 0; k < 3; k++)
            mid[k] = a[k] + (b[k] - a[k]) * t;
        mid[axis] = v;
        int nearSide = da >= 0 ? 0 : 1;
        int hit = SolidOnSegment(n.children[nearSide], a, mid);
        return hit >= 0 ? hit : SolidOnSegment(n.children[1 - nearSide], mid, b);
    }

    // Starts at node 0, the world's root, so brush models such as doors cast no shadow.
    bool Visible(const float* a, const float* b) const { return SolidOnSegment(0, a, b) < 0; }

    // A leaf of a brush with a sky face.
    bool SkyLeaf(int leaf) const
    {
        // World empties the brush list of a void leaf, so void does not count as sky even next to
        // a sky brush.
        for (int b : leaves[(size_t)leaf].brushes)
            for (int f = 0; f < 6; f++)
                if (src.materials[(size_t)brushes[(size_t)b].faceMat[f]].surf & 0x4)
                    return true;
        return false;
    }

    // Reads n numbers separated by white space. On false, out may already hold those before the
    // bad one, so ReadLights passes a scratch array and copies it after success.
    static bool Numbers(const std::string& v, float* out, int n)
    {
        std::istringstream in(v);
        for (int i = 0; i < n; i++)
            if (!(in >> out[i]))
                return false;
        return true;
    }

    std::vector<SLightB> lightList;
    float ambient[3] = { 0.16f, 0.16f, 0.18f };
    float sunDir[3] = { 0, 0, 1 }, sunColour[3] = { 1, 1, 1 }, sunIntensity = 0;

    // The light entities and the world's ambient and sun keys.
    bool lightsRead = false;
    // LightSimple and the grid step in Run both call this, as either can be switched on without
    // the other. The flag makes the second call return at once; reading again would put each light
    // into lightList twice.
    bool ReadLights()
    {
        if (lightsRead)
            return true;
        lightsRead = true;
        for (const auto& [k, v] : src.worldKeys)
        {
            float f[3];
            if (k == "_ambient" && Numbers(v, f, 1))
                ambient[0] = ambient[1] = ambient[2] = f[0];
            else if (k == "_sun" && Numbers(v, f, 3))
            {
                // sunDir points from the level toward the sun, since LightAt steps along it in
                // search of sky. It has length 1 because LightAt uses its dot product with the
                // normal as a factor.
                float len = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
                if (len <= 0)
                    return Fail(1, "_sun needs a direction");
                for (int i = 0; i < 3; i++)
                    sunDir[i] = f[i] / len;
            }
            else if (k == "_sunlight" && Numbers(v, f, 1))
                sunIntensity = f[0];
            else if (k == "_suncolor" && Numbers(v, f, 3))
                memcpy(sunColour, f, sizeof(sunColour));
        }
        for (const SLevelEntity& e : src.entities)
        {
            if (e.brush || e.classname != "light")
                continue;
            SLightB l{};
            float value = 300, radius = 0;
            l.colour[0] = l.colour[1] = l.colour[2] = 1;
            for (const auto& [k, v] : e.pairs)
            {
                float f[3];
                if (k == "light" && Numbers(v, f, 1))
                    value = f[0];
                else if (k == "radius" && Numbers(v, f, 1))
                    radius = f[0];
                else if (k == "_color" && Numbers(v, f, 3))
                    memcpy(l.colour, f, sizeof(l.colour));
                else if (k == "style")
                    l.style = atoi(v.c_str());
            }
            if (value <= 0)
                continue;
            for (int k = 0; k < 3; k++)
                l.origin[k] = (float)e.origin[k];
            // Strength and reach both come from the light key: the default 300 gives intensity
            // 0.75 and radius 600. A radius key above 0 replaces the reach and leaves the
            // strength.
            l.intensity = value / 400.0f;
            l.radius = radius > 0 ? radius : value * 2.0f;
            lightList.push_back(l);
        }
        return true;
    }

    // Light reaching point p on a surface of normal n (null: from every
    // side) from the static lights, or from the lights of one style.
    void LightAt(const float* p, const float* n, int style, float* out, float* dirSum = nullptr) const
    {
        // Adds to out without clearing it, so the caller sets the start: the ambient light for the
        // static luxels, 0 for styles and for the grid. Lights with a style below 0 count as
        // static ones.
        for (const SLightB& l : lightList)
        {
            if ((l.style > 0 ? l.style : 0) != style)
                continue;
            float d[3] = { l.origin[0] - p[0], l.origin[1] - p[1], l.origin[2] - p[2] };
            float dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Refusing a distance of 0 also protects the divisions by dist further down.
            if (dist >= l.radius || dist <= 0)
                continue;
            float facing = n ? (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / dist : 1.0f;
            if (facing <= 0 || !Visible(p, l.origin))
                continue;
            // Light fades in a straight line to 0 at the radius. Intensity 0.75, radius 600,
            // distance 300 and light falling straight on give 0.75 * 1 * (1 - 300 / 600) = 0.375.
            float f = l.intensity * facing * (1 - dist / l.radius);
            for (int k = 0; k < 3; k++)
                out[k] += f * l.colour[k];
            // Directions are weighted by strength but not by colour, so a strong light turns the
            // mean direction more than a weak one.
            if (dirSum)
                for (int k = 0; k < 3; k++)
                    dirSum[k] += f * d[k] / dist;
        }
        // The sun is part of the static light, so a call for one of the styles ends here.
        if (style || sunIntensity <= 0)
            return;
        float facing = n ? sunDir[0] * n[0] + sunDir[1] * n[1] + sunDir[2] * n[2] : 1.0f;
        if (facing <= 0)
            return;
        float far[3] = { p[0] + sunDir[0] * 16384, p[1] + sunDir[1] * 16384, p[2] + sunDir[2] * 16384 };
        // Sunlight counts when the first closed leaf toward the sun belongs to a brush with a sky
        // face. A segment that meets nothing within 16384 units brings no sun either.
        int hit = SolidOnSegment(0, p, far);
        if (hit < 0 || !SkyLeaf(hit))
            return;
        for (int k = 0; k < 3; k++)
            out[k] += sunIntensity * facing * sunColour[k];
        if (dirSum)
            for (int k = 0; k < 3; k++)
                dirSum[k] += sunIntensity * sunDir[k];
    }

    // A lightmap texel of light v (1 = the texture's own colour, after the
    // default overbright shift of two bits), the hue kept when it passes 255.
    static void Texel(const float* v, float scale, unsigned char* out)
    {
        float c[3], top = 0;
        for (int k = 0; k < 3; k++)
            top = std::max(top, c[k] = std::max(0.0f, v[k] * scale));
        // At scale 64, light (8, 4, 0) becomes (512, 256, 0). The top passes 255, so all three
        // shrink by the same factor to (255, 128, 0). Cutting each off at 255 instead would turn
        // the colour to yellow.
        for (int k = 0; k < 3; k++)
            out[k] = (unsigned char)lrintf(top > 255 ? c[k] * 255 / top : c[k]);
    }

    // One block of the pages: lw x lh luxels plus a border of one texel.
    struct SBlock
    {
        int surface, lw, lh;
        float spacing[2];
        std::vector<float> light;               // lw x lh x 3, static
        std::vector<std::vector<float>> styles; // per style of styleIds
        std::vector<int> styleIds;
        // x and y are the corner of the block with its border; the first luxel lies one texel
        // further in on both axes.
        int page = 0, x = 0, y = 0;
    };

    // For light mode 2: samples the light on the surfaces, packs the blocks into pages, then
    // writes texels, style records and lightmap coordinates. Packing sorts the blocks by height,
    // so sampling has to be finished before a block gets its place, and writing is a second pass.
    bool LightSimple()
    {
        if (opt.light != 2)
            return true;
        if (!ReadLights())
            return false;
        // The styles in use, without repeats, in order of first appearance. styled further down
        // has one slot per entry here and goes by the same index.
        std::vector<int> styleIds;
        for (const SLightB& l : lightList)
            if (l.style > 0 && std::find(styleIds.begin(), styleIds.end(), l.style) == styleIds.end())
                styleIds.push_back(l.style);
        std::vector<SBlock> blocks;
        for (size_t sn = 0; sn < surfaces.size(); sn++)
        {
            SSurfaceB& s = surfaces[sn];
            s.lightmap = -1;
            // Surfaces passed over keep the -1 set just before, which replaces the page 0 they got
            // when they were made.
            if ((s.type != 1 && s.type != 2) || (s.surfFlags & (0x200000 | 0x4 | 0x80)))
                continue;
            SBlock b{};
            b.surface = (int)sn;
            if (s.type == 1)
            {
                for (int k = 0; k < 2; k++)
                {
                    float size = s.hi[k] - s.lo[k];
                    // Luxels lie 16 units apart until a side passes 2000 units, then the spacing
                    // grows. 100 units give ceil(100 / 16) + 1 = 8 luxels; 4000 units give spacing
                    // 32 and 126 luxels, which is 128 texels with the border.
                    b.spacing[k] = std::max(16.0f, size / 125.0f);
                    (k ? b.lh : b.lw) = (int)ceilf(size / b.spacing[k]) + 1;
                }
            }
            else
            {
                // A patch gets one luxel per control point, so a vertex's column and row are also
                // its place in the block.
                b.lw = s.width;
                b.lh = s.height;
            }
            int u1 = s.axis >= 0 ? (s.axis + 1) % 3 : 0, u2 = s.axis >= 0 ? (s.axis + 2) % 3 : 0;
            int o1 = std::min(u1, u2), o2 = std::max(u1, u2);
            auto point = [&](int i, int j, float* p, const float** normal) {
                if (s.type == 1)
                {
                    // The sample lies one unit in front of the face. On the plane itself a segment
                    // would start on the upper side, which for a face looking down its axis is the
                    // inside of its own brush, and the face would stay dark.
                    p[s.axis] = verts[(size_t)s.firstVert].xyz[s.axis] + s.normal[s.axis];
                    // Inside the face by a unit, off the walls it meets.
                    float m0 = std::min(1.0f, (s.hi[0] - s.lo[0]) / 2), m1 = std::min(1.0f, (s.hi[1] - s.lo[1]) / 2);
                    // m0 is at most half the side, so the clamp's low bound cannot pass its high
                    // one on faces narrower than 2 units. On a face 100 wide, luxel 7 would lie at
                    // 112 and is pulled back to 99.
                    p[o1] = std::clamp(s.lo[0] + i * b.spacing[0], s.lo[0] + m0, s.hi[0] - m0);
                    p[o2] = std::clamp(s.lo[1] + j * b.spacing[1], s.lo[1] + m1, s.hi[1] - m1);
                }
                else
                {
                    const float* c = verts[(size_t)s.firstVert + (size_t)(j * s.width + i)].xyz;
                    for (int k = 0; k < 3; k++)
                        p[k] = c[k] + s.normal[k] * 2;
                }
                // Surfaces of a model are stored relative to its origin, while LightAt works in
                // world coordinates.
                for (int k = 0; k < 3; k++)
                    p[k] += s.offset[k];
                *normal = s.normal;
            };
            b.light.assign((size_t)b.lw * b.lh * 3, 0.0f);
            std::vector<std::vector<float>> styled(styleIds.size());
            for (int j = 0; j < b.lh; j++)
                for (int i = 0; i < b.lw; i++)
                {
                    float p[3];
                    const float* n;
                    point(i, j, p, &n);
                    float* o = &b.light[((size_t)j * b.lw + i) * 3];
                    for (int k = 0; k < 3; k++)
                        o[k] = ambient[k];
                    LightAt(p, n, 0, o);
                    for (size_t st = 0; st < styleIds.size(); st++)
                    {
                        float c[3] = { 0, 0, 0 };
                        LightAt(p, n, styleIds[st], c);
                        // Very weak light counts as none, so a style takes no texels for a surface
                        // it barely reaches. The first luxel above the limit creates the whole
                        // block filled with 0, which is already the right value for the luxels
                        // skipped before it.
                        if (c[0] + c[1] + c[2] <= 0.002f)
                            continue;
                        if (styled[st].empty())
                            styled[st].assign((size_t)b.lw * b.lh * 3, 0.0f);
                        memcpy(&styled[st][((size_t)j * b.lw + i) * 3], c, sizeof(c));
                    }
                }
            for (size_t st = 0; st < styleIds.size(); st++)
                if (!styled[st].empty())
                {
                    b.styles.push_back(styled[st]);
                    b.styleIds.push_back(styleIds[st]);
                }
            blocks.push_back(std::move(b));
        }
        // Shelves of blocks, tallest first (ties in surface order).
        std::vector<size_t> order(blocks.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t x, size_t y) { return blocks[x].lh > blocks[y].lh; });
        int page = 0, x = 0, y = 0, shelf = 0;
        for (size_t i : order)
        {
            SBlock& b = blocks[i];
            int w = b.lw + 2, h = b.lh + 2;
            // Blocks fill a shelf from left to right, and a full shelf is closed at the height of
            // its tallest block. On a page 128 wide, blocks of 60, 60 and 20 put the third at x =
            // 0 on the next shelf. Tallest first means that little height is wasted within a
            // shelf.
            if (x + w > LIGHTMAP_SIZE)
            {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            // This test has to follow the one for the width, because closing a shelf has just
            // moved y down. The block then becomes the corner of a new page.
            if (y + h > LIGHTMAP_SIZE)
            {
                page++;
                x = y = shelf = 0;
            }
            b.page = page;
            b.x = x;
            b.y = y;
            x += w;
            shelf = std::max(shelf, h);
        }
        // page is the number of the last page in use, so the count is one more, except when there
        // are no blocks at all.
        int pages = blocks.empty() ? 0 : page + 1;
        if (pages > 500)
            return Fail(1, "the level's lightmaps need " + std::to_string(pages) + " pages (at most 500)");
        lighting.assign((size_t)pages * REC_LIGHTMAP, 0);
        for (const SBlock& b : blocks)
        {
            SSurfaceB& s = surfaces[(size_t)b.surface];
            s.lightmap = b.page;
            unsigned char* pg = &lighting[(size_t)b.page * REC_LIGHTMAP];
            // Texels with the border repeating the edge luxels.
            auto luxel = [&](const std::vector<float>& v, int tx, int ty) {
                // Texels 0 and 1 both map to luxel 0, and the last two to luxel lw - 1. Filtering
                // at the edge of a block then mixes in its own light and not that of the
                // neighbouring block.
                int i = std::clamp(tx - 1, 0, b.lw - 1), j = std::clamp(ty - 1, 0, b.lh - 1);
                return &v[((size_t)j * b.lw + i) * 3];
            };
            for (int ty = 0; ty < b.lh + 2; ty++)
                for (int tx = 0; tx < b.lw + 2; tx++)
                    Texel(luxel(b.light, tx, ty), 64.0f, pg + ((size_t)(b.y + ty) * LIGHTMAP_SIZE + b.x + tx) * 3);
            for (size_t st = 0; st < b.styles.size(); st++)
            {
                // The records of one surface follow one another, so the first number and the count
                // are enough to find them. numStyles is 0 on entry, as Styles does nothing in
                // light mode 2.
                if (!s.numStyles)
                    s.firstStyle = (int)(styleRecords.size() / REC_LSTYLE);
                s.numStyles++;
                SWriter w;
                w.I(b.styleIds[st]);
                w.I(b.x);
                w.I(b.y);
                w.I(b.lw + 2);
                w.I(b.lh + 2);
                w.I((int)styleData.size());
                styleRecords.insert(styleRecords.end(), w.b.begin(), w.b.end());
                // Style texels add to the shifted static ones: 255 is 1.
                for (int ty = 0; ty < b.lh + 2; ty++)
                    for (int tx = 0; tx < b.lw + 2; tx++)
                    {
                        unsigned char t[3];
                        Texel(luxel(b.styles[st], tx, ty), 255.0f, t);
                        styleData.insert(styleData.end(), t, t + 3);
                    }
            }
            // Lightmap coordinates: luxel centres on the face's corners.
            for (int v = 0; v < s.numVerts; v++)
            {
                SVertexB& vx = verts[(size_t)(s.firstVert + v)];
                float fu, fv;
                if (s.type == 1)
                {
                    int u1 = (s.axis + 1) % 3, u2 = (s.axis + 2) % 3;
                    int o1 = std::min(u1, u2), o2 = std::max(u1, u2);
                    fu = (vx.xyz[o1] - s.lo[0]) / b.spacing[0];
                    fv = (vx.xyz[o2] - s.lo[1]) / b.spacing[1];
                }
                else
                {
                    fu = (float)(v % s.width);
                    fv = (float)(v / s.width);
                }
                // The 1 steps over the border and 0.5 goes to the texel's centre. With spacing 16,
                // a vertex 64 units along has fu = 4 and, in a block at x = 0, lies 5.5 texels
                // from the page's edge.
                vx.lm[0] = (b.x + 1 + fu + 0.5f) / LIGHTMAP_SIZE;
                vx.lm[1] = (b.y + 1 + fv + 0.5f) / LIGHTMAP_SIZE;
            }
        }
        return true;
    }

    // The light grid from the same lights: points in solid stay zero (the
    // sampler skips them); the rest get the ambient floor plus a quarter of
    // what reaches them, and the rest as light from its mean direction.
    void LightGrid(const float* mins, const float* maxs)
    {
        float origin[3];
        int   bounds[3];
        // LevelGridPoints gives the first point and the counts per axis, while the steps between
        // points are set here, so the two must agree. In the index x runs fastest, then y, then z.
        long long count = LevelGridPoints(mins, maxs, origin, bounds);
        static const float cell[3] = { 64, 64, 128 };
        grid.assign((size_t)count * REC_GRIDPOINT, 0);
        for (int z = 0; z < bounds[2]; z++)
            for (int y = 0; y < bounds[1]; y++)
                for (int x = 0; x < bounds[0]; x++)
                {
                    float p[3] = { origin[0] + x * cell[0], origin[1] + y * cell[1], origin[2] + z * cell[2] };
                    const SLeafB& l = leaves[(size_t)PointLeaf(0, p)];
                    if (l.solid || l.isVoid)
                        continue;
                    float c[3] = { 0, 0, 0 }, dir[3] = { 0, 0, 0 };
                    // Without a normal, light from any side counts in full. dir collects the
                    // weighted directions for the two angle bytes.
                    LightAt(p, nullptr, 0, c, dir);
                    unsigned char* g = &grid[((size_t)((long long)z * bounds[1] + y) * bounds[0] + x) * REC_GRIDPOINT];
                    float amb[3], direct[3];
                    for (int k = 0; k < 3; k++)
                    {
                        amb[k] = ambient[k] + 0.25f * c[k];
                        direct[k] = 0.75f * c[k];
                    }
                    Texel(amb, 64.0f, g);
                    Texel(direct, 64.0f, g + 3);
                    // Ambient bytes of an open point are at least 1, even in a black level, so
                    // that the point differs from the zeroed ones in solid.
                    for (int k = 0; k < 3; k++)
                        g[k] = std::max<unsigned char>(g[k], 1);
                    float len = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                    if (len > 0)
                    {
                        float polar = acosf(std::clamp(dir[2] / len, -1.0f, 1.0f));
                        float azimuth = atan2f(dir[1], dir[0]);
                        // Angles are stored in 256ths of a turn, so 180 degrees is 128. Straight
                        // up gives polar 0 and the horizon 64; an azimuth of -90 degrees gives
                        // -64, which & 255 turns into 192. Without a direction both bytes stay 0,
                        // which reads as straight up.
                        g[6] = (unsigned char)((int)lrintf(polar * 128 / (float)M_PI) & 255);
                        g[7] = (unsigned char)((int)lrintf(azimuth * 128 / (float)M_PI) & 255);
                    }
                }
    }

    // ---------------------------------------------------------------- visibility

    // A convex polygon of at most 32 points (a clip that would pass them
    // keeps the polygon as it was: larger, so never less visible).
    struct SWinding
    {
        int n = 0;
        std::array<float, 3> p[32];
        bool empty() const { return n == 0; }
    };

    struct SPortalB
    {
        // A portal is one-way: CellFlow makes two for each shared rectangle, with opposite
        // normals. from and to index the cells passed to CellFlow, which are the clusters
        // themselves when there are no detail brushes. mightsee is the wide bound of the base
        // flood, vis the narrower result, complete once done is set.
        int      from, to;          // clusters
        float    normal[3], dist;   // facing from -> to
        SWinding w;
        int      axis;
        float    lo[3], hi[3];      // the rectangle's bounds
        std::vector<uint64_t> mightsee, vis;
        bool     done = false;
    };

    std::vector<SPortalB> portals;
    std::vector<std::vector<int>> portalsOut;   // per cluster
    int visWords = 0;
    long long flowSteps = 0, flowBudget = 0;
    std::deque<std::vector<uint64_t>> mightStack;   // per depth; growing keeps the others in place

    static float PlaneDist(const float* n, float d, const std::array<float, 3>& p)
    {
        return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - d;
    }

    // The part of w in front of the plane (within a small margin); empty
    // when nothing is in front.
    static void ClipFront(SWinding& w, const float* n, float d)
    {
        // Points within 0.1 of the plane count as lying on it. They are kept, and an edge is cut
        // only when its ends lie clearly on opposite sides, so rounding does not breed tiny edges.
        const float eps = 0.1f;
        float dist[32];
        bool front = false, back = false;
        for (int i = 0; i < w.n; i++)
        {
            dist[i] = PlaneDist(n, d, w.p[i]);
            front |= dist[i] > eps;
            back |= dist[i] < -eps;
        }
        if (!front)
        {
            w.n = 0;
            return;
        }
        if (!back)
            return;
        SWinding out;
        for (int i = 0; i < w.n; i++)
        {
            int j = (i + 1) % w.n;
            if (dist[i] >= -eps)
            {
                if (out.n == 32)
                    return;
                out.p[out.n++] = w.p[i];
            }
            if ((dist[i] > eps && dist[j] < -eps) || (dist[i] < -eps && dist[j] > eps))
            {
                if (out.n == 32)
                    return;
                // The ends lie more than 0.1 to either side, so the divisor is not 0. Distances 3
                // and -1 put the new point at 3 / 4 of the edge.
                float t = dist[i] / (dist[i] - dist[j]);
                for (int k = 0; k < 3; k++)
                    out.p[out.n][(size_t)k] = w.p[i][(size_t)k] + (w.p[j][(size_t)k] - w.p[i][(size_t)k]) * t;
                out.n++;
            }
        }
        // Fewer than three points enclose no area, so such a remainder counts as empty.
        w = out.n >= 3 ? out : SWinding{};
    }

    // Clips target to the lines that pass through source and then pass:
    // the planes through an edge of source and a point of pass that have
    // source wholly behind and pass wholly in front.
    static void ClipToSeparators(const SWinding& source, const SWinding& pass, SWinding& target, bool flip)
    {
        const float eps = 0.1f;
        for (int i = 0; i < source.n && !target.empty(); i++)
        {
            int   l = (i + 1) % source.n;
            float v1[3] = { source.p[l][0] - source.p[i][0], source.p[l][1] - source.p[i][1], source.p[l][2] - source.p[i][2] };
            for (int j = 0; j < pass.n && !target.empty(); j++)
            {
                float v2[3] = { pass.p[j][0] - source.p[i][0], pass.p[j][1] - source.p[i][1], pass.p[j][2] - source.p[i][2] };
                float n[3] = { v1[1] * v2[2] - v1[2] * v2[1], v1[2] * v2[0] - v1[0] * v2[2], v1[0] * v2[1] - v1[1] * v2[0] };
                float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // The edge and the point lie nearly on one line and define no plane.
                if (len < 0.01f)
                    continue;
                for (float& x : n)
                    x /= len;
                float d = n[0] * pass.p[j][0] + n[1] * pass.p[j][1] + n[2] * pass.p[j][2];
                // Source behind the plane.
                int side = 0;
                // source is flat and convex and the plane runs through one of its edges, so its
                // other points lie on one side and the first clear one decides. If none is clear,
                // the plane is that of source itself and separates nothing.
                for (int k = 0; k < source.n && !side; k++)
                {
                    if (k == i || k == l)
                        continue;
                    float e = PlaneDist(n, d, source.p[k]);
                    side = e < -eps ? -1 : e > eps ? 1 : 0;
                }
                if (!side)
                    continue;
                if (side > 0)
                {
                    for (float& x : n)
                        x = -x;
                    d = -d;
                }
                // Pass wholly in front.
                bool separates = true;
                int  front = 0;
                for (int k = 0; k < pass.n && separates; k++)
                {
                    if (k == j)
                        continue;
                    float e = PlaneDist(n, d, pass.p[k]);
                    if (e < -eps)
                        separates = false;
                    else if (e > eps)
                        front++;
                }
                // front counts the points clearly in front. Without one, pass lies within the
                // plane, which then says nothing about the space beyond it.
                if (!separates || !front)
                    continue;
                // Flow makes a second call with the two polygons exchanged, so the plane has the
                // nearer opening in front and the farther one behind. What can be seen lies beyond
                // the farther one, on its side, so the plane is turned before ClipFront keeps the
                // front part.
                if (flip)
                {
                    for (float& x : n)
                        x = -x;
                    d = -d;
                }
                ClipFront(target, n, d);
            }
        }
    }

    // Bit 70 is bit 6 of word 1. The vector must be long enough, as the index is not checked.
    static bool HasBit(const std::vector<uint64_t>& b, int i) { return (b[(size_t)i >> 6] >> (i & 63)) & 1; }
    static void SetBit(std::vector<uint64_t>& b, int i) { b[(size_t)i >> 6] |= 1ull << (i & 63); }

    // Marks in vis what is seen from the portal src into cluster through
    // pass, walking on through the portals whose clipped part remains.
    void Flow(std::vector<uint64_t>& vis, int cluster, const SWinding& src, const SWinding* pass, const float* srcN,
              float srcD, int depth, std::vector<char>& onPath)
    {
        // onPath marks the cells of the current way so that the walk does not go in circles. The
        // mark comes off at the end of the call, because another way may enter the same cell with
        // a different view.
        SetBit(vis, cluster);
        onPath[(size_t)cluster] = 1;
        // The slot for the next depth must exist before the two references are taken. next is
        // rewritten for each portal of this cell and read as might by the call one level deeper,
        // which in turn writes one level further down.
        while ((int)mightStack.size() <= depth + 1)
            mightStack.emplace_back((size_t)visWords);
        const std::vector<uint64_t>& might = mightStack[(size_t)depth];
        std::vector<uint64_t>& next = mightStack[(size_t)depth + 1];
        for (int pi : portalsOut[(size_t)cluster])
        {
            const SPortalB& t = portals[(size_t)pi];
            if (onPath[(size_t)t.to])
                continue;
            // Only a portal through which something new might be seen.
            const std::vector<uint64_t>& through = t.done ? t.vis : t.mightsee;
            bool more = false;
            // What is still possible shrinks at each portal to what this one might see too. A
            // finished portal gives its narrower row, another its base flood. If nothing beyond
            // vis remains, the branch cannot add a cell and is cut.
            for (int k = 0; k < visWords; k++)
            {
                next[(size_t)k] = might[(size_t)k] & through[(size_t)k];
                more |= (next[(size_t)k] & ~vis[(size_t)k]) != 0;
            }
            if (!more)
                continue;
            SWinding target = t.w;
            // Sight leaves the source portal on its front side, so the part of the target behind
            // that plane cannot be seen.
            ClipFront(target, srcN, srcD);
            if (target.empty())
                continue;
            // pass is null for the first portals after the source, since a second opening is
            // needed before sight lines can be ruled out. After that the separating planes are
            // taken in both directions, and either call may clip away what the other leaves.
            if (pass)
            {
                ClipToSeparators(src, *pass, target, false);
                if (target.empty())
                    continue;
                ClipToSeparators(*pass, src, target, true);
                if (target.empty())
                    continue;
            }
            // The steps are counted over the whole flow of one source portal. Past the budget the
            // result errs toward seeing too much: rows get fuller, but no visible cell is lost.
            if (++flowSteps > flowBudget)
            {
                // Past the budget: everything still possible counts as seen.
                for (int k = 0; k < visWords; k++)
                    vis[(size_t)k] |= next[(size_t)k];
                continue;
            }
            Flow(vis, t.to, src, &target, srcN, srcD, depth + 1, onPath);
        }
        onPath[(size_t)cluster] = 0;
    }

    // Cluster-to-cluster rows by portal flow over the world leaves' portals.
    // Sight between cells (convex boxes of empty space) by portal flow over
    // the portals between them; a row of cells per cell.
    std::vector<std::vector<uint64_t>> CellFlow(const std::vector<const SLeafB*>& cells)
    {
        // Leaves visWords at the width of rows over cells. PortalFlow reads the returned rows with
        // that width and then sets it for the clusters.
        const int numCells = (int)cells.size();
        portals.clear();
        visWords = (numCells + 63) / 64;
        portalsOut.assign((size_t)numCells, {});
        for (int x = 0; x < numCells; x++)
            for (int y = x + 1; y < numCells; y++)
            {
                const SLeafB& a = *cells[(size_t)x];
                const SLeafB& b = *cells[(size_t)y];
                if (!Touch(a, b))
                    continue;
                int axis = 0;
                // Touch has shown that the boxes abut on an axis. They cannot abut on a second
                // one, since that axis would have no overlap and Touch would have said no, so the
                // loop finds a single axis.
                for (int k = 0; k < 3; k++)
                    if (a.hi[k] == b.lo[k] || a.lo[k] == b.hi[k])
                        axis = k;
                float v = (float)(a.hi[axis] == b.lo[axis] ? a.hi[axis] : a.lo[axis]);
                int u1 = (axis + 1) % 3, u2 = (axis + 2) % 3;
                float lo1 = (float)std::max(a.lo[u1], b.lo[u1]), hi1 = (float)std::min(a.hi[u1], b.hi[u1]);
                float lo2 = (float)std::max(a.lo[u2], b.lo[u2]), hi2 = (float)std::min(a.hi[u2], b.hi[u2]);
                SWinding w;
                w.n = 4;
                float c[4][2] = { { lo1, lo2 }, { hi1, lo2 }, { hi1, hi2 }, { lo1, hi2 } };
                for (int k = 0; k < 4; k++)
                {
                    w.p[k][(size_t)axis] = v;
                    w.p[k][(size_t)u1] = c[k][0];
                    w.p[k][(size_t)u2] = c[k][1];
                }
                bool aBack = a.hi[axis] == b.lo[axis];
                for (int dir = 0; dir < 2; dir++)
                {
                    SPortalB p;
                    p.from = dir ? y : x;
                    p.to = dir ? x : y;
                    // The normal points from from to to. If a lies below the plane, the way from a
                    // to b has +1 and the way back -1; if a lies above, the signs change places.
                    // The distance takes the sign too, so PlaneDist is 0 on the rectangle for
                    // both.
                    float sign = (aBack == (dir == 0)) ? 1.0f : -1.0f;
                    p.normal[0] = p.normal[1] = p.normal[2] = 0;
                    p.normal[axis] = sign;
                    p.dist = sign * v;
                    p.w = w;
                    p.axis = axis;
                    for (int k = 0; k < 3; k++)
                    {
                        // Points 0 and 2 are opposite corners, so they are enough for the bounds.
                        p.lo[k] = std::min(w.p[0][(size_t)k], w.p[2][(size_t)k]);
                        p.hi[k] = std::max(w.p[0][(size_t)k], w.p[2][(size_t)k]);
                    }
                    portalsOut[(size_t)p.from].push_back((int)portals.size());
                    portals.push_back(p);
                }
            }
        // Base flood: what each portal might see, through portals partly in
        // front of it that have it partly behind them.
        for (SPortalB& p : portals)
        {
            p.mightsee.assign((size_t)visWords, 0);
            std::vector<int> stack{ p.to };
            SetBit(p.mightsee, p.to);
            while (!stack.empty())
            {
                int c = stack.back();
                stack.pop_back();
                for (int qi : portalsOut[(size_t)c])
                {
                    const SPortalB& q = portals[(size_t)qi];
                    if (HasBit(p.mightsee, q.to))
                        continue;
                    // Axial rectangles: the farthest corner along the
                    // other's normal decides.
                    float ahead = p.normal[p.axis] > 0 ? q.hi[p.axis] - p.dist : -q.lo[p.axis] - p.dist;
                    float behind = q.normal[q.axis] > 0 ? p.lo[q.axis] - q.dist : -p.hi[q.axis] - q.dist;
                    // For p at x = 64 facing +x and q a rectangle across y over x = 64..128, ahead
                    // is 128 - 64 = 64 and q passes the first test. A portal in p's own plane has
                    // ahead 0 and is refused, so the flood does not turn straight back.
                    if (ahead <= 0.1f || behind >= -0.1f)
                        continue;
                    SetBit(p.mightsee, q.to);
                    stack.push_back(q.to);
                }
            }
        }
        // Each portal's own flow, those that might see least first, so that
        // later flows narrow by the finished ones.
        std::vector<size_t> order(portals.size());
        std::vector<int> counts(portals.size());
        for (size_t i = 0; i < portals.size(); i++)
        {
            order[i] = i;
            for (uint64_t w : portals[i].mightsee)
                counts[i] += __builtin_popcountll(w);
        }
        // Equal counts keep portal order. The order matters for the result, because Flow narrows
        // by the rows finished before, so it has to be the same on each run.
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return counts[x] < counts[y]; });
        std::vector<char> onPath((size_t)numCells, 0);
        flowBudget = 4000;
        mightStack.assign(1, std::vector<uint64_t>((size_t)visWords));
        for (size_t i : order)
        {
            SPortalB& p = portals[i];
            p.vis.assign((size_t)visWords, 0);
            mightStack[0] = p.mightsee;
            flowSteps = 0;
            // The source's own cell counts as on the path, so the flow does not walk back into it.
            // Its bit is set when the rows are joined below.
            onPath[(size_t)p.from] = 1;
            Flow(p.vis, p.to, p.w, nullptr, p.normal, p.dist, 0, onPath);
            onPath[(size_t)p.from] = 0;
            p.done = true;
        }
        std::vector<std::vector<uint64_t>> sight((size_t)numCells, std::vector<uint64_t>((size_t)visWords, 0));
        for (int c = 0; c < numCells; c++)
        {
            SetBit(sight[(size_t)c], c);
            for (int pi : portalsOut[(size_t)c])
                for (int k = 0; k < visWords; k++)
                    sight[(size_t)c][(size_t)k] |= portals[(size_t)pi].vis[(size_t)k];
        }
        return sight;
    }

    // True when the boxes share volume. Touch asks for a shared face instead, and boxes that
    // merely touch do not overlap here.
    static bool Overlap(const SLeafB& a, const SLeafB& b)
    {
        for (int k = 0; k < 3; k++)
            if (std::min(a.hi[k], b.hi[k]) <= std::max(a.lo[k], b.lo[k]))
                return false;
        return true;
    }

    // Cluster-to-cluster rows. Without detail brushes the cells are the
    // clusters' own leaves. With them, the flow runs over the empty leaves
    // of a tree of the other brushes alone (detail hides nothing, so this
    // sees at least as much), and a cluster sees every cluster that meets a
    // cell seen from a cell it meets.
    void PortalFlow(std::vector<std::vector<unsigned char>>& pvsRows, std::vector<std::vector<unsigned char>>& phsRows)
    {
        std::vector<int> clusterLeaf((size_t)numClusters);
        // World gives each open leaf a cluster of its own, so the box of a cluster is the box of
        // one leaf. Solid, void and model leaves have -1 and are passed over.
        for (size_t i = 0; i < leaves.size(); i++)
            if (leaves[i].cluster >= 0 && leaves[i].parentModel == 0)
                clusterLeaf[(size_t)leaves[i].cluster] = (int)i;
        const int words = (numClusters + 63) / 64;
        std::vector<std::vector<uint64_t>> pvs((size_t)numClusters, std::vector<uint64_t>((size_t)words, 0));
        std::vector<int> structural;
        for (size_t b = 0; b < worldBrushCount; b++)
            if (!brushes[b].detail)
                structural.push_back((int)b);
        if (structural.size() == worldBrushCount)
        {
            std::vector<const SLeafB*> cells;
            for (int c = 0; c < numClusters; c++)
                cells.push_back(&leaves[(size_t)clusterLeaf[(size_t)c]]);
            pvs = CellFlow(cells);
        }
        else
        {
            // The structural tree, built aside (its planes are all known).
            std::vector<SNodeB> keptNodes;
            std::vector<SLeafB> keptLeaves;
            // BuildTree appends to nodes and leaves, so the real ones are set aside and put back
            // afterwards. The plane lump is already written at this point; the cuts are sides of
            // world brushes, which World has registered, so no plane is added.
            std::swap(keptNodes, nodes);
            std::swap(keptLeaves, leaves);
            BuildTree(worldLo, worldHi, structural, 0);
            std::vector<SLeafB> structLeaves;
            std::swap(structLeaves, leaves);
            std::swap(keptNodes, nodes);
            std::swap(keptLeaves, leaves);
            // cells holds pointers into structLeaves, or into leaves in the other branch, so that
            // vector must not grow or move until CellFlow has returned.
            std::vector<const SLeafB*> cells;
            std::vector<std::vector<int>> cellClusters;
            std::vector<std::vector<int>> clusterCells((size_t)numClusters);
            for (const SLeafB& sl : structLeaves)
            {
                if (sl.contents & CONTENTS_SOLID)
                    continue;
                std::vector<int> meets;
                for (int c = 0; c < numClusters; c++)
                    if (Overlap(sl, leaves[(size_t)clusterLeaf[(size_t)c]]))
                        meets.push_back(c);
                // A cell that meets no cluster, for example one in the void, is dropped before it
                // gets a number. cells, cellClusters and the bits of sight stay in step this way.
                if (meets.empty())
                    continue;
                for (int c : meets)
                    clusterCells[(size_t)c].push_back((int)cells.size());
                cells.push_back(&sl);
                cellClusters.push_back(meets);
            }
            std::vector<std::vector<uint64_t>> sight = CellFlow(cells);
            for (int c = 0; c < numClusters; c++)
            {
                // seen is as wide as the cells need, while the rows of pvs are as wide as the
                // clusters need. If cluster 4 meets cells 1 and 2, seen is the OR of their two
                // rows, and the clusters that meet a seen cell are marked for cluster 4.
                std::vector<uint64_t> seen((size_t)visWords, 0);
                for (int cell : clusterCells[(size_t)c])
                    for (int k = 0; k < visWords; k++)
                        seen[(size_t)k] |= sight[(size_t)cell][(size_t)k];
                SetBit(pvs[(size_t)c], c);
                for (size_t t = 0; t < cells.size(); t++)
                    if (HasBit(seen, (int)t))
                        for (int o : cellClusters[t])
                            SetBit(pvs[(size_t)c], o);
            }
        }
        // CellFlow may have left the width for its cells here. The loops below go over cluster
        // rows and need theirs.
        visWords = words;
        // Rows as bytes; the hearing row is what the visible clusters see.
        const size_t bytes = (size_t)(numClusters + 7) / 8;
        pvsRows.assign((size_t)numClusters, std::vector<unsigned char>(bytes, 0));
        phsRows.assign((size_t)numClusters, std::vector<unsigned char>(bytes, 0));
        for (int c = 0; c < numClusters; c++)
        {
            std::vector<uint64_t> hear((size_t)visWords, 0);
            for (int o = 0; o < numClusters; o++)
                if (HasBit(pvs[(size_t)c], o))
                    for (size_t k = 0; k < hear.size(); k++)
                        hear[k] |= pvs[(size_t)o][k];
            for (size_t i = 0; i < bytes; i++)
            {
                // Takes byte i out of the 64-bit words, lowest byte first, so cluster 10 lands in
                // byte 1, bit 2, whatever the machine's byte order.
                pvsRows[(size_t)c][i] = (unsigned char)(pvs[(size_t)c][i / 8] >> (8 * (i % 8)));
                phsRows[(size_t)c][i] = (unsigned char)(hear[i / 8] >> (8 * (i % 8)));
            }
        }
    }

    // A row compressed: zero bytes as runs of at most 255.
    static void CompressRow(const std::vector<unsigned char>& row, std::vector<unsigned char>& out)
    {
        // A byte other than 0 stands for itself, and a 0 is followed by its count: 5 0 0 0 7
        // becomes 5 0 3 7, and 300 zeros become 0 255 0 45. Output is appended, so the caller must
        // note the size of out before the call to know where the row starts.
        for (size_t i = 0; i < row.size();)
        {
            if (row[i])
            {
                out.push_back(row[i++]);
                continue;
            }
            int run = 0;
            while (i < row.size() && !row[i] && run < 255)
                run++, i++;
            out.push_back(0);
            out.push_back((unsigned char)run);
        }
    }

    // Writes the world's block first and then the entities in source order. Keys that begin with
    // an underscore, such as _sun or _color, steer the compiler and are left out.
    bool EntityText(std::string& text)
    {
        auto block = [&](const std::vector<std::pair<std::string, std::string>>& pairs, int line) {
            if (pairs.size() > 128)
                return Fail(line, "over 128 pairs in one block");
            text += "{\n";
            for (const auto& [k, v] : pairs)
                text += "\"" + k + "\" \"" + v + "\"\n";
            text += "}\n";
            return true;
        };
        SLevelPairs world{ { "classname", "worldspawn" } };
        if (!src.message.empty())
            world.push_back({ "message", src.message });
        for (const auto& kv : src.worldKeys)
            if (kv.first[0] != '_')
                world.push_back(kv);
        if (!block(world, 1))
            return false;
        int model = 0;
        for (const SLevelEntity& e : src.entities)
        {
            SLevelPairs pairs{ { "classname", e.classname } };
            // Counts brush entities from 1 in source order, as Submodels does when it appends
            // their models; 0 is the world. The two loops must skip and count alike, or an entity
            // would get another one's model.
            if (e.brush)
                pairs.push_back({ "model", "*" + std::to_string(++model) });
            else
            {
                char o[64];
                snprintf(o, sizeof(o), "%d %d %d", e.origin[0], e.origin[1], e.origin[2]);
                pairs.push_back({ "origin", o });
            }
            // classname, model and a point entity's origin are written above, so a copy from the
            // pairs would give the key twice. A brush entity has no origin line yet and keeps its
            // pair.
            for (const auto& kv : e.pairs)
                if (kv.first[0] != '_' && kv.first != "classname" && kv.first != "model" &&
                    !(kv.first == "origin" && !e.brush))
                    pairs.push_back(kv);
            if (!block(pairs, e.line))
                return false;
        }
        return true;
    }

    // Carries out the whole build and fills lumps. World data has to be complete before Submodels
    // appends to the same vectors, because worldLeafs and worldSurfaces are taken from their
    // sizes. On false, lumps may hold part of the result.
    bool Run(SLevelLumpMap& lumps)
    {
        if (!World())
            return false;
        const int worldLeafs = (int)leaves.size();
        const int worldBrushes = (int)brushes.size();
        std::vector<SFragment> frags;
        Faces(worldBrushes, worldLeafs, frags);
        if (!Patches(worldLeafs))
            return false;
        Effects(worldLeafs);
        const int worldSurfaces = (int)surfaces.size();
        // Holds place 0 for the world before the models are added, so that brush model n is
        // models[n]. The values follow once the surfaces are counted.
        models.insert(models.begin(), SModelB{});
        if (!Submodels())
            return false;
        // Both go through finished surfaces, so they must follow Submodels. Each returns at once
        // unless its own light mode is set.
        if (!Styles() || !LightSimple())
            return false;
        // World model record.
        SModelB& w = models[0];
        // Node 0 is the root of the world tree, so its box spans the world brushes.
        for (int k = 0; k < 3; k++)
        {
            w.mins[k] = (float)nodes[0].lo[k];
            w.maxs[k] = (float)nodes[0].hi[k];
        }
        w.head = 0;
        w.first = 0;
        w.count = worldSurfaces;

        if (texinfos.size() > 1024)
            return Fail(1, "more than 1024 texture names");
        // A texinfo record has 40 bytes of numbers and is 76 or 104 bytes long, so 36 or 64 are
        // left for the name and its ending zero. Name would cut a longer one off without a word.
        for (const STexInfoB& t : texinfos)
            if (t.name.size() > (opt.v50 ? 35u : 63u))
                return Fail(1, "texture name '" + t.name + "' too long for this version");

        SWriter hdr;
        hdr.Bytes("NBSP", 4);
        hdr.I(opt.v50 ? BSP_VERSION_OLD : BSP_VERSION);
        lumps["SHeader"] = hdr.b;

        SWriter tex;
        for (const STexInfoB& t : texinfos)
        {
            for (float f : t.s)
                tex.F(f);
            for (float f : t.t)
                tex.F(f);
            tex.I(t.flags);
            tex.I(0);
            tex.Name(t.name, opt.v50 ? TEXINFO_NAME_OLD : TEXINFO_NAME);
        }
        lumps["STexInfo"] = tex.b;

        // Mode 1 has a single page of even grey, which page 0 and the centre coordinates from
        // EmitFace and Patches point at.
        if (opt.light == 1)
            lumps["SLighting"] = std::vector<unsigned char>(REC_LIGHTMAP, 80);
        else if (!lighting.empty())
            lumps["SLighting"] = lighting;
        if (!styleRecords.empty())
        {
            lumps["SLStyles"] = styleRecords;
            lumps["SLStyleData"] = styleData;
        }

        SWriter pl;
        // The negative twin has both normal and distance turned: value 64 on x is written as 1 0 0
        // 64 and as -1 0 0 -64, each followed by the axis number.
        for (auto [code, value] : planes)
        {
            int a = code / 2;
            bool neg = code & 1;
            for (int k = 0; k < 3; k++)
                pl.F(k == a ? (neg ? -1.0f : 1.0f) : 0.0f);
            pl.F(neg ? (float)-value : (float)value);
            pl.I(a);
        }
        lumps["SPlanes"] = pl.b;

        SWriter sides, br;
        for (const SBrushB& b : brushes)
        {
            // A brush has six sides in face order, so brush 2 starts at side 12. The Plane calls
            // below find what World and Submodels registered and must add nothing, as the plane
            // lump is already stored.
            br.I((int)(sides.b.size() / REC_BRUSHSIDE));
            br.I(6);
            br.I(b.contents);
            for (int f = 0; f < 6; f++)
            {
                int a = f / 2;
                sides.I(Plane(a, (f & 1) ? b.hi[a] : b.lo[a], !(f & 1)));
                sides.I(TexInfo(b.faceMat[f], a, b.tscale, b.toff));
            }
        }
        // Brush sides may have added texinfos: write them again.
        SWriter tex2;
        for (const STexInfoB& t : texinfos)
        {
            for (float f : t.s)
                tex2.F(f);
            for (float f : t.t)
                tex2.F(f);
            tex2.I(t.flags);
            tex2.I(0);
            tex2.Name(t.name, opt.v50 ? TEXINFO_NAME_OLD : TEXINFO_NAME);
        }
        lumps["STexInfo"] = tex2.b;
        lumps["SBrushSides"] = sides.b;
        lumps["SBrushes"] = br.b;

        SWriter sf, ix, vx;
        for (const SSurfaceB& s : surfaces)
        {
            // A record is 34 fields of four bytes. rec holds the whole numbers, and the loop below
            // puts floats into the fields that a surface type uses for them. CheckLevel reads some
            // fields by byte offset: the type at 8, the first vertex at 12, the normal at 100,
            // which is field 25.
            int rec[34] = {};
            rec[0] = s.texinfo;
            rec[1] = -1;
            rec[2] = s.type;
            rec[3] = s.firstVert;
            rec[4] = s.numVerts;
            rec[5] = s.firstIndex;
            rec[6] = s.numIndices;
            rec[11] = s.lightmap;
            rec[28] = s.numStyles;
            rec[29] = s.firstStyle;
            rec[31] = s.plane;
            if (s.type == 2)
            {
                rec[32] = s.width;
                rec[33] = s.height;
            }
            for (int k = 0; k < 34; k++)
            {
                float f;
                if (s.type == 1 && k >= 25 && k <= 27)
                    sf.F(s.normal[k - 25]);
                else if (s.type == 2 && k >= 19 && k <= 21)
                    sf.F(s.bmin[k - 19]);
                else if (s.type == 2 && k >= 22 && k <= 24)
                    sf.F(s.bmax[k - 22]);
                else if (s.type == 4 && k >= 12 && k <= 14)
                    sf.F(s.effectColor[k - 12]);
                else if (s.type == 4 && k == 15)
                    sf.I(s.effectStyle);
                else if (s.type == 4 && k >= 16 && k <= 18)
                    sf.F(s.effect[k - 16]);
                else if (s.type == 4 && k >= 19 && k <= 21)
                    sf.F(s.bmin[k - 19]);
                else if (s.type == 4 && k >= 22 && k <= 24)
                    sf.F(s.bmax[k - 22]);
                else if (s.type == 4 && k >= 25 && k <= 27)
                    sf.F(s.effectNormal[k - 25]);
                else if (s.type == 4 && k == 33)
                    sf.I(s.effectBaseStyle);
                else
                {
                    (void)f;
                    sf.I(rec[k]);
                }
            }
        }
        for (int i : indexes)
            ix.I(i);
        // A vertex takes 44 bytes: ten floats for position, texture, lightmap and normal, and four
        // bytes of white.
        for (const SVertexB& v : verts)
        {
            for (float f : v.xyz)
                vx.F(f);
            vx.F(v.st[0]);
            vx.F(v.st[1]);
            vx.F(v.lm[0]);
            vx.F(v.lm[1]);
            for (float f : v.normal)
                vx.F(f);
            unsigned char white[4] = { 255, 255, 255, 255 };
            vx.Bytes(white, 4);
        }
        lumps["SSurfaces"] = sf.b;
        lumps["SIndexes"] = ix.b;
        lumps["SVertexes"] = vx.b;

        SWriter lf, lb, lv;
        int leafBrushes = 0;
        // Byte offsets in a record: cluster 0, area 4, box 8 and 20, faces 32 and 36, brushes as
        // two shorts at 40 and 42, contents 44. CheckLevel reads the same places.
        for (const SLeafB& l : leaves)
        {
            lv.I(l.cluster);
            lv.I(l.area);
            for (int k = 0; k < 3; k++)
                lv.I(l.lo[k]);
            for (int k = 0; k < 3; k++)
                lv.I(l.hi[k]);
            // The start is the number of entries written so far, so it must be taken before this
            // leaf's faces are added to lf.
            lv.I((int)(lf.b.size() / 4));
            lv.I((int)l.faces.size());
            // Start and count are signed 16-bit fields, so the running total may not pass 32767.
            if (leafBrushes + l.brushes.size() > 32767)
                return Fail(1, "more than 32767 leaf-brush entries");
            lv.S((short)leafBrushes);
            lv.S((short)l.brushes.size());
            lv.I(l.contents);
            for (int s : l.faces)
                lf.I(s);
            for (int b : l.brushes)
                lb.I(b);
            leafBrushes += (int)l.brushes.size();
        }
        if (lf.b.empty())
            return Fail(1, "the level has no visible face");
        lumps["SLeafFaces"] = lf.b;
        lumps["SLeafBrushes"] = lb.b;
        lumps["SLeafs"] = lv.b;

        SWriter md;
        for (const SModelB& m : models)
        {
            for (float f : m.mins)
                md.F(f);
            for (float f : m.maxs)
                md.F(f);
            for (float f : m.origin)
                md.F(f);
            md.I(m.head);
            md.I(m.first);
            md.I(m.count);
            md.I(0);
            md.I(0);
        }
        lumps["SModels"] = md.b;

        SWriter nd;
        // Children keep the -1 - n form for leaves. The leaves of the world and of the models
        // share one numbering, so model trees need no offset.
        for (const SNodeB& n : nodes)
        {
            nd.I(n.plane);
            nd.I(n.children[0]);
            nd.I(n.children[1]);
            for (int k = 0; k < 3; k++)
                nd.I(n.lo[k]);
            for (int k = 0; k < 3; k++)
                nd.I(n.hi[k]);
        }
        lumps["SNodes"] = nd.b;

        // The lump holds the cluster count, two offsets per cluster and then the rows. Offsets
        // count from the start of the lump, so with 10 clusters the first row lies at 4 + 8 * 10 =
        // 84.
        if (opt.vis == 2 && numClusters > 0)
        {
            std::vector<std::vector<unsigned char>> pvsRows, phsRows;
            PortalFlow(pvsRows, phsRows);
            SWriter head;
            std::vector<unsigned char> rows;
            head.I(numClusters);
            const int base = 4 + 8 * numClusters;
            for (int c = 0; c < numClusters; c++)
            {
                head.I(base + (int)rows.size());
                CompressRow(pvsRows[(size_t)c], rows);
                head.I(base + (int)rows.size());
                CompressRow(phsRows[(size_t)c], rows);
            }
            head.b.insert(head.b.end(), rows.begin(), rows.end());
            lumps["SVisibility"] = head.b;
        }
        else if (opt.vis && numClusters > 0)
        {
            // The other vis modes point each cluster's two offsets at one shared row with all bits
            // set. It contains no 0 byte, so it is already in the form that CompressRow would give
            // it.
            SWriter vs;
            vs.I(numClusters);
            int row = 4 + 8 * numClusters;
            for (int c = 0; c < numClusters; c++)
            {
                vs.I(row);
                vs.I(row);
            }
            for (int i = 0; i < (numClusters + 7) / 8; i++)
                vs.b.push_back(0xff);
            lumps["SVisibility"] = vs.b;
        }

        if (opt.grid)
        {
            float mins[3], maxs[3];
            for (int k = 0; k < 3; k++)
            {
                mins[k] = w.mins[k] - 1;
                maxs[k] = w.maxs[k] + 1;
            }
            // Grid mode 2 samples the lights; the other modes repeat one constant record of eight
            // bytes per point, laid out as in LightGrid: ambient, direct, two angles.
            long long count = LevelGridPoints(mins, maxs, nullptr, nullptr);
            std::vector<unsigned char> g;
            if (opt.grid == 2)
            {
                if (!ReadLights())
                    return false;
                LightGrid(mins, maxs);
                g = grid;
            }
            else
                for (long long i = 0; i < count; i++)
                    for (unsigned char c : { 64, 64, 64, 96, 96, 96, 32, 0 })
                        g.push_back(c);
            if (!g.empty())
                lumps["SGridPoints"] = g;
        }

        std::string text;
        if (!EntityText(text))
            return false;
        // The text ends with a 0 byte, which AddLevelEntities takes off and puts back when it
        // appends blocks.
        std::vector<unsigned char> obj(text.begin(), text.end());
        obj.push_back(0);
        lumps["SObjects"] = obj;
        return true;
    }
};

} // namespace

// error has to be cleared first, since the build takes a filled one for a failure. After Run the
// lumps are read back by CheckLevel, which returns nonzero when a check fails; its report then
// becomes the error, and is dropped on success.
bool BuildLevel(const SLevelSource& src, const SLevelOptions& opt, SLevelLumpMap& lumps, std::string& error)
{
    error.clear();
    lumps.clear();
    SBuild b{ src, opt, error };
    if (!b.Run(lumps))
        return false;
    std::string report;
    if (CheckLevel(lumps, src.file, report))
    {
        error = src.file + ": " + report;
        return false;
    }
    return true;
}

// The order comes from gLevelLumpNames and not from the map's sorting. Lumps that are empty, or
// whose name is not in that table, are left out without an error.
std::vector<unsigned char> PackLevel(const SLevelLumpMap& lumps, bool lzss)
{
    CPackWriter pack;
    // Lumps in load order.
    for (int k = 0; k < NUM_LEVEL_LUMPS; k++)
    {
        auto it = lumps.find(gLevelLumpNames[k]);
        if (it != lumps.end() && !it->second.empty())
            pack.mfAdd(it->first, it->second.data(), it->second.size(), lzss ? PACK_LZSS : PACK_PLAIN);
    }
    return pack.mfBuild();
}

// Reads a pack into a map of lumps, unpacking compressed entries. The form error = "...", false
// stores the message and returns false. lumps may then hold the entries read before the bad one; a
// name that occurs twice keeps the later data.
bool UnpackLevel(const std::vector<unsigned char>& p, SLevelLumpMap& lumps, std::string& error)
{
    lumps.clear();
    auto I = [&](size_t at) { return LevelInt(&p[at]); };
    // The header takes 20 bytes; the number of entries is at 12 and the offset of the first entry
    // at 16. The size test comes first so that the reads stay inside p.
    if (p.size() < 20 || memcmp(p.data(), "NPCK", 4) || I(4) != 1)
        return error = "not a resource pack", false;
    int count = I(12), at = I(16);
    // Entries form a chain through next, ended by a negative value. The loop also stops after
    // count turns, so a chain that leads back to itself still ends.
    for (int n = 0; n < count; n++)
    {
        if (at < 0 || (size_t)at + 88 > p.size())
            return error = "directory entry outside the pack", false;
        // The name field has 64 bytes and may be full without an ending zero; the 65th byte here
        // supplies it.
        char name[65] = {};
        memcpy(name, &p[(size_t)at], 64);
        int size = I((size_t)at + 64), ofs = I((size_t)at + 68), next = I((size_t)at + 72), kind = I((size_t)at + 84);
        // Negative values are refused before the casts, which would turn them into huge sizes.
        if (size < 0 || ofs < 0 || (size_t)ofs + (size_t)size > p.size())
            return error = std::string("entry <") + name + "> outside the pack", false;
        std::vector<unsigned char> data;
        if (kind == 2)
        {
            if (size < 4)
                return error = "bad packed entry", false;
            // A packed entry starts with its unpacked size in four bytes, and the packed data
            // follows. The size is held to 2^28 before memory is taken for it.
            int full = I((size_t)ofs);
            if (full < 0 || full > (1 << 28))
                return error = "bad packed entry", false;
            data.resize((size_t)full);
            LzssDecode(&p[(size_t)ofs + 4], size - 4, data.data(), full);
        }
        else
            data.assign(p.begin() + ofs, p.begin() + ofs + size);
        lumps[name] = data;
        if (next < 0)
            break;
        at = next;
    }
    return true;
}

// Returns 0 with a summary in report when the checks pass, and 1 with the reason when one fails.
// BuildLevel relies on this sense, which is the reverse of the bool functions here.
int CheckLevel(const SLevelLumpMap& lumps, const std::string& name, std::string& report)
{
    SLevelLumps l;
    for (int k = 0; k < NUM_LEVEL_LUMPS; k++)
    {
        auto it = lumps.find(gLevelLumpNames[k]);
        if (it != lumps.end() && !it->second.empty())
        {
            l.data[k] = it->second.data();
            l.size[k] = (int)it->second.size();
        }
    }
    char msg[512];
    // LevelValidate must come first: the loops below follow numbers read from the lumps and have
    // no range tests of their own.
    int r = LevelValidate(l, name.c_str(), 0, msg, sizeof(msg));
    if (r != LEVEL_OK)
    {
        report = msg;
        while (!report.empty() && report.back() == '\n')
            report.pop_back();
        return 1;
    }
    // Our invariants: clockwise faces, reachable leaves with a cluster and an
    // area, leaf contents the OR of its brushes.
    const unsigned char* sf = l.data[LUMP_SURFACES];
    int numSurf = l.size[LUMP_SURFACES] / REC_SURFACE;
    int faces = 0, patches = 0;
    for (int i = 0; i < numSurf; i++)
    {
        const unsigned char* r = sf + i * REC_SURFACE;
        int type = LevelInt(r + 8);
        if (type == 2)
            patches++;
        if (type != 1)
            continue;
        faces++;
        int first = LevelInt(r + 12), firstIndex = LevelInt(r + 20), numIndices = LevelInt(r + 24);
        float n[3] = { LevelFloat(r + 100), LevelFloat(r + 104), LevelFloat(r + 108) };
        for (int t = 0; t + 2 < numIndices; t += 3)
        {
            float v[3][3];
            for (int c = 0; c < 3; c++)
            {
                int vi = first + LevelInt(l.data[LUMP_INDEXES] + 4 * (firstIndex + t + c));
                for (int k = 0; k < 3; k++)
                    v[c][k] = LevelFloat(l.data[LUMP_VERTEXES] + vi * REC_VERTEX + 4 * k);
            }
            float e1[3], e2[3];
            for (int k = 0; k < 3; k++)
            {
                e1[k] = v[1][k] - v[0][k];
                e2[k] = v[2][k] - v[0][k];
            }
            float cr[3] = { e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0] };
            // EmitFace keeps this product below 0. A product of 0 is refused too, which catches
            // triangles without area.
            if (cr[0] * n[0] + cr[1] * n[1] + cr[2] * n[2] >= 0)
            {
                report = "surface " + std::to_string(i) + " is not clockwise seen from its front";
                return 1;
            }
        }
    }
    int numLeafs = l.size[LUMP_LEAFS] / REC_LEAF, solid = 0, empty = 0, voids = 0, maxArea = -1, maxCluster = -1;
    for (int i = 0; i < numLeafs; i++)
    {
        const unsigned char* r = l.data[LUMP_LEAFS] + i * REC_LEAF;
        int contents = LevelInt(r + 44), cluster = LevelInt(r), area = LevelInt(r + 4);
        int first = LevelShort(r + 40), count = LevelShort(r + 42);
        int orred = 0;
        for (int k = 0; k < count; k++)
        {
            int b = LevelInt(l.data[LUMP_LEAFBRUSHES] + 4 * (first + k));
            orred |= LevelInt(l.data[LUMP_BRUSHES] + b * REC_BRUSH + 8);
        }
        maxArea = std::max(maxArea, area);
        maxCluster = std::max(maxCluster, cluster);
        // World sets void contents without a brush behind them, so the OR would be 0 and the
        // comparison below would refuse the leaf.
        if (contents == CONTENTS_VOID && count == 0)
        {
            voids++;
            continue;
        }
        if (orred != contents)
        {
            report = "leaf " + std::to_string(i) + " contents differ from its brushes";
            return 1;
        }
        // Empty leaves of brush models have cluster -1, so they count neither as solid nor as
        // empty, and they need no area.
        if (contents & CONTENTS_SOLID)
            solid++;
        else if (cluster >= 0)
        {
            empty++;
            if (area < 0)
            {
                report = "leaf " + std::to_string(i) + " has a cluster but no area";
                return 1;
            }
        }
    }
    // Faces are listed in leaves in front of them (boxes: the leaf's nearest
    // corner lies on or in front of the face's plane).
    for (int i = 0; i < numLeafs; i++)
    {
        const unsigned char* r = l.data[LUMP_LEAFS] + i * REC_LEAF;
        int first = LevelInt(r + 32), count = LevelInt(r + 36);
        for (int k = 0; k < count; k++)
        {
            int sn = LevelInt(l.data[LUMP_LEAFFACES] + 4 * (first + k));
            const unsigned char* s = sf + sn * REC_SURFACE;
            // Patches and effects are listed by their bounds and may lie behind or across a leaf's
            // sides, so the test is for flat faces.
            if (LevelInt(s + 8) != 1)
                continue;
            float n[3] = { LevelFloat(s + 100), LevelFloat(s + 104), LevelFloat(s + 108) };
            int v0 = LevelInt(s + 12);
            float d = 0, nearest = 0;
            for (int a = 0; a < 3; a++)
            {
                d += n[a] * LevelFloat(l.data[LUMP_VERTEXES] + v0 * REC_VERTEX + 4 * a);
                // Takes the corner that lies lowest along the normal: lo where a part is 0 or
                // more, hi where it is negative. A face at x = 64 looking down x has d = -64; a
                // leaf over 0..64 gives -64 and passes, one over 64..128 gives -128 and is
                // reported.
                nearest += n[a] * (float)LevelInt(r + (n[a] >= 0 ? 8 : 20) + 4 * a);
            }
            if (nearest < d - 0.01f)
            {
                report = "surface " + std::to_string(sn) + " is listed in leaf " + std::to_string(i) + " behind it";
                return 1;
            }
        }
    }
    char buf[1024];
    long long grid = l.size[LUMP_GRIDPOINTS] / REC_GRIDPOINT;
    // maxCluster and maxArea start at -1, so adding 1 gives the counts and 0 when there are none.
    // The size of a texinfo record depends on the version: 76 bytes for 50, else 104.
    snprintf(buf, sizeof(buf),
             "version %d\ntexinfos %d\nplanes %d\nbrushes %d\nbrush sides %d\nsurfaces %d (faces %d, patches %d)\n"
             "vertices %d\nindexes %d\nleafs %d (solid %d, empty %d, void %d)\nnodes %d\nmodels %d\nclusters %d\n"
             "areas %d\nvisibility bytes %d\nlightmaps %d\nlight styles %d\ngrid points %lld\nentity text bytes %d\n",
             LevelInt(l.data[LUMP_HEADER] + 4), l.size[LUMP_TEXINFO] / (LevelInt(l.data[LUMP_HEADER] + 4) == 50 ? 76 : 104),
             l.size[LUMP_PLANES] / REC_PLANE, l.size[LUMP_BRUSHES] / REC_BRUSH, l.size[LUMP_BRUSHSIDES] / REC_BRUSHSIDE,
             numSurf, faces, patches, l.size[LUMP_VERTEXES] / REC_VERTEX, l.size[LUMP_INDEXES] / 4, numLeafs, solid, empty,
             voids, l.size[LUMP_NODES] / REC_NODE, l.size[LUMP_MODELS] / REC_MODEL, maxCluster + 1, maxArea + 1,
             l.size[LUMP_VISIBILITY], l.size[LUMP_LIGHTING] / REC_LIGHTMAP, l.size[LUMP_LSTYLES] / REC_LSTYLE, grid,
             l.size[LUMP_OBJECTS]);
    report = buf;
    return 0;
}

// Appends text blocks to the entity lump by unpacking, editing and packing again. The new pack is
// stored plain, even if the old one was compressed. pack stays untouched when unpacking fails.
bool AddLevelEntities(std::vector<unsigned char>& pack, const std::string& blocks, std::string& error)
{
    SLevelLumpMap lumps;
    if (!UnpackLevel(pack, lumps, error))
        return false;
    std::vector<unsigned char>& text = lumps["SObjects"];
    const bool ends = !text.empty() && text.back() == 0;   // the lump's own end mark stays last
    if (ends)
        text.pop_back();
    text.insert(text.end(), blocks.begin(), blocks.end());
    if (ends)
        text.push_back(0);
    pack = PackLevel(lumps, false);
    return true;
}
