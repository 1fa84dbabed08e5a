// The shader assembler: vs.1.0/vs.1.1 and ps.1.0/ps.1.1 text into the
// layer's tokens (D3D8Tokens.h). The text is read within its length.
#include "Platform/D3D8/D3DX8.h"
#include "Platform/D3D8/D3D8Internal.h"
#include "Platform/D3D8/D3D8Tokens.h"
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns shader text into a stream of DWORD tokens, one line at a time, for vertex and pixel
// shaders. D3DXAssembleShader splits the text into lines, cuts the comments and hands each line to
// Instruction, which wants the version first and then one instruction per line. Instruction passes
// the first operand to Destination and the others to Source (the numbers of def it reads itself),
// and both of them resolve the register through RegisterOf. They share one SAssembler with the
// tokens, the instruction counts and the error text. The first fault stops the run: false travels
// back up, and the caller gets messages instead of code.
ID3DXBuffer* D3DXMakeBuffer(const void* data, size_t size);

namespace {

// State of a single assembly. The counts and the version flag start clear with the object and are
// not reset, so a second shader needs a new one.
struct SAssembler
{
    bool               mbPixel = false;
    // Until a version line sets this, every other line that is not blank is an error, and mbPixel
    // has no meaning yet.
    bool               mbVersion = false;
    int                mnLine = 0;
    int                mnSlots = 0;      // vertex instruction slots
    int                mnArith = 0;      // pixel arithmetic instructions
    int                mnTex = 0;        // pixel texture instructions
    // The version token, then for each instruction its own token followed by one token per
    // operand; the end marker is added last.
    std::vector<DWORD> mTokens;
    std::string        mErrors;

    // Adds a message under the current line number and returns false, so that a caller can fail
    // with "return a.Error(...)". The quoted text is cut to 63 characters, which leaves room in b
    // for the rest of the message.
    bool Error(const char* format, const char* what = "")
    {
        char b[256];
        char w[64];
        snprintf(w, sizeof w, "%s", what);
        snprintf(b, sizeof b, "line %d: ", mnLine);
        mErrors += b;
        snprintf(b, sizeof b, format, w);
        mErrors += b;
        mErrors += "\n";
        return false;
    }
};

std::string Lower(std::string s)
{
    // The cast to unsigned char is needed: tolower is undefined for the negative values a plain
    // char can hold.
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && isspace((unsigned char)s[a]))
        a++;
    while (b > a && isspace((unsigned char)s[b - 1]))
        b--;
    return s.substr(a, b - a);
}

// Both letter sets map to the same index, so .rgba and .xyzw are interchangeable; -1 marks a
// letter that names no component.
int ComponentOf(char c)
{
    switch (c)
    {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    }
    return -1;
}

// Takes one to four digits without sign or blanks, so strtol cannot overflow: "0012" gives 12,
// while "12345" and "+5" fail. On failure *out is left as it was.
bool Number(const std::string& s, long* out)
{
    if (s.empty() || s.size() > 4)
        return false;
    for (char c : s)
        if (!isdigit((unsigned char)c))
            return false;
    *out = strtol(s.c_str(), nullptr, 10);
    return true;
}

// Parses a register name (lower case) into type and number.
bool RegisterOf(SAssembler& a, const std::string& text, DWORD* type, DWORD* index, bool* relative)
{
    *relative = false;
    long n = 0;
    // The last two fields are how many registers of the type each kind of shader has, 0 for none.
    // With 2 pixel temporaries, r0 and r1 pass and r2 is out of range.
    struct SName { const char* mpPrefix; DWORD mnType; long mnVertex; long mnPixel; };
    static const SName names[] =
    {
        { "od", D3DSPR_ATTROUT, 2, 0 },   { "ot", D3DSPR_TEXCRDOUT, 8, 0 },
        { "r", D3DSPR_TEMP, 12, 2 },      { "v", D3DSPR_INPUT, 16, 2 },     { "c", D3DSPR_CONST, D3D8_VSCONSTS, D3D8_PSCONSTS },
        { "a", D3DSPR_ADDR, 1, 0 },       { "t", D3DSPR_TEXTURE, 0, D3D8_TEXTURES },
    };
    // These three outputs share one register type and differ by index: opos 0, ofog 1, opts 2.
    if (text == "opos" || text == "ofog" || text == "opts")
    {
        if (a.mbPixel)
            return a.Error("'%s' is a vertex shader register", text.c_str());
        *type = D3DSPR_RASTOUT;
        *index = text == "opos" ? 0 : text == "ofog" ? 1 : 2;
        return true;
    }
    // The bracket form: c[12] means the same as c12, and c[a0.x + 5] gives index 5 with *relative
    // set.
    if (text.size() > 2 && text[0] == 'c' && text[1] == '[' && text.back() == ']')
    {
        std::string in = text.substr(2, text.size() - 3);
        std::string clean;
        for (char ch : in)
            if (!isspace((unsigned char)ch))
                clean += ch;
        *type = D3DSPR_CONST;
        if (clean.rfind("a0.x", 0) == 0)
        {
            if (a.mbPixel)
                return a.Error("pixel shaders have no a0");
            *relative = true;
            std::string rest = clean.substr(4);
            n = 0;
            if (!rest.empty() && (rest[0] != '+' || !Number(rest.substr(1), &n)))
                return a.Error("bad constant index '%s'", text.c_str());
            // The register finally reached depends on a0 when the shader runs, so just the fixed
            // offset can be checked here.
            if (n > 63)
                return a.Error("constant offset out of range in '%s'", text.c_str());
            *index = (DWORD)n;
            return true;
        }
        if (!Number(clean, &n))
            return a.Error("bad constant index '%s'", text.c_str());
        if (n >= (a.mbPixel ? D3D8_PSCONSTS : D3D8_VSCONSTS))
            return a.Error("constant register out of range: '%s'", text.c_str());
        *index = (DWORD)n;
        return true;
    }
    for (const SName& s : names)
    {
        size_t len = strlen(s.mpPrefix);
        // Everything after the prefix has to be a number. If it is not, the entry does not match
        // and the search goes on.
        if (text.compare(0, len, s.mpPrefix) != 0 || !Number(text.substr(len), &n))
            continue;
        long limit = a.mbPixel ? s.mnPixel : s.mnVertex;
        if (!limit)
            return a.Error("register '%s' does not exist in this kind of shader", text.c_str());
        if (n >= limit)
            return a.Error("register out of range: '%s'", text.c_str());
        *type = s.mnType;
        *index = (DWORD)n;
        return true;
    }
    return a.Error("unknown register '%s'", text.c_str());
}

// The index takes the low 11 bits and the type starts at bit 11. Callers add their own part from
// bit 16 up: Destination a write mask, Source a swizzle and a modifier.
DWORD RegisterToken(DWORD type, DWORD index)
{
    return D3DSP_PARAM | (type << 11) | (index & 0x7FF);
}

// constant is set for def, whose target must be a c register; with it clear a c register is
// refused. Inputs and relative addresses are refused either way.
bool Destination(SAssembler& a, const std::string& text, DWORD* out, bool constant = false)
{
    std::string reg = text, mask;
    size_t dot = text.rfind('.');
    // A dot with a closing bracket behind it belongs to c[a0.x] and does not start a mask.
    if (dot != std::string::npos && text.find(']', dot) == std::string::npos)
    {
        reg = text.substr(0, dot);
        mask = text.substr(dot + 1);
    }
    DWORD type, index;
    bool relative;
    if (!RegisterOf(a, reg, &type, &index, &relative))
        return false;
    if (relative || (type == D3DSPR_CONST) != constant || type == D3DSPR_INPUT)
        return a.Error("'%s' cannot be written", text.c_str());
    DWORD m = 0;
    int last = -1;
    for (char c : mask)
    {
        int k = ComponentOf(c);
        // Components must rise, which rules out wrong order and repeats alike: .xz builds 1 and
        // then 5, while .zx and .xx fail.
        if (k < 0 || k <= last)
            return a.Error("bad write mask in '%s'", text.c_str());
        m |= 1u << k;
        last = k;
    }
    // A dot with nothing after it is an error, whereas no dot at all means the full mask set
    // below.
    if (dot != std::string::npos && !m)
        return a.Error("bad write mask in '%s'", text.c_str());
    // 0x7 is .rgb, 0x8 is .a and 0xF is all four, so a mask such as .r or .rg is refused.
    if (a.mbPixel && m && m != 0xF && m != 0x7 && m != 0x8)
        return a.Error("pixel shaders write .rgb, .a or all of '%s'", text.c_str());
    if (!m)
        m = 0xF;
    *out = RegisterToken(type, index) | (m << 16);
    return true;
}

// Peels the operand down to a bare register: the leading minus, then "1-", then the swizzle at the
// end, then the modifier after the underscore. So -r0_bx2.a yields r0, swizzle .a and the negated
// code of bx2.
bool Source(SAssembler& a, const std::string& in, DWORD* out)
{
    std::string text = in;
    bool neg = false, comp = false;
    if (!text.empty() && text[0] == '-')
    {
        neg = true;
        text = Trim(text.substr(1));
    }
    if (text.size() > 2 && text[0] == '1' && text[1] == '-')
    {
        comp = true;
        text = Trim(text.substr(2));
    }
    std::string swizzle;
    size_t dot = text.rfind('.');
    if (dot != std::string::npos && text.find(']', dot) != std::string::npos)
        dot = std::string::npos;    // the dot of c[a0.x + n]
    if (dot != std::string::npos)
    {
        swizzle = text.substr(dot + 1);
        text = text.substr(0, dot);
    }
    DWORD mod = D3DSPSM_NONE;
    size_t under = text.find('_');
    if (under != std::string::npos)
    {
        std::string m = text.substr(under + 1);
        text = text.substr(0, under);
        // The token carries a single modifier code, so a minus is folded in by choosing the
        // negated variant.
        if (m == "bias")
            mod = neg ? D3DSPSM_BIASNEG : D3DSPSM_BIAS;
        else if (m == "bx2")
            mod = neg ? D3DSPSM_SIGNNEG : D3DSPSM_SIGN;
        else
            return a.Error("unknown source modifier '_%s'", m.c_str());
        if (!a.mbPixel)
            return a.Error("vertex shaders have no source modifier '_%s'", m.c_str());
        if (comp)
            return a.Error("'1-' does not go with another modifier in '%s'", in.c_str());
    }
    else if (comp)
    {
        if (neg || !a.mbPixel)
            return a.Error("bad use of '1-' in '%s'", in.c_str());
        mod = D3DSPSM_COMP;
    }
    else if (neg)
        mod = D3DSPSM_NEG;
    DWORD type, index;
    bool relative;
    if (!RegisterOf(a, text, &type, &index, &relative))
        return false;
    // Output registers can only be written, and a0 is read solely as part of c[a0.x].
    if (type == D3DSPR_RASTOUT || type == D3DSPR_ATTROUT || type == D3DSPR_TEXCRDOUT || type == D3DSPR_ADDR)
        return a.Error("'%s' cannot be read", in.c_str());
    DWORD sw = D3DSP_NOSWIZZLE;
    if (dot != std::string::npos)
    {
        if (swizzle.empty() || swizzle.size() > 4)
            return a.Error("bad swizzle in '%s'", in.c_str());
        int comps[4];
        for (size_t i = 0; i < 4; i++)
        {
            // A short swizzle repeats its last letter, so .xy is read as x, y, y, y.
            int k = ComponentOf(swizzle[std::min(i, swizzle.size() - 1)]);
            if (k < 0)
                return a.Error("bad swizzle in '%s'", in.c_str());
            comps[i] = k;
        }
        sw = 0;
        // Two bits per component, the first one lowest: .a packs to 0xFF, .b to 0xAA and .xy to
        // 0x54.
        for (int i = 0; i < 4; i++)
            sw |= (DWORD)comps[i] << (i * 2);
        // Pixel shaders of this level replicate alpha or blue, or take all.
        if (a.mbPixel && swizzle != "rgba" && swizzle != "xyzw" && sw != 0xFF && sw != 0xAA)
            return a.Error("pixel shaders select .a, .b or all of '%s'", in.c_str());
    }
    *out = RegisterToken(type, index) | (sw << 16) | (mod << 24) | (relative ? D3DSP_RELATIVE : 0);
    return true;
}

// Splits operands at commas outside brackets.
std::vector<std::string> Operands(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    for (char c : text)
    {
        if (c == '[')
            depth++;
        if (c == ']')
            depth--;
        if (c == ',' && depth == 0)
        {
            out.push_back(Trim(cur));
            cur.clear();
        }
        else
            cur += c;
    }
    // Blank text gives no operands at all, but once a comma was seen an empty last operand is
    // kept. "r0," therefore counts as two, and the caller rejects it.
    if (!Trim(cur).empty() || !out.empty())
        out.push_back(Trim(cur));
    return out;
}

// Takes one line with its comment already cut; a blank line passes. Tokens may have been added
// before a fault is found, so after false the whole stream has to be dropped, as
// D3DXAssembleShader does.
bool Instruction(SAssembler& a, std::string line)
{
    line = Trim(line);
    if (line.empty())
        return true;
    std::string lower = Lower(line);
    if (!a.mbVersion)
    {
        std::string v = Trim(lower);
        if (v == "vs.1.0" || v == "vs.1.1" || v == "ps.1.0" || v == "ps.1.1")
        {
            a.mbVersion = true;
            a.mbPixel = v[0] == 'p';
            // Character 5 is the minor digit: vs.1.1 gives 1 and vs.1.0 gives 0.
            DWORD minor = v[5] == '1' ? 1 : 0;
            a.mTokens.push_back(a.mbPixel ? D3DPS_VERSION(1, minor) : D3DVS_VERSION(1, minor));
            return true;
        }
        return a.Error("the shader must start with vs.1.0, vs.1.1, ps.1.0 or ps.1.1");
    }
    bool coissue = false;
    if (lower[0] == '+')
    {
        if (!a.mbPixel)
            return a.Error("vertex shaders have no co-issue");
        coissue = true;
        lower = Trim(lower.substr(1));
    }
    size_t sp = 0;
    while (sp < lower.size() && !isspace((unsigned char)lower[sp]))
        sp++;
    std::string name = lower.substr(0, sp);
    std::string rest = Trim(lower.substr(sp));
    DWORD shift = 0;
    bool sat = false;
    size_t under = name.find('_');
    std::string mods = under == std::string::npos ? "" : name.substr(under);
    name = name.substr(0, under);
    // Each round takes one suffix off the front, so add_x2_sat yields x2 and then sat. One scale
    // and one sat are allowed; a second of either ends in the error below.
    while (!mods.empty())
    {
        size_t next = mods.find('_', 1);
        std::string m = mods.substr(1, next == std::string::npos ? std::string::npos : next - 1);
        mods = next == std::string::npos ? "" : mods.substr(next);
        if (!a.mbPixel)
            return a.Error("vertex shaders have no result modifier '_%s'", m.c_str());
        if (m == "x2" && !shift)
            shift = 1;
        else if (m == "x4" && !shift)
            shift = 2;
        else if (m == "d2" && !shift)
            shift = 3;
        else if (m == "sat" && !sat)
            sat = true;
        else
            return a.Error("unknown result modifier '_%s'", m.c_str());
    }
    int op = -1;
    for (int i = 0; i < D3DSIO_COUNT_; i++)
        if (name == D3D8OpName(i))
            op = i;
    int count = op < 0 ? -1 : D3D8OpOperands(op, a.mbPixel);
    if (count < 0)
        return a.Error("unknown instruction '%s'", name.c_str());
    std::vector<std::string> ops = Operands(rest);
    bool def = op == D3DSIO_DEF;
    if ((int)ops.size() != count)
        return a.Error("'%s' takes a different number of operands", name.c_str());
    bool texture = op >= D3DSIO_TEXCOORD;
    if ((shift || sat) && texture)
        return a.Error("texture instructions take no result modifier");
    if (coissue && (texture || def))
        return a.Error("only arithmetic instructions are co-issued");
    // The operand count starts at bit 8 and the scale code at bit 12: three operands with _x2 add
    // 0x300 and 0x1000 to the opcode.
    DWORD it = (DWORD)op | ((DWORD)count << 8) | (shift << 12) | (sat ? D3DSI_SAT : 0) | (coissue ? D3DSI_COISSUE : 0);
    a.mTokens.push_back(it);
    for (int i = 0; i < count; i++)
    {
        DWORD t = 0;
        if (def && i > 0)
        {
            char* end = nullptr;
            float f = strtof(ops[i].c_str(), &end);
            // The whole operand must be used up by strtof, so "1.0f" is refused for its trailing
            // f.
            if (ops[i].empty() || *end)
                return a.Error("bad number '%s'", ops[i].c_str());
            memcpy(&t, &f, 4);
            // A float with the same bits as the end marker would look like the end of the shader
            // to code that scans the tokens for it.
            if (t == D3DSIO_END)
                return a.Error("'%s' is too small a constant", ops[i].c_str());
        }
        else if (i == 0 && count > 0)
        {
            if (!Destination(a, ops[i], &t, def))
                return false;
        }
        else if (!Source(a, ops[i], &t))
            return false;
        a.mTokens.push_back(t);
    }
    // Once an arithmetic instruction is counted, no texture instruction may follow. def, nop and
    // co-issued instructions stay out of the count of 8, the last because they pair up with the
    // instruction before them.
    if (a.mbPixel)
    {
        if (texture)
        {
            if (a.mnArith)
                return a.Error("texture instructions come before arithmetic ones");
            if (++a.mnTex > 4)
                return a.Error("more than 4 texture instructions");
        }
        else if (!def && op != D3DSIO_NOP && !coissue && ++a.mnArith > 8)
            return a.Error("more than 8 arithmetic instructions");
    }
    else
    {
        // Slots per matrix instruction, one for each result row, in opcode order from D3DSIO_M4x4:
        // m4x4 costs 4 and m3x2 costs 2. Everything else costs 1.
        static const int weights[] = { 4, 3, 4, 3, 2 };
        a.mnSlots += op >= D3DSIO_M4x4 && op <= D3DSIO_M3x2 ? weights[op - D3DSIO_M4x4] : 1;
        if (a.mnSlots > 128)
            return a.Error("more than 128 instruction slots");
    }
    return true;
}

} // namespace

HRESULT D3DXAssembleShader(const void* text, UINT length, DWORD, ID3DXBuffer** constants, ID3DXBuffer** code,
                           ID3DXBuffer** errors)
{
    // The outputs are cleared before the arguments are checked, so a caller finds null in them
    // after a refused call too.
    if (constants)
        *constants = nullptr;
    if (code)
        *code = nullptr;
    if (errors)
        *errors = nullptr;
    if (!text || !code)
        return D3DERR_INVALIDCALL;
    const char* s = static_cast<const char*>(text);
    SAssembler a;
    std::string line;
    bool ok = true;
    // Runs one step past the text and supplies a newline there, so a last line without one is
    // still assembled.
    for (UINT i = 0; i <= length && ok; i++)
    {
        char c = i < length ? s[i] : '\n';
        // A zero byte ends the text early. It closes the current line, and the shortened length
        // makes this the last round.
        if (c == 0)
            c = '\n', length = i;
        if (c != '\n')
        {
            line += c;
            continue;
        }
        a.mnLine++;
        // npos is the largest size_t, so min picks whichever comment mark comes first, or npos
        // when there is neither.
        size_t comment = std::min(line.find(';'), line.find("//"));
        if (comment != std::string::npos)
            line.resize(comment);
        ok = Instruction(a, line);
        line.clear();
    }
    // Text made up of blanks and comments gets this far without a fault.
    if (ok && !a.mbVersion)
        ok = a.Error("no shader version");
    if (!ok)
    {
        // The extra byte takes the terminating zero along, so the buffer can be read as a C
        // string.
        if (errors)
            *errors = D3DXMakeBuffer(a.mErrors.c_str(), a.mErrors.size() + 1);
        D3D8Log("D3DXAssembleShader: %s", a.mErrors.c_str());
        return D3DXERR_INVALIDDATA;
    }
    a.mTokens.push_back(D3DSIO_END);
    *code = D3DXMakeBuffer(a.mTokens.data(), a.mTokens.size() * sizeof(DWORD));
    return D3D_OK;
}
