// STAND-INS until the console variables, command buffer and message-buffer
// operations land (see NetStandIns.h).
#include "Engine/Net/NetStandIns.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Provides bounded message buffers, console variables, a command table and the process arguments.
// A buffer needs storage first, at least 256 bytes from NetSZ_Alloc, and appends then go through
// NetSZ_GetSpace. NetCmd_Execute splits a line into a shared argument table, then tries the
// commands and after them the variables. Variables are linked through their own records, which
// must therefore outlive their registration.
void NetSZ_Alloc(SSizeBuf* buf, int size)
{
    if (size < 256)
        size = 256;
    buf->mpData = (unsigned char*)gpMalloc->Malloc(size, "sizebuf");
    buf->mnMaxSize = size;
    buf->mnCurSize = 0;
    buf->mnBitPos = 0;
}

// Keeps the storage, its size and mbOverflowed, so an overflow can still be seen after the buffer
// has been emptied.
void NetSZ_Clear(SSizeBuf* buf)
{
    buf->mnCurSize = 0;
    buf->mnReadPos = 0;
    buf->mnBitPos = 0;
    buf->mbBadRead = 0;
}

// Reserves n bytes for the caller to fill. With 250 of 256 bytes used, a request for 10 is fatal
// unless overflow is allowed; if it is, the old 250 bytes are dropped and the new 10 start at the
// front.
void* NetSZ_GetSpace(SSizeBuf* buf, int n)
{
    if (buf->mnCurSize + n > buf->mnMaxSize)
    {
        if (!buf->mbAllowOverflow)
            gpSystem->mfFatal("MSG_GetSpace: overflow without allowoverflow set\n");
        if (n > buf->mnMaxSize)
            gpSystem->mfFatal("MSG_GetSpace: %i is > full buffer size\n", n);
        buf->mbOverflowed = 1;
        gpSystem->mfPrintf(3, "SZ_GetSpace: overflow\n");
        NetSZ_Clear(buf);
    }
    void* p = buf->mpData + buf->mnCurSize;
    buf->mnCurSize += n;
    return p;
}

void NetSZ_WriteData(SSizeBuf* buf, const void* data, int n)
{
    memcpy(NetSZ_GetSpace(buf, n), data, n);
}

static SNetVar* gpNetVars = nullptr;

static void ParseValue(SNetVar* v)
{
    v->mfValue = (float)atof(v->mszString);
    // Adding a half before the cut rounds positive values to the nearest integer: 2.5 gives 3 and
    // 0.4 gives 0.
    v->mnValue = (int)(v->mfValue + 0.5f);
}

void NetVar_Register(SNetVar* var)
{
    // Linking the same record twice would make the list point back into itself and never end.
    for (SNetVar* v = gpNetVars; v; v = v->mpNext)
        if (v == var)
            return;
    // The string is a heap copy owned by the variable, since NetVar_Set frees it.
    var->mszString = strdup(var->mszDefault ? var->mszDefault : "");
    ParseValue(var);
    var->mpNext = gpNetVars;
    gpNetVars = var;
}

// The text must not be the variable's own mszString, which is freed before the copy is made.
void NetVar_Set(SNetVar* var, const char* text)
{
    free(var->mszString);
    var->mszString = strdup(text ? text : "");
    ParseValue(var);
}

SNetVar* NetVar_Find(const char* name)
{
    for (SNetVar* v = gpNetVars; v; v = v->mpNext)
        if (!strcasecmp(v->mszName, name))
            return v;
    return nullptr;
}

// An unknown name gives 0, the same as a variable set to 0; use NetVar_Find to tell them apart.
float NetVar_Value(const char* name)
{
    SNetVar* v = NetVar_Find(name);
    return v ? v->mfValue : 0.0f;
}

struct SNetCmd
{
    const char* mszName;
    NetCmdFunc  mpFunc;
};
static SNetCmd gaNetCmds[32];
static int gnNetCmds = 0;
static char gaszArgs[8][256];
static int gnArgc = 0;

// The first registration of a name stays, and a full table ignores new ones. The name pointer is
// stored as given, so it must stay valid.
void NetCmd_Add(const char* name, NetCmdFunc func)
{
    for (int i = 0; i < gnNetCmds; i++)
        if (!strcmp(gaNetCmds[i].mszName, name))
            return;
    if (gnNetCmds < 32)
        gaNetCmds[gnNetCmds++] = { name, func };
}

int NetCmd_Argc() { return gnArgc; }
// An index out of range gives an empty string, so commands can compare arguments without a null
// test.
const char* NetCmd_Argv(int index) { return (index >= 0 && index < gnArgc) ? gaszArgs[index] : ""; }

void NetCmd_Execute(const char* line)
{
    gnArgc = 0;
    const char* p = line;
    while (*p && gnArgc < 8)
    {
        while (*p == ' ' || *p == '\t' || *p == '\n')
            p++;
        if (!*p)
            break;
        int n = 0;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n')
        {
            if (n < 255)
                gaszArgs[gnArgc][n++] = *p;
            // Advances even when the character is not stored, so a word over 255 characters is
            // cut, not split in two.
            p++;
        }
        gaszArgs[gnArgc++][n] = 0;
    }
    if (!gnArgc)
        return;
    for (int i = 0; i < gnNetCmds; i++)
        if (!strcasecmp(gaNetCmds[i].mszName, gaszArgs[0]))
        {
            // The command reads its words through NetCmd_Argc and NetCmd_Argv; running another
            // line from inside it replaces them.
            gaNetCmds[i].mpFunc();
            return;
        }
    if (SNetVar* v = NetVar_Find(gaszArgs[0]))
    {
        if (gnArgc > 1)
            NetVar_Set(v, gaszArgs[1]);
        else
            gpSystem->mfPrintf(5, "\"%s\" is \"%s\" default is \"%s\"\n", v->mszName, v->mszString, v->mszDefault);
        return;
    }
    gpSystem->mfPrintf(5, "Unknown command \"%s\"\n", gaszArgs[0]);
}

char gszNetCmdText[1024];
SNetHostLink gNetHost;

void NetCmd_AddText(const char* text)
{
    size_t n = strlen(gszNetCmdText);
    // Strictly less leaves room for the terminator: with 1000 characters queued, 23 more fit and
    // 24 are refused whole.
    if (n + strlen(text) < sizeof gszNetCmdText)
        strcat(gszNetCmdText, text);
    else
        gpSystem->mfPrintf(5, "CCmd::mfAddText: overflow\n");
}

#include "Shared/Export.h"
NORVA_EXPORT char* EXEget_lpCmdLine();

static char gszNetCmdLine[1024];
static char gaszNetArgs[32][128];
static int gnNetArgs = 0;

static void SplitCommandLine()
{
    const char* line = EXEget_lpCmdLine();
    snprintf(gszNetCmdLine, sizeof gszNetCmdLine, " %s", line ? line : "");
    // Slot 0 holds a fixed name, so real arguments start at 1 and NetArg_Find can return 0 for
    // absent.
    gnNetArgs = 1;
    strcpy(gaszNetArgs[0], "Norva");
    const char* p = gszNetCmdLine;
    while (*p && gnNetArgs < 32)
    {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        int n = 0;
        while (*p && *p != ' ' && *p != '\t')
        {
            if (n < 127)
                gaszNetArgs[gnNetArgs][n++] = *p;
            p++;
        }
        gaszNetArgs[gnNetArgs++][n] = 0;
    }
}

int NetArg_Find(const char* text)
{
    SplitCommandLine();
    for (int i = 1; i < gnNetArgs; i++)
        if (!strcasecmp(gaszNetArgs[i], text))
            return i;
    return 0;
}

const char* NetArg_Get(int index)
{
    SplitCommandLine();
    return (index >= 0 && index < gnNetArgs) ? gaszNetArgs[index] : nullptr;
}

const char* NetArg_CommandLine()
{
    SplitCommandLine();
    return gszNetCmdLine;
}
