// The software mixer.
#include "Engine/Sound/SoundMixDevice.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Sound/Sound.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Basic/Random.h"
#include <cmath>
#include <cstdint>
#include <cstring>

// Mixes sound channels in software and writes the result into a looping output buffer. mfPlay
// fills a channel; mfUpdate refreshes positions and volumes, folds equal loops together and calls
// the derived device's mfMixAhead. From there mfMixEndTime says how far to paint, and
// mfPaintChannels sums the channels block by block and hands each block to mfTransferPaintBuffer.
// Times count output frames: mnSoundTime follows the output position, mnPaintTime marks how far
// the mix has got, and a channel's mnEnd is on the same scale.
int CSoundMixDevice::sPaintBuffer[MIX_PAINT_SAMPLES][2];
int CSoundMixDevice::sScaleTable[32][256];
int CSoundMixDevice::snBuffers;
int CSoundMixDevice::snOldPos;

namespace {

// The local player's object; 0 before the client has one.
inline bool IsLocalPlayer(int object)
{
    return object > 0 && object == gcCLG.mnPlayerNum;
}

inline int Clip16(int64_t v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : (int)v);
}

// The volumes go to zero too, because mfUpdate tests them right after mfSpatialize, which may have
// freed the channel.
void FreeChannel(SSoundChannel* ch)
{
    ch->mnSound = 0;
    ch->mnLeft = ch->mnRight = 0;
}

} // namespace

// One row per volume step of 8, indexed by the raw sample byte read as signed. Volume 255 uses row
// 31, so a sample of 100 gives 31 * 8 * 100 = 24800, which is on the scale of 16-bit samples.
void CSoundMixDevice::mfBuildScaleTable()
{
    for (int v = 0; v < 32; v++)
        for (int b = 0; b < 256; b++)
            sScaleTable[v][b] = v * 8 * (signed char)b;
}

// Takes the one-shot slot with the least time left; a sound that has run out has zero or negative
// life and so wins over a running one. Sounds of the local player give way only to the local
// player, so -1 comes back when they hold all the one-shot slots and another object asks.
int CSoundMixDevice::mfPickChannel(int object)
{
    int best = -1;
    int bestLife = 0;
    for (int i = 0; i < MIX_ONESHOTS; i++)
    {
        const SSoundChannel& ch = mChannels[i];
        if (ch.mnSound && IsLocalPlayer(ch.mnObject) && !IsLocalPlayer(object))
            continue;
        int life = ch.mnEnd - mnPaintTime;
        if (best < 0 || life < bestLife)
        {
            best = i;
            bestLife = life;
        }
    }
    if (best >= 0)
        mChannels[best].mnSound = 0;
    return best;
}

void CSoundMixDevice::mfSpatialize(SSoundChannel* ch)
{
    const int slot = (int)(ch - mChannels);
    // A loop lives only while mfPlay asks for it again in each engine frame; without a fresh stamp
    // it ends here.
    if (slot >= MIX_ONESHOTS && ch->mnFrame != gHostState.mnFrameNumber)
    {
        FreeChannel(ch);
        return;
    }
    // The player's own sounds, and those with neither object nor position, play at full volume on
    // both sides.
    if (IsLocalPlayer(ch->mnObject) || (ch->mnObject <= 0 && !(ch->mnFlags & SND_POSITIONED)))
    {
        ch->mnLeft = ch->mnRight = ch->mnMaster;
        return;
    }
    float d[3] = { ch->mOrigin[0] - mListenerOrigin[0], ch->mOrigin[1] - mListenerOrigin[1],
                   ch->mOrigin[2] - mListenerOrigin[2] };
    float dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A source exactly at the listener keeps a zero direction, which gives equal sides and avoids
    // a division by zero.
    if (dist != 0)
        for (float& c : d)
            c /= dist;
    // Volume falls linearly to nothing at 1 / mflDistMul units, 1000 for channels set up by
    // mfPlay. With master 255, distance 250 and dot 0.5, the right gets 255 * 0.75 * 1.5 = 286 and
    // the left 255 * 0.75 * 0.5 = 95, so one side can exceed 255.
    const float scale = 1.0f - dist * ch->mflDistMul;
    const float dot = d[0] * mListenerRight[0] + d[1] * mListenerRight[1] + d[2] * mListenerRight[2];
    float leftScale = 1.0f, rightScale = 1.0f;
    if (mDMA.channels != 1)
    {
        rightScale = 1.0f + dot;
        leftScale = 1.0f - dot;
    }
    ch->mnRight = (int)(ch->mnMaster * scale * rightScale);
    ch->mnLeft = (int)(ch->mnMaster * scale * leftScale);
    if (ch->mnRight < 0)
        ch->mnRight = 0;
    if (ch->mnLeft < 0)
        ch->mnLeft = 0;
}

// Returns 1 when a sound starts, and 0 when it is refused or when the request merely keeps a
// running loop alive.
int CSoundMixDevice::mfPlay(int index, int channel, int object, int flags, const float* origin, const float*,
                            const float*, int group, int volume)
{
    if (!(flags & SND_CHANNEL))
        channel = -1;
    CSoundItem* item = gSound.mfItem(index);
    if (!item || !item->mbLoaded || item->mnSamples <= 0 || !item->mpData)
        return 0;   // nothing to play; a loop of no samples would never end its block
    if (!(flags & SND_VOLUME))
        volume = 255;
    if (volume < 0)
        volume = 0;
    if (volume > 255)
        volume = 255;
    static const float zero[3] = {};
    const float* from = IsLocalPlayer(object) ? gcCLG.mViewOrigin : (origin ? origin : zero);

    // An object has one loop at a time: asking for the same sound renews its stamp, while another
    // sound replaces it in its slot. A loop flagged SND_MUSIC goes to the one-shot slots instead.
    if ((flags & SND_LOOP) && !(flags & SND_MUSIC))
    {
        int freeSlot = -1, match = -1;
        for (int i = MIX_ONESHOTS; i < MIX_CHANNELS; i++)
        {
            SSoundChannel& ch = mChannels[i];
            if (!ch.mnSound)
            {
                if (freeSlot < 0)
                    freeSlot = i;
                continue;
            }
            if (ch.mnObject != object)
                continue;
            if (ch.mnSound == index)
            {
                ch.mnFrame = gHostState.mnFrameNumber;
                return 0;
            }
            FreeChannel(&ch);
            match = i;
        }
        int slot = match >= 0 ? match : freeSlot;
        if (slot < 0)
            return 0;
        SSoundChannel& ch = mChannels[slot];
        // The stamp must be set before mfSpatialize, which would otherwise free the slot as an
        // outdated loop.
        ch.mnFrame = gHostState.mnFrameNumber;
        ch.mnSound = index;
        ch.mnFlags = flags;
        ch.mnGroup = group;
        memcpy(ch.mOrigin, from, sizeof ch.mOrigin);
        ch.mnMaster = volume;
        ch.mflDistMul = 1.0f / 1000;
        ch.mnPos = 0;
        ch.mnEnd = mnPaintTime + item->mnSamples;
        ch.mnObject = object;
        ch.mnChannel = slot;
        mfSpatialize(&ch);
        // A high-water mark: mixing and updating visit only the slots below it.
        if (mnChannelsInUse < slot + 1)
            mnChannelsInUse = slot + 1;
        return 1;
    }

    int slot = mfPickChannel(object);
    if (slot < 0)
        return 0;
    SSoundChannel& ch = mChannels[slot];
    memset(&ch, 0, sizeof ch);
    memcpy(ch.mOrigin, from, sizeof ch.mOrigin);
    ch.mnMaster = volume;
    ch.mnGroup = group;
    ch.mnObject = object;
    ch.mnChannel = channel;
    ch.mnFlags = flags;
    ch.mflDistMul = 1.0f / 1000;
    mfSpatialize(&ch);
    ch.mnSound = index;
    ch.mnPos = 0;
    ch.mnEnd = mnPaintTime + item->mnSamples;
    // The same sound started again this frame begins a little later into it.
    for (int i = 0; i < MIX_ONESHOTS; i++)
    {
        const SSoundChannel& other = mChannels[i];
        if (i == slot || other.mnSound != index || other.mnPos != 0)
            continue;
        // Two copies starting on the same frame would just add up to one louder sound. At a speed
        // of 22050 the offset is below 2205 frames; mnEnd moves back by the same amount, since
        // that much less is left to play, and the clamp leaves at least one frame.
        int range = (int)(mDMA.speed * 0.1f);
        if (range > 0)
        {
            int r = NRand() % range;
            if (r >= item->mnSamples)
                r = item->mnSamples - 1;
            ch.mnPos += r;
            ch.mnEnd -= r;
        }
        break;
    }
    if (mnChannelsInUse < slot + 1)
        mnChannelsInUse = slot + 1;
    return 1;
}

// Here channel is a slot number, and a value outside the slots covers them all. A negative object
// matches everything; otherwise both the object and a group bit in mask must match.
int CSoundMixDevice::mfStop(int channel, int object, int, int mask)
{
    int first = 0, last = MIX_CHANNELS - 1;
    if (channel >= 0 && channel < MIX_CHANNELS)
        first = last = channel;
    for (int i = first; i <= last; i++)
    {
        SSoundChannel& ch = mChannels[i];
        if (object < 0 || (ch.mnObject == object && (ch.mnGroup & mask)))
        {
            // An end time of 0 makes the slot an early choice for mfPickChannel.
            ch.mnEnd = 0;
            ch.mnSound = 0;
        }
    }
    if (channel < 0 && object < 0)
    {
        mnChannelsInUse = 0;
        mfClearBuffer();
    }
    return 1;
}

void CSoundMixDevice::mfSetListener(const float* origin, const float*, const float* angles)
{
    static const float zero[3] = {};
    memcpy(mListenerOrigin, origin ? origin : zero, sizeof mListenerOrigin);
    // Only the right axis is kept, as panning needs nothing but the left-right part of the
    // direction.
    AnglesToAxes(angles ? angles : zero, nullptr, mListenerRight, nullptr);
}

void CSoundMixDevice::mfUpdate()
{
    SSoundChannel* candidate = nullptr;
    for (int i = 0; i < mnChannelsInUse && i < MIX_CHANNELS; i++)
    {
        SSoundChannel* ch = &mChannels[i];
        if (!ch->mnSound)
            continue;
        // A sound follows its object while the client holds it; after that it stays at the last
        // known place.
        if (ch->mnObject > 0)
            if (const CCObject* o = gcCLG.mfHeldObject(ch->mnObject))
                memcpy(ch->mOrigin, o->mOrigin, sizeof ch->mOrigin);
        mfSpatialize(ch);
        if ((!ch->mnLeft && !ch->mnRight) || i < MIX_ONESHOTS)
            continue;
        // Loops of the same sound are painted once, with their volumes summed in the earliest
        // slot: left volumes of 100 and 60 become 160 and 0, and painting skips the silent one.
        // mfSpatialize recomputes the volumes on each update, so the sums do not pile up.
        if (candidate && candidate->mnSound == ch->mnSound)
        {
            candidate->mnLeft += ch->mnLeft;
            candidate->mnRight += ch->mnRight;
            ch->mnLeft = ch->mnRight = 0;
            continue;
        }
        SSoundChannel* first = nullptr;
        for (int j = MIX_ONESHOTS; j < i; j++)
            if (mChannels[j].mnSound == ch->mnSound)
            {
                first = &mChannels[j];
                break;
            }
        if (!first)
            candidate = ch;
        else
        {
            candidate = first;
            first->mnLeft += ch->mnLeft;
            first->mnRight += ch->mnRight;
            ch->mnLeft = ch->mnRight = 0;
        }
    }
    mfMixAhead();
}

// Extends the wrapping buffer position to a running frame count. A wrap shows only as a position
// lower than the last one, so this must run at least once per pass of the buffer. With 16384
// frames, 3 wraps and position 1000 in stereo, the time is 3 * 16384 + 500 = 49652.
int CSoundMixDevice::mfSoundTime()
{
    const int frames = mDMA.samples / mDMA.channels;
    const int pos = mfGetDMAPosition();
    if (pos < snOldPos)
    {
        snBuffers++;
        // Restarts the clock long before the int overflows. All sounds stop with it, because their
        // end times belong to the old count.
        if (mnPaintTime > 0x40000000)
        {
            snBuffers = 0;
            mnPaintTime = frames;
            mfStop(-1, -1, 0, -1);
        }
    }
    snOldPos = pos;
    return snBuffers * frames + pos / mDMA.channels;
}

int CSoundMixDevice::mfMixEndTime(const CVariable& mixAhead)
{
    mnSoundTime = mfSoundTime();
    // After a stall the output has passed the painted part, so painting resumes at the sound time.
    if (mnPaintTime < mnSoundTime)
        mnPaintTime = mnSoundTime;
    // At speed 22050 a mix-ahead of 0.1 reaches 2205 frames past the sound time. The limit of one
    // buffer keeps the paint from lapping itself.
    unsigned end = (unsigned)(int)(mDMA.speed * mixAhead.mValue + mnSoundTime);
    unsigned most = (unsigned)(mnSoundTime + mDMA.samples / mDMA.channels);
    if (end > most)
        end = most;
    return (int)end;
}

// A volume of 256 would be unity: sample 10000 at volume 128 adds 5000. The sums are not clipped
// until the transfer.
void CSoundMixDevice::mfPaint16(const SSoundChannel* ch, const unsigned char* data, int channels, int count,
                                int offset)
{
    const int16_t* s = (const int16_t*)data;
    for (int i = 0; i < count; i++)
    {
        int left, right;
        if (channels == 2)
        {
            left = s[2 * (ch->mnPos + i)];
            right = s[2 * (ch->mnPos + i) + 1];
        }
        else
            left = right = s[ch->mnPos + i];
        sPaintBuffer[offset + i][0] += (left * ch->mnLeft) >> 8;
        sPaintBuffer[offset + i][1] += (right * ch->mnRight) >> 8;
    }
}

void CSoundMixDevice::mfPaint8(const SSoundChannel* ch, const unsigned char* data, int channels, int count,
                               int offset)
{
    // Panning and merged loops can push a volume past 255; the clamp keeps the row within 0..31.
    // Volumes below 8 fall in row 0 and are silent.
    const int lv = (unsigned)ch->mnLeft > 255 ? 255 : ch->mnLeft;
    const int rv = (unsigned)ch->mnRight > 255 ? 255 : ch->mnRight;
    const int* lrow = sScaleTable[lv >> 3];
    const int* rrow = sScaleTable[rv >> 3];
    for (int i = 0; i < count; i++)
    {
        unsigned char l, r;
        if (channels == 2)
        {
            l = data[2 * (ch->mnPos + i)];
            r = data[2 * (ch->mnPos + i) + 1];
        }
        else
            l = r = data[ch->mnPos + i];
        sPaintBuffer[offset + i][0] += lrow[l];
        sPaintBuffer[offset + i][1] += rrow[r];
    }
}

void CSoundMixDevice::mfPaintChannels(int endTime)
{
    while (mnPaintTime < endTime)
    {
        int blockEnd = endTime;
        if (blockEnd - mnPaintTime > MIX_PAINT_SAMPLES)
            blockEnd = mnPaintTime + MIX_PAINT_SAMPLES;
        // Channels add to the sums, so each block has to start from zero.
        memset(sPaintBuffer, 0, sizeof(int) * 2 * (blockEnd - mnPaintTime));

        for (int i = 0; i < mnChannelsInUse && i < MIX_CHANNELS; i++)
        {
            SSoundChannel* ch = &mChannels[i];
            if (!ch->mnSound || (!ch->mnLeft && !ch->mnRight))
                continue;
            const CSoundItem* item = gSound.mfItem(ch->mnSound);
            // An item without frames would also hang the loop below, as a restarted loop would end
            // where it began.
            if (!item || !item->mpData || item->mnSamples <= 0)
            {
                FreeChannel(ch);
                continue;
            }
            int t = mnPaintTime;
            while (t < blockEnd)
            {
                // Paints up to the sound's end or the block's, whichever is first. The count is
                // zero or negative when the end passed while the channel was silent; the test
                // further down then restarts or frees it.
                int count = (ch->mnEnd < blockEnd ? ch->mnEnd : blockEnd) - t;
                if (count > 0)
                {
                    const int avail = item->mnSamples - ch->mnPos;
                    const int wanted = count;
                    if (count > avail)
                        count = avail > 0 ? avail : 0;
                    if (count > 0)
                    {
                        if (item->mnBits == 8)
                            mfPaint8(ch, item->mpData, item->mnChannels, count, t - mnPaintTime);
                        else
                            mfPaint16(ch, item->mpData, item->mnChannels, count, t - mnPaintTime);
                        ch->mnPos += count;
                    }
                    t += count;
                    // When no samples are left t stands still, and only this new end lets the loop
                    // go on.
                    if (count < wanted)
                        ch->mnEnd = t;      // the sound ran out of samples: it ends here
                }
                if (t >= ch->mnEnd)
                {
                    // A loop restarts within the block: one of 1000 frames that ends at time 300
                    // goes on from its first frame and ends next at 1300.
                    if (i >= MIX_ONESHOTS)
                    {
                        ch->mnPos = 0;
                        ch->mnEnd = t + item->mnSamples;
                    }
                    else
                    {
                        FreeChannel(ch);
                        break;
                    }
                }
            }
        }
        // The transfer takes mnPaintTime as the start of the block, so the time may advance only
        // afterwards.
        mfTransferPaintBuffer(blockEnd);
        mnPaintTime = blockEnd;
    }
}

// 256 leaves the sums unchanged after the transfer's shift by 8; a setting of 0.5 gives 128.
int CSoundMixDevice::mfVolumeMultiplier()
{
    int m = (int)(s_SfxVolume.mValue * 256);
    return m < 0 ? 0 : (m > 256 ? 256 : m);
}

void CSoundMixDevice::mfWriteStereo16(unsigned char* out, int left, int right)
{
    // The left sample is in the low half, which comes first in memory on a little-endian machine.
    uint32_t word = (uint16_t)left | ((uint32_t)(uint16_t)right << 16);
    memcpy(out, &word, 4);
}

void CSoundMixDevice::mfTransferStereo16(int endTime)
{
    const int mult = mfVolumeMultiplier();
    const int frames = mDMA.samples / 2;
    int t = mnPaintTime;
    int k = 0;
    while (t < endTime)
    {
        // The mask needs a power-of-two frame count. A block that crosses the buffer's end is
        // split: with 16384 frames, times 16300 to 16500 give a run of 84 and then one of 116 from
        // the start.
        int at = t & (frames - 1);
        int run = frames - at;
        if (run > endTime - t)
            run = endTime - t;
        unsigned char* out = mDMA.buffer + at * 4;
        // The product is 64-bit because a large sum times 256 can exceed an int; clipping to 16
        // bits comes last.
        for (int i = 0; i < run; i++, k++)
            mfWriteStereo16(out + i * 4, Clip16(((int64_t)sPaintBuffer[k][0] * mult) >> 8),
                            Clip16(((int64_t)sPaintBuffer[k][1] * mult) >> 8));
        t += run;
    }
}

void CSoundMixDevice::mfWritePaintBuffer(int endTime)
{
    if (!mDMA.buffer || mDMA.samples <= 0)
        return;
    if (mDMA.bits == 16 && mDMA.channels == 2)
    {
        mfTransferStereo16(endTime);
        return;
    }
    const int mult = mfVolumeMultiplier();
    const int mask = mDMA.samples - 1;
    const int step = 3 - mDMA.channels;     // both sums of a pair, or only the left
    int out = (mnPaintTime * mDMA.channels) & mask;
    const int count = (endTime - mnPaintTime) * mDMA.channels;
    const int* p = &sPaintBuffer[0][0];
    for (int i = 0; i < count; i++)
    {
        int v = Clip16(((int64_t)*p * mult) >> 8);
        p += step;
        // For 8-bit output the top byte is shifted to unsigned form: -32768 becomes 0, silence 128
        // and 32767 becomes 255.
        if (mDMA.bits == 16)
        {
            int16_t s = (int16_t)v;
            memcpy(mDMA.buffer + out * 2, &s, 2);
        }
        else
            mDMA.buffer[out] = (unsigned char)((v >> 8) + 128);
        out = (out + 1) & mask;
    }
}
