// The server-message parser. Every field comes from the server and is checked
// before it indexes a table; a message that breaks the format is reported
// once ("Bad server message") and ends the connection.
#include "Engine/Client/ClientParse.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include <cmath>
#include <cstring>

// The test is for exactly 1, so a value such as 2 leaves the trace output off.
static int ShowNet()
{
    return cl_ShowNet.mValue == 1.0f;
}

// The caller must already know that mChannel is set. mfParseServerMessage tests it on entry, and
// the parse methods that use this run below that test.
static SSizeBuf* Msg()
{
    return &gClient.mChannel->mReceive;
}

// Wrapping counters: differences stay right past the int range.
static int Diff(int a, int b)
{
    // The subtraction is done unsigned, where wrapping is defined, and then read as signed. With a
    // = -2147483647, two steps past b = 2147483647, the result is 2.
    return (int)((unsigned)a - (unsigned)b);
}

// This records the failure but does not disconnect. The message loop sees mbBad before it reads
// the next command byte and ends the connection there, so callers must return or break right after
// calling. Just the first reason is printed; later ones raised by the same message are dropped.
void CClientParse::mfBadMessage(const char* why)
{
    if (!mbBad)
        gpSystem->mfPrintf(3, "%s\n", why);
    mbBad = 1;
}

// The score queue and the saved variables are left as they are, because the next
// mfParseGameContext uses both: the queue fills the new score table, and the saved variables give
// the client its own values back.
void CClientParse::mfReset()
{
    mMessageNum = 0;
    mParseObjectsNum = 0;
    memset(&mLastPacket, 0, sizeof mLastPacket);
    memset(mSnapshots, 0, sizeof mSnapshots);
    memset(mObjects, 0, sizeof mObjects);
    memset(mBaseStates, 0, sizeof mBaseStates);
    mbScoreTable = 0;
    mnScoreEntries = 0;
    memset(mScores, 0, sizeof mScores);
    memset(mabScoreReceived, 0, sizeof mabScoreReceived);
    // A half collected fragment is dropped, so the next piece starts at the front of the buffer.
    mnFragment = 0;
}

// ---------------------------------------------------------------- scoreboard

SScoreEntry* CClientParse::mfScoreEntry(int index)
{
    if (index < 0)
        index = 0;
    // Before the game context arrives the table size is unknown, so updates collect in a queue
    // keyed by entry number. Once mfStartScoreTable has run, the entry number indexes the table
    // directly. Null means the message was marked bad, and callers must test for it.
    if (mbScoreTable)
    {
        if (index >= mnScoreEntries)
        {
            mfBadMessage("CClientParse::mfParseServerMessage: MAX_SCOREBOARD");
            return nullptr;
        }
        return &mScores[index];
    }
    // Several updates for one entry share a single queue place, so name, time, team and score
    // messages build up the same record.
    for (int i = 0; i < mnScoreQueue; i++)
        if (mabScoreIndex[i] == index)
            return &mScoreQueue[i];
    if (mnScoreQueue >= CL_SCORE_QUEUE)
    {
        mfBadMessage("Overflow Clients ScoreBoard Que");
        return nullptr;
    }
    SScoreEntry* e = &mScoreQueue[mnScoreQueue];
    // Queue places are used again after mfStartScoreTable empties the queue, so old contents and
    // the old received mark are cleared before the place is handed out.
    memset(e, 0, sizeof *e);
    mabQueueReceived[mnScoreQueue] = 0;
    mabScoreIndex[mnScoreQueue++] = (unsigned char)index;
    return e;
}

// Switches score updates from the queue to the table and moves over what was queued. Queued
// entries numbered at or above the count are dropped: with a count of 10, entry 9 is kept and
// entry 10 is not.
void CClientParse::mfStartScoreTable(int count)
{
    if (count > CL_SCORE_MAX)
        count = CL_SCORE_MAX;
    mbScoreTable = 1;
    mnScoreEntries = count;
    memset(mScores, 0, sizeof mScores);
    memset(mabScoreReceived, 0, sizeof mabScoreReceived);
    for (int i = 0; i < mnScoreQueue; i++)
        if (mabScoreIndex[i] < count)
        {
            mScores[mabScoreIndex[i]] = mScoreQueue[i];
            mabScoreReceived[mabScoreIndex[i]] = mabQueueReceived[i];
        }
    // The queued records now live in the table, so the queue starts empty if it is used again.
    mnScoreQueue = 0;
}

// The mark lies in an array parallel to the records, so its index comes from the distance between
// the entry and the start of its array. The entry must have come from mfScoreEntry with
// mbScoreTable unchanged since, or the subtraction would use the wrong array.
static unsigned char* ScoreReceived(CClientParse* p, SScoreEntry* e)
{
    if (p->mbScoreTable)
        return &p->mabScoreReceived[e - p->mScores];
    return &p->mabQueueReceived[e - p->mScoreQueue];
}

// ---------------------------------------------------------------- helpers

// Print text: 0xFE ends it with a line feed, keys between dollar signs become
// their localised text. Held in 1024 bytes; what does not fit is cut.
static void ExpandPrint(const char* in, char* out, int size)
{
    int n = 0;
    // Writing stops at size - 1, which keeps the last byte free for the terminator stored at the
    // end.
    auto Put = [&](const char* s, int len) {
        for (int i = 0; i < len && n < size - 1; i++)
            out[n++] = s[i];
    };
    for (const char* p = in; *p && n < size - 1; p++)
    {
        if ((unsigned char)*p == 0xFE)
        {
            Put("\n", 1);
            break;
        }
        if (*p != '$')
        {
            Put(p, 1);
            continue;
        }
        // The key runs to the next dollar sign if that comes before an end mark. Otherwise it runs
        // to the end mark or the end of the text, so an unclosed key is still looked up. For
        // "$Ok$!" the length is 2.
        const char* end = strchr(p + 1, '$');
        const char* fe = strchr(p + 1, (char)0xFE);
        int len = end && (!fe || end < fe) ? (int)(end - p - 1) : (int)strcspn(p + 1, "\xFE");
        char key[256];
        // A key longer than 255 characters is cut for the lookup, while p still advances by the
        // full length, so the cut part does not show up as plain text.
        int k = len < (int)sizeof key - 1 ? len : (int)sizeof key - 1;
        memcpy(key, p + 1, k);
        key[k] = 0;
        CName name(key, 0);
        // A key with no known name is printed as it stands, without its dollar signs.
        const char* text = name.mnIndex ? LocalizedText(name) : key;
        Put(text, (int)strlen(text));
        // This leaves p on the last character of the key, and the loop's own step moves it on. In
        // "$Ok$!" p goes from 0 to 2, then to 3 for the closing dollar, and the loop goes on at
        // the "!". For an unclosed key the loop step lands on the end mark or the terminator.
        p += len;
        if (end && (!fe || end < fe))
            p++;              // the closing dollar
    }
    out[n] = 0;
}

// Variables the server may not set: the user's own and read-only ones, the
// developer level and the network layer's.
static int ServerMaySet(const char* name, CVariable* v)
{
    // An unknown variable counts as not allowed, so callers that want to tell the two cases apart
    // must test the pointer themselves.
    if (!v)
        return 0;
    if (v->mnFlags & (VF_USERINFO | VF_READONLY))
        return 0;
    // These are matched by name rather than by flag, so a new network variable is covered as soon
    // as its name starts with net_.
    if (NameEqual(name, "Developer") || PrefixEqual(name, "net_"))
        return 0;
    return 1;
}

// Runs command text of the server line by line with the server as source.
static void RunServerText(const char* text)
{
    char line[CCmd::MAX_LINE];
    while (*text)
    {
        int n = 0, quoted = 0;
        // A semicolon splits commands outside quotes, while a line feed splits them even inside
        // quotes. The text say "a;b";quit gives two commands, say "a;b" and quit. The quote state
        // starts afresh for each command.
        while (*text && *text != '\n' && (quoted || *text != ';'))
        {
            if (*text == '"')
                quoted = !quoted;
            // Characters beyond the buffer are skipped but still scanned, so the rest of an
            // overlong command is not run as a command of its own.
            if (n < (int)sizeof line - 1)
                line[n++] = *text;
            text++;
        }
        if (*text)
            text++;
        line[n] = 0;
        if (n)
            gCmd.mfExecuteString(line, CMD_SOURCE_SERVER);
        // A command may have ended the connection, and the text after it belongs to that
        // connection.
        if (gClient.mState != 2)
            return;
    }
}

// Adds one name to the sound table when kind is nonzero, or to the model table when it is zero.
// Until mfParseGameContext has built that table the name waits in a pending list, and the context
// parser appends the list after the server's own names.
static void PrecacheName(int kind, const char* name)
{
    CClient& c = gClient;
    if (!*name)
        return;
    if (!NPathInsideFolder(name))
    {
        gpSystem->mfPrintf(3, "Refused precache name '%s'\n", name);
        return;
    }
    int* count = kind ? &c.mnSounds : &c.mnModels;
    int* table = kind ? c.maSounds : c.maModels;
    // An empty table means the game context has not filled it yet. Loading now would give the name
    // a low index that belongs to the server's list.
    if (*count == 0)
    {
        int* pending = kind ? &c.mnPendingSounds : &c.mnPendingModels;
        char** list = kind ? c.mpPendingSounds : c.mpPendingModels;
        if (*pending >= CL_MAXPRECACHE)
            return;
        // The list holds its own copy, because the caller's buffer is gone by the time the game
        // context is read.
        list[(*pending)++] = DupString(name);
        return;
    }
    if (*count >= CL_MAXNAMES)
    {
        gpSystem->mfPrintf(3, "Too many precache names, '%s' ignored\n", name);
        return;
    }
    table[(*count)++] = kind ? gClientLink.mpfnSoundIndex(name, 0) : gClientLink.mpfnLoadModel(name);
}

// ---------------------------------------------------------------- message loop

void CClientParse::mfParseServerMessage()
{
    // Reads one command byte at a time and hands the rest to its case. A case that hits a short
    // read or a bad field just breaks out, and the test at the top of the loop turns that into a
    // disconnect. Cases therefore read their fields first, test mbBadRead, and only then act on
    // the values.
    CClient& c = gClient;
    if (c.mState != 2 || !c.mChannel)
        return;
    SSocket* ch = c.mChannel;
    SSizeBuf* msg = &ch->mReceive;
    if (ShowNet())
        gpSystem->mfPrintf(5, "---------------------------------\n");
    gClientLink.mbOnGround = 0;
    // The flag belongs to one received message, so it is cleared before the first command.
    mbBad = 0;
    for (;;)
    {
        if (msg->mbBadRead || mbBad)
        {
            gpSystem->mfPrintf(14, "Bad server message\n");
            c.mfDisconnect("Bad server message", 0);
            return;
        }
        int op = gNet.mfMSG_ReadByte(msg);
        // Running out of data where a command byte would start is the normal end of the message.
        // It returns here before the bad-read test at the top of the loop can see it; running out
        // inside a command is an error.
        if (op == -1)
        {
            if (ShowNet())
                gpSystem->mfPrintf(5, " %3i: END OF MESSAGE\n\n", msg->mnReadPos);
            return;
        }
        switch (op)
        {
        case 1:
            break;
        case 2:
            gpSystem->mfPrintf(5, "Server disconnected\n");
            gClientLink.mpfnShutdownServer();
            c.mfDisconnect("Disconnect", 0);
            gClientLink.mpfnClearMemory(0);
            c.mDemoLoop = -1;
            gClientLink.mpfnOpenMenu(1);
            gClientLink.mnMaxClients = 0;
            gClientLink.mnBotCount = 0;
            // The channel is gone after the disconnect, so the loop must not touch msg again.
            return;
        case 3:
        {
            int protocol = gNet.mfMSG_ReadLong(msg);
            if (!msg->mbBadRead && protocol != CL_PROTOCOL)
            {
                gpSystem->mfPrintf(3, "CClientParse::mfParseServerMessage: Server is protocol %i instead of %i\n",
                                   protocol, CL_PROTOCOL);
                // The flag is set directly because the reason has just been printed; mfBadMessage
                // would add a second line.
                mbBad = 1;
            }
            break;
        }
        case 4:
        {
            int font = gNet.mfMSG_ReadByte(msg);
            int level = gNet.mfMSG_ReadByte(msg);
            const char* text = gNet.mfMSG_ReadString(msg);
            if (msg->mbBadRead)
                break;
            // A server picks no fatal level: those end the program.
            if (level < 3 || level == 15 || level > 20)
                level = 5;
            gClientLink.mpfnSetFont(font);
            char out[1024];
            ExpandPrint(text, out, sizeof out);
            // The text goes through "%s", so percent signs from the server are printed and not
            // taken as format directives.
            gpSystem->mfPrintf(level, "%s", out);
            break;
        }
        case 5:
        {
            const char* text = gNet.mfMSG_ReadString(msg);
            if (msg->mbBadRead)
                break;
            // The commands run from a copy, so nothing they do to the receive buffer or the string
            // reader can change the text being split.
            char line[NET_MAXSTRING];
            strcpy(line, text);
            RunServerText(line);
            break;
        }
        case 6:
            // A zero result means that parsing must stop at once, without the tests at the top of
            // the loop. Bad data inside the context comes back as nonzero and is handled by those
            // tests.
            if (!mfParseGameContext())
                return;
            break;
        case 7:
        {
            int style = gNet.mfMSG_ReadByte(msg);
            const char* text = gNet.mfMSG_ReadString(msg);
            if (msg->mbBadRead)
                break;
            if (style >= 256)
                mfBadMessage("CClientParse::mfParseServerMessage: bad lightstyle number");
            else
                gClientLink.mpfnSetLightStyle(style, text);
            break;
        }
        case 8:
        {
            int entry = gNet.mfMSG_ReadByte(msg);
            const char* text = gNet.mfMSG_ReadString(msg);
            if (msg->mbBadRead)
                break;
            if (SScoreEntry* e = mfScoreEntry(entry))
            {
                // At most 255 characters are copied, and the last byte is set by hand because
                // strncpy adds no terminator to a name that fills the space.
                strncpy(e->name, text, 255);
                e->name[255] = 0;
            }
            break;
        }
        case 9:
        {
            int entry = gNet.mfMSG_ReadByte(msg);
            float t = gNet.mfMSG_ReadFloat(msg);
            if (msg->mbBadRead)
                break;
            if (SScoreEntry* e = mfScoreEntry(entry))
                e->enterTime = t;
            break;
        }
        case 10:
        {
            int client = gNet.mfMSG_ReadShort(msg);
            int entry = gNet.mfMSG_ReadByte(msg);
            int score = gNet.mfMSG_ReadShort(msg);
            float ping = gNet.mfMSG_ReadFloat(msg);
            if (msg->mbBadRead)
                break;
            if (SScoreEntry* e = mfScoreEntry(entry))
            {
                e->score = score;
                e->clientNum = client;
                // The ping is sent as a fraction and kept as a whole number a thousand times
                // larger: 0.25 becomes 250.
                e->ping = NetTruncToInt(ping * 1000);
                // The local player's score is also kept outside the table, and is updated even
                // while the entry itself is still in the queue.
                if (client == gClientLink.mnLocalPlayer)
                    gClientLink.mnOwnScore = (short)score;
                *ScoreReceived(this, e) = 1;
            }
            break;
        }
        case 11:
        {
            int flags = gNet.mfMSG_ReadByte(msg);
            int slot = gNet.mfMSG_ReadShort(msg);
            // The flag bits say which optional fields follow, and the fields must be read in this
            // order even if the sound is later skipped, or the next command would start in the
            // wrong place. Absent numbers become -1 and absent vectors stay zero.
            int object = flags & 0x80 ? gNet.mfMSG_ReadShort(msg) : -1;
            float v[3][3] = {};
            // Bits 1 and 2 each announce a vector, and bit 4 announces three 16-bit angles. Flags
            // of 0x05 fill v[0] and v[2] and leave v[1] at zero.
            for (int k = 0; k < 3; k++)
                if (flags & (1 << k))
                {
                    if (k < 2)
                        gNet.mfMSG_ReadVector(msg, v[k]);
                    else
                        for (int j = 0; j < 3; j++)
                            v[k][j] = gNet.mfMSG_ReadAngle16(msg);
                }
            int b8 = flags & 0x8 ? gNet.mfMSG_ReadByte(msg) : -1;
            int b20 = flags & 0x20 ? gNet.mfMSG_ReadByte(msg) : -1;
            int b40 = flags & 0x40 ? gNet.mfMSG_ReadByte(msg) : -1;
            if (msg->mbBadRead)
                break;
            // A slot outside the table and a slot whose name was refused both give handle 0. That
            // drops the sound without ending the connection.
            int handle = slot >= 0 && slot < c.mnSounds ? c.maSounds[slot] : 0;
            if (!handle)
                break;
            // An object number out of range is not treated as a broken message; the sound is
            // played with no object, as if the field were absent.
            if (object < 0 || object >= MAX_COBJECTS)
                object = -1;
            if (object >= 1)
                gClientLink.mpfnObjectNum(object);
            gClientLink.mpfnSoundPlay(handle, b8, object, flags, v[0], v[1], v[2], b40, b20);
            break;
        }
        case 12:
        {
            int flags = gNet.mfMSG_ReadByte(msg);
            int object = flags & 0x80 ? gNet.mfMSG_ReadShort(msg) : -1;
            int b = flags & 0x40 ? gNet.mfMSG_ReadByte(msg) : -1;
            if (msg->mbBadRead)
                break;
            // As with starting a sound, a number outside the object table falls back to -1.
            if (object < 0 || object >= MAX_COBJECTS)
                object = -1;
            gClientLink.mpfnSoundStop(0, object, flags, b);
            break;
        }
        case 13:
        {
            int flags = gNet.mfMSG_ReadByte(msg);
            char name[NET_MAXSTRING];
            strcpy(name, gNet.mfMSG_ReadString(msg));
            // The last argument of the play call is this byte, or 255 when flag 0x20 is not set.
            // The name has to be copied before it, since the byte follows the string in the
            // message.
            int volume = flags & 0x20 ? gNet.mfMSG_ReadByte(msg) : 255;
            if (msg->mbBadRead)
                break;
            if (!NPathInsideFolder(name))
            {
                gpSystem->mfPrintf(3, "Refused sound name '%s'\n", name);
                break;
            }
            int handle = gClientLink.mpfnSoundIndex(name, 1);
            // A zero handle means there is no sound to play, and the message carries on.
            if (handle)
            {
                float zero[3] = {};
                gClientLink.mpfnSoundPlay(handle, 0, 0, flags | 0x2008, zero, zero, zero, -1, volume);
            }
            break;
        }
        case 15:
        {
            int entry = gNet.mfMSG_ReadByte(msg);
            int team = gNet.mfMSG_ReadByte(msg);
            int client = gNet.mfMSG_ReadShort(msg);
            if (msg->mbBadRead)
                break;
            if (SScoreEntry* e = mfScoreEntry(entry))
            {
                e->team = team;
                // Both the team and the score message carry the client number, so whichever comes
                // first links the entry to its client.
                e->clientNum = client;
            }
            break;
        }
        case 16:
        {
            char text[NET_MAXSTRING];
            strcpy(text, gNet.mfMSG_ReadString(msg));
            if (msg->mbBadRead)
                break;
            // The user's own setting is held here, up to 127 characters, while the pairs are
            // tried. It is put back after the loop, so a value from the server lasts just for this
            // message.
            char saved[128] = "";
            if (net_crypt.mpString)
                strncpy(saved, net_crypt.mpString, sizeof saved - 1);
            net_crypt.mfSet("99999");
            // The flag is lowered after the placeholder value is set, so finding it raised after
            // the loop means that a pair in this text changed net_crypt.
            net_crypt.mnFlags &= ~VF_MODIFIED;
            char* p = text;
            while (*p)
            {
                char* key = p;
                char* sep = strchr(p, '\\');
                if (!sep)
                {
                    gpSystem->mfPrintf(3, "Can't parse vars (Missing value for variable '%s')\n", key);
                    break;
                }
                *sep = 0;
                char* value = sep + 1;
                char* end = strchr(value, '\\');
                if (!end)
                {
                    gpSystem->mfPrintf(3, "Can't parse vars (Missing value for variable '%s')\n", key);
                    break;
                }
                *end = 0;
                p = end + 1;
                CVariable* v = FindVariable(key);
                // This must come before the ServerMaySet test, which refuses names that start with
                // net_.
                if (v == &net_crypt)
                    SetVariable(key, value);        // cheat-protected: the setter decides
                else if (ServerMaySet(key, v))
                    SetVariable(key, value);
                else if (v)
                    gpSystem->mfPrintf(3, "Server may not set '%s'\n", key);
            }
            if (net_crypt.mnFlags & VF_MODIFIED)
                ch->mbCryptAllowed = 1;
    ch->mbClientCrypt = 1;
            net_crypt.mfSet(saved);
            net_crypt.mnFlags &= ~VF_MODIFIED;
            break;
        }
        case 17:
            mfParseBaseState();
            break;
        case 18:
        {
            int paused = gNet.mfMSG_ReadByte(msg);
            if (msg->mbBadRead)
                break;
            gClientLink.mbPaused = paused != 0;
            gClientLink.mpfnCDPause(paused != 0);
            break;
        }
        case 19:
        {
            int stage = gNet.mfMSG_ReadByte(msg);
            if (msg->mbBadRead)
            {
                gpSystem->mfPrintf(14, "CClientParse::mfParseServerMessage: bad read\n");
                break;      // a broken message like any other
            }
            // Stages 1-3 are the server's to ask; the clock alone makes the client active.
            if (stage > c.mSignon && stage <= 3)
            {
                c.mSignon = stage;
                c.mfSignonStep();
            }
            break;
        }
        case 20:
        {
            const char* text = gNet.mfMSG_ReadString(msg);
            if (!msg->mbBadRead)
                gClientLink.mpfnCenterPrint(text, 0);
            break;
        }
        case 21:
        {
            float seconds = gNet.mfMSG_ReadFloat(msg);
            const char* text = gNet.mfMSG_ReadString(msg);
            // Infinity and NaN are refused as display times; the message is then skipped and the
            // connection stays up.
            if (!msg->mbBadRead && std::isfinite(seconds))
                gClientLink.mpfnCenterPrint(text, seconds);
            break;
        }
        case 22:
        {
            char text[NET_MAXSTRING];
            strcpy(text, gNet.mfMSG_ReadString(msg));
            int flags = gNet.mfMSG_ReadShort(msg);
            if (msg->mbBadRead)
                break;
            // The link owns this text, so the old copy is freed before the new one takes its
            // place.
            if (gClientLink.mpIntermission)
                gpMalloc->Free(gClientLink.mpIntermission);
            gClientLink.mpIntermission = DupString(text);
            gClientLink.mnIntermissionFlags = flags;
            // The value is compared as a whole and not as bits: 16 and 32 report the end of the
            // mission with 1 and 0, and other values just store the text.
            if (flags == 16)
                gClientLink.mpfnMissionEnd(1);
            else if (flags == 32)
                gClientLink.mpfnMissionEnd(0);
            break;
        }
        case 23:
            gCmd.mfExecuteString("help", 1);
            break;
        case 24:
        // Both commands add a piece to mabFragment, and 25 marks the last piece. Pieces may come
        // in separate messages, since mnFragment is kept between calls.
        case 25:
        {
            int n = gNet.mfMSG_ReadShort(msg);
            if (msg->mbBadRead)
                break;
            // The piece is copied as whole bytes, so reading must first move to a byte boundary.
            gNet.mfMSG_ReadAlign(msg);
            // The length must not be negative, run past the data received, or exceed the room left
            // in the fragment buffer. Comparing with what remains, and not with a sum, keeps the
            // test free of overflow.
            if (n < 0 || n > msg->mnCurSize - msg->mnReadPos || n > CL_FRAGMENT_SIZE - mnFragment)
            {
                mfBadMessage("Bad fragment length");
                break;
            }
            memcpy(mabFragment + mnFragment, msg->mpData + msg->mnReadPos, n);
            mnFragment += n;
            msg->mnReadPos += n;
            if (op == 25)
            {
                // The joined data goes behind the data already received, so the room left in the
                // receive buffer has to be checked as well.
                if (mnFragment > msg->mnMaxSize - msg->mnCurSize)
                {
                    mfBadMessage("Bad fragment length");
                    break;
                }
                memcpy(msg->mpData + msg->mnCurSize, mabFragment, mnFragment);
                // Raising the size is what gets the joined data parsed: this same loop first
                // finishes the rest of the current message and then runs on into it. Pieces of
                // 1000 and 200 bytes add 1200 bytes.
                msg->mnCurSize += mnFragment;
                // The buffer is free again from here, so the joined data may itself carry
                // fragments.
                mnFragment = 0;
            }
            break;
        }
        case 26:
        {
            int number = gNet.mfMSG_ReadLong(msg);
            if (msg->mbBadRead)
                break;
            // The number selects a slot in the snapshot ring and is compared with earlier numbers,
            // both of which expect it to be zero or more.
            if (number < 0)
            {
                mfBadMessage("Bad snapshot number");
                break;
            }
            if (ShowNet())
                gpSystem->mfPrintf(5, " %3i: $$$$ eSVcom_snapshot $$$$\n", msg->mnReadPos);
            mMessageNum = number;
            c.mLastMessageTime = c.mRealTime;
            // No result is returned. A failure shows up as mbBad or mbBadRead at the top of the
            // loop.
            mfParseSnapshot();
            break;
        }
        case 27:
            gNet.mfMSG_ReadAlign(msg);
            break;
        case 28:
        case 29:
        {
            char name[NET_MAXSTRING];
            strcpy(name, gNet.mfMSG_ReadString(msg));
            // Command 29 adds a sound and command 28 a model.
            if (!msg->mbBadRead)
                PrecacheName(op == 29, name);
            break;
        }
        default:
            gpSystem->mfPrintf(13, "Illegible server message\n");
            return;
        }
        if (c.mState != 2 || c.mChannel != ch)
            return;       // the message ended the connection
    }
}

// ---------------------------------------------------------------- game context

static const char* GameTypeKey(int type)
{
    // The high bit is tested first and overrides the rest of the value, so 0x83 is a single game
    // and not CTF.
    if (type & 0x80)
        return "GameType_Single";
    switch (type)
    {
    case 2: return "GameType_Deathmatch";
    case 3: return "GameType_CTF";
    case 4: return "GameType_TeamDeathmatch";
    case 5: return "GameType_Domination";
    case 6: return "GameType_Assault";
    default: return "GameType_Unknown";
    }
}

// When there is no localised text the key pointer itself is returned, so the result lasts only as
// long as the key does.
static const char* Localise(const char* key)
{
    CName name(key, 0);
    return name.mnIndex ? LocalizedText(name) : key;
}

// Sets up the client for a new level from one long message: header, model names, sound names,
// effectors, variables, then fog. Returns 0 when the caller must stop parsing and 1 otherwise. Bad
// data also returns 1, because the message loop then finds mbBad or mbBadRead and disconnects.
int CClientParse::mfParseGameContext()
{
    CClient& c = gClient;
    SSocket* ch = c.mChannel;
    SSizeBuf* msg = &ch->mReceive;
    char line[512];
    gpSystem->mfPrintf(14, "GameContext packet received.\n");

    float version = gNet.mfMSG_ReadFloat(msg);
    if (msg->mbBadRead)
        return 1;
    if (version != 7.0f)
    {
        gpSystem->mfPrintf(13, "Server returned version %f, not %f", version, 7.0);
        return 0;
    }
    ch->mnKind = ch->mAddr.mnAddr == 0x0100007f || !gNet.mbSockets ? 1 : 2;
    ch->mbCryptAllowed = 1;
    ch->mbClientCrypt = 1;

    int value = gNet.mfMSG_ReadShort(msg);
    if (msg->mbBadRead)
        return 1;
    c.mfNewLevel(value);
    // Starting the level can drop the connection or replace the channel, and msg would then point
    // into the wrong one.
    if (c.mState != 2 || c.mChannel != ch)
        return 0;

    int maxClients = gNet.mfMSG_ReadByte(msg);
    int gameType = gNet.mfMSG_ReadByte(msg);
    int gameMode = gNet.mfMSG_ReadLong(msg);
    char level[40];
    // The name is cut to 39 characters and terminated by hand. It and the other header fields stay
    // in locals until the read has been checked, so a short message does not change the link's
    // values.
    strncpy(level, gNet.mfMSG_ReadString(msg), 39);
    level[39] = 0;
    if (msg->mbBadRead)
        return 1;
    // Zero clients would leave the game without a place for the local player, so it counts as bad
    // data.
    if (maxClients <= 0)
    {
        mfBadMessage("Bad maxclients from server");
        return 1;
    }
    gClientLink.mnMaxClients = maxClients;
    gClientLink.mnGameType = gameType;
    gClientLink.mnGameMode = gameMode;
    strcpy(gClientLink.mszLevelName, level);
    gpSystem->mfPrintf(5, "%s\n", level);

    int local = gClientLink.mpfnLocalServer();
    // The two branches differ in what they show; the remote one also clears the world model until
    // the level has been loaded further down.
    if (local)
    {
        gClientLink.mpfnLoadingLine(Localise("ConnectionAccepted"), 6, 10);
        gClientLink.mpfnLoadingLine(Localise("LoadingClient"), 8, 5);
        snprintf(line, sizeof line, "%s %d", Localise("ClientsLimit"), maxClients);
        gClientLink.mpfnLoadingLine(line, 9, 8);
    }
    else
    {
        gClientLink.mpfnSetWorldModel(0);
        gClientLink.mpfnLoadingLine(nullptr, 0, 20);
        gClientLink.mpfnLoadingLine(Localise("LoadingClient"), 8, 5);
        snprintf(line, sizeof line, "%s '%s'", Localise("ClientName"), level);
        gClientLink.mpfnLoadingLine(line, 9, 5);
        snprintf(line, sizeof line, "%s %d", Localise("ClientsLimit"), maxClients);
        gClientLink.mpfnLoadingLine(line, 10, 5);
        snprintf(line, sizeof line, "%s '%s'", Localise("ServerRules"), Localise(GameTypeKey(gameType)));
        gClientLink.mpfnLoadingLine(line, 11, 5);
        const char* mode = gameMode == 1 ? "GameMode_Arcade" : gameMode == 2 ? "GameMode_Tactical" : "GameMode_Unknown";
        snprintf(line, sizeof line, "%s '%s'", Localise("GameMode"), Localise(mode));
        gClientLink.mpfnLoadingLine(line, 12, 8);
    }

    gClientLink.mpfnNewGame();
    // Room is added for bots, and score updates that arrived before this message move from the
    // queue into the table.
    mfStartScoreTable(maxClients + CL_BOT_SLOTS);
    // The types listed are CTF, Domination and Assault. The whole value is compared, so a single
    // game such as 0x83 does not open the menu.
    if (!c.mPlaying && (gameType == 3 || gameType == 5 || gameType == 6))
        gCmd.mfAddText("joinmenu\n");

    // models; slot 1 is the level
    gClientLink.mpfnLoadingLine(Localise("PrecacheModels"), 13, 0);
    c.mnModels = 0;
    for (;;)
    {
        char name[NET_MAXSTRING];
        strcpy(name, gNet.mfMSG_ReadString(msg));
        if (msg->mbBadRead)
            return 1;
        // An empty name ends the list.
        if (!*name)
            break;
        // A refused name keeps handle 0 but still takes its slot. Objects refer to models by
        // position, so skipping the slot would shift the ones after it.
        int handle = 0;
        if (!NPathInsideFolder(name))
            gpSystem->mfPrintf(3, "Refused precache name '%s'\n", name);
        else
            handle = gClientLink.mpfnLoadModel(name);
        if (c.mnModels < CL_MAXNAMES)
            c.maModels[c.mnModels] = handle;
        else
            gpSystem->mfPrintf(3, "Too many precache names, '%s' ignored\n", name);
        // The count has not been raised yet, so this is the second name of the list. It has to be
        // a level model, and it becomes the world before the remaining models load.
        if (c.mnModels == 1)
        {
            if (!gClientLink.mpfnModelIsBsp(handle))
            {
                mfBadMessage("Assert: Norva fatal error <WM->mType == eMOD_bsp>");
                return 1;
            }
            gClientLink.mpfnSetWorldModel(handle);
            if (!gClientLink.mpfnModelHasLevel(handle))
            {
                gpSystem->mfPrintf(13, "NULL world model");
                return 0;
            }
            if (!local)
                gClientLink.mpfnLoadingLine(Localise("PrecacheModels"), 13, 0);
        }
        if (c.mnModels < CL_MAXNAMES)
            c.mnModels++;
    }
    // With fewer than two names the level check above did not run, so there is no world to play
    // in.
    if (c.mnModels < 2)
    {
        mfBadMessage("Assert: Norva fatal error <WM->mType == eMOD_bsp>");
        return 1;
    }
    // Names that arrived early go behind the server's list, which leaves the positions of that
    // list unchanged.
    for (int i = 0; i < c.mnPendingModels && c.mnModels < CL_MAXNAMES; i++)
        c.maModels[c.mnModels++] = gClientLink.mpfnLoadModel(c.mpPendingModels[i]);

    // sounds; entry 0 is no sound
    gClientLink.mpfnLoadingLine(Localise("PrecacheSounds"), 13, 0);
    c.mnSounds = 0;
    // Taking entry 0 first puts the first name read at index 1. It also makes the count nonzero,
    // which tells PrecacheName that the table is ready.
    c.maSounds[c.mnSounds++] = 0;
    for (;;)
    {
        char name[NET_MAXSTRING];
        strcpy(name, gNet.mfMSG_ReadString(msg));
        if (msg->mbBadRead)
            return 1;
        if (!*name)
            break;
        if (c.mnSounds >= CL_MAXNAMES)
        {
            gpSystem->mfPrintf(3, "Too many precache names, '%s' ignored\n", name);
            // The loop keeps reading after the table is full, because the effector data starts
            // behind the empty name that ends this list.
            continue;
        }
        if (!NPathInsideFolder(name))
        {
            gpSystem->mfPrintf(3, "Refused precache name '%s'\n", name);
            // The refused name holds its slot with handle 0, which the sound command skips, and
            // later sounds keep the server's numbering.
            c.maSounds[c.mnSounds++] = 0;
            continue;
        }
        c.maSounds[c.mnSounds++] = gClientLink.mpfnSoundIndex(name, 0);
    }
    c.maSounds[0] = 0;
    for (int i = 0; i < c.mnPendingSounds && c.mnSounds < CL_MAXNAMES; i++)
        c.maSounds[c.mnSounds++] = gClientLink.mpfnSoundIndex(c.mpPendingSounds[i], 0);
    // Both pending lists are in the tables by now, so the copies made by PrecacheName can go.
    c.mfFreePending();

    // effectors
    int count = gNet.mfMSG_ReadLong(msg);
    if (msg->mbBadRead)
        return 1;
    gClientLink.mpfnLoadingLine(Localise("PrecacheEffectors"), 13, 0);
    c.mnEffectors = 0;
    // The count is not checked beforehand: a negative one gives no passes, and one larger than the
    // message stops at the first bad read. Entries past the table limit are still read so that the
    // variables after them are found.
    for (int i = 0; i < count; i++)
    {
        char name[NET_MAXSTRING];
        strcpy(name, gNet.mfMSG_ReadString(msg));
        int type = gNet.mfMSG_ReadLong(msg);
        if (msg->mbBadRead)
            return 1;
        if (c.mnEffectors >= CL_MAXNAMES)
        {
            gpSystem->mfPrintf(3, "Too many precache names, '%s' ignored\n", name);
            continue;
        }
        if (!NPathInsideFolder(name))
        {
            gpSystem->mfPrintf(3, "Refused precache name '%s'\n", name);
            c.maEffectors[c.mnEffectors++] = 0;
            continue;
        }
        c.maEffectors[c.mnEffectors++] = gClientLink.mpfnEffectorForName(name, type);
    }
    gClientLink.mpfnLoadingLine(Localise("Awaiting for join to game..."), 13, 9);
    gClientLink.mpfnLoadingLine(Localise("Press ESC for interrupting..."), 14, 0);

    // server-controlled variables: the client's own values come back first
    for (int i = 0; i < mnSavedVars; i++)
        SetVariable(mszSavedVars[i][0], mszSavedVars[i][1]);
    int vars = gNet.mfMSG_ReadShort(msg);
    for (int i = 0; i < vars && !msg->mbBadRead; i++)
    {
        char name[NET_MAXSTRING];
        strcpy(name, gNet.mfMSG_ReadString(msg));
        char value[NET_MAXSTRING];
        strcpy(value, gNet.mfMSG_ReadString(msg));
        if (msg->mbBadRead)
            break;
        CVariable* v = FindVariable(name);
        if (!v)
            continue;
        if (!ServerMaySet(name, v))
        {
            gpSystem->mfPrintf(3, "Server may not set '%s'\n", name);
            continue;
        }
        // A variable is saved just once and the list is not emptied after restoring. If a client
        // value of 800 was replaced by 400, the saved 800 is put back first at the next level and
        // is not saved a second time.
        int known = 0;
        for (int k = 0; k < mnSavedVars && !known; k++)
            known = NameEqual(mszSavedVars[k][0], name);
        if (!known && mnSavedVars < 64)
        {
            strncpy(mszSavedVars[mnSavedVars][0], v->mpName, 127);
            strncpy(mszSavedVars[mnSavedVars][1], v->mpString ? v->mpString : "", 127);
            mnSavedVars++;
        }
        // This comes after the save above; the other way round, the server's value would be kept
        // as the client's own.
        SetVariable(name, value);
    }
    if (msg->mbBadRead)
        return 1;

    // The world is set once models, sounds, effectors and variables are in place, and the fog for
    // it follows.
    gClientLink.mpfnSetWorld();
    char fog[NET_MAXSTRING];
    strcpy(fog, gNet.mfMSG_ReadString(msg));
    float color[3];
    gNet.mfMSG_ReadVector(msg, color);
    float fogValue = gNet.mfMSG_ReadFloat(msg);
    if (msg->mbBadRead)
        return 1;
    gClientLink.mpfnSetFog(fog, color, fogValue);
    return 1;
}

// ---------------------------------------------------------------- base states and snapshots

static int TrajectoryOk(const SObjectState& s)
{
    // Both types must lie between 0 and 6. Base states and snapshot objects pass this test before
    // they are stored, so code that reads them can rely on the range.
    return s.tPos.trType >= 0 && s.tPos.trType <= 6 && s.tAngles.trType >= 0 && s.tAngles.trType <= 6;
}

// Stores the state that an object starts from when a snapshot names it without an older copy. The
// caller ignores the result, since failures also show in mbBad or mbBadRead.
int CClientParse::mfParseBaseState()
{
    SSizeBuf* msg = Msg();
    // Ten bits give 0 to 1023, so the number needs no range test as long as mBaseStates has 1024
    // entries.
    int n = gNet.mfMSG_ReadBits(msg, 10);
    if (msg->mbBadRead)
        return 0;
    SObjectState zero = {}, s;
    // The state is sent as a difference from an all-zero object and decoded into a local, so a
    // broken message leaves the stored base state untouched.
    gNet.mfParseDeltaObject(msg, &zero, &s, n);
    if (msg->mbBadRead)
        return 0;
    if (!TrajectoryOk(s))
    {
        mfBadMessage("Bad trajectory type");
        return 0;
    }
    mBaseStates[n] = s;
    return 1;
}

// Objects of successive snapshots share one ring. The counter keeps rising and is masked only for
// indexing, so a snapshot needs to remember just its start and its number of objects. The addition
// is unsigned because a signed overflow would be undefined.
static void PutObject(CClientParse* p, SClientSnapshot* frame, const SObjectState& s)
{
    p->mObjects[p->mParseObjectsNum & CL_PARSE_MASK] = s;
    p->mParseObjectsNum = (int)((unsigned)p->mParseObjectsNum + 1);
    frame->numObjects++;
}

// Merges the old frame's objects with the changes in the message, both in rising number order.
// With old objects 3, 5, 9 and changes for 5 and 7, object 3 is copied, 5 is decoded from its old
// state, 7 from its base state, and 9 is copied at the end. Without an old frame the objects sent
// start from base states.
int CClientParse::mfParseObjects(const SClientSnapshot* oldFrame, SClientSnapshot* frame)
{
    SSizeBuf* msg = Msg();
    frame->parseObjectsNum = mParseObjectsNum;
    frame->numObjects = 0;
    // 99999 stands for the end of the old list. It is above 1023, the largest number ten bits can
    // hold, so the comparisons below need no separate end test.
    int oldIndex = 0, oldNum = 99999;
    const SObjectState* oldState = nullptr;
    auto NextOld = [&]() {
        if (oldFrame && oldIndex < oldFrame->numObjects)
        {
            oldState = &mObjects[(oldFrame->parseObjectsNum + oldIndex) & CL_PARSE_MASK];
            oldNum = oldState->Id;
        }
        else
        {
            oldState = nullptr;
            oldNum = 99999;
        }
    };
    NextOld();
    int show = ShowNet();
    int last = 0;
    for (;;)
    {
        int n = gNet.mfMSG_ReadBits(msg, 10);
        if (msg->mbBadRead)
        {
            mfBadMessage("CClientParse::mfParseObjects: End of message");
            return 0;
        }
        // Zero ends the list, so object number 0 cannot be sent.
        if (n == 0)
            break;
        // Numbers must rise strictly. The merge walks the old list just once, so a repeated or
        // lower number could no longer be matched with its old state.
        if (n <= last)
        {
            mfBadMessage("CClientParse::mfParseObjects: object numbers out of order");
            return 0;
        }
        last = n;
        // Old objects below the number just read were not mentioned by the server, which means
        // that they are unchanged.
        while (oldNum < n)
        {
            if (show)
                gpSystem->mfPrintf(5, "%3i: unchanged : %i\n", msg->mnReadPos, oldNum);
            PutObject(this, frame, *oldState);
            oldIndex++;
            NextOld();
        }
        SObjectState s;
        if (oldNum == n)
        {
            if (show)
                gpSystem->mfPrintf(5, "%3i: delta : %i\n", msg->mnReadPos, n);
            SObjectState from = *oldState;
            gNet.mfParseDeltaObject(msg, &from, &s, n);
            // The old entry is used up even if the object turns out to be removed below, so it is
            // not copied again as unchanged.
            oldIndex++;
            NextOld();
        }
        else
        {
            if (show)
                gpSystem->mfPrintf(5, "%3i: basestate : %i\n", msg->mnReadPos, n);
            gNet.mfParseDeltaObject(msg, &mBaseStates[n], &s, n);
        }
        if (msg->mbBadRead)
            return 0;
        if (!TrajectoryOk(s))
        {
            mfBadMessage("Bad trajectory type");
            return 0;
        }
        // A state with Id 0 after decoding marks an object that has gone; leaving it out of the
        // new frame is what removes it.
        if (s.Id != 0)
            PutObject(this, frame, s);
    }
    // Old objects above the last number sent are unchanged too.
    while (oldNum != 99999)
    {
        if (show)
            gpSystem->mfPrintf(5, "%3i: unchanged : %i\n", msg->mnReadPos, oldNum);
        PutObject(this, frame, *oldState);
        oldIndex++;
        NextOld();
    }
    return 1;
}

int CClientParse::mfParseAreas(const SClientSnapshot* oldFrame, SClientSnapshot* frame)
{
    SSizeBuf* msg = Msg();
    int count = gNet.mfMSG_ReadByte(msg);
    if (msg->mbBadRead)
        return 0;
    // This allows up to 63 bytes. Areas that are not sent stay zero, because the caller clears the
    // frame first.
    if (count >= 64)
    {
        mfBadMessage("CClientParse::mfParseAreas: bad area numbers");
        return 0;
    }
    // Bit 0x8 reports that the areas differ from the old frame. It is worked out here and replaces
    // whatever the server sent in that bit; without an old frame the areas count as changed.
    if (!oldFrame)
        frame->flags |= 0x8;
    else
        frame->flags &= ~0x8;
    for (int i = 0; i < count; i++)
    {
        int b = gNet.mfMSG_ReadByte(msg);
        if (msg->mbBadRead)
            return 0;
        frame->areas[i] = (unsigned char)b;
        if (oldFrame && oldFrame->areas[i] != b)
            frame->flags |= 0x8;
    }
    return 1;
}

// Decodes one snapshot into a scratch frame and puts it in the ring only if the player state,
// objects and areas were all read. The do block runs once and gives failures a common way out to
// the byte alignment at the end.
void CClientParse::mfParseSnapshot()
{
    SSizeBuf* msg = Msg();
    static SClientSnapshot frame;
    static const PlayerState zeroPs = {};
    // The frame is static and still holds the previous snapshot, so it is cleared for each call.
    memset(&frame, 0, sizeof frame);
    int show = ShowNet();
    int ok = 0;
    do
    {
        frame.serverTime = gNet.mfMSG_ReadFloat(msg);
        frame.messageNum = mMessageNum;
        int delta = gNet.mfMSG_ReadByte(msg);
        frame.flags = gNet.mfMSG_ReadByte(msg);
        if (msg->mbBadRead)
            break;
        if (!std::isfinite(frame.serverTime))
        {
            mfBadMessage("Bad snapshot time");
            break;
        }
        // The server sends how many messages back the old frame lies: message 100 with 3 refers to
        // 97. Zero means that there is no old frame.
        frame.deltaNum = delta == 0 ? -1 : (int)((long long)frame.messageNum - delta);
        const SClientSnapshot* old = nullptr;
        // A result of zero or less, such as message 2 with a distance of 5, is decoded without an
        // old frame.
        if (frame.deltaNum > 0)
        {
            old = &mSnapshots[frame.deltaNum & CL_SNAPSHOT_MASK];
            if (!old->bValid)
                gpSystem->mfPrintf(3, "Delta from invalid frame (not supposed to happen)\n");
            if (old->messageNum != frame.deltaNum)
                gpSystem->mfPrintf(3, "Delta frame too old\n");
            if (Diff(mParseObjectsNum, old->parseObjectsNum) > CL_PARSE_OBJECTS - 32)
                gpSystem->mfPrintf(3, "Delta parseObjectsNum too old\n");
        }
        frame.bValid = 1;
        if (show)
            gpSystem->mfPrintf(5, " %3i: *** Parse PlayerState ***\n", msg->mnReadPos);
        // Without an old frame the player state is a difference from all zeros.
        gNet.mfMSG_ReadDeltaPlayerState(msg, old ? &old->ps : &zeroPs, &frame.ps);
        if (msg->mbBadRead)
            break;
        if (show)
            gpSystem->mfPrintf(5, " %3i: *** Parse Objects Pack ***\n", msg->mnReadPos);
        if (!mfParseObjects(old, &frame))
            break;
        if (show)
            gpSystem->mfPrintf(5, " %3i: *** Parse Areas ***\n", msg->mnReadPos);
        if (!mfParseAreas(old, &frame))
            break;
        ok = 1;
    } while (0);

    if (ok)
    {
        // Messages lost since the last packet have slots that still hold older snapshots, so those
        // slots are marked invalid. After 10, receiving 14 clears 11, 12 and 13. The arithmetic is
        // 64-bit because adding 1 to the largest int would overflow.
        long long from = (long long)mLastPacket.messageNum + 1, to = (long long)frame.messageNum - 1;
        // A longer gap would go round the ring more than once. The start is moved up so that
        // CL_SNAPSHOTS - 1 slots are cleared, which is the whole ring except the new frame's own
        // slot.
        if (to - from + 1 > CL_SNAPSHOTS - 1)
            from = to - (CL_SNAPSHOTS - 2);
        for (long long i = from; i <= to; i++)
            mSnapshots[i & CL_SNAPSHOT_MASK].bValid = 0;
        mLastPacket = frame;
        mSnapshots[frame.messageNum & CL_SNAPSHOT_MASK] = frame;
        gClient.mNewSnapshot = 1;
    }
    // A partly read byte is skipped; a message that ends inside it simply ends.
    if (msg->mnBitPos && msg->mnReadPos >= msg->mnCurSize)
        msg->mnBitPos = 0;
    else
        gNet.mfMSG_ReadAlign(msg);
}

// Copies a stored snapshot and its objects into the caller's frame. Returns 0, with out untouched,
// when the snapshot is too old, invalid, replaced in its slot, or when its objects have been
// overwritten.
int CClientParse::mfGetSnapshot(int number, SClientFrame* out)
{
    if (number > mLastPacket.messageNum)
        gpSystem->mfPrintf(3, "CClientParse::mfGetSnapshot: snapshotNumber > mLastPacket.messageNum\n");
    // Beyond this distance the slot has been taken over by a later message number.
    if ((long long)mLastPacket.messageNum - number >= CL_SNAPSHOTS)
        return 0;
    const SClientSnapshot& s = mSnapshots[number & CL_SNAPSHOT_MASK];
    // Numbers that differ by a multiple of the ring size share a slot, so the stored number has to
    // match as well.
    if (!s.bValid || s.messageNum != number)
        return 0;
    // The snapshot can still be in its slot after its objects are gone, because the object ring
    // fills at its own pace. A difference equal to the ring size is still good: the first object
    // is overwritten by the write after that.
    if (Diff(mParseObjectsNum, s.parseObjectsNum) > CL_PARSE_OBJECTS)
        return 0;
    out->flags = s.flags;
    out->serverTime = s.serverTime;
    memcpy(out->areas, s.areas, sizeof out->areas);
    out->ps = s.ps;
    int count = s.numObjects;
    // The caller's frame may hold fewer objects than the snapshot. The ones with the lowest
    // numbers are kept, since the objects were stored in rising order.
    if (count > CL_FRAME_OBJECTS)
    {
        gpSystem->mfPrintf(3, "CClientParse::mfGetSnapshot: truncated %i objects to %i\n", count, CL_FRAME_OBJECTS);
        count = CL_FRAME_OBJECTS;
    }
    out->numObjects = count;
    for (int i = 0; i < count; i++)
        out->objects[i] = mObjects[(s.parseObjectsNum + i) & CL_PARSE_MASK];
    return 1;
}
