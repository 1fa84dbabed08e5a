/*
 * Serialises model and animation descriptions into file contents. WriteNmd and WriteNma fill
 * zeroed records of fixed size field by field, append them to one buffer per chunk and pass the
 * non-empty buffers to CPackWriter; tables refer to each other by index, so a start index is taken
 * before the new records go in. WriteNms gives animations as script text, and WriteList a list of
 * file names. Both animation writers take keys through FileKey, which keeps the text and binary
 * forms in the same axes.
 */
#include "ModelWriter.h"
#include "NorvaPack/PackWriter.h"
#include <cstdio>
#include <cstring>
#include <map>

namespace nmodel
{
namespace
{
// Low byte first; the caller has to give a record that reaches at + 1. Higher bits are dropped, so
// counts must fit sixteen bits, and -1 is stored as FF FF.
void Put16(Bytes& b, size_t at, int v)
{
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b[at + k] = (unsigned char)(v >> (8 * k));
}
void PutF(Bytes& b, size_t at, float v)
{
    uint32_t u;
    memcpy(&u, &v, 4);
    Put32(b, at, u);
}
void PutText(Bytes& b, size_t at, const std::string& s, size_t room)
{
    // Cuts to room - 1 bytes, so 31 characters for a room of 32. No end mark is written: the zero
    // after the text comes from Record.
    memcpy(&b[at], s.c_str(), s.size() < room - 1 ? s.size() : room - 1);
}
Bytes Record(size_t n) { return Bytes(n, 0); }
void Append(Bytes& to, const Bytes& r) { to.insert(to.end(), r.begin(), r.end()); }

// Renderer (x, y, z) to the files' (x, y, z): the loader turns (x, y, z)
// into (-z, -x, y).
void ToFile(const float* r, float* f)
{
    // The mapping undoes the loader's: (1, 2, 3) becomes (-2, 3, -1), which the loader turns back
    // into (1, 2, 3). Two axes change sign, so a minimum can come out as a maximum.
    f[0] = -r[1];
    f[1] = r[2];
    f[2] = -r[0];
}

// Exact for the reader's "%f".
std::string Num(float v)
{
    char buf[64];
    // Nine significant digits bring a finite 32-bit float back exactly: 0.033f is written
    // 0.0329999998.
    snprintf(buf, sizeof(buf), "%.9g", v);
    return buf;
}

// A float the script reader takes as a float: it has a '.'.
std::string FloatParam(float v)
{
    std::string s = Num(v);
    // Whole numbers come out of Num without a point and tiny ones with an exponent; both go on to
    // the fixed form, so 1 becomes 1.000000000.
    if (s.find('.') != std::string::npos && s.find('e') == std::string::npos)
        return s;
    char buf[64];
    snprintf(buf, sizeof(buf), "%.9f", v);
    return buf;
}

// The file's RotX, RotY, RotZ and TransX, TransY, TransZ of a key.
void FileKey(const SKeyDesc& k, float* rot, float* trans)
{
    // Moves change axes as in ToFile, while of the angles pitch and roll only change sign. A zero
    // that is negated prints as -0 in the script.
    rot[0] = -k.angles[0];
    rot[1] = k.angles[1];
    rot[2] = -k.angles[2];
    trans[0] = -k.trans[1];
    trans[1] = k.trans[2];
    trans[2] = -k.trans[0];
}
} // namespace

// The first bone loop lays out boxes and skins, the next ones links and joints; bone records come
// last because they need the starts and counts those loops collect. Bone 0 must be the root, and
// the child numbers of joints must lie inside the bone list, which is not checked.
Bytes WriteNmd(const SMotionDesc& desc)
{
    const int nb = (int)desc.bones.size();
    Bytes verts, tex, faces, childs, parents, weights, joints, cmds, depends, boneEf, nameEf, bones;
    // Gives each skin name one record however many bones use it; the soldier's 42 bone entries
    // share 21 names.
    std::map<std::string, int> efIndex;
    std::vector<int> firstVert(nb, 0), firstFace(nb, 0), faceCount(nb, 0), firstCmd(nb, 0), cmdCount(nb, 0);
    std::vector<int> firstChild(nb, 0), childCount(nb, 0), firstParent(nb, 0), parentCount(nb, 0);
    std::vector<int> firstEf(nb, 0), efCount(nb, 0), vertCount(nb, 0);
    const float uv[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    for (const auto& t : uv)
    {
        Bytes r = Record(8);
        PutF(r, 0, t[0]);
        PutF(r, 4, 1 - t[1]);   // the loader flips v
        Append(tex, r);
    }
    // Corner c: bit 0 picks max x, bit 1 max y, bit 2 max z (renderer axes).
    static const int quads[6][4] = { { 0, 2, 6, 4 }, { 1, 5, 7, 3 }, { 0, 4, 5, 1 },
                                     { 2, 3, 7, 6 }, { 0, 1, 3, 2 }, { 4, 6, 7, 5 } };
    int nVerts = 0, nFaces = 0, nCmds = 0;
    for (int i = 0; i < nb; i++)
    {
        const SBoxBone& b = desc.bones[i];
        firstVert[i] = nVerts;
        firstFace[i] = nFaces;
        firstCmd[i] = nCmds;
        if (b.geometry)
        {
            for (int c = 0; c < 8; c++)
            {
                float p[3] = { c & 1 ? b.maxs[0] : b.mins[0], c & 2 ? b.maxs[1] : b.mins[1],
                               c & 4 ? b.maxs[2] : b.mins[2] };
                float n[3] = { c & 1 ? 1.0f : -1.0f, c & 2 ? 1.0f : -1.0f, c & 4 ? 1.0f : -1.0f };
                float fp[3], fn[3];
                ToFile(p, fp);
                ToFile(n, fn);
                Bytes r = Record(40);
                for (int k = 0; k < 3; k++)
                {
                    PutF(r, 4 * k, fp[k]);
                    // A corner's normal points along the box's diagonal with 1 or -1 on each axis;
                    // 0.57735026 is 1 / sqrt(3) and brings it to length 1.
                    PutF(r, 12 + 4 * k, fn[k] * 0.57735026f);
                }
                Append(verts, r);
            }
            vertCount[i] = 8;
            // The rows are the faces at min x, max x, min y, max y, min z and max z. They go round
            // in the same sense seen from outside, so the order inside a row must be kept.
            for (const auto& q : quads)
                for (int t = 0; t < 2; t++)
                {
                    // Splits the quad into a fan from its first corner: 0, 2, 6, 4 gives 0, 2, 6
                    // and 0, 6, 4.
                    const int tri[3] = { q[0], q[1 + t], q[2 + t] };
                    const int tc[3] = { 0, 1 + t, 2 + t };
                    Bytes r = Record(16);
                    for (int k = 0; k < 3; k++)
                    {
                        // nVerts is still this box's first vertex, as it grows only after the
                        // faces; that makes the numbers count through the whole model.
                        Put16(r, 2 * k, nVerts + tri[k]);
                        Put16(r, 6 + 2 * k, tc[k]);
                    }
                    Append(faces, r);
                    nFaces++;
                    // One group of three (texture, vertex) pairs a triangle.
                    Bytes c = Record(2 + 12);
                    Put16(c, 0, 3);
                    for (int k = 0; k < 3; k++)
                    {
                        Put16(c, 2 + 4 * k, tc[k]);
                        Put16(c, 4 + 4 * k, nVerts + tri[k]);
                    }
                    Append(cmds, c);
                    // Counted in 16-bit words: one for the group size and two for each of three
                    // pairs. With the closing zero word a box takes 12 * 7 + 1 = 85, so after one
                    // box the next bone starts at word 85.
                    nCmds += 7;
                }
            Bytes end = Record(2);
            Append(cmds, end);
            nCmds++;
            nVerts += 8;
        }
        faceCount[i] = nFaces - firstFace[i];
        cmdCount[i] = nCmds - firstCmd[i];
        firstEf[i] = (int)boneEf.size();
        for (const std::string& s : b.skins)
        {
            auto it = efIndex.find(s);
            if (it == efIndex.end())
            {
                it = efIndex.emplace(s, (int)efIndex.size()).first;
                Bytes r = Record(64);
                PutText(r, 0, s, 64);
                Append(nameEf, r);
            }
            // The skin number is kept in one byte, so a model can have at most 256 different
            // names.
            boneEf.push_back((unsigned char)it->second);
        }
        efCount[i] = (int)b.skins.size();
    }
    int nLinks = 0;
    for (int i = 0; i < nb; i++)
    {
        // The children of a bone have to stand together in the table, as its record holds only a
        // start and a count; hence the full scan for each parent.
        firstChild[i] = nLinks;
        for (int c = 0; c < nb; c++)
            if (desc.bones[c].parent == i)
            {
                Bytes r = Record(2);
                Put16(r, 0, c);
                Append(childs, r);
                nLinks++;
            }
        childCount[i] = nLinks - firstChild[i];
    }
    Bytes rootEntry = Record(2);   // the entry that names the root
    Append(childs, rootEntry);
    // The zero record just added means bone 0 and sits after the real links, at position nLinks;
    // the header therefore counts nLinks + 1 entries.
    const int rootIndex = nLinks;
    for (int i = 0; i < nb; i++)
    {
        firstParent[i] = (int)parents.size() / 2;
        if (desc.bones[i].parent >= 0)
        {
            Bytes r = Record(2);
            Put16(r, 0, desc.bones[i].parent);
            Append(parents, r);
        }
        parentCount[i] = (int)parents.size() / 2 - firstParent[i];
    }
    int nWeights = 0;
    for (const SJointDesc& j : desc.joints)
    {
        int child = j.child, parent = desc.bones[child].parent;
        // Without both boxes there would be no vertices to bind, so such a row is passed over with
        // no message.
        if (parent < 0 || !desc.bones[child].geometry || !desc.bones[parent].geometry)
            continue;
        // The parent's top corners and the child's bottom ones.
        const int top[4] = { 4, 5, 6, 7 }, bottom[4] = { 0, 1, 2, 3 };
        Bytes jr = Record(32);
        jr[12] = (unsigned char)parent;
        jr[13] = (unsigned char)child;
        // The joint's eight weights lie in one run: the parent's four from nWeights, the child's
        // four right after. nWeights may only move on once both starts are written.
        Put16(jr, 14, nWeights);
        for (int v : top)
        {
            Bytes w = Record(8);
            Put16(w, 0, firstVert[parent] + v);
            PutF(w, 4, j.weight);
            Append(weights, w);
        }
        Put16(jr, 16, nWeights + 4);
        for (int v : bottom)
        {
            Bytes w = Record(8);
            Put16(w, 0, firstVert[child] + v);
            PutF(w, 4, j.weight);
            Append(weights, w);
        }
        nWeights += 8;
        Put16(jr, 18, 4);
        Put16(jr, 20, 4);
        Put32(jr, 28, 1);   // side B, the child
        Append(joints, jr);
        // Pairs corners that differ only in bit 2, 4 with 0, 5 with 1 and so on: the same x and y
        // side of both boxes.
        if (j.share)
            for (int k = 0; k < 4; k++)
            {
                Bytes d = Record(14);
                Put16(d, 0, 2);
                Put16(d, 2, firstVert[parent] + top[k]);
                Put16(d, 4, firstVert[child] + bottom[k]);
                d[10] = (unsigned char)parent;
                d[11] = (unsigned char)child;
                Append(depends, d);
            }
    }
    // Two record layouts with the same fields at other offsets. Any size but 324 takes the shorter
    // one, whose last field ends at byte 292, so boneRecord must be at least that.
    const bool big = desc.boneRecord == 324;
    for (int i = 0; i < nb; i++)
    {
        const SBoxBone& b = desc.bones[i];
        Bytes r = Record(desc.boneRecord);
        PutText(r, 0, b.name, 64);
        float fmin[3], fmax[3], a[3], c[3];
        ToFile(b.mins, a);
        ToFile(b.maxs, c);
        for (int k = 0; k < 3; k++)
        {
            // ToFile flips two axes, so the ends are sorted again: x from -2 to 6 becomes file z
            // from 2 to -6 and is stored as -6 to 2.
            fmin[k] = a[k] < c[k] ? a[k] : c[k];
            fmax[k] = a[k] < c[k] ? c[k] : a[k];
            PutF(r, 112 + 4 * k, b.geometry ? fmin[k] : 0);
            PutF(r, 124 + 4 * k, b.geometry ? fmax[k] : 0);
        }
        Put16(r, big ? 196 : 192, faceCount[i]);
        Put16(r, big ? 204 : 194, firstFace[i]);
        Put16(r, big ? 212 : 196, parentCount[i]);
        Put16(r, big ? 214 : 198, firstParent[i]);
        Put16(r, big ? 216 : 200, childCount[i]);
        Put16(r, big ? 218 : 202, firstChild[i]);
        Put16(r, big ? 220 : 204, firstVert[i]);
        Put16(r, big ? 222 : 206, vertCount[i]);
        Put16(r, big ? 224 : 208, cmdCount[i]);
        Put32(r, big ? 232 : 212, (uint32_t)firstCmd[i]);
        Put32(r, big ? 248 : 216, 8 | 6);   // translate; yaw, pitch, roll
        const int m = big ? 252 : 220;
        float off[3];
        ToFile(b.offset, off);
        // A 4 by 4 unit matrix (k % 5 == 0 hits 0, 5, 10 and 15); the bone's offset from its
        // parent then goes into elements 12 to 14.
        for (int k = 0; k < 16; k++)
            PutF(r, m + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
        for (int k = 0; k < 3; k++)
            PutF(r, m + 48 + 4 * k, off[k]);
        Put32(r, big ? 316 : 284, (uint32_t)efCount[i]);
        Put32(r, big ? 320 : 288, (uint32_t)firstEf[i]);
        Append(bones, r);
    }
    Bytes h = Record(168);
    Put32(h, 64, 1);
    Put16(h, 68, nVerts);
    Put16(h, 70, 4);
    Put16(h, 72, nb);
    Put16(h, 74, nFaces);
    Put16(h, 76, nLinks + 1);
    // Counts come from buffer sizes, so the divisors 2, 32, 14 and 64 must stay equal to the sizes
    // given to Record above.
    Put16(h, 78, (int)parents.size() / 2);
    Put16(h, 80, nWeights);
    Put16(h, 84, (int)joints.size() / 32);
    Put16(h, 86, (int)depends.size() / 14);
    Put32(h, 88, (uint32_t)nCmds);
    PutText(h, 92, desc.defaultEffector, 64);
    Put16(h, 156, rootIndex);
    PutF(h, 160, desc.scale);
    Put16(h, 164, (int)boneEf.size());
    Put16(h, 166, (int)nameEf.size() / 64);
    CPackWriter w;
    const std::pair<const char*, const Bytes*> chunks[] = {
        { "MModelInfo", &h }, { "MVertexes", &verts }, { "MTexCoords", &tex }, { "MBones", &bones },
        { "MBoneEffectors", &boneEf }, { "MNameEffectors", &nameEf }, { "MFaces", &faces },
        { "MChilds", &childs }, { "MParents", &parents }, { "MWeights", &weights }, { "MJoints", &joints },
        { "MRendCmds", &cmds }, { "MDepends", &depends } };
    // Empty chunks are left out: a one-bone prop has no parents, weights, joints or depends.
    for (const auto& c : chunks)
        if (!c.second->empty())
            w.mfAdd(c.first, c.second->data(), c.second->size(), PACK_PLAIN);
    return w.mfBuild();
}

std::string WriteNms(const SAnimDesc& desc)
{
    std::string s = ".StartScript\nVersion = 1.0\n";
    for (const SActionDesc& a : desc.actions)
    {
        s += "\n.Action '" + a.name + "'\n{\n";
        if (!a.params.empty())
        {
            s += "  Input\n  {\n";
            for (const SParamDesc& p : a.params)
            {
                // Any type but float and int is written as a quoted string. Nothing is escaped, so
                // names and strings must hold no quotes of their own. An empty second falls back
                // to the name.
                std::string v = p.type == PARAM_FLOAT ? FloatParam(p.f)
                              : p.type == PARAM_INT   ? std::to_string(p.i)
                                                      : "\"" + p.s + "\"";
                s += "    Var '" + p.name + "' ( " + v + " " + (p.second.empty() ? p.name : p.second) + " )\n";
            }
            s += "  }\n";
        }
        for (const STrackDesc& t : a.tracks)
        {
            s += "  Bone '" + t.bone + "'\n  {\n";
            for (const SKeyDesc& k : t.keys)
            {
                float rot[3], trans[3];
                FileKey(k, rot, trans);
                s += "    KeyFrame '" + std::to_string(k.frame) + "' { Rot = \"" + Num(rot[0]) + " " + Num(rot[1]) +
                     " " + Num(rot[2]) + "\" Trans = \"" + Num(trans[0]) + " " + Num(trans[1]) + " " +
                     Num(trans[2]) + "\"";
                s += (k.flags & 0x100) ? " Spline = yes" : " Spline = no";
                s += (k.flags & 0x200) ? " Smooth = yes" : " Smooth = no";
                s += (k.flags & 0x800) ? " Disable" : " Enable";
                // EffectorNum only adds bits to the value carried from the key before.
                if (k.flags & 0xff)
                    s += " EffectorNum = " + std::to_string(k.flags & 0xff);
                s += " }\n";
            }
            s += "  }\n";
        }
        s += "}\n";
    }
    // Without aliases and zones the block is missing, so the same function serves action-only and
    // alias-only scripts.
    if (!desc.aliases.empty() || !desc.zones.empty())
    {
        s += "\nAliases\n{\n";
        for (const SAliasDesc& a : desc.aliases)
            s += "  Alias '" + a.name + "' = " + a.bone + "\n";
        for (const SZoneDesc& z : desc.zones)
        {
            s += "  Group\n  {\n    Alias = " + z.name + "\n";
            for (const std::string& b : z.bones)
                s += "    Bone = " + b + "\n";
            s += "    TakeDamage = " + Num(z.takeDamage) + "\n    Type = " + z.type + "\n  }\n";
        }
        s += "}\n";
    }
    return s + ".EndScript\n";
}

Bytes WriteNma(const SAnimDesc& desc)
{
    Bytes header = Record(20), actions, bones, keys, names, params, data, aliases, groups;
    PutF(header, 16, 1.0f);
    std::map<std::string, int> nameIndex;
    // Numbers a bone name on first use. Tracks, aliases and zones share the table, so it is
    // complete only after the last loop, and its numbers are not the model's bone numbers.
    auto boneName = [&](const std::string& n) {
        auto it = nameIndex.find(n);
        if (it != nameIndex.end())
            return it->second;
        Bytes r = Record(32);
        PutText(r, 0, n, 32);
        Append(names, r);
        int i = (int)nameIndex.size();
        nameIndex[n] = i;
        return i;
    };
    for (const SActionDesc& a : desc.actions)
    {
        Bytes r = Record(40);
        PutText(r, 0, a.name, 32);
        Put16(r, 32, (int)a.tracks.size());
        // The start is read before this action's tracks go in, as is the one for parameters; the
        // divisors are the record sizes 6 and 72.
        Put16(r, 34, (int)bones.size() / 6);
        Put16(r, 36, (int)a.params.size());
        Put16(r, 38, (int)params.size() / 72);
        Append(actions, r);
        for (const SParamDesc& p : a.params)
        {
            Bytes pr = Record(72);
            PutText(pr, 0, p.name, 16);
            pr[32] = (unsigned char)p.type;
            // A byte offset into the shared data. Numbers take 4 bytes and strings their length
            // plus a zero, so after "ab" the next value starts 3 bytes on.
            Put32(pr, 36, (uint32_t)data.size());
            PutText(pr, 40, p.second.empty() ? p.name : p.second, 16);
            Append(params, pr);
            if (p.type == PARAM_STRING)
            {
                data.insert(data.end(), p.s.begin(), p.s.end());
                data.push_back(0);
            }
            else
            {
                Bytes v = Record(4);
                if (p.type == PARAM_FLOAT)
                    PutF(v, 0, p.f);
                else
                    Put32(v, 0, (uint32_t)p.i);
                Append(data, v);
            }
        }
        for (const STrackDesc& t : a.tracks)
        {
            Bytes br = Record(6);
            Put16(br, 0, boneName(t.bone));
            Put16(br, 2, (int)t.keys.size());
            // The soldier's 45 actions with 14 tracks of three keys make 1890 keys; the start of
            // each track has to fit sixteen bits.
            Put16(br, 4, (int)keys.size() / 32);
            Append(bones, br);
            for (const SKeyDesc& k : t.keys)
            {
                Bytes kr = Record(32);
                Put16(kr, 0, k.frame);
                Put32(kr, 4, k.flags);
                float rot[3], trans[3];
                FileKey(k, rot, trans);
                for (int c = 0; c < 3; c++)
                {
                    PutF(kr, 8 + 4 * c, rot[c]);
                    PutF(kr, 20 + 4 * c, trans[c]);
                }
                Append(keys, kr);
            }
        }
    }
    for (const SAliasDesc& a : desc.aliases)
    {
        Bytes r = Record(34);
        Put16(r, 0, boneName(a.bone));
        PutText(r, 2, a.name, 32);
        Append(aliases, r);
    }
    for (const SZoneDesc& z : desc.zones)
    {
        Bytes r = Record(196);
        PutText(r, 0, z.name, 64);
        // A zone has 32 fixed slots. Unused ones hold -1, since 0 is a real entry of the name
        // table, and bones past the 32nd are dropped.
        for (int k = 0; k < 32; k++)
            Put16(r, 64 + 2 * k, k < (int)z.bones.size() ? boneName(z.bones[k]) : -1);
        PutF(r, 128, z.takeDamage);
        PutText(r, 132, z.type, 64);
        Append(groups, r);
    }
    CPackWriter w;
    const std::pair<const char*, const Bytes*> chunks[] = {
        { "MAHeader", &header }, { "MAActions", &actions }, { "MABones", &bones }, { "MAKeyFrames", &keys },
        { "MABoneNames", &names }, { "MAParams", &params }, { "MAParamData", &data }, { "MAAliases", &aliases },
        { "MAAliasGroups", &groups } };
    for (const auto& c : chunks)
        if (!c.second->empty())
            w.mfAdd(c.first, c.second->data(), c.second->size(), PACK_PLAIN);
    return w.mfBuild();
}

// Either list may be empty and then adds no lines; animation lines come before alias lines.
std::string WriteList(const std::vector<std::string>& anims, const std::vector<std::string>& aliases)
{
    std::string s;
    for (const std::string& a : anims)
        s += "FileAnim = " + a + "\n";
    for (const std::string& a : aliases)
        s += "FileAlias = " + a + "\n";
    return s;
}
} // namespace nmodel
