// The scripted test client. Event lines it writes, one per line:
//   accepted
//   fragment <code> <bytes>
//   print <style> <level> <text>           (newlines as \n)
//   context protocol=<p> keep=<k> slots=<n> type=<t> mode=<m> title=<text>
//           models=<a,b,..> sounds=<..> effectors=<n> forced=<n> fog=<type>
//   info <text> | command <text> | signon <stage>
//   scorename <slot> <name> | scoreteam <slot> <team> <object> | lightstyle <i> <text>
//   bases <count>                          (the base states before an align)
//   snapshot num=<n> time=<t> d=<d> flags=<f> rel=<0|1> bytes=<packet bytes>
//            at=<client seconds> written=<object entries> objects=<id,..>
//            origin=<x> <y> <z> ground=<object> events=<sequence>:<event>:<parm>,<event>:<parm>
//   object num=<n> id=<id> type=<t> loop=<sound> volume=<byte> parm=<p>
//          origin=<x> <y> <z> delta=<x> <y> <z>   (with mbObjects, per object: the
//          position trajectory's base and delta)
//   state id=<n> model=<index in the context's models> pos=<trType> dur=<trDuration> time=<trTime> base=<x> <y> <z>
//         delta=<x> <y> <z> angles=<trType> fx=<renderfx>   (with mbStates: an object new
//         to the snapshots or whose position trajectory or render effects changed)
//   route <index> | arrived
//   aimed id=<id> origin=<x> <y> <z> | aimed none
//   player health=<h> pm=<move type> team=<t> weapon=<current> owned=<weapon bits, hex> ammo=<index:count,..>
//            (after a snapshot that changed one of them)
//   playerscore <num> <value> | playerping <object> <num> <frags> <ping>
//   paused <state>
//   sound <slot> | namedsound <name> | precache <code> <name> | centre <text>
//   disconnect | bad <what>
// The client program (TestClientMain.cpp) adds "log <level> <text>" for the
// engine's prints, "step <n> ..." for the script's steps, "traffic ..." and,
// last, "end quit|disconnected|time" or "end timed out waiting for ...".
// All have the one form TextLines.h describes and reads.
#include "TestClient.h"
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include "Engine/App/Cmd.h"
#include "Engine/Client/Client.h"
#include "Engine/Server/Server.h"
#include "System/Win32/NetLanWINSOCK.h"

// Keeps every event on one line, whatever the server sent: a newline becomes the two characters \n
// and any other byte below 32 a question mark, so "a", newline, "b", tab, "c" comes out as a\nb?c.
// The unsigned cast lets bytes from 128 up pass unchanged.
static std::string Escape(const char* t)
{
    std::string s;
    for (; *t; t++) {
        if (*t == '\n')
            s += "\\n";
        else if ((unsigned char)*t < 32)
            s += '?';
        else
            s += *t;
    }
    return s;
}

// Formats twice, first to measure and then to write, so a line may have any length. The first pass
// uses up ap, which is why the second needs its own copy. Each line is flushed at once, because a
// test waits for it from another process. mOnLine gets the same text without the newline.
void CTestClient::mfLine(const char* fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string line(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        vsnprintf(line.data(), line.size() + 1, fmt, again);
    va_end(again);
    fputs(line.c_str(), mpOut);
    fputc('\n', mpOut);
    fflush(mpOut);
    if (mOnLine)
        mOnLine(line);
}

// Seconds since mfStart took its clock reading; all the client's times (at=, the send interval,
// the delayed press) are on this scale.
double CTestClient::mfNow() const { return gpfnNetClock() - mdStart; }

// Puts the command line, addresses, port range and client state in place before gNet.mfInit opens
// the network. False when bindAddr is not four numbers with dots, or when no sockets came up.
bool CTestClient::mfStart(int udpport, const char* bindAddr)
{
    // Static because argv points into the port's text: the pointers stay valid after this function
    // returns.
    static std::string port;
    static char* argv[4];
    port = std::to_string(udpport);
    argv[0] = (char*)"NorvaTestClient";
    argv[1] = (char*)"-udpport";
    argv[2] = port.data();
    argv[3] = nullptr;
    StoreCommandLine(3, argv);
    if (bindAddr) {
        unsigned a, b, c, d;
        if (sscanf(bindAddr, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
            return false;
        gnNetLanBindAddr = (a << 24) | (b << 16) | (c << 8) | d;
    }
    gnNetLanBroadcastAddr = 0x7fffffffu;     // nothing leaves the loopback net
    // A game socket on a port of the system's choosing: clients run one
    // after another would otherwise all take the first game port and look
    // to the server like one client starting over.
    gnNetLanClientPortFirst = 0;
    gnNetLanClientPortCount = 1;
    gClient.mState = 1;                      // a client: no listening, one socket of its own
    // No sound is loaded here: a sound field reads as the server's index.
    for (int i = 0; i < 256; i++)
        gClient.maSounds[i] = i;
    gServer.mnMaxClients = gServer.mnSlotLimit = 1;   // the pool's count, as in the engine
    gNet.mfInit();
    mdStart = gpfnNetClock();
    // Everything the client says reliably is gathered in mPending, so mfCommand, mfUserInfo and
    // mfDrop may be called only after this.
    mPending.mpData = mabPending;
    mPending.mnMaxSize = sizeof mabPending;
    return gNet.mbSockets != 0;
}

void CTestClient::mfConnect(const char* server) { gNet.mfConnect(server); }

// Only queues the text, as client message 5; it leaves with a later mfSendPacket, and a silent
// client never sends it.
void CTestClient::mfCommand(const char* line)
{
    gNet.mfMSG_WriteByte(&mPending, 5);
    gNet.mfMSG_WriteString(&mPending, line);
}

void CTestClient::mfUserInfo(const char* info)
{
    gNet.mfMSG_WriteByte(&mPending, 6);
    gNet.mfMSG_WriteString(&mPending, info);
}

// Queues the client's own goodbye (message 2, a code and a text). mbDisconnected is not set here:
// the client goes on until the server's disconnect or a failed read.
void CTestClient::mfDrop(int code, const char* text)
{
    gNet.mfMSG_WriteByte(&mPending, 2);
    gNet.mfMSG_WriteByte(&mPending, code);
    gNet.mfMSG_WriteString(&mPending, text);
}

// Keeps the bytes for the next packet, where they stand in for the snapshot acknowledgement and
// movement command.
void CTestClient::mfRaw(const std::vector<unsigned char>& bytes) { mRaw.push_back(bytes); }

// One turn of the client, to be called over and over: run the network, notice the accepted
// connection, parse every message that waits, then send. Reading comes first so that the packet
// acknowledges the newest snapshot. After a disconnect only gNet.mfFrame still runs.
void CTestClient::mfFrame()
{
    gNet.mfFrame();
    // gClient.mChannel appears when the server has accepted; holding it in mpChannel makes the
    // "accepted" line come once.
    if (!mpChannel && gClient.mChannel && !mbDisconnected) {
        mpChannel = gClient.mChannel;
        mfLine("accepted");
    }
    if (!mpChannel || mbDisconnected)
        return;
    for (;;) {
        int r = gNet.mfGetMessage(mpChannel);
        if (r <= 0) {
            if (r < 0) {
                mfLine("bad read failed");
                mbDisconnected = 1;
            }
            break;
        }
        mnPacketBytes = r;
        mnReceivedBytes += r;
        mnReceivedDatagrams++;
        // Taken from the packet's header before parsing, for the rel= field of the snapshot line.
        mbPacketReliable = (mpChannel->mReceive.mpData[3] & 0x80) != 0;
        SSizeBuf* m = &mpChannel->mReceive;
        mfParse(m);
        if (mbDisconnected)
            return;
    }
    // The second half of the press begun at an intermission: the button was let go there and goes
    // down again here. A negative mdPressAt means no press is due, so it fires once.
    if (mdPressAt >= 0 && mfNow() >= mdPressAt) {
        mnButtons |= 1;
        mdPressAt = -1;
    }
    // At most one packet each 0.02 s, that is 50 a second. A silent client still reads and writes
    // its event lines but sends nothing more.
    if (!mbSilent && mfNow() - mdLastSend >= 0.02)
        mfSendPacket();
}

// Reads messages one after another until the data ends, the server disconnects or a message cannot
// be read. It also runs nested, on a context put together from fragments, so it must depend on msg
// alone and not on the channel's buffer.
void CTestClient::mfParse(SSizeBuf* msg)
{
    while (!mbDisconnected) {
        // Catches a handler that ran past the end of the data but still returned true.
        if (msg->mbBadRead) {
            mfLine("bad read");
            return;
        }
        if (msg->mnReadPos >= msg->mnCurSize)
            return;
        int code = gNet.mfMSG_ReadByte(msg);
        if (msg->mbBadRead)
            return;
        if (!mfParseMessage(msg, code))
            return;
    }
}

// Reads one message. Messages carry no length, so each case must consume exactly its own fields,
// even those it has no use for; one byte too few or too many and the next code is garbage. False
// ends the whole buffer.
bool CTestClient::mfParseMessage(SSizeBuf* msg, int code)
{
    switch (code) {
    case 1:
        return true;
    case 2:
        mfLine("disconnect");
        mbDisconnected = 1;
        return false;
    // The value is not used, but its four bytes must be passed over.
    case 3:
        gNet.mfMSG_ReadLong(msg);
        return true;
    case 4: {
        int style = gNet.mfMSG_ReadByte(msg);
        int level = gNet.mfMSG_ReadByte(msg);
        const char* text = gNet.mfMSG_ReadString(msg);
        mfLine("print %i %i %s", style, level, Escape(text).c_str());
        return true;
    }
    case 5:
        mfLine("command %s", Escape(gNet.mfMSG_ReadString(msg)).c_str());
        return true;
    case 6:
        return mfParseContext(msg);
    case 7: {
        int i = gNet.mfMSG_ReadByte(msg);
        mfLine("lightstyle %i %s", i, Escape(gNet.mfMSG_ReadString(msg)).c_str());
        return true;
    }
    case 8: {
        int i = gNet.mfMSG_ReadByte(msg);
        mfLine("scorename %i %s", i, Escape(gNet.mfMSG_ReadString(msg)).c_str());
        return true;
    }
    case 9: {
        int num = gNet.mfMSG_ReadByte(msg);
        float value = gNet.mfMSG_ReadFloat(msg);
        mfLine("playerscore %i %g", num, value);
        return true;
    }
    case 10: {
        int obj = gNet.mfMSG_ReadShort(msg);
        int num = gNet.mfMSG_ReadByte(msg);
        int frags = gNet.mfMSG_ReadShort(msg);
        float ping = gNet.mfMSG_ReadFloat(msg);
        mfLine("playerping %i %i %i %g", obj, num, frags, ping);
        return true;
    }
    // The flags say which optional fields follow, and these must be read in just this order. Flags
    // 0x05, for example, mean the slot, then a vector (0x01) and three angles (0x04), with no
    // short and no single bytes.
    case 11: {
        int flags = gNet.mfMSG_ReadByte(msg);
        int slot = gNet.mfMSG_ReadShort(msg);
        float v[3];
        if (flags & 0x80)
            gNet.mfMSG_ReadShort(msg);
        if (flags & 0x01)
            gNet.mfMSG_ReadVector(msg, v);
        if (flags & 0x02)
            gNet.mfMSG_ReadVector(msg, v);
        if (flags & 0x04)
            for (int k = 0; k < 3; k++)
                gNet.mfMSG_ReadAngle16(msg);
        if (flags & 0x08)
            gNet.mfMSG_ReadByte(msg);
        if (flags & 0x20)
            gNet.mfMSG_ReadByte(msg);
        if (flags & 0x40)
            gNet.mfMSG_ReadByte(msg);
        mfLine("sound %i", slot);
        return true;
    }
    // Writes no event line; the fields are read only to reach the next message.
    case 12: {
        int flags = gNet.mfMSG_ReadByte(msg);
        if (flags & 0x80)
            gNet.mfMSG_ReadShort(msg);
        if (flags & 0x40)
            gNet.mfMSG_ReadByte(msg);
        return true;
    }
    case 13: {
        int flags = gNet.mfMSG_ReadByte(msg);
        mfLine("namedsound %s", Escape(gNet.mfMSG_ReadString(msg)).c_str());
        if (flags & 0x20)
            gNet.mfMSG_ReadByte(msg);
        return true;
    }
    case 15: {
        int slot = gNet.mfMSG_ReadByte(msg);
        int team = gNet.mfMSG_ReadByte(msg);
        int obj = gNet.mfMSG_ReadShort(msg);
        mfLine("scoreteam %i %i %i", slot, team, obj);
        return true;
    }
    case 16:
        mfLine("info %s", Escape(gNet.mfMSG_ReadString(msg)).c_str());
        return true;
    // The object number has 10 bits, so it runs from 0 to 1023. The base state is a delta from an
    // all-zero state, and mfParseSnapshot later builds objects on it that the older snapshot did
    // not have.
    case 17: {
        int n = gNet.mfMSG_ReadBits(msg, 10);
        if (msg->mbBadRead)
            return false;
        SObjectState zero = {};
        gNet.mfParseDeltaObject(msg, &zero, &maBase[n], n);
        mnBases++;
        return true;
    }
    case 18:
        mfLine("paused %i", gNet.mfMSG_ReadByte(msg));
        return true;
    case 19: {
        mnSignon = gNet.mfMSG_ReadByte(msg);
        mfLine("signon %i", mnSignon);
        static const char* next[] = { nullptr, "prespawn", "spawn", "begin" };
        // Stages 1 to 3 are answered with the script's own lines when there are some, else with
        // prespawn, spawn and begin. With mnStopAt 2, stage 1 is answered and stage 2 makes the
        // client silent.
        if (mnSignon >= 1 && mnSignon <= 3 && mnSignon < mnStopAt && !maAnswers[mnSignon].empty())
            for (const std::string& line : maAnswers[mnSignon])
                mfCommand(line.c_str());
        else if (mnSignon >= 1 && mnSignon <= 3 && mnSignon < mnStopAt)
            mfCommand(next[mnSignon]);
        else if (mnSignon >= mnStopAt)
            mbSilent = true;       // a client that stops signing on falls silent
        return true;
    }
    case 20:
        mfLine("centre %s", Escape(gNet.mfMSG_ReadString(msg)).c_str());
        return true;
    case 21:
        gNet.mfMSG_ReadFloat(msg);
        mfLine("centre %s", Escape(gNet.mfMSG_ReadString(msg)).c_str());
        return true;
    case 22: {
        std::string text = Escape(gNet.mfMSG_ReadString(msg));
        int value = gNet.mfMSG_ReadShort(msg);
        mfLine("intermission %i %s", value, text.c_str());
        // The intermission began: release the attack button and press it
        // again a moment later, which makes the player ready.
        if (mbReadyAtIntermission && (value & 0x1) && !(value & 0x100)) {
            mnButtons &= ~1;
            mdPressAt = mfNow() + 0.5;
        }
        return true;
    }
    case 23:
        return true;
    case 24:
    // A part of a message too long for one packet: 24 is followed by more, 25 is the last. The
    // payload is whole bytes, hence the align before it. The length is checked against what is
    // left in the packet before anything is copied.
    case 25: {
        int n = gNet.mfMSG_ReadShort(msg);
        gNet.mfMSG_ReadAlign(msg);
        if (msg->mbBadRead || n < 0 || n > msg->mnCurSize - msg->mnReadPos) {
            mfLine("bad fragment");
            return false;
        }
        mBacklog.insert(mBacklog.end(), msg->mpData + msg->mnReadPos, msg->mpData + msg->mnReadPos + n);
        msg->mnReadPos += n;
        mfLine("fragment %i %i", code, n);
        if (code == 25) {
            // The collected context is parsed as a message of its own.
            std::vector<unsigned char> data;
            // The swap empties the backlog before the nested parse, so the next set of fragments
            // starts clean, and data keeps the bytes alive while b points at them.
            data.swap(mBacklog);
            SSizeBuf b = {};
            b.mpData = data.data();
            b.mnMaxSize = b.mnCurSize = (int)data.size();
            gNet.mfMSG_BeginReading(&b);
            mfParse(&b);
        }
        return true;
    }
    case 26:
        return mfParseSnapshot(msg);
    // Reports how many base states came since the last such message, then starts the count anew.
    case 27:
        gNet.mfMSG_ReadAlign(msg);
        mfLine("bases %i", mnBases);
        mnBases = 0;
        return true;
    case 28:
    case 29:
        mfLine("precache %i %s", code, Escape(gNet.mfMSG_ReadString(msg)).c_str());
        return true;
    }
    // The length of an unknown message cannot be known, so the rest of the buffer is given up.
    mfLine("bad code %i", code);
    return false;
}

// Reads names up to an empty string, a failed read or 256 entries. The names go to *out, whose old
// contents are dropped, and come back joined: "a" and "b" give "a,b".
static std::string ReadList(SSizeBuf* msg, std::vector<std::string>* out)
{
    std::string joined;
    out->clear();
    for (int i = 0; i < 256; i++) {
        const char* s = gNet.mfMSG_ReadString(msg);
        if (msg->mbBadRead || !s[0])
            break;
        out->push_back(s);
        joined += (i ? "," : "") + std::string(s);
    }
    return joined;
}

// Reads what the server says about the level, in its fixed order, and writes it as one line. A
// read past the end gives "bad context" in place of that line, though mModels and mSounds have
// been replaced by then.
bool CTestClient::mfParseContext(SSizeBuf* msg)
{
    float protocol = gNet.mfMSG_ReadFloat(msg);
    int keep = gNet.mfMSG_ReadShort(msg);
    int slots = gNet.mfMSG_ReadByte(msg);
    int type = gNet.mfMSG_ReadByte(msg);
    int mode = gNet.mfMSG_ReadLong(msg);
    std::string title = Escape(gNet.mfMSG_ReadString(msg));
    std::string models = ReadList(msg, &mModels);
    // No model is loaded here: an object's model reads as its place in the
    // context's list (the "model=" of the state lines).
    for (size_t i = 0; i < mModels.size() && i < 256; i++)
        gClient.maModels[i] = (int)i;
    std::string sounds = ReadList(msg, &mSounds);
    int effectors = gNet.mfMSG_ReadLong(msg);
    // The count comes from the message, so the loop also stops at the first failed read and at
    // 4096; a damaged count cannot hold it up.
    for (int i = 0; i < effectors && i < 4096 && !msg->mbBadRead; i++) {
        gNet.mfMSG_ReadString(msg);
        gNet.mfMSG_ReadLong(msg);
    }
    int forced = gNet.mfMSG_ReadShort(msg);
    for (int i = 0; i < forced && i < 4096 && !msg->mbBadRead; i++) {
        gNet.mfMSG_ReadString(msg);
        gNet.mfMSG_ReadString(msg);
    }
    std::string fog = gNet.mfMSG_ReadString(msg);
    for (int i = 0; i < 4; i++)
        gNet.mfMSG_ReadFloat(msg);
    if (msg->mbBadRead) {
        mfLine("bad context");
        return false;
    }
    mfLine("context protocol=%.1f keep=%i slots=%i type=%i mode=%i title=%s models=%s sounds=%s effectors=%i "
           "forced=%i fog=%s",
           protocol, keep, slots, type, mode, title.c_str(), models.c_str(), sounds.c_str(), effectors, forced,
           fog.c_str());
    return true;
}

// Rebuilds a full frame from a delta: header, player state, objects, area bytes. Until all of it
// has been read nothing is stored, so after a failed read the previous frame is still the latest
// and the one acknowledged. The event lines come after the storing, each kind behind its own
// switch.
bool CTestClient::mfParseSnapshot(SSizeBuf* msg)
{
    SFrame f = {};
    f.messageNum = gNet.mfMSG_ReadLong(msg);
    f.serverTime = gNet.mfMSG_ReadFloat(msg);
    int d = gNet.mfMSG_ReadByte(msg);
    f.flags = gNet.mfMSG_ReadByte(msg);
    if (msg->mbBadRead)
        return false;
    const SFrame* old = nullptr;
    // d is how many messages back the base lies, 0 for none: message 20 with d=3 builds on message
    // 17. The ring may hold another message in that slot by now, so its number is checked too.
    // Without the base, reading goes on as for a full snapshot.
    if (d) {
        old = &maFrames[(f.messageNum - d) & (FRAMES - 1)];
        if (!old->valid || old->messageNum != f.messageNum - d) {
            mfLine("bad delta base %i", f.messageNum - d);
            old = nullptr;
        }
    }
    static const PlayerState zero = {};
    gNet.mfMSG_ReadDeltaPlayerState(msg, old ? &old->ps : &zero, &f.ps);
    size_t oi = 0;
    int written = 0;
    // Merges the message's objects into the older frame's; both run in rising number, and 0 ends
    // the message's list. With 3, 5, 9 before and 5, 7 sent, 3 is carried over, 5 is a delta from
    // its old state, 7 one from its base state, and 9 is carried over after the loop.
    for (;;) {
        int n = gNet.mfMSG_ReadBits(msg, 10);
        if (msg->mbBadRead)
            return false;
        if (n == 0)
            break;
        while (old && oi < old->objects.size() && old->objects[oi].Id < n)
            f.objects.push_back(old->objects[oi++]);
        SObjectState s;
        if (old && oi < old->objects.size() && old->objects[oi].Id == n)
            gNet.mfParseDeltaObject(msg, &old->objects[oi++], &s, n);
        else
            gNet.mfParseDeltaObject(msg, &maBase[n], &s, n);
        if (msg->mbBadRead)
            return false;
        written++;
        // An Id of 0 after the delta means the object is gone: it counts as written but does not
        // enter the frame.
        if (s.Id)
            f.objects.push_back(s);
    }
    while (old && oi < old->objects.size())
        f.objects.push_back(old->objects[oi++]);
    f.areaBytes = gNet.mfMSG_ReadByte(msg);
    for (int i = 0; i < f.areaBytes && i < 32; i++)
        f.areas[i] = (unsigned char)gNet.mfMSG_ReadByte(msg);
    if (msg->mbBadRead)
        return false;
    gNet.mfMSG_ReadAlign(msg);
    f.valid = 1;
    // The mask picks the slot, so FRAMES must be a power of two. mpLast points into this ring, and
    // the steering and mfSendPacket read the player's state through it.
    maFrames[f.messageNum & (FRAMES - 1)] = f;
    mpLast = &maFrames[f.messageNum & (FRAMES - 1)];
    mnMessageNum = f.messageNum;
    mnSnapshots++;
    // The first snapshot ties the client's clock to the server's, which mfSendPacket needs to date
    // its commands, and fixes the view that mfFace counts from.
    if (mdCmdBase < 0) {
        mdCmdBase = mfNow();
        mCmdServerBase = f.serverTime;
        mFirstViewYaw = f.ps.viewangles[1];
    }
    if (mbWatch) {
        mfLine("self origin=%.1f %.1f %.1f velocity=%.1f %.1f %.1f rf=%i", f.ps.origin[0], f.ps.origin[1],
               f.ps.origin[2], f.ps.velocity[0], f.ps.velocity[1], f.ps.velocity[2], f.ps.rfFlags);
        if (mWatched.size() < MAX_OBJECTS_SEEN)
            mWatched.resize(MAX_OBJECTS_SEEN, { 0, 0.f });
        for (const SObjectState& o : f.objects) {
            // Only objects of type 8 are followed, and a number outside mWatched is skipped before
            // it is used as an index.
            if (o.Id <= 0 || o.Id >= MAX_OBJECTS_SEEN || o.eCLOBType != 8)
                continue;
            // A line is written only when the type or duration of the motion changes. The list
            // starts with zeros, so an object first seen with both at 0 gives none.
            std::pair<int, float> now(o.tPos.trType, o.tPos.trDuration);
            if (now == mWatched[o.Id])
                continue;
            mWatched[o.Id] = now;
            mfLine("mover id=%i type=%i duration=%.3f base=%.1f %.1f %.1f delta=%.1f %.1f %.1f", o.Id,
                   o.tPos.trType, o.tPos.trDuration, o.tPos.trBase[0], o.tPos.trBase[1], o.tPos.trBase[2],
                   o.tPos.trDelta[0], o.tPos.trDelta[1], o.tPos.trDelta[2]);
        }
    }
    mfSteer(f);
    if (mbStates)
        mfStateLines(f, old);
    if (mbState)
        mfStateLine(f);
    // The player's own state, whenever what the commands change has changed.
    std::string ammo;
    // Only counters that are not 0 are listed, as index:count: 50 at index 2 and 10 at index 3
    // give "2:50,3:10".
    for (int i = 0; i < 16; i++)
        if (f.ps.ammo[i])
            ammo += (ammo.empty() ? "" : ",") + std::to_string(i) + ":" + std::to_string(f.ps.ammo[i]);
    char player[256];
    snprintf(player, sizeof player, "player health=%i pm=%i team=%i weapon=%i owned=%x ammo=%s", f.ps.stats[0],
             f.ps.ePM, f.ps.persistant[2], f.ps.stats[2], (unsigned short)f.ps.stats[7], ammo.empty() ? "-" : ammo.c_str());
    if (mLastPlayer != player) {
        mLastPlayer = player;
        mfLine("%s", player);
    }
    // A quiet client writes the snapshot and object lines for its first snapshot only; the lines
    // above this point still come.
    if (mbQuiet && mnSnapshots > 1)
        return true;
    std::string ids;
    for (const SObjectState& o : f.objects)
        ids += (ids.empty() ? "" : ",") + std::to_string(o.Id);
    mfLine("snapshot num=%i time=%.3f d=%i flags=%i rel=%i bytes=%i at=%.3f written=%i objects=%s origin=%.1f %.1f %.1f"
           " ground=%i events=%i:%i:%i,%i:%i",
           f.messageNum, f.serverTime, d, f.flags, mbPacketReliable, mnPacketBytes, mfNow(), written,
           ids.empty() ? "-" : ids.c_str(), f.ps.origin[0], f.ps.origin[1], f.ps.origin[2], f.ps.groundObjectNum,
           f.ps.eventSequence, f.ps.events[0], f.ps.eventParms[0], f.ps.events[1], f.ps.eventParms[1]);
    if (mbObjects)
        for (const SObjectState& o : f.objects)
            mfLine("object num=%i id=%i type=%i loop=%i volume=%i parm=%i origin=%.1f %.1f %.1f delta=%.1f %.1f %.1f",
                   f.messageNum, o.Id, o.eCLOBType, o.loopSound, o.lightstyle, o.eventParm, o.tPos.trBase[0],
                   o.tPos.trBase[1], o.tPos.trBase[2], o.tPos.trDelta[0], o.tPos.trDelta[1], o.tPos.trDelta[2]);
    return true;
}

// Walks the new and old lists side by side, which works because both are in rising Id order.
// Without an old frame every object counts as new. A change of the base position alone gives no
// line: only type, duration, time and render effects are compared.
void CTestClient::mfStateLines(const SFrame& f, const SFrame* old)
{
    size_t oi = 0;
    for (const SObjectState& o : f.objects) {
        while (old && oi < old->objects.size() && old->objects[oi].Id < o.Id)
            oi++;
        const SObjectState* was = old && oi < old->objects.size() && old->objects[oi].Id == o.Id ? &old->objects[oi] : nullptr;
        if (was && was->tPos.trType == o.tPos.trType && was->tPos.trDuration == o.tPos.trDuration &&
            was->tPos.trTime == o.tPos.trTime && was->renderfx == o.renderfx)
            continue;
        mfLine("state id=%i model=%i pos=%i dur=%.3f time=%.3f base=%.1f %.1f %.1f delta=%.1f %.1f %.1f angles=%i fx=%i",
               o.Id, o.ModIndex, o.tPos.trType, o.tPos.trDuration, o.tPos.trTime, o.tPos.trBase[0],
               o.tPos.trBase[1], o.tPos.trBase[2], o.tPos.trDelta[0], o.tPos.trDelta[1], o.tPos.trDelta[2],
               o.tAngles.trType, o.renderfx);
    }
}

// Takes routes as x y pairs split by spaces, with semicolons between routes: "10 20 30 40;50 60"
// gives one of two points and one of one point. It only stores them; mfSteer picks one at the next
// snapshot.
void CTestClient::mfSetRoutes(const std::string& text)
{
    mRoutes.clear();
    std::vector<float> r;
    std::string t;
    for (size_t i = 0; i <= text.size(); i++) {
        // One step past the end reads as a semicolon, so the last number and the last route are
        // closed without one in the text.
        char c = i < text.size() ? text[i] : ';';
        if (c == ';' || c == ' ') {
            if (!t.empty())
                r.push_back((float)atof(t.c_str()));
            t.clear();
            if (c == ';' && r.size() >= 2) {
                mRoutes.push_back(r);
                r.clear();
            }
        } else {
            t += c;
        }
    }
    mbRouting = !mRoutes.empty();
}

// The route nearest the player goes to the walker as its points.
void CTestClient::mfSteer(const SFrame& f)
{
    if (!mbRouting)
        return;
    // The choice is made once per mfSetRoutes, from where the player stands at that snapshot.
    mbRouting = false;
    const float* at = f.ps.origin;
    size_t best = 0;
    float bestD = 1e30f;
    // Only the first point of each route is compared. Squared distances are enough to find the
    // smallest.
    for (size_t i = 0; i < mRoutes.size(); i++) {
        float dx = mRoutes[i][0] - at[0], dy = mRoutes[i][1] - at[1];
        if (dx * dx + dy * dy < bestD) {
            bestD = dx * dx + dy * dy;
            best = i;
        }
    }
    const std::vector<float>& r = mRoutes[best];
    // The route replaces the points still to be walked; a number without a partner at its end is
    // left out.
    mWalk.clear();
    for (size_t i = 0; i + 1 < r.size(); i += 2)
        mWalk.push_back({ r[i], r[i + 1] });
    mbAnnounceArrival = true;
    mfLine("route %i", (int)best);
}

// What the player state and the objects show, as one line when it changed:
// "state time=<t> ePM=<n> stats=<16> pers=<16> ammo=<16> ev=<seq>:<e0>/<p0>,<e1>/<p1>
// origin=<x y z> objs=<id>:<type>:<weapon>:<event>/<parm>:<model>;..." (ints;
// the origin rounded).
void CTestClient::mfStateLine(const SFrame& f)
{
    // Fixed buffers: the engine's allocator maps large blocks one by one,
    // too slow for a line per snapshot.
    static char state[32768], last[32768];
    size_t n = 0;
    // snprintf returns the length it would have needed, so n can run past the buffer when the text
    // is cut. The test here then stops further writing, and n is clamped before the closing zero
    // is set.
    auto put = [&](const char* fmt, auto... v) {
        if (n < sizeof state)
            n += (size_t)snprintf(state + n, sizeof state - n, fmt, v...);
    };
    const PlayerState& ps = f.ps;
    put("ePM=%i ev=%i:%i/%i,%i/%i origin=%.0f %.0f %.0f", ps.ePM, ps.eventSequence, ps.events[0], ps.eventParms[0],
        ps.events[1], ps.eventParms[1], ps.origin[0], ps.origin[1], ps.origin[2]);
    const short* lists[3] = { ps.stats, ps.persistant, ps.ammo };
    const char* names[3] = { " stats=", " pers=", " ammo=" };
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 16; i++)
            put("%s%i", i ? "," : names[k], lists[k][i]);
    put(" objs=%s", f.objects.empty() ? "-" : "");
    for (size_t i = 0; i < f.objects.size(); i++) {
        const SObjectState& o = f.objects[i];
        put("%s%i:%i:%i:%i/%i:%i", i ? ";" : "", o.Id, o.eCLOBType, o.weapon, o.eEvent, o.eventParm, o.ModIndex);
    }
    if (n >= sizeof state)
        n = sizeof state - 1;
    state[n] = 0;
    // The snapshot's time is not part of the compared text, as it would make every line differ; it
    // is added only when writing.
    if (!strcmp(state, last))
        return;
    memcpy(last, state, n + 1);
    mfLine("state time=%.3f %s", f.serverTime, state);
}

// Turns relative to the view of the first snapshot. The server adds its delta angle to ours, so it
// is taken off here: first view 90, degrees 45 and a delta of 16384 (90 degrees) give a yaw of 45.
void CTestClient::mfFace(float degrees)
{
    mYawSpeed = 0;
    // The view is the command's angle plus the player's delta angle.
    float delta = mpLast ? mpLast->ps.delta_angles[1] * 360.0f / 65536.0f : 0;
    mYaw = mFirstViewYaw + degrees - delta;
}

// Unlike mfFace this takes a direction of the world, and it drops the walk: with points left,
// mfSendPacket would turn the view to the next one again.
void CTestClient::mfHeading(float degrees)
{
    mYawSpeed = 0;
    mWalk.clear();
    mnForward = 0;
    float delta = mpLast ? mpLast->ps.delta_angles[1] * 360.0f / 65536.0f : 0;
    mYaw = degrees - delta;
}

// Turns to the nearest object of the type in the latest snapshot, measured level, without height;
// offset is added in degrees. The player itself and anything less than one unit away are passed
// over, since they give no usable direction. An object due along +y (dx 0, dy 100) gives 90 before
// the offset and delta.
void CTestClient::mfAim(int type, float offset)
{
    const SObjectState* best = nullptr;
    float bestD = 1e30f, dx = 0, dy = 0;
    if (!mpLast) {
        mfLine("aimed none");
        return;
    }
    for (const SObjectState& o : mpLast->objects) {
        float x = o.tPos.trBase[0] - mpLast->ps.origin[0], y = o.tPos.trBase[1] - mpLast->ps.origin[1];
        float d = x * x + y * y;
        if (o.eCLOBType != type || o.Id == mpLast->ps.numObj || d < 1 || d >= bestD)
            continue;
        best = &o, bestD = d, dx = x, dy = y;
    }
    if (!best) {
        mfLine("aimed none");
        return;
    }
    mYawSpeed = 0;
    mYaw = (float)(std::atan2(dy, dx) * 180 / M_PI) + offset - mpLast->ps.delta_angles[1] * 360.0f / 65536;
    mfLine("aimed id=%i origin=%.1f %.1f %.1f", best->Id, best->tPos.trBase[0], best->tPos.trBase[1],
           best->tPos.trBase[2]);
}

// Adds a point behind those still to be walked. "arrived" comes once, when the last is done, if
// any call since the previous arrival asked for it.
void CTestClient::mfWalkTo(float x, float y, bool announce)
{
    mWalk.push_back({ x, y });
    mbAnnounceArrival |= announce;
}

// Builds and sends one packet: a header that acknowledges the latest snapshot, then one movement
// command as soon as there is a snapshot to steer by. Queued reliable text goes along. It also
// moves the walk forward, so a client that sends nothing does not walk.
void CTestClient::mfSendPacket()
{
    double now = mfNow();
    double step = now - mdLastSend;
    mdLastSend = now;
    unsigned char data[4096];
    SSizeBuf buf = {};
    buf.mpData = data;
    buf.mnMaxSize = sizeof data;
    gNet.mfMSG_WriteByte(&buf, 7);
    gNet.mfMSG_WriteLong(&buf, 0);
    gNet.mfMSG_WriteLong(&buf, mnMessageNum);
    gNet.mfMSG_WriteLong(&buf, 0);
    if (mpLast) {
        // Turning goes by the time since the last packet, so its speed does not depend on how
        // often packets leave.
        mYaw += mYawSpeed * (float)step;
        if (!mWalk.empty()) {
            float dx = mWalk[0].first - mpLast->ps.origin[0], dy = mWalk[0].second - mpLast->ps.origin[1];
            const float vz = mpLast->ps.velocity[2];
            const float* o = mpLast->ps.origin;
            // Squared distance moved since the last packet. A jump of more than 256 units, or an
            // upward speed that rises past 300, means the player was thrown or teleported; the
            // point in hand then counts as reached, so the walk goes on from the landing.
            float jump = 0;
            for (int i = 0; i < 3; i++)
                jump += (o[i] - mRouteLast[i]) * (o[i] - mRouteLast[i]);
            // Nothing throws a player who passes through walls (move type 1):
            // a long way between two late snapshots is only speed.
            bool thrown = mbRouteSeen && mpLast->ps.ePM != 1 && ((vz > 300 && mRouteVz <= 300) || jump > 256 * 256);
            mbRouteSeen = true;
            memcpy(mRouteLast, o, sizeof mRouteLast);
            mRouteVz = vz;
            // Within 12 units is close enough. One point at most is finished per packet, and the
            // player stands until the next packet turns to the following one.
            if (dx * dx + dy * dy <= 12 * 12 || thrown) {
                mWalk.erase(mWalk.begin());
                mnForward = 0;
                if (mWalk.empty() && mbAnnounceArrival) {
                    mbAnnounceArrival = false;
                    mfLine("arrived");
                }
            } else {
                // The server adds the view's delta angles to the command's.
                mYaw = (float)(std::atan2(dy, dx) * 180 / M_PI) - mpLast->ps.delta_angles[1] * 360.0f / 65536;
                // No steering in the air: a throw keeps its own line.
                mnForward = fabsf(vz) > 5 ? 0 : 127;
            }
        }
        SUCmd cmd = {};
        // The command's time is the server's time at the first snapshot plus the seconds since. It
        // must keep rising, so it is at least 0.002 s after the last: if 11.5 was just sent and
        // 11.5 comes out again, 11.502 goes.
        float t = mCmdServerBase + (float)(now - mdCmdBase);
        if (t < mLastCmdTime + 0.002f)
            t = mLastCmdTime + 0.002f;
        mLastCmdTime = t;
        cmd.time = t;
        // A full turn is 65536 steps. The cast to short wraps and keeps the direction: 270 degrees
        // is 49152, sent as -16384.
        cmd.viewangles[1] = (short)(int)std::lround(mYaw * 65536.0 / 360.0);
        cmd.forwardmove = mnForward;
        cmd.sidemove = mnSide;
        cmd.upmove = mnUp;
        cmd.buttons = mnButtons;
        gNet.mfMSG_WriteByte(&buf, mpLast->messageNum == mnMessageNum ? 3 : 4);
        // One command follows, written as a delta from an all-zero one, so reading it does not
        // depend on an earlier packet having arrived.
        gNet.mfMSG_WriteByte(&buf, 1);
        SUCmd zero = {};
        gNet.mfMSG_WriteDeltaUserCmd(&buf, &zero, &cmd);
        mLastCmd = cmd;
    }
    gNet.mfMSG_WriteAlign(&buf);
    for (auto& r : mRaw) {
        // A raw payload replaces the packet's own.
        buf.mnCurSize = 0;
        MSG_WriteData(&buf, r.data(), (int)r.size());
    }
    mRaw.clear();
    // Saves up to 64 packets as files, starting with the first snapshot; reliable text still
    // waiting is put behind the packet's own bytes.
    if (!mSeedFolder.empty() && mpLast && mnSeeds < 64) {
        std::string name = mSeedFolder + "/client-" + std::to_string(mnSeeds++);
        if (FILE* f = fopen(name.c_str(), "wb")) {
            fwrite(buf.mpData, 1, (size_t)buf.mnCurSize, f);
            if (mPending.mnCurSize)
                fwrite(mPending.mpData, 1, (size_t)mPending.mnCurSize, f);
            fclose(f);
        }
    }
    gNet.mfSendUnreliable(mpChannel, &buf);
    // The queue is emptied only when the channel took it; otherwise the text stays and is offered
    // again with the next packet.
    if (mPending.mnCurSize && gNet.mfSendReliable(mpChannel, &mPending) >= 0)
        MSG_Clear(&mPending);
    gNet.mfTransmit(mpChannel, mpChannel->mMessage.mnCurSize, mpChannel->mMessage.mpData);
    MSG_Clear(&mpChannel->mMessage);
}
