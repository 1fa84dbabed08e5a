// Command buffer, command table, aliases, the built-in commands and the
// program's argument list.
#include "Engine/App/Cmd.h"
#include "Engine/Client/Client.h"
#include "Shared/Basic/FileUtil.h"
#include "Engine/App/Variable.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>

// Filled in at compile time by its constexpr constructor, so static constructors may use it in any
// order. Its text buffer has size zero until mfInit, and until then added text is refused.
constinit CCmd gCmd;
// Holds the token of the last ParseToken call; the next call overwrites it, so keep a token with
// DupString.
char gToken[1024];

// Name and text are DupString copies owned by the node. New nodes go to the front of gpAliases, so
// the newest definition of a name is the one found.
struct SAlias
{
    SAlias* mpNext;
    char*   mpName;
    char*   mpText;
};

static SAlias*   gpAliases = nullptr;
static int       gbWait = 0;
static SCommand* gpCompleteCursor = nullptr;

// Program arguments: at most 50, six added by "-safe", and the entry after the last.
static int         gnArgc = 0;
static const char* gpArgv[57];

static int Lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

int NameEqual(const char* a, const char* b)
{
    for (; Lower((unsigned char)*a) == Lower((unsigned char)*b); a++, b++)
        if (!*a)
            return 1;
    return 0;
}

int PrefixEqual(const char* name, const char* prefix)
{
    for (; *prefix; name++, prefix++)
        if (Lower((unsigned char)*name) != Lower((unsigned char)*prefix))
            return 0;
    return 1;
}

char* DupString(const char* text)
{
    size_t n = strlen(text) + 1;
    char* p = (char*)gpMalloc->Malloc(n, "malloc");
    memcpy(p, text, n);
    return p;
}

// ---------------------------------------------------------------- tokens

static int IsSingle(int c)
{
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
}

// Puts the next token in gToken and returns the place behind it, or null when nothing but blanks
// and comments is left. An empty quoted token still returns non-null, so callers test the pointer
// and not gToken.
const char* ParseToken(const char* text)
{
    gToken[0] = 0;
    if (!text)
        return nullptr;
    const unsigned char* p = (const unsigned char*)text;
    for (;;)
    {
        while (*p >= 1 && *p <= 32)
            p++;
        if (!*p)
            return nullptr;
        if (p[0] == '/' && p[1] == '/')
        {
            while (*p && *p != '\n')
                p++;
            continue;
        }
        break;
    }

    int len = 0, cut = 0;
    // Quotes keep blanks and single characters inside one token and are dropped themselves. There
    // is no escape for a quote, and without a closing one the token runs to the end of the text.
    if (*p == '"')
    {
        p++;
        while (*p && *p != '"')
        {
            // Characters past the limit are still consumed, so the tail of a long token does not
            // come back as the next one.
            if (len < (int)sizeof gToken - 1) gToken[len++] = (char)*p;
            else cut = 1;
            p++;
        }
        if (*p == '"')
            p++;
    }
    else if (IsSingle(*p))
    {
        gToken[len++] = (char)*p++;
    }
    else
    {
        while (*p > 32 && !IsSingle(*p))
        {
            if (len < (int)sizeof gToken - 1) gToken[len++] = (char)*p;
            else cut = 1;
            p++;
        }
    }
    gToken[len] = 0;
    if (cut)
        SystemPrintf(3, "ParseToken: token too long, cut to %i characters\n", (int)sizeof gToken - 1);
    return (const char*)p;
}

// ---------------------------------------------------------------- buffer

static void Cmd_ParseCommandLine();
static void Cmd_Exec();
static void Cmd_Echo();
static void Cmd_Alias();
static void Cmd_ForwardToServer();
static void Cmd_Wait();

void CCmd::mfInit()
{
    MSG_Alloc(&mText, TEXT_SIZE);
    mfAddCommand("ParseCommandLine", Cmd_ParseCommandLine);
    mfAddCommand("exec", Cmd_Exec);
    mfAddCommand("echo", Cmd_Echo);
    mfAddCommand("alias", Cmd_Alias);
    mfAddCommand("cmd", Cmd_ForwardToServer);
    mfAddCommand("wait", Cmd_Wait);
}

// Puts text in front of the pending text. The >= keeps the pending size below mnMaxSize; a refused
// text returns 0 with the buffer untouched.
int CCmd::mfInsert(const char* text, int n)
{
    if (mText.mnCurSize + n >= mText.mnMaxSize)
    {
        SystemPrintf(5, "CCmd::mfAddText: overflow\n");
        return 0;
    }
    memmove(mText.mpData + n, mText.mpData, mText.mnCurSize);
    memcpy(mText.mpData, text, n);
    mText.mnCurSize += n;
    return 1;
}

// Appends behind everything pending and adds no line feed, so a text without one joins whatever is
// added next.
void CCmd::mfAddText(const char* text)
{
    if (!text)
        return;
    int n = (int)strlen(text);
    if (mText.mnCurSize + n >= mText.mnMaxSize)
    {
        SystemPrintf(5, "CCmd::mfAddText: overflow\n");
        return;
    }
    MSG_WriteData(&mText, text, n);
}

// A text that does not fit in front of the pending text is refused whole;
// the pending text stays as it was.
void CCmd::mfInsertText(const char* text)
{
    if (!text)
        return;
    mfInsert(text, (int)strlen(text));
}

// Stops an alias or script that keeps expanding itself: the first 1024 expansions of a pass return
// 1, the next one empties the buffer and returns 0. The caller must then insert nothing.
int CCmd::mfCountExpansion(const char* what)
{
    if (++mnExpansions <= MAX_EXPANSIONS)
        return 1;
    SystemPrintf(3, "%s: more than %i alias and exec expansions in one pass, the rest of the command text is dropped\n",
                 what, (int)MAX_EXPANSIONS);
    MSG_Clear(&mText);
    return 0;
}

// Takes one line at a time off the front of the buffer and runs it, until the buffer is empty or a
// wait command ends the pass. Text a handler inserts is run next, in the same pass.
void CCmd::mfExecute()
{
    char line[MAX_LINE];
    mnExpansions = 0;
    while (mText.mnCurSize)
    {
        const char* text = (const char*)mText.mpData;
        int quotes = 0, i;
        // A semicolon inside quotes does not split, a line feed does even there: say "a;b";quit
        // gives say "a;b" and then quit.
        for (i = 0; i < mText.mnCurSize; i++)
        {
            if (text[i] == '"')
                quotes++;
            if ((text[i] == ';' && !(quotes & 1)) || text[i] == '\n')
                break;
        }
        int len = i;
        // Only the copy is cut; i still marks the real end, so the rest of an overlong line is
        // dropped and not run as a new line.
        if (len > MAX_LINE - 1)
        {
            SystemPrintf(3, "CCmd::mfExecute: line too long, cut to %i characters\n", MAX_LINE - 1);
            len = MAX_LINE - 1;
        }
        memcpy(line, text, len);
        line[len] = 0;

        if (i == mText.mnCurSize)
            mText.mnCurSize = 0;
        else
        {
            // Steps over the separator as well: for a;b the size is 3 and i is 1, so one byte, the
            // b, moves to the front.
            i++;
            mText.mnCurSize -= i;
            memmove(mText.mpData, mText.mpData + i, mText.mnCurSize);
        }

        // The line has to be out of the buffer by now, because alias and exec insert at its front.
        mfExecuteString(line, 1);

        // Text behind the wait stays pending for the next call.
        if (gbWait)
        {
            gbWait = 0;
            break;
        }
    }
    mnExpansions = 0;
}

// ---------------------------------------------------------------- lines

void CCmd::mfTokenizeString(const char* line)
{
    // The arguments of the previous line are freed here, so a pointer from mfArgv lives only until
    // the next line is tokenized.
    for (int i = 0; i < mnArgc; i++)
        gpMalloc->Free(mpArgv[i]);
    mnArgc = 0;
    mpArgs = nullptr;
    if (!line)
        return;

    const unsigned char* p = (const unsigned char*)line;
    for (;;)
    {
        while (*p >= 1 && *p <= 32)
            p++;
        if (!*p)
            return;
        // mpArgs points into the caller's line at the second token, quotes included; it is no copy
        // and lasts only as long as that line.
        if (mnArgc == 1)
            mpArgs = (const char*)p;
        p = (const unsigned char*)ParseToken((const char*)p);
        if (!p)
            return;
        if (mnArgc < MAX_ARGS)
            mpArgv[mnArgc++] = DupString(gToken);
    }
}

static void RefuseClient(const char* name)
{
    SystemPrintf(5, "\"%s\" can't be run by a client\n", name);
}

// Looks the first token up as command, then alias, then variable, so a command hides an alias of
// the same name. step and running exist for the catch block, which records how far the line got
// and rethrows.
void CCmd::mfExecuteString(const char* line, int source)
{
    int step = 0;
    const char* running = "";
    try {
        step = 1;
        mnSource = source;
        mfTokenizeString(line);
        if (!mnArgc)
            return;
        const char* name = mpArgv[0];

        step = 2;
        for (SCommand* c = mpCommands; c; c = c->mpNext)
        {
            if (!NameEqual(c->mpName, name))
                continue;
            running = mpRunning = c->mpName;
            if (source == CMD_SOURCE_CLIENT && !(c->mnFlags & CMD_CLIENT))
                RefuseClient(name);
            else if (source == CMD_SOURCE_SERVER && !(c->mnFlags & CMD_SERVER))
                SystemPrintf(3, "\"%s\" can't be run by the server\n", name);
            else if ((c->mnFlags & CMD_CHEAT) && !CheatsAllowed())
                SystemPrintf(3, "Cheat codes are disabled\n");
            else if (c->mpfnHandler)
                c->mpfnHandler();
            return;
        }

        // Aliases and variables are for this machine only.
        step = 3;
        for (SAlias* a = gpAliases; a; a = a->mpNext)
        {
            if (!NameEqual(a->mpName, name))
                continue;
            // The alias text is not run here but put in front of the pending text, so mfExecute
            // takes it next.
            if (source != CMD_SOURCE_LOCAL)
                RefuseClient(name);
            else if (mfCountExpansion("alias"))
                mfInsertText(a->mpText);
            return;
        }

        step = 4;
        // Has to come before VariableCommand, which is not told the source of the line.
        if (source != CMD_SOURCE_LOCAL && FindVariable(name))
        {
            RefuseClient(name);
            return;
        }
        if (VariableCommand())
            return;

        step = 5;
        SystemPrintf(5, "Unknown command \"%s\"\n", name);
    } catch (...) {
        if (gpSystem)
        {
            gpSystem->mfPushHistory("%s at line %i", "CCmd::mfExecuteString", step);
            gpSystem->mfPushHistory("Command: %s; func_name: %s", line ? line : "", running);
        }
        throw;
    }
}

// ---------------------------------------------------------------- table

void CCmd::mfAddCommand(const char* name, CmdHandler handler, int flags)
{
    if (*GetVariableString(name))
    {
        SystemPrintf(5, "CCmd::mfAddCommand: %s already defined as a var\n", name);
        return;
    }
    if (mfCommandExists(name))
    {
        SystemPrintf(5, "CCmd::mfAddCommand: %s already defined\n", name);
        return;
    }
    SCommand* c = (SCommand*)gpMalloc->Malloc(sizeof(SCommand), "malloc");
    c->mpNext = mpCommands;
    // Only the pointer is kept, so the name must live as long as the table. CommandRecord in the
    // console also relies on this very pointer coming back.
    c->mpName = name;
    c->mpfnHandler = handler;
    c->mnFlags = flags;
    mpCommands = c;
}

int CCmd::mfCommandExists(const char* name)
{
    for (SCommand* c = mpCommands; c; c = c->mpNext)
        if (!strcmp(c->mpName, name))
            return 1;
    return 0;
}

// Each call returns the next match after the last one, so a caller resets first and then calls
// until null.
const char* CCmd::mfCompleteCommand(const char* prefix)
{
    if (!prefix || !*prefix)
        return nullptr;
    for (SCommand* c = gpCompleteCursor ? gpCompleteCursor->mpNext : mpCommands; c; c = c->mpNext)
    {
        if (PrefixEqual(c->mpName, prefix))
        {
            gpCompleteCursor = c;
            return c->mpName;
        }
    }
    return nullptr;
}

void CCmd::mfResetCompletion()
{
    gpCompleteCursor = nullptr;
}

void CCmd::mfForwardToServer()
{
    if (gClient.mState != 2)
    {
        SystemPrintf(5, "Can't \"%s\", not connected\n", mfArgv(0));
        return;
    }
    if (gClient.mPlaying)
        return;
    char line[MAX_LINE + 2];
    if (mnArgc > 1)
        snprintf(line, sizeof line, "%s %s", mfArgv(0), mfArgs());
    else
        snprintf(line, sizeof line, "%s", mfArgv(0));
    gClient.mfAddCommand(line);
}

// ---------------------------------------------------------------- built-ins

static void Cmd_Wait()
{
    gbWait = 1;
}

static void Cmd_Echo()
{
    for (int i = 1; i < gCmd.mfArgc(); i++)
        SystemPrintf(5, "%s ", gCmd.mfArgv(i));
    SystemPrintf(5, "\n");
}

static void Cmd_ForwardToServer()
{
    gCmd.mfForwardToServer();
}

// Joins the tokens behind the alias name, each followed by a space, and ends with a line feed:
// alias go "map a;god" stores map a;god, a space and a line feed. The quotes are gone by then, so
// the semicolon splits when the alias runs.
static void Cmd_Alias()
{
    char text[CCmd::MAX_LINE];
    const int room = (int)sizeof text - 2;   // the line feed and the zero always fit
    int len = 0, cut = 0;
    for (int i = 2; i < gCmd.mfArgc(); i++)
    {
        for (const char* a = gCmd.mfArgv(i); *a; a++)
        {
            if (len < room) text[len++] = *a;
            else cut = 1;
        }
        if (len < room) text[len++] = ' ';
        else cut = 1;
    }
    text[len++] = '\n';
    text[len] = 0;
    if (cut)
        SystemPrintf(3, "alias %s: text too long, cut to %i characters\n", gCmd.mfArgv(1), room + 1);

    SAlias* a = (SAlias*)gpMalloc->Malloc(sizeof(SAlias), "malloc");
    a->mpName = DupString(gCmd.mfArgv(1));
    a->mpText = DupString(text);
    a->mpNext = gpAliases;
    gpAliases = a;
}

static void Cmd_Exec()
{
    if (gCmd.mfArgc() != 2)
    {
        SystemPrintf(5, "exec <filename> : execute a script file\n");
        return;
    }
    const char* name = gCmd.mfArgv(1);
    char* text = nullptr;
    if (LoadFile(name, &text) < 0 || !text)
    {
        SystemPrintf(5, "couldn't exec %s\n", name);
        return;
    }
    if (gCmd.mfCountExpansion("exec"))
    {
        SystemPrintf(5, "execing %s\n", name);
        // A last line without its line feed must not run into the pending text.
        int n = (int)strlen(text);
        int feed = n && text[n - 1] != '\n';
        // Both inserts are measured together, so either both fit or neither is made.
        if (gCmd.mText.mnCurSize + n + feed >= gCmd.mText.mnMaxSize)
            SystemPrintf(5, "CCmd::mfAddText: overflow\n");
        else
        {
            // Each insert lands at the front, so the line feed goes in first to end up behind the
            // script.
            if (feed)
                gCmd.mfInsert("\n", 1);
            gCmd.mfInsert(text, n);
        }
    }
    gpMalloc->Free(text);
}

// Picks the '+' commands out of the program arguments: game -dev +map a1 +god inserts "map a1 "
// and "god", each on its own line. A '-' ends a command as a '+' does.
static void Cmd_ParseCommandLine()
{
    if (gCmd.mfArgc() != 1)
    {
        SystemPrintf(5, "ParseCommandLine: execute command line parameters\n");
        return;
    }
    if (gnArgc < 2)
        return;

    int total = 0;
    for (int i = 1; i < gnArgc; i++)
        total += (gpArgv[i] ? (int)strlen(gpArgv[i]) : 0) + 1;
    char* joined = (char*)gpMalloc->Malloc(total + 1, "malloc");
    int len = 0;
    for (int i = 1; i < gnArgc; i++)
    {
        if (!gpArgv[i])
            continue;
        if (i > 1)
            joined[len++] = ' ';
        int n = (int)strlen(gpArgv[i]);
        memcpy(joined + len, gpArgv[i], n);
        len += n;
    }
    joined[len] = 0;
    if (!len)
    {
        gpMalloc->Free(joined);
        return;
    }

    // Every command adds at most its line feed for the '+' it drops.
    char* out = (char*)gpMalloc->Malloc(len + 1, "malloc");
    int olen = 0;
    for (int i = 0; i < len - 1; i++)
    {
        if (joined[i] != '+')
            continue;
        int j = i + 1;
        while (j < len && joined[j] != '+' && joined[j] != '-')
            j++;
        memcpy(out + olen, joined + i + 1, j - i - 1);
        olen += j - i - 1;
        out[olen++] = '\n';
        // The loop's i++ then lands on the '+' or '-' that ended this command, so a '+' there
        // starts the next.
        i = j - 1;
    }
    out[olen] = 0;
    if (olen)
        gCmd.mfInsertText(out);
    gpMalloc->Free(out);
    gpMalloc->Free(joined);
}

// ---------------------------------------------------------------- program arguments

void StoreCommandLine(int argc, char** argv)
{
    gnArgc = 0;
    int safe = 0;
    for (int i = 0; i < argc && i < 50; i++)
    {
        // Only pointers are kept, so argv must outlive every later lookup.
        gpArgv[gnArgc++] = argv[i];
        if (argv[i] && !strcmp(argv[i], "-safe"))
            safe = 1;
    }
    if (safe)
    {
        static const char* const add[6] = { "-stdvid", "-nolan", "-nosound", "-nocdaudio", "-nojoy", "-nomouse" };
        for (int i = 0; i < 6; i++)
            gpArgv[gnArgc++] = add[i];
    }
    gpArgv[gnArgc] = " ";
}

// Starts at 1 to skip the program name, which leaves 0 free to mean not found.
int FindCommandLineArg(const char* text)
{
    for (int i = 1; i < gnArgc; i++)
        if (gpArgv[i] && NameEqual(gpArgv[i], text))
            return i;
    return 0;
}

int CommandLineArgc()
{
    return gnArgc;
}

const char* CommandLineArgv(int index)
{
    return index >= 0 && index <= gnArgc ? gpArgv[index] : "";
}
