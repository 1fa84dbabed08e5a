// Reading the level source.
#include "LevelSource.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Turns level source text into an SLevelSource for one game mode, stopping at the first error.
// ParseLevelSource feeds the text line by line to one SParser, whose Line splits a line into
// tokens, lets Modes take out the mode filter and then branches on the keyword to a helper that
// checks and builds the result. The parser writes straight into the caller's output and error
// string, and carries state from line to line while an entity block is open. A material has to be
// defined above the lines that name it.
struct SNamedBits
{
    const char* name;
    int         bits;
};

// Names for a contents= list. Bits ORs the values together, so water,trans gives 0x20 | 0x10000000
// = 0x10000020.
const SNamedBits gContents[] = {
    { "none", 0 },           { "solid", 1 },           { "lava", 0x08 },          { "slime", 0x10 },
    { "water", 0x20 },       { "fog", 0x80 },          { "structural", 0x800 },   { "areaportal", 0x8000 },
    { "playerclip", 0x10000 }, { "monsterclip", 0x20000 }, { "soundenv", 0x40000 }, { "origin", 0x1000000 },
    { "trans", 0x10000000 }, { "ladder", 0x20000000 }, { "outside", 0x40000000 },
};

// Names for a surf= list. A name can carry another bit than in gContents: playerclip is 0x2000000
// here and 0x10000 there, so the two tables cannot stand in for each other.
const SNamedBits gSurfaces[] = {
    { "none", 0 },           { "slick", 0x2 },         { "sky", 0x4 },            { "nodraw", 0x80 },
    { "hint", 0x100 },       { "noimpact", 0x200 },    { "nolightmap", 0x200000 }, { "alphatest", 0x800000 },
    { "nofalldamage", 0x1000000 }, { "playerclip", 0x2000000 }, { "ladder", 0x20000000 },
};

// Checked both for only= lists and for the mode given to ParseLevelSource. A name that is not here
// is an error in either place.
const char* const gModes[] = { "dm", "ctf", "dom", "as" };

// Worldspawn keys the engine does not run as console commands.
const char* const gWorldKeys[] = { "sv_gravity", "gravity", "music", "sky", "ambient" };

// State kept across the lines of one source. out and error refer to the caller's objects, which
// must outlive the parser. ParseLevelSource fills the first five members by position, so their
// order matters.
struct SParser
{
    std::string   file;
    std::string   mode;
    // Counts from 1, as ParseLevelSource raises it before each call of Line. Parsed items store it
    // too, so they can be traced back to their source line.
    int           line = 0;
    SLevelSource& out;
    std::string&  error;
    // Null outside a block and also inside a block the mode dropped. It points into out.entities,
    // so growth of that vector would leave it stale.
    SLevelEntity* block = nullptr;   // brush entity being read
    // Set when the only= of the entity line leaves out the current mode. The box lines of the
    // block are still parsed, but their boxes are thrown away.
    bool          blockSkipped = false;
    // Kept apart from block, since a dropped entity has nothing to point to but its lines and
    // closing brace must still be read as a block.
    bool          inBlock = false;

    // Returns false in every case, so a check can set the message and leave with one return
    // statement.
    bool Fail(const std::string& msg)
    {
        error = file + ":" + std::to_string(line) + ": " + msg;
        return false;
    }

    // Blanks separate tokens; "quotes" hold blanks when they open a token or
    // a value (after '=').
    bool Tokens(const std::string& text, std::vector<std::string>& toks)
    {
        size_t i = 0;
        while (i < text.size())
        {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
                i++;
            // A # starts a comment only where a token would begin: a#b stays one token, and a #
            // inside quotes is text.
            if (i >= text.size() || text[i] == '#')
                break;
            std::string tok;
            bool quoted = false;
            while (i < text.size())
            {
                char c = text[i];
                if (quoted)
                {
                    // The closing quote ends the quoting but not the token, so msg="a b"c gives
                    // msg=a bc.
                    if (c == '"')
                        quoted = false;
                    else
                        tok += c;
                    i++;
                    continue;
                }
                if (c == ' ' || c == '\t' || c == '\r')
                    break;
                // A quote in any other place, as in a"b, is kept as a plain character. CheckPair
                // refuses it later if it ends up in entity text.
                if (c == '"' && (tok.empty() || tok.back() == '='))
                {
                    quoted = true;
                    i++;
                    continue;
                }
                tok += c;
                i++;
            }
            if (quoted)
                return Fail("unterminated quote");
            // Pushed even when empty, so a bare pair of quotes counts as a token with no
            // characters.
            toks.push_back(tok);
        }
        return true;
    }

    // Base 0 lets strtol read 0x10 as 16 and 010 as 8. The whole text must be used up, and the
    // limit of one million either way also catches the clamped value strtol gives on overflow. v
    // is left alone on failure.
    bool Int(const std::string& s, int& v)
    {
        char* end;
        long x = strtol(s.c_str(), &end, 0);
        if (s.empty() || *end || x < -1000000 || x > 1000000)
            return Fail("bad integer '" + s + "'");
        v = (int)x;
        return true;
    }

    // Sets no range limit, unlike Int, and writes v before the check, so v may have changed when
    // this returns false.
    bool Float(const std::string& s, float& v)
    {
        char* end;
        v = strtof(s.c_str(), &end);
        if (s.empty() || *end)
            return Fail("bad number '" + s + "'");
        return true;
    }

    // Starts from 0, so a list replaces a default instead of adding to it, and an empty list gives
    // 0. Names and hex may be mixed: water,0x8 gives 0x28.
    bool Bits(const std::string& list, const SNamedBits* table, size_t n, const char* what, int& bits)
    {
        bits = 0;
        std::stringstream ss(list);
        std::string item;
        while (std::getline(ss, item, ','))
        {
            // A bare 0x is too short for this branch and goes to the name lookup, where it fails
            // as unknown.
            if (item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X'))
            {
                bits |= (int)strtoul(item.c_str(), nullptr, 16);
                continue;
            }
            size_t k;
            for (k = 0; k < n; k++)
                if (item == table[k].name)
                    break;
            if (k == n)
                return Fail(std::string("unknown ") + what + " '" + item + "'");
            bits |= table[k].bits;
        }
        return true;
    }

    // Searches the materials read so far by exact name. The index is what boxes, patches and
    // effects store, and it stays valid because the list only grows during a parse.
    bool Material(const std::string& name, int& index)
    {
        for (size_t i = 0; i < out.materials.size(); i++)
            if (out.materials[i].name == name)
            {
                index = (int)i;
                return true;
            }
        return Fail("unknown material '" + name + "'");
    }

    // A key and value of the entity text.
    bool CheckPair(const std::string& key, const std::string& value)
    {
        // Key and value pass the same tests, so a message that speaks of a value can also be about
        // the key. A length of 255 passes and 256 fails.
        for (const std::string* s : { &key, &value })
        {
            if (s->size() > 255)
                return Fail("key or value over 255 characters");
            if (s->find('"') != std::string::npos)
                return Fail("value holds a double quote");
            if (s->find('\n') != std::string::npos)
                return Fail("value holds a line end");
            if (!s->empty() && ((*s)[0] == '{' || (*s)[0] == '}'))
                return Fail("value begins with a brace");
        }
        // Only the key needs text; an empty value is allowed.
        if (key.empty())
            return Fail("empty key");
        return true;
    }

    // Takes the only= option out; keep is false when the mode drops the line.
    bool Modes(std::vector<std::string>& toks, bool& keep)
    {
        // A line without only= belongs to every mode.
        keep = true;
        for (size_t i = 0; i < toks.size(); i++)
            if (toks[i].rfind("only=", 0) == 0)
            {
                std::stringstream ss(toks[i].substr(5));
                std::string m;
                bool named = false;
                while (std::getline(ss, m, ','))
                {
                    bool known = false;
                    for (const char* g : gModes)
                        known |= m == g;
                    if (!known)
                        return Fail("unknown mode '" + m + "'");
                    // With only=ctf,dom the mode dom keeps the line. An empty mode equals no known
                    // name, so a line with only= is then dropped. The loop goes on after a match,
                    // so an unknown name later in the list still fails.
                    named |= m == mode;
                }
                keep = named;
                // Taking the token out keeps the token counts and positions that the keyword
                // branches test. The search ends here, so a second only= stays in the list as an
                // ordinary token.
                toks.erase(toks.begin() + (long)i);
                return true;
            }
        return true;
    }

    // at is the index of the first coordinate; six integers, a material and the options follow.
    // The box is appended only after the whole line has passed.
    bool Box(const std::vector<std::string>& t, size_t at, std::vector<SLevelBox>& boxes)
    {
        if (t.size() < at + 7)
            return Fail("box needs two corners and a material");
        SLevelBox b;
        b.line = line;
        int c[6];
        for (int k = 0; k < 6; k++)
            if (!Int(t[at + k], c[k]))
                return false;
        for (int k = 0; k < 3; k++)
        {
            // The corners may come in any order, as each axis is sorted: 64 0 0 and 0 64 32 give
            // lo 0 0 0 and hi 64 64 32.
            b.lo[k] = c[k] < c[k + 3] ? c[k] : c[k + 3];
            b.hi[k] = c[k] < c[k + 3] ? c[k + 3] : c[k];
            if (b.lo[k] == b.hi[k])
                return Fail("a box of zero size");
        }
        if (!Material(t[at + 6], b.mat))
            return false;
        // The faces start with the material of the box, and options then change them in the order
        // given, so sides=a nx=b leaves b on the -x face.
        for (int& f : b.faceMat)
            f = b.mat;
        for (size_t i = at + 7; i < t.size(); i++)
        {
            size_t eq = t[i].find('=');
            if (eq == std::string::npos)
                return Fail("unknown box option '" + t[i] + "'");
            std::string key = t[i].substr(0, eq), value = t[i].substr(eq + 1);
            if (key == "tscale" || key == "toff")
            {
                float* dst = key == "tscale" ? b.tscale : b.toff;
                std::stringstream ss(value);
                std::string a, bb;
                ss >> a >> bb;
                // An unquoted tscale=2 3 arrives as two tokens, so the second number comes from
                // the next one, and i moves past it to keep it from being read as an option. In
                // quotes both numbers are already in value.
                if (bb.empty() && i + 1 < t.size())
                    bb = t[++i];
                if (!Float(a, dst[0]) || !Float(bb, dst[1]))
                    return false;
                // Only the scale must not be 0; for toff that is the default.
                if (key == "tscale" && (dst[0] == 0 || dst[1] == 0))
                    return Fail("tscale of 0");
                continue;
            }
            int m;
            if (!Material(value, m))
                return false;
            // Face indexes in the order -x, +x, -y, +y, -z, +z, ended by -1. bottom and top are
            // other names for nz and pz.
            static const struct { const char* key; int faces[6]; } sel[] = {
                { "nx", { 0, -1 } }, { "px", { 1, -1 } }, { "ny", { 2, -1 } }, { "py", { 3, -1 } },
                { "nz", { 4, -1 } }, { "pz", { 5, -1 } }, { "bottom", { 4, -1 } }, { "top", { 5, -1 } },
                { "sides", { 0, 1, 2, 3, -1 } },
            };
            bool found = false;
            for (const auto& s : sel)
                if (key == s.key)
                {
                    for (int k = 0; k < 6 && s.faces[k] >= 0; k++)
                        b.faceMat[s.faces[k]] = m;
                    found = true;
                }
            if (!found)
                return Fail("unknown box option '" + key + "'");
        }
        boxes.push_back(b);
        return true;
    }

    // The corners give the open space inside, and six slabs are put around it, so the walls lie
    // outside the given size. Each slab becomes an ordinary box with the number of this line.
    bool Room(const std::vector<std::string>& t, std::vector<SLevelBox>& boxes)
    {
        if (t.size() < 8)
            return Fail("room needs two corners and a material");
        int c[6], thick = 32, mat, floorMat, ceilMat;
        for (int k = 0; k < 6; k++)
            if (!Int(t[1 + k], c[k]))
                return false;
        if (!Material(t[7], mat))
            return false;
        floorMat = ceilMat = mat;
        for (size_t i = 8; i < t.size(); i++)
        {
            size_t eq = t[i].find('=');
            // Without an '=' the key is the whole token and the value is empty, so a bare thick
            // fails in Int.
            std::string key = t[i].substr(0, eq), value = eq == std::string::npos ? "" : t[i].substr(eq + 1);
            if (key == "thick")
            {
                if (!Int(value, thick))
                    return false;
                if (thick <= 0)
                    return Fail("a box of zero size");
            }
            else if (key == "floor")
            {
                if (!Material(value, floorMat))
                    return false;
            }
            else if (key == "ceil")
            {
                if (!Material(value, ceilMat))
                    return false;
            }
            else
                return Fail("unknown room option '" + t[i] + "'");
        }
        int lo[3], hi[3];
        for (int k = 0; k < 3; k++)
        {
            lo[k] = c[k] < c[k + 3] ? c[k] : c[k + 3];
            hi[k] = c[k] < c[k + 3] ? c[k + 3] : c[k];
            if (lo[k] == hi[k])
                return Fail("a box of zero size");
        }
        const int T = thick;
        // For corners 0 0 0 and 256 256 128 with thick 32, the floor runs from -32 -32 -32 to 288
        // 288 0. Floor and ceiling reach over the walls, the x walls fill the corners and the y
        // walls fit between them, so the slabs touch without overlapping.
        int slabs[6][6] = {
            { lo[0] - T, lo[1] - T, lo[2] - T, hi[0] + T, hi[1] + T, lo[2] },   // floor
            { lo[0] - T, lo[1] - T, hi[2], hi[0] + T, hi[1] + T, hi[2] + T },   // ceiling
            { lo[0] - T, lo[1] - T, lo[2], lo[0], hi[1] + T, hi[2] },           // -x wall
            { hi[0], lo[1] - T, lo[2], hi[0] + T, hi[1] + T, hi[2] },           // +x wall
            { lo[0], lo[1] - T, lo[2], hi[0], lo[1], hi[2] },                   // -y wall
            { lo[0], hi[1], lo[2], hi[0], hi[1] + T, hi[2] },                   // +y wall
        };
        for (int s = 0; s < 6; s++)
        {
            SLevelBox b;
            b.line = line;
            for (int k = 0; k < 3; k++)
            {
                b.lo[k] = slabs[s][k];
                b.hi[k] = slabs[s][k + 3];
            }
            b.mat = mat;
            for (int& f : b.faceMat)
                f = mat;
            // floor= and ceil= change only the faces towards the room: the top of the floor slab
            // (5) and the underside of the ceiling slab (4).
            if (s == 0)
                b.faceMat[5] = floorMat;
            if (s == 1)
                b.faceMat[4] = ceilMat;
            boxes.push_back(b);
        }
        return true;
    }

    // axis must stay 0 or 1, because Stairs indexes arrays of two with it and a ramp takes 1 -
    // axis as its other side.
    bool Axis(const std::string& v, int& axis, int& sign)
    {
        if (v.size() != 2 || (v[0] != '+' && v[0] != '-') || (v[1] != 'x' && v[1] != 'y'))
            return Fail("bad dir '" + v + "' (+x, -x, +y or -y)");
        sign = v[0] == '+' ? 1 : -1;
        axis = v[1] == 'x' ? 0 : 1;
        return true;
    }

    // Makes one box per step, each standing on z0, so step s is (s + 1) x rise high. With steps=4
    // and rise=16 the tops lie 16, 32, 48 and 64 above z0.
    bool Stairs(const std::vector<std::string>& t, std::vector<SLevelBox>& boxes)
    {
        // stairs x0 y0 z0 x1 y1 dir=+y steps=4 rise=16 [run=32] MAT
        if (t.size() < 7)
            return Fail("stairs need x0 y0 z0 x1 y1, options and a material");
        int c[5];
        for (int k = 0; k < 5; k++)
            if (!Int(t[1 + k], c[k]))
                return false;
        int axis = 1, sign = 1, steps = 0, rise = 0, run = 0, mat = -1;
        for (size_t i = 6; i < t.size(); i++)
        {
            size_t eq = t[i].find('=');
            // A token without '=' is the material, so it may stand before, between or after the
            // options.
            if (eq == std::string::npos)
            {
                if (!Material(t[i], mat))
                    return false;
                continue;
            }
            std::string key = t[i].substr(0, eq), value = t[i].substr(eq + 1);
            bool ok = key == "dir" ? Axis(value, axis, sign)
                    : key == "steps" ? Int(value, steps)
                    : key == "rise" ? Int(value, rise)
                    : key == "run" ? Int(value, run)
                    : Fail("unknown stairs option '" + key + "'");
            if (!ok)
                return false;
        }
        if (mat < 0)
            return Fail("stairs need a material");
        int lo[2] = { c[0] < c[3] ? c[0] : c[3], c[1] < c[4] ? c[1] : c[4] };
        int hi[2] = { c[0] < c[3] ? c[3] : c[0], c[1] < c[4] ? c[4] : c[1] };
        // This must come before the division below, which needs steps above 0.
        if (steps <= 0 || rise <= 0 || lo[0] == hi[0] || lo[1] == hi[1])
            return Fail("a box of zero size");
        int extent = hi[axis] - lo[axis];
        // Left out, run comes from the length: 128 over 4 steps gives 32. A length of 130 also
        // gives 32, but 4 x 32 is 128, so the line is refused instead of ending short of the
        // corner.
        if (run <= 0)
            run = extent / steps;
        if (run <= 0 || run * steps != extent)
            return Fail("stairs: steps x run must equal the length along dir");
        for (int s = 0; s < steps; s++)
        {
            SLevelBox b;
            b.line = line;
            b.lo[0] = lo[0];
            b.hi[0] = hi[0];
            b.lo[1] = lo[1];
            b.hi[1] = hi[1];
            // The lowest step starts at the low end for + and at the high end for -. From y 0 to
            // 128 with run 32, step 0 covers 0 to 32 for +y and 96 to 128 for -y.
            if (sign > 0)
            {
                b.lo[axis] = lo[axis] + s * run;
                b.hi[axis] = b.lo[axis] + run;
            }
            else
            {
                b.hi[axis] = hi[axis] - s * run;
                b.lo[axis] = b.hi[axis] - run;
            }
            b.lo[2] = c[2];
            b.hi[2] = c[2] + (s + 1) * rise;
            b.mat = mat;
            for (int& f : b.faceMat)
                f = mat;
            boxes.push_back(b);
        }
        return true;
    }

    // from skips the tokens the caller has read. Each token is split at its first '=', so a value
    // may hold more of them, and repeated keys are kept in input order.
    bool Pairs(const std::vector<std::string>& t, size_t from, SLevelPairs& pairs)
    {
        for (size_t i = from; i < t.size(); i++)
        {
            size_t eq = t[i].find('=');
            if (eq == std::string::npos)
                return Fail("expected key=value, not '" + t[i] + "'");
            std::string key = t[i].substr(0, eq), value = t[i].substr(eq + 1);
            if (!CheckPair(key, value))
                return false;
            pairs.push_back({ key, value });
        }
        // The class name has its own field and is not counted here.
        if (pairs.size() > 126)
            return Fail("over 128 pairs in one block");
        return true;
    }

    // key=value pairs of an effect, where a value of several numbers may
    // also stand as the numbers after the key: bounds=0 0 -64 256 256 256.
    bool EffectKeys(const std::vector<std::string>& t, SLevelEffect& e)
    {
        // Tokens 0 to 4 are the keyword, the material and the point.
        size_t i = 5;
        while (i < t.size())
        {
            size_t eq = t[i].find('=');
            if (eq == std::string::npos)
                return Fail("expected key=value, not '" + t[i] + "'");
            std::string key = t[i].substr(0, eq);
            std::vector<std::string> v;
            // A quoted value is split at blanks, then the bare tokens up to the next one with an
            // '=' are added, so both ways of writing bounds give the same six numbers.
            std::istringstream first(t[i].substr(eq + 1));
            for (std::string w; first >> w;)
                v.push_back(w);
            for (i++; i < t.size() && t[i].find('=') == std::string::npos; i++)
                v.push_back(t[i]);
            // Each entry sets either f or n, and the null one tells the loop which parser to use.
            // An entry with n must keep a count of 1, as it writes to a single int.
            struct { const char* name; float* f; int* n; size_t count; } keys[] = {
                { "color", e.color, nullptr, 3 },  { "style", nullptr, &e.style, 1 },
                { "normal", e.normal, nullptr, 3 }, { "bounds", e.bounds, nullptr, 6 },
                { "basestyle", nullptr, &e.baseStyle, 1 },
            };
            bool known = false;
            for (const auto& k : keys)
            {
                if (key != k.name)
                    continue;
                known = true;
                if (v.size() != k.count)
                    return Fail("effect key '" + key + "' takes " + std::to_string(k.count) + " number(s)");
                for (size_t n = 0; n < k.count; n++)
                    if (k.f ? !Float(v[n], k.f[n]) : !Int(v[n], *k.n))
                        return false;
            }
            if (!known)
                return Fail("unknown effect key '" + key + "'");
        }
        // The bounds are offsets, so each low value must be at most 0 and each high value at least
        // 0. Negating the whole test also refuses nan, which strtof accepts and which fails any
        // comparison.
        for (int k = 0; k < 3; k++)
            if (!(e.bounds[k] <= 0 && e.bounds[k + 3] >= 0))
                return Fail("effect bounds must hold its point");
        return true;
    }

    // Boxes, patches, effects and entities that the mode drops are still checked in full, so a
    // mistake in a ctf line also stops a dm build.
    bool Line(const std::string& text)
    {
        std::vector<std::string> t;
        if (!Tokens(text, t))
            return false;
        if (t.empty())
            return true;
        bool keep;
        if (!Modes(t, keep))
            return false;
        const std::string& k = t[0];
        if (inBlock)
        {
            if (k == "}")
            {
                inBlock = false;
                block = nullptr;
                return true;
            }
            if (k != "box" && k != "stairs" && k != "room")
                return Fail("only box, room and stairs go in an entity block");
            std::vector<SLevelBox> boxes;
            bool ok = k == "box" ? Box(t, 1, boxes) : k == "room" ? Room(t, boxes) : Stairs(t, boxes);
            if (!ok)
                return false;
            // A box in a block can be left out in two ways: by the only= of the entity line or by
            // its own.
            if (keep && !blockSkipped && block)
                block->boxes.insert(block->boxes.end(), boxes.begin(), boxes.end());
            return true;
        }
        if (k == "level")
        {
            if (t.size() != 2)
                return Fail("level takes one title");
            if (!CheckPair("message", t[1]))
                return false;
            out.message = t[1];
            return true;
        }
        if (k == "worldkey")
        {
            if (t.size() != 3)
                return Fail("worldkey takes a key and a value");
            bool known = false;
            for (const char* w : gWorldKeys)
                known |= t[1] == w;
            // A key with a leading underscore passes without being in the table. Reading [0] of an
            // empty std::string gives the null character, so an empty key is refused here.
            if (!known && t[1][0] != '_')
                return Fail("worldspawn key '" + t[1] + "' is not allowed");
            if (!CheckPair(t[1], t[2]))
                return false;
            if (keep)
                out.worldKeys.push_back({ t[1], t[2] });
            return true;
        }
        // Without contents= a material keeps the default of 1, and without tex= it draws nothing.
        if (k == "mat")
        {
            if (t.size() < 2)
                return Fail("mat needs a name");
            SLevelMaterial m;
            m.name = t[1];
            for (size_t i = 2; i < t.size(); i++)
            {
                if (t[i] == "twosided" || t[i] == "detail")
                {
                    (t[i] == "twosided" ? m.twosided : m.detail) = true;
                    continue;
                }
                size_t eq = t[i].find('=');
                std::string key = t[i].substr(0, eq), value = eq == std::string::npos ? "" : t[i].substr(eq + 1);
                if (key == "tex")
                {
                    if (value.empty() || value.size() > 63)
                        return Fail("texture name empty or over 63 characters");
                    m.tex = value;
                }
                else if (key == "surf")
                {
                    if (!Bits(value, gSurfaces, sizeof(gSurfaces) / sizeof(gSurfaces[0]), "surface flag", m.surf))
                        return false;
                    // The bit has no name in gSurfaces, so it can only come in as hex, which Bits
                    // takes as it stands.
                    if (m.surf & 0x10)
                        return Fail("surface bit 0x10 is not allowed");
                }
                else if (key == "contents")
                {
                    if (!Bits(value, gContents, sizeof(gContents) / sizeof(gContents[0]), "contents", m.contents))
                        return false;
                    // Clears the top bit so that the int is not negative: 0x80000001 becomes 1.
                    m.contents &= 0x7fffffff;
                }
                else
                    return Fail("unknown mat option '" + t[i] + "'");
            }
            // Material stops at the first match, so a second definition of a name would never be
            // reached.
            for (const auto& o : out.materials)
                if (o.name == m.name)
                    return Fail("material '" + m.name + "' defined twice");
            out.materials.push_back(m);
            return true;
        }
        if (k == "box" || k == "room" || k == "stairs")
        {
            std::vector<SLevelBox> boxes;
            bool ok = k == "box" ? Box(t, 1, boxes) : k == "room" ? Room(t, boxes) : Stairs(t, boxes);
            // A room adds six boxes and stairs add one per step, next to each other and in input
            // order.
            if (ok && keep)
                out.boxes.insert(out.boxes.end(), boxes.begin(), boxes.end());
            return ok;
        }
        if (k == "patch")
        {
            SLevelPatch p;
            p.line = line;
            // Material and Int set their own message, so the general one is used only when the
            // line is too short and error is still empty. This relies on ParseLevelSource clearing
            // error at the start.
            if (t.size() < 4 || !Material(t[1], p.mat) || !Int(t[2], p.width) || !Int(t[3], p.height))
                return error.empty() ? Fail("patch needs a material, a width and a height") : false;
            // Ruling out negative and large sizes first keeps the product below at no more than 65
            // x 65 x 3 = 12675 numbers.
            if (p.width < 3 || p.height < 3 || p.width > 65 || p.height > 65 || !(p.width & 1) || !(p.height & 1))
                return Fail("patch grid " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                            " (odd sizes 3..65)");
            // The points must all stand on this line: a 3 x 3 grid takes exactly 4 + 27 = 31
            // tokens.
            if (t.size() != 4 + (size_t)p.width * p.height * 3)
                return Fail("patch needs width x height points");
            for (size_t i = 4; i < t.size(); i++)
            {
                float v;
                if (!Float(t[i], v))
                    return false;
                p.points.push_back(v);
            }
            if (keep)
                out.patches.push_back(p);
            return true;
        }
        if (k == "ramp")
        {
            // ramp MAT x0 y0 z0 x1 y1 z1 dir=+y: a flat 3 x 3 patch.
            int m, c[6], axis = 1, sign = 1;
            if (t.size() != 9 || !Material(t[1], m))
                return error.empty() ? Fail("ramp needs a material, two corners and dir") : false;
            for (int i = 0; i < 6; i++)
                if (!Int(t[2 + i], c[i]))
                    return false;
            if (t[8].rfind("dir=", 0) != 0 || !Axis(t[8].substr(4), axis, sign))
                return error.empty() ? Fail("ramp needs dir=") : false;
            int across = 1 - axis;
            // The corners are not sorted, as z0 belongs to the first and z1 to the second. Both
            // horizontal sides need a length, while equal heights are allowed.
            if (c[across] == c[across + 3] || c[axis] == c[axis + 3])
                return Fail("a box of zero size");
            SLevelPatch p;
            p.line = line;
            p.mat = m;
            p.width = p.height = 3;
            p.faceUp = true;
            // Columns across, rows along the slope; the order that faces up
            // is chosen when the patch is built.
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 3; i++)
                {
                    // With corners 0 0 0 and 128 256 64 along y, row j = 1 lies at y 128 and z 32,
                    // with its points at x 0, 64 and 128.
                    float pt[3];
                    pt[across] = c[across] + (c[across + 3] - c[across]) * i * 0.5f;
                    pt[axis] = c[axis] + (c[axis + 3] - c[axis]) * j * 0.5f;
                    pt[2] = c[2] + (c[5] - c[2]) * j * 0.5f;
                    p.points.insert(p.points.end(), pt, pt + 3);
                }
            if (keep)
                out.patches.push_back(p);
            return true;
        }
        if (k == "effect")
        {
            SLevelEffect e;
            e.line = line;
            if (t.size() < 5 || !Material(t[1], e.mat))
                return error.empty() ? Fail("effect needs a material and a point") : false;
            // The point may have fractions, unlike the origin of an entity.
            for (int i = 0; i < 3; i++)
                if (!Float(t[2 + i], e.origin[i]))
                    return false;
            if (!EffectKeys(t, e))
                return false;
            if (keep)
                out.effects.push_back(e);
            return true;
        }
        if (k == "entity")
        {
            if (t.size() < 3 || t.back() != "{")
                return Fail("entity needs a class and ends with '{'");
            SLevelEntity e;
            e.line = line;
            e.classname = t[1];
            e.brush = true;
            // Leaves out the brace, which Pairs would refuse for having no '='.
            std::vector<std::string> rest(t.begin(), t.end() - 1);
            if (!CheckPair("classname", e.classname) || !Pairs(rest, 2, e.pairs))
                return false;
            // origin is copied into its field and also stays in the pairs. Its three numbers are
            // one value and so need quotes: origin="0 0 64".
            for (auto it = e.pairs.begin(); it != e.pairs.end(); ++it)
                if (it->first == "origin")
                {
                    if (sscanf(it->second.c_str(), "%d %d %d", &e.origin[0], &e.origin[1], &e.origin[2]) != 3)
                        return Fail("origin needs three integers");
                    e.hasOrigin = true;
                }
            // Set for a dropped entity too, or its box lines would be taken as boxes of the world.
            inBlock = true;
            blockSkipped = !keep;
            if (keep)
            {
                out.entities.push_back(e);
                block = &out.entities.back();
            }
            return true;
        }
        if (k == "point")
        {
            SLevelEntity e;
            e.line = line;
            if (t.size() < 5)
                return Fail("point needs a class and an origin");
            e.classname = t[1];
            for (int i = 0; i < 3; i++)
                if (!Int(t[2 + i], e.origin[i]))
                    return false;
            // The coordinates go into the field only and are not added to the pairs.
            e.hasOrigin = true;
            if (!CheckPair("classname", e.classname) || !Pairs(t, 5, e.pairs))
                return false;
            if (keep)
                out.entities.push_back(e);
            return true;
        }
        return Fail("unknown keyword '" + k + "'");
    }
};

} // namespace

// mode may be empty. An unknown mode leaves out untouched, while a later error leaves it holding
// what was read so far, so out should be used only after true.
bool ParseLevelSource(const std::string& file, const std::string& text, const std::string& mode, SLevelSource& out,
                      std::string& error)
{
    error.clear();
    if (!mode.empty())
    {
        bool known = false;
        for (const char* g : gModes)
            known |= mode == g;
        if (!known)
        {
            error = file + ": unknown mode '" + mode + "'";
            return false;
        }
    }
    // Starts afresh, so nothing from an earlier parse into the same object remains.
    out = SLevelSource();
    out.file = file;
    SParser p{ file, mode, 0, out, error };
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line))
    {
        p.line++;
        if (!p.Line(line))
            return false;
        if (p.block)
            p.block = &out.entities.back();   // the vector may have moved
    }
    // The message carries the number of the last line read, not of the line that opened the block.
    if (p.inBlock)
        return p.Fail("entity block not closed");
    return true;
}

// Binary mode can leave a carriage return at the end of a line; Tokens takes it as a blank, so
// both styles of line end work.
bool ReadLevelSource(const std::string& path, const std::string& mode, SLevelSource& out, std::string& error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
    {
        error = path + ": cannot be read";
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    return ParseLevelSource(path, ss.str(), mode, out, error);
}
