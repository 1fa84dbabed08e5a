// The call log, injected results, result names, formats and vertex layouts.
#include "Platform/D3D8/D3D8Internal.h"
#include "Platform/D3D8/D3D8Test.h"
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// One rule parsed by D3D8TestInject. D3D8Inject compares it with the running count of a call to
// decide whether that call gets mResult instead of doing its work.
struct SInjection
{
    std::string mCall;
    unsigned    mnOccurrence;   // 0: every one
    // Set for a count such as "3+", which matches the third call and those after it.
    bool        mbOnward;
    HRESULT     mResult;
};

struct SLayerState
{
    // Set by tests and fills mLog; mbLogEnv comes from the environment and prints to stderr.
    // Either one turns logging on.
    bool                            mbLog = false;
    bool                            mbLogEnv = false;
    std::vector<std::string>        mLog;
    std::vector<SInjection>         mInjections;
    // Calls seen per name, counted while at least one injection is registered.
    std::map<std::string, unsigned> mCounts;
    bool                            mbEnvRead = false;
};

// The static is built on first use, so the log works however early it is called.
SLayerState& State()
{
    static SLayerState s;
    return s;
}

struct SResultName
{
    HRESULT     mnResult;
    const char* mpName;
};

const SResultName gResults[] =
{
    { D3D_OK, "D3D_OK" },
    { D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL" },
    { D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE" },
    { D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY" },
    { D3DERR_DEVICELOST, "D3DERR_DEVICELOST" },
    { D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET" },
    { D3DERR_NOTFOUND, "D3DERR_NOTFOUND" },
    { D3DERR_MOREDATA, "D3DERR_MOREDATA" },
    { D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING" },
    { D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR" },
    { D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE" },
    { D3DERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION" },
    { D3DERR_TOOMANYOPERATIONS, "D3DERR_TOOMANYOPERATIONS" },
    { D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA" },
    { E_OUTOFMEMORY, "E_OUTOFMEMORY" },
    { E_FAIL, "E_FAIL" },
    { E_NOTIMPL, "E_NOTIMPL" },
    { E_INVALIDARG, "E_INVALIDARG" },
};

} // namespace

// ---------------------------------------------------------------- log

bool D3D8LogOn()
{
    SLayerState& s = State();
    return s.mbLog || s.mbLogEnv;
}

// Lines are cut to 511 characters by the fixed buffer, and the arguments must match the printf
// format.
void D3D8Log(const char* format, ...)
{
    SLayerState& s = State();
    if (!s.mbLog && !s.mbLogEnv)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (s.mbLogEnv)
        fprintf(stderr, "d3d8: %s\n", line);
    // The cap stops a long run from filling memory. Past a million kept lines new ones are dropped
    // here, while the stderr output goes on.
    if (s.mbLog && s.mLog.size() < 1000000)
        s.mLog.push_back(line);
}

void D3D8TestSetLog(bool on)
{
    State().mbLog = on;
}

// Swapping hands over the collected lines and leaves the log empty, so a second call returns just
// what was logged in between.
std::vector<std::string> D3D8TestTakeLog()
{
    std::vector<std::string> log;
    log.swap(State().mLog);
    return log;
}

// ---------------------------------------------------------------- injections

bool D3D8ResultOfName(const char* name, HRESULT* hr)
{
    // Names are tried before numbers because strtoul would read the leading "E" of "E_FAIL" as a
    // hex digit.
    for (const SResultName& r : gResults)
        if (!strcmp(r.mpName, name))
        {
            *hr = r.mnResult;
            return true;
        }
    char* end = nullptr;
    unsigned long v = strtoul(name, &end, 16);
    // The whole text must be hex: "80004005" gives E_FAIL, while an empty string or trailing
    // characters are refused and leave *hr untouched.
    if (end && end != name && !*end)
    {
        *hr = (HRESULT)(uint32_t)v;
        return true;
    }
    return false;
}

// Returns null for a result missing from the table, so callers need a fallback before printing it.
const char* D3D8ResultName(HRESULT hr)
{
    for (const SResultName& r : gResults)
        if (r.mnResult == hr)
            return r.mpName;
    return nullptr;
}

// Parses one rule and registers it only when all three parts are valid. "Present:3+:E_FAIL" gives
// mCall "Present", mnOccurrence 3 and mbOnward true, so Present fails from its third counted call
// on.
bool D3D8TestInject(const char* spec)
{
    // "Call:N:RESULT", "Call:N+:RESULT" or "Call:*:RESULT".
    std::string text(spec ? spec : "");
    size_t a = text.find(':');
    size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    // With no first colon b is npos as well, so this one test catches either missing colon. A null
    // spec became empty text and ends here too.
    if (b == std::string::npos || a == 0)
        return false;
    SInjection in;
    in.mCall = text.substr(0, a);
    std::string n = text.substr(a + 1, b - a - 1);
    in.mbOnward = false;
    if (n == "*")
        in.mnOccurrence = 0;
    else
    {
        if (!n.empty() && n.back() == '+')
        {
            in.mbOnward = true;
            n.pop_back();
        }
        char* end = nullptr;
        unsigned long v = strtoul(n.c_str(), &end, 10);
        // Zero is refused because mnOccurrence 0 already stands for "*". The empty test is needed
        // since strtoul stops at the terminator of an empty string, as for a bare "+".
        if (n.empty() || *end || v == 0 || v > 1000000000ul)
            return false;
        in.mnOccurrence = (unsigned)v;
    }
    if (!D3D8ResultOfName(text.c_str() + b + 1, &in.mResult))
        return false;
    State().mInjections.push_back(in);
    return true;
}

// Counts go with the rules, so rules added later number their calls from 1 again. The environment
// is not read a second time.
void D3D8TestClearInjections()
{
    State().mInjections.clear();
    State().mCounts.clear();
}

void D3D8LoadInjections()
{
    SLayerState& s = State();
    if (s.mbEnvRead)
        return;
    // Set before parsing, so repeated calls do not register the environment's rules twice.
    s.mbEnvRead = true;
    const char* log = getenv("NORVA_D3D8_LOG");
    s.mbLogEnv = log && *log && strcmp(log, "0");
    const char* env = getenv("NORVA_D3D8_INJECT");
    if (!env)
        return;
    std::string all(env);
    size_t at = 0;
    // Splits at commas: "A:1:E_FAIL,B:*:E_FAIL" has its comma at 10, so the second entry starts at
    // 11. After a trailing comma at equals the size, where substr still legally gives an empty,
    // skipped entry.
    while (at <= all.size())
    {
        size_t comma = all.find(',', at);
        std::string one = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!one.empty() && !D3D8TestInject(one.c_str()))
            fprintf(stderr, "NORVA_D3D8_INJECT: bad entry '%s' (Call:N:RESULT)\n", one.c_str());
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
}

// Returns true when the caller must return *hr at once. Rules are tried in the order they were
// added and the first match wins.
bool D3D8Inject(const char* call, HRESULT* hr)
{
    SLayerState& s = State();
    if (s.mInjections.empty())
        return false;
    // Counted before matching, so the first call is number 1, and counted even when no rule names
    // this call.
    unsigned n = ++s.mCounts[call];
    for (const SInjection& in : s.mInjections)
    {
        if (in.mCall != call)
            continue;
        if (in.mnOccurrence == 0 || n == in.mnOccurrence || (in.mbOnward && n > in.mnOccurrence))
        {
            *hr = in.mResult;
            D3D8Log("inject %s #%u %s", call, n, D3D8ResultName(in.mResult) ? D3D8ResultName(in.mResult) : "?");
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- formats

UINT D3D8FormatBytes(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
    case D3DFMT_D15S1:
        return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_P8:
        return 1;
    default:
        return 0;
    }
}

bool D3D8IsCompressed(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

bool D3D8IsDepth(D3DFORMAT format)
{
    return format >= D3DFMT_D16_LOCKABLE && format <= D3DFMT_D24X4S4;
}

// Compressed rows are rows of 4x4 blocks, rounded up: a DXT1 width of 5 makes 2 blocks of 8 bytes,
// 16 in all, and DXT3 or DXT5 takes 32.
UINT D3D8RowBytes(D3DFORMAT format, UINT width)
{
    if (D3D8IsCompressed(format))
        return ((width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
    return width * D3D8FormatBytes(format);
}

// Counts rows as D3D8RowBytes measures them, so the product of the two is the size of a level. A
// compressed height of 5 gives 2 block rows.
UINT D3D8Rows(D3DFORMAT format, UINT height)
{
    return D3D8IsCompressed(format) ? (height + 3) / 4 : height;
}

const char* D3D8FormatName(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_UNKNOWN:      return "UNKNOWN";
    case D3DFMT_R8G8B8:       return "R8G8B8";
    case D3DFMT_A8R8G8B8:     return "A8R8G8B8";
    case D3DFMT_X8R8G8B8:     return "X8R8G8B8";
    case D3DFMT_R5G6B5:       return "R5G6B5";
    case D3DFMT_X1R5G5B5:     return "X1R5G5B5";
    case D3DFMT_A1R5G5B5:     return "A1R5G5B5";
    case D3DFMT_A4R4G4B4:     return "A4R4G4B4";
    case D3DFMT_A8:           return "A8";
    case D3DFMT_L8:           return "L8";
    case D3DFMT_A8L8:         return "A8L8";
    case D3DFMT_P8:           return "P8";
    case D3DFMT_V8U8:         return "V8U8";
    case D3DFMT_L6V5U5:       return "L6V5U5";
    case D3DFMT_DXT1:         return "DXT1";
    case D3DFMT_DXT3:         return "DXT3";
    case D3DFMT_DXT5:         return "DXT5";
    case D3DFMT_D16_LOCKABLE: return "D16_LOCKABLE";
    case D3DFMT_D32:          return "D32";
    case D3DFMT_D15S1:        return "D15S1";
    case D3DFMT_D24S8:        return "D24S8";
    case D3DFMT_D16:          return "D16";
    case D3DFMT_D24X8:        return "D24X8";
    case D3DFMT_D24X4S4:      return "D24X4S4";
    case D3DFMT_VERTEXDATA:   return "VERTEXDATA";
    case D3DFMT_INDEX16:      return "INDEX16";
    case D3DFMT_INDEX32:      return "INDEX32";
    }
    return "?";
}

// ---------------------------------------------------------------- vertex layouts

bool D3D8LayoutOfFVF(DWORD fvf, SD3D8VertexLayout* l)
{
    *l = SD3D8VertexLayout();
    // Handles made by the device are odd, so bit 0 tells them from vertex formats.
    if (fvf & 1)
        return false;   // a shader handle
    // The upper 16 bits hold two size bits for each of eight texture coordinate sets. Bits outside
    // this mask, such as a point size, are refused.
    DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u;
    if (fvf & ~known)
        return false;
    UINT at = 0;
    // Elements are packed in a fixed order with at as the running byte offset. XYZ with a normal
    // and one 2-float set puts them at 0, 12 and 24, with a stride of 32. A format without a
    // position, 0 included, is refused.
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ:
        l->mnPosition = 0;
        at = 12;
        break;
    case D3DFVF_XYZRHW:
        l->mnPosition = 0;
        l->mnPositionSize = 4;
        l->mbPreTransformed = true;
        at = 16;
        break;
    default:
        return false;
    }
    if (fvf & D3DFVF_NORMAL)
    {
        if (l->mbPreTransformed)
            return false;
        l->mnNormal = (int)at;
        at += 12;
    }
    if (fvf & D3DFVF_DIFFUSE)
    {
        l->mnDiffuse = (int)at;
        at += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
    {
        l->mnSpecular = (int)at;
        at += 4;
    }
    int count = (int)((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (count > 8)
        return false;
    l->mnTexCount = count;
    for (int i = 0; i < count; i++)
    {
        // The two-bit codes are not in size order: 0 means two floats, 1 three, 2 four and 3 one.
        static const int sizes[4] = { 2, 3, 4, 1 };
        int size = sizes[(fvf >> (16 + i * 2)) & 3];
        l->mnTex[i] = (int)at;
        l->mnTexSize[i] = size;
        at += 4 * size;
    }
    l->mnStride = at;
    return true;
}

// Turns a primitive count into a vertex or index count. Strips and fans share vertices, so 4
// triangles take 6, and zero primitives stay at zero.
UINT D3D8VertexCount(D3DPRIMITIVETYPE type, UINT n)
{
    switch (type)
    {
    case D3DPT_POINTLIST:     return n;
    case D3DPT_LINELIST:      return n * 2;
    case D3DPT_LINESTRIP:     return n ? n + 1 : 0;
    case D3DPT_TRIANGLELIST:  return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:   return n ? n + 2 : 0;
    }
    return 0;
}
