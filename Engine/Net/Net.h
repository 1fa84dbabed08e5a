#pragma once
// The network layer: message bit I/O, delta coding, the connection pool and
// its channels, control packets, server lists and the master server.
#include "Engine/Net/SizeBuf.h"
#include "Engine/Net/NetAddr.h"
#include "Engine/Net/NetState.h"
#include "Engine/Net/NetHostLink.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"

class CNetDriverDgrm;
class CNetLanWINSOCK;

enum
{
    NET_MAXMESSAGE     = 8192,      // packet, datagram and reliable buffers
    NET_MAXRECEIVE     = 65536,     // receive buffer and backlog
    NET_HEADERSIZE     = 10,        // two words and the port word
    NET_MAXPAYLOAD     = NET_MAXMESSAGE - NET_HEADERSIZE,   // what one packet carries
    NET_MAXSTRING      = 2048,
    NET_MAXDRIVERS     = 8,
    NET_MAXLANHOSTS    = 8,
    NET_MAXMASTERROWS  = 1024,
    NET_PROTOCOL       = 3,         // of the control packets
    NET_HOSTPORT       = 29199,
    NET_GAMEPORT       = 29200,
    NET_MASTERPORT     = 29660,
    NET_LOOPSERVERPORT = 770,
    NET_LOOPCLIENTPORT = 771,
};

// Control packet codes (after the word -1).
enum
{
    CCREQ_CONNECT     = 1,
    CCREP_ACCEPT      = 129,
    CCREQ_SERVER_INFO = 2,
    CCREP_SERVER_INFO = 131,
    CCREQ_PING        = 96,
    CCREP_PING        = 97,
    CCMASTER_HEARTBEAT = 92,
    CCMASTER_REMOVE   = 93,
    CCMASTER_LIST     = 94,
    CCMASTER_LISTREP  = 95,
};

// One connection: a channel of numbered datagrams in both directions.
struct SSocket
{
    SSocket*       mpNext;
    double         mdConnectTime;
    double         mdLastMessageTime;
    double         mdLastRequestTime;       // server side: the peer's last connect request
    int            mbDisconnected;
    int            mnDriver;
    int            mnLanDriver;
    int            mnLanSocket;
    SNetAddr       mAddr;
    char           mszAddress[128];
    int            mbClientCrypt;           // client side: set by the game-context parser
    int            mbCryptAllowed;
    int            mnPeerCrypt;             // server side: the client's net_crypt
    int            mnDropped;
    int            mnKind;                  // 1 local, 2 remote
    int            mnIncomingSequence;
    int            mnIncomingAcknowledged;
    int            mnIncomingReliableAcknowledged;
    int            mnIncomingReliableSequence;
    int            mnOutgoingSequence;
    int            mnReliableSequence;
    int            mnLastReliableSequence;
    SSizeBuf       mMessage;                // unreliable data for the next packet
    SSizeBuf       mReliable;               // pending reliable data
    SSizeBuf       mReceive;                // the last packet's payload
    int            mnReliableLength;
    unsigned char  mabReliableData[NET_MAXMESSAGE];
    SSizeBuf       mBacklog;
    unsigned short mnPort;                  // own port word
    unsigned short mnPeerPort;              // the peer's port word
    unsigned char  mabMessage[NET_MAXMESSAGE];
    unsigned char  mabReliable[NET_MAXMESSAGE];
    unsigned char  mabReceive[NET_MAXRECEIVE];
    unsigned char  mabBacklog[NET_MAXRECEIVE];
};

// One row of a server list.
struct SServerRow
{
    char     mszName[64];
    char     mszMap[64];
    char     mszAddress[64];
    int      mnPlayers;
    int      mnMaxPlayers;
    int      mnDriver;
    int      mnLanDriver;
    SNetAddr mAddr;
    int      mnGameType;
    int      mnGameMode;
    int      mnPing;                        // ms, 999 unknown
    unsigned mnLastPing;                    // ms
};
static_assert(sizeof(SServerRow) == 240, "SServerRow is 240 bytes");

struct SNetTimer
{
    SNetTimer* mpNext;
    double     mdTime;
    void       (*mpfnCallback)(void* user);
    void*      mpUser;
};

struct SNetDriverEntry
{
    CNetDriverDgrm* mpDriver;
    int             mbInitialized;
    int             mnControlSocket;
};

struct SLanDriverEntry
{
    CNetLanWINSOCK* mpDriver;
    int             mbInitialized;
    int             mnControlSocket;
};

// Truncation toward zero that stays defined outside the int range.
int NetTruncToInt(float v);

// The network clock: monotonic seconds. The application sets its own clock.
extern double (*gpfnNetClock)();

class CNet
{
public:
    // counts and clock
    int             mnConnectedClients = 0;
    double          mdTime = 0;
    double          mdOldTime = 0;
    int             mbListening = 0;
    int             mbSockets = 0;          // Windows Sockets loaded (no "-notcp")
    int             mnCustomMasks = 0;      // explicit object masks read this frame
    double          mdStartTime = 0;        // network start: the host time counts from it

    // connection pool
    int             mnNumSockets = 0;
    SSocket*        mpFreeSockets = nullptr;
    SSocket*        mpActiveSockets = nullptr;

    // control packets and the driver's packet buffer
    SSizeBuf        mMessage = {};
    unsigned char   mabMessage[NET_MAXMESSAGE];
    unsigned char   mabPacket[NET_MAXMESSAGE];

    // client connect state
    int             mbConnectPending = 0;
    double          mdConnectStart = 0;
    SSocket*        mpPendingConnection = nullptr;
    char            mszServerName[128] = "";
    SNetAddr        mServerAddr = {};

    // LAN search
    int             mbSearching = 0;
    double          mdSearchStart = 0;
    int             mnHosts = 0;
    int             mnHostsPrinted = 0;
    SServerRow      maHosts[NET_MAXLANHOSTS];

    // master server
    SNetAddr        mMasterAddr = {};
    int             mbMasterQuery = 0;
    int             mbMasterPolling = 0;
    int             mbPublishOff = 0;
    SServerRow*     mpMasterRows = nullptr;
    int             mnMasterRows = 0;
    int             mnMasterMax = 0;
    int             mnMasterNext = 0;
    SSocket*        mpMasterConnection = nullptr;
    SNetAddr        mReplyAddr = {};        // where the LAN driver sends the heartbeat

    // local address texts
    char            mszTCPAddress[64] = "";
    char            mszIPXAddress[64] = "";

    // drivers
    int             mnNetDrivers = 0;
    int             mnCurrentDriver = 0;
    SNetDriverEntry maNetDrivers[NET_MAXDRIVERS] = {};
    int             mnLanDrivers = 0;
    SLanDriverEntry maLanDrivers[NET_MAXDRIVERS] = {};

    // timers
    SNetTimer*      mpTimers = nullptr;
    SNetTimer       mConnectRequestTimer = {};
    SNetTimer       mConnectAnswerTimer = {};
    SNetTimer       mSearchBroadcastTimer = {};
    SNetTimer       mSearchListTimer = {};
    SNetTimer       mMasterRequestTimer = {};

    // local loop
    SSizeBuf        mLoopRequest = {};
    SSizeBuf        mLoopAnswer = {};
    SSizeBuf        mLoopToClient = {};
    SSizeBuf        mLoopToServer = {};
    unsigned char   mabLoopRequest[256];
    unsigned char   mabLoopAnswer[256];
    unsigned char   mabLoopToClient[NET_MAXMESSAGE];
    unsigned char   mabLoopToServer[NET_MAXMESSAGE];

    char            mszString[NET_MAXSTRING];

    // messages
    void  mfMSG_WriteBits(SSizeBuf* msg, int value, int bits);
    void  mfMSG_WriteByte(SSizeBuf* msg, int value);
    void  mfMSG_WriteShort(SSizeBuf* msg, int value);
    void  mfMSG_WriteLong(SSizeBuf* msg, int value);
    void  mfMSG_WriteFloat(SSizeBuf* msg, float value);
    void  mfMSG_WriteString(SSizeBuf* msg, const char* text);
    void  mfMSG_WriteCoord(SSizeBuf* msg, float value);
    void  mfMSG_WriteAngle16(SSizeBuf* msg, float degrees);
    void  mfMSG_WriteVector(SSizeBuf* msg, const float* v);
    void  mfMSG_WriteAlign(SSizeBuf* msg);
    void  mfMSG_BeginReading(SSizeBuf* msg);
    int   mfMSG_ReadBits(SSizeBuf* msg, int bits);
    int   mfMSG_ReadChar(SSizeBuf* msg);
    int   mfMSG_ReadByte(SSizeBuf* msg);
    int   mfMSG_ReadShort(SSizeBuf* msg);
    int   mfMSG_ReadLong(SSizeBuf* msg);
    float mfMSG_ReadFloat(SSizeBuf* msg);
    char* mfMSG_ReadString(SSizeBuf* msg);
    float mfMSG_ReadCoord(SSizeBuf* msg);
    float mfMSG_ReadAngle16(SSizeBuf* msg);
    void  mfMSG_ReadVector(SSizeBuf* msg, float* v);
    void  mfMSG_ReadAlign(SSizeBuf* msg);
    int   mfMSG_BitsRead(const SSizeBuf* msg) const;

    // delta coding
    void  mfMSG_WriteDeltaObject(SSizeBuf* msg, const SObjectState* from, const SObjectState* to, int force);
    void  mfParseDeltaObject(SSizeBuf* msg, const SObjectState* from, SObjectState* to, int number);
    void  mfMSG_WriteDeltaPlayerState(SSizeBuf* msg, const PlayerState* from, const PlayerState* to);
    void  mfMSG_ReadDeltaPlayerState(SSizeBuf* msg, const PlayerState* from, PlayerState* to);
    void  mfMSG_WriteDeltaUserCmd(SSizeBuf* msg, const SUCmd* from, const SUCmd* to);
    void  mfMSG_ReadDeltaUserCmd(SSizeBuf* msg, const SUCmd* from, SUCmd* to);

    // start-up, frame, clock and timers
    void   mfInit();
    void   mfShutdown();
    void   mfFrame();
    double mfUpdateTime();
    void   mfScheduleTimer(SNetTimer* node, double seconds);

    // connections and channels
    SSocket* mfNewSSocket();
    void     mfFreeSSocket(SSocket* sock);
    SSocket* mfCheckNewConnections();
    void     mfConnect(const char* server);
    void     mfCloseSocket(SSocket* sock);
    int      mfGetMessage(SSocket* sock);
    int      mfSendReliable(SSocket* sock, SSizeBuf* msg);
    int      mfSendUnreliable(SSocket* sock, SSizeBuf* msg);
    int      mfCanSendReliable(SSocket* sock);
    int      mfNeedReliableSend(SSocket* sock);
    int      mfHasPendingData(SSocket* sock);
    void     mfTransmit(SSocket* sock, int length, const unsigned char* data);
    int      mfProcessPacket(SSocket* sock, SSizeBuf* msg);
    void     mfScramble(SSizeBuf* msg);
    void     mfUnscramble(SSizeBuf* msg);
    int      mfDefaultPort() { return NET_GAMEPORT; }

    // server lists and the master server
    void     mfSearchServers();
    void     mfQueryMasterServer();
    void     mfPublishServer();
    void     mfUnpublishServer();
    int      mfResolveMaster();

    // the timer steps
    void     mfConnectRequestStep();
    void     mfConnectAnswerStep();
    void     mfSearchBroadcastStep();
    void     mfSearchListStep();
    void     mfMasterRequestStep();

    // helpers
    void     mfResetSocket(SSocket* sock);
    SSocket* mfLocalAccept();
    int      mfLocalCheckAnswer();
    void     mfPrintHostRow(const SServerRow* row);
};

extern CNet gNet;

// Console variables of the network layer.
extern CVariable net_showObjsEfficiency;
extern CVariable net_crypt;
extern CVariable net_hostname;            // "hostname"
extern CVariable net_publishmystatus;
extern CVariable net_masterserver;
