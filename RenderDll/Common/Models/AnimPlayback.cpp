// Playback of an animation set on the four channels of an object's state:
// opening and starting actions, stepping key frames with their events and
// loops, storing the channels, and evaluating the pose into the bones.
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <strings.h>

namespace
{
uint32_t Bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Member by member; floats by their bits, so a NaN equals itself.
bool SameChannel(const SAnimChannel& a, const SAnimChannel& b)
{
    return a.action == b.action && a.curKey == b.curKey && a.nextKey == b.nextKey && a.flags == b.flags &&
           a.first == b.first && a.last == b.last && a.loopFirst == b.loopFirst && a.loopLast == b.loopLast &&
           Bits(a.frameTime) == Bits(b.frameTime) && Bits(a.startTime) == Bits(b.startTime) &&
           Bits(a.timeA) == Bits(b.timeA) && Bits(a.timeB) == Bits(b.timeB) && Bits(a.evalTime) == Bits(b.evalTime) &&
           a.events == b.events && a.endCallback == b.endCallback && a.blendMode == b.blendMode;
}

// A frame time that is negative or not a number holds the channel.
float SaneFrameTime(float t) { return std::isfinite(t) && t > 0 ? t : 0.0f; }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

const SAnimKey& KeyAt(const SAnimTrack* t, int k) { return t->mKeys[Clamp(k, 0, (int)t->mKeys.size() - 1)]; }

bool AllZero(const SAnimKey& k)
{
    for (int i = 0; i < 3; i++)
        if (k.mAngles[i] != 0 || k.mTrans[i] != 0)
            return false;
    return true;
}
} // namespace

SAnimAction* CMAnimation::mfChannelAction(const SAnimChannel* ch) const
{
    if (ch->action <= 0 || ch->action > (int)mActions.size())
        return nullptr;
    return mActions[ch->action - 1];
}

SMotionBone* CMAnimation::mfTrackBone(const SAnimTrack* track) const
{
    if (!mpOwner || !track || track->mnBone < 0 || track->mnBone >= (int)mpOwner->mBones.size())
        return nullptr;
    return &mpOwner->mBones[track->mnBone];
}

void CMAnimation::mfSetBoneFromKey(SAnimTrack* track, const SAnimKey& key)
{
    SMotionBone* b = mfTrackBone(track);
    if (!b)
        return;
    memcpy(b->mTrans, key.mTrans, sizeof(b->mTrans));
    int ef = key.mnFlags & ANIMKEY_EFFECTOR;
    if (ef < (int)b->mEffectors.size())
    {
        b->mnCurEffector = ef;
        b->mpCurEffector = b->mEffectors[ef];
    }
    if (key.mnFlags & ANIMKEY_DISABLE)
        b->mnFlags |= BONE_HIDDEN;
    else
        b->mnFlags &= ~BONE_HIDDEN;
}

// ---------------------------------------------------------------- starting

SAnimChannel* CMAnimation::mfOpenAction(const char* name, int flags, int channel)
{
    SAnimAction* action = mfFindAction(name);
    if (!action)
    {
        gpSystem->mfPrintf(3, "Can't find action <%s>\n", name ? name : "");
        return nullptr;
    }
    if (action->mfFrameCount() == 0)
    {
        gpSystem->mfPrintf(3, "Action <%s> has no keys for bone 0 (not started)\n", action->mName);
        return nullptr;
    }
    action->mfResetParams();
    action->mnFlags &= ~8;
    SAnimChannel* chs = mpState->channels;
    int n = 0;
    if (flags & (ACH_NORESTART | ACH_FREESAME))
    {
        bool found = false;
        for (int k = 0; k < NUM_ANIM_CHANNELS; k++)
            if (chs[k].action == action->mnId + 1 && (chs[k].flags & ACH_PLAYING))
            {
                if (flags & ACH_NORESTART)
                    return nullptr;
                if (!found)
                {
                    n = k;
                    found = true;
                }
                else
                {
                    chs[k].action = 0;
                    chs[k].flags &= ~ACH_PLAYING;
                }
            }
    }
    if (channel > 0)
        n = channel - 1;
    int blend = flags & 0xF0;
    auto blendMode = [&](int k) {
        switch (blend)
        {
        case ACH_BLEND_SHARE: chs[k].blendMode = 5; break;
        case ACH_BLEND_ADD: chs[k].blendMode = 1; break;
        case ACH_BLEND_FOLLOW: chs[k].blendMode = 7; break;
        case ACH_BLEND_FADE:
            chs[k].blendMode = 6;
            for (int j = 0; j < k; j++)
                chs[j].frameTime = 0;
            break;
        default: break;
        }
    };
    if (blend == 0)
    {
        if (channel == 0)
            n = 0;
        chs[n].blendMode = 0;
    }
    else if (channel > 0)
        blendMode(n);
    else
    {
        n = -1;
        for (int k = 0; k < NUM_ANIM_CHANNELS && n < 0; k++)
            if (!(chs[k].flags & ACH_PLAYING))
                n = k;
        if (n < 0)
            return nullptr;
        if (n == 0)
            chs[0].blendMode = 0;
        else
            blendMode(n);
    }
    SAnimChannel& ch = chs[n];
    ch.action = action->mnId + 1;
    ch.flags = (uint32_t)flags & ~(uint32_t)(ACH_PLAYING | ACH_ENDDONE);
    ch.events = nullptr;
    ch.endCallback = nullptr;
    SAnimParam* ft = action->mfFindParam("FrameTime");
    float t = !ft ? 0.0f : ft->mnType == ANIM_PARAM_FLOAT ? ft->mValue.f : ft->mnType == ANIM_PARAM_INT ? (float)ft->mValue.i : 0.0f;
    ch.frameTime = SaneFrameTime(t);
    return &ch;
}

void CMAnimation::mfResetChannel(SAnimChannel* ch)
{
    SAnimAction* action = mfChannelAction(ch);
    if (!action || action->mfFrameCount() == 0)
        return;
    SAnimTrack* track = action->mTracks[0];
    int last = (int)track->mKeys.size() - 1;
    ch->first = Clamp(ch->first, 0, last);
    int a = ch->first, b;
    if (ch->flags & ACH_BACKWARDS)
        b = a - 1 < 0 ? 0 : a - 1;
    else
    {
        int end = ch->last > 0 ? Clamp(ch->last, 0, last) : last;
        b = a + 1 > end ? (a > end ? a : end) : a + 1;
    }
    track->mnKeyA = track->mnCurKey = a;
    track->mnKeyB = b;
    track->mfTimeA = ch->startTime;
    track->mfTimeB = ch->startTime + ch->frameTime;
    ch->curKey = a;
    ch->nextKey = b;
    ch->timeA = track->mfTimeA;
    ch->timeB = track->mfTimeB;
    if (mnOrdinal == 0)
    {
        const SAnimKey& k = track->mKeys[a];
        mfSetBoneFromKey(track, k);
        memcpy(mpState->Pos, k.mTrans, sizeof(mpState->Pos));
    }
}

void CMAnimation::mfPlayAction(SAnimChannel* ch, float time)
{
    mpChannel = ch;
    mnOrdinal = (int)(ch - mpState->channels);
    if (!(ch->flags & ACH_PLAYING))
    {
        ch->startTime = time;
        mfResetChannel(ch);
        ch->flags |= ACH_PLAYING;
    }
}

int CMAnimation::mfStart(SAnimState* state, const char* name, int flags, int a, int b, int c, int d,
                         SAnimEvent* events, FAnimEnd endCallback, float time, int channel)
{
    if (mActions.empty() || !state || channel > NUM_ANIM_CHANNELS)
        return 0;
    mpState = state;
    SAnimChannel* ch = mfOpenAction(name, flags, channel);
    if (!ch)
        return 0;
    SAnimAction* action = mfChannelAction(ch);
    int last = action->mfFrameCount() - 1;
    a = Clamp(a, 0, last);
    b = Clamp(b, 0, last);
    bool loop;
    if (c < 0 && (flags & ACH_LOOP))
    {
        c = a;
        d = b;
        loop = true;
    }
    else
        loop = c >= 0;
    if (loop)
    {
        c = Clamp(c, 0, last);
        d = Clamp(d, 0, last);
        ch->flags |= ACH_LOOP;
    }
    else
        ch->flags &= ~ACH_LOOP;
    if (a > b)
        ch->flags |= ACH_BACKWARDS;
    else
        ch->flags &= ~ACH_BACKWARDS;
    ch->first = a;
    ch->last = b;
    ch->loopFirst = c;
    ch->loopLast = d;
    ch->events = events;
    ch->endCallback = endCallback;
    mnTouched = 0;
    mfPlayAction(ch, time);
    mnTouched = 1u << mnOrdinal;
    int index = mnOrdinal;
    mfStoreChannels(state, time);
    return index + 1;
}

// ---------------------------------------------------------------- updating

bool CMAnimation::mfFireEvents(SAnimChannel* ch, int key)
{
    if (!ch->events)
        return true;
    const SAnimChannel entry = *ch;
    SAnimAction* action = mfChannelAction(ch);
    SAnimTrack* first = action && action->mfFrameCount() ? action->mTracks[0] : nullptr;
    SMotionBone* root = mfTrackBone(first);
    float rootTrans[3] = {};
    if (root)
        memcpy(rootTrans, root->mTrans, sizeof(rootTrans));
    // What a callback may change by starting or running other animations.
    SAnimState*   savedState = mpState;
    SAnimChannel* savedChannel = mpChannel;
    int           savedOrdinal = mnOrdinal;
    float         savedTime = mfTime;
    CModelUser*   savedObject = mpObject;
    int           savedTimed = mbTimed;
    unsigned      savedTouched = mnTouched;
    CRModelMotion* savedOwner = mpOwner;
    SAnimTrack    cursor;
    if (first)
    {
        cursor.mnCurKey = first->mnCurKey;
        cursor.mnKeyA = first->mnKeyA;
        cursor.mnKeyB = first->mnKeyB;
        cursor.mfTimeA = first->mfTimeA;
        cursor.mfTimeB = first->mfTimeB;
    }
    bool any = false, changed = false;
    int ordinal = mnOrdinal;
    CModelUser* object = mpObject;
    bool timed = mbTimed;
    float time = mfTime;
    // The time since the key whose events run, at most one frame time.
    float keyTime = ch->startTime + (float)std::abs(key - ch->first) * ch->frameTime;
    float lag = time - keyTime;
    lag = lag < 0 || !std::isfinite(lag) ? 0 : lag > ch->frameTime ? ch->frameTime : lag;
    for (const SAnimEvent* e = ch->events; e->mnFirstFrame >= 0 && !changed; e++)
    {
        if (key < e->mnFirstFrame || key > e->mnLastFrame)
            continue;
        if (ordinal == 0 && e->pfnRootMotion && root)
        {
            float delta[3];
            for (int k = 0; k < 3; k++)
            {
                delta[k] = root->mTrans[k] - mpState->Pos[k];
                mpState->Pos[k] = root->mTrans[k];
            }
            any = true;
            e->pfnRootMotion(object, delta);
            changed = !SameChannel(entry, *ch);
        }
        if (!changed && e->pfnEvent)
        {
            if (timed && object)
                *object->mfModelEventTime() = lag;
            any = true;
            e->pfnEvent(object);
            changed = !SameChannel(entry, *ch);
        }
    }
    if (any)
    {
        mpState = savedState;
        mpChannel = savedChannel;
        mnOrdinal = savedOrdinal;
        mfTime = savedTime;
        mpObject = savedObject;
        mbTimed = savedTimed;
        mnTouched = savedTouched;
        mpOwner = savedOwner;
        if (root)
            memcpy(root->mTrans, rootTrans, sizeof(rootTrans));
        if (first && !changed)
        {
            first->mnCurKey = cursor.mnCurKey;
            first->mnKeyA = cursor.mnKeyA;
            first->mnKeyB = cursor.mnKeyB;
            first->mfTimeA = cursor.mfTimeA;
            first->mfTimeB = cursor.mfTimeB;
        }
    }
    if (changed)
        ch->flags |= ACH_CHANGED;
    return !changed;
}

void CMAnimation::mfRestart(SAnimChannel* ch, float time)
{
    ch->first = ch->loopFirst;
    ch->last = ch->loopLast;
    if (ch->first > ch->last)
        ch->flags |= ACH_BACKWARDS;
    else
        ch->flags &= ~ACH_BACKWARDS;
    ch->startTime = time;
    mfResetChannel(ch);
}

bool CMAnimation::mfAdvanceTrack(SAnimChannel* ch, SAnimTrack* track)
{
    const bool back = (ch->flags & ACH_BACKWARDS) != 0;
    const int last = (int)track->mKeys.size() - 1;
    const int end = back ? Clamp(ch->last, 0, last) : ch->last > 0 ? Clamp(ch->last, 0, last) : last;
    const bool root = mnOrdinal == 0;
    const float time = mfTime;
    if (!(ch->flags & ACH_STARTEVENTS))
    {
        ch->flags |= ACH_STARTEVENTS;
        if (!mfFireEvents(ch, track->mnKeyA))
            return false;
    }
    if (ch->first == end)
    {
        if (root)
            mfSetBoneFromKey(track, KeyAt(track, track->mnKeyA));
        if (!mfFireEvents(ch, track->mnKeyA))
            return false;
        if (ch->blendMode == 6 || ch->blendMode == 7)
        {
            if ((time - ch->startTime) * ch->frameTime * 30.30303f >= 1)
                ch->flags &= ~ACH_PLAYING;
        }
        else if (ch->flags & ACH_LOOP)
        {
            mfRestart(ch, time);
            if (!mfFireEvents(ch, track->mnKeyA))
                return false;
        }
        else
            ch->flags &= ~ACH_PLAYING;
        return true;
    }
    while (time >= track->mfTimeB)
    {
        if (ch->frameTime == 0)
            return true;
        bool more = back ? track->mnKeyB > end : track->mnKeyB < end;
        if (more)
        {
            float before = track->mfTimeB;
            track->mnKeyA = track->mnCurKey = track->mnKeyB;
            track->mfTimeA = track->mfTimeB;
            track->mfTimeB += ch->frameTime;
            track->mnKeyB += back ? -1 : 1;
            if (root)
                mfSetBoneFromKey(track, KeyAt(track, track->mnKeyA));
            if (!mfFireEvents(ch, track->mnKeyA))
                return false;
            if (!(track->mfTimeB > before))   // the clock is too far out for the frame time
                break;
        }
        else if (ch->flags & ACH_LOOP)
        {
            mfRestart(ch, time);
            if (!mfFireEvents(ch, track->mnKeyA))
                return false;
            if (!(track->mfTimeB > time))
                break;
        }
        else
        {
            if (root)
                mfSetBoneFromKey(track, KeyAt(track, track->mnKeyB));
            ch->flags &= ~ACH_PLAYING;
            if (!mfFireEvents(ch, end))
                return false;
            return true;
        }
    }
    if (root)
    {
        SMotionBone* b = mfTrackBone(track);
        if (b)
        {
            float span = track->mfTimeB - track->mfTimeA;
            float f = span != 0 ? (time - track->mfTimeA) / span : 0;
            const SAnimKey& ka = KeyAt(track, track->mnKeyA);
            const SAnimKey& kb = KeyAt(track, track->mnKeyB);
            for (int k = 0; k < 3; k++)
                b->mTrans[k] = ka.mTrans[k] + f * (kb.mTrans[k] - ka.mTrans[k]);
        }
    }
    return true;
}

int CMAnimation::mfUpdate(SAnimState* state, CModelUser* object, float time, bool timed)
{
    mpState = state;
    mpObject = object;
    mfTime = time;
    mbTimed = timed;
    mnTouched = 0;
    state->FlagsAct = 0;
    int count = 0;
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++)
    {
        SAnimChannel* ch = &state->channels[k];
        if (ch->blendMode != 0 && !(ch->flags & ACH_PLAYING))
        {
            ch->action = 0;
            continue;
        }
        SAnimAction* action = mfChannelAction(ch);
        if (!action || ch->curKey < 0 || ch->curKey >= action->mfFrameCount())
            continue;
        SAnimTrack* track = action->mTracks[0];
        mpChannel = ch;
        mnOrdinal = count;
        track->mnKeyA = track->mnCurKey = ch->curKey;
        track->mnKeyB = Clamp(ch->nextKey, 0, (int)track->mKeys.size() - 1);
        track->mfTimeA = ch->timeA;
        track->mfTimeB = ch->timeB;
        ch->frameTime = SaneFrameTime(ch->frameTime);
        if (mfAdvanceTrack(ch, track))
        {
            ch->curKey = track->mnKeyA;
            ch->nextKey = track->mnKeyB;
            ch->timeA = track->mfTimeA;
            ch->timeB = track->mfTimeB;
        }
        mnTouched |= 1u << k;
        count++;
    }
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++)
    {
        SAnimChannel* ch = &state->channels[k];
        if (!(mnTouched & (1u << k)) || !ch->action || (ch->flags & (ACH_CHANGED | ACH_ENDDONE | ACH_PLAYING)))
            continue;
        ch->flags |= ACH_ENDDONE;
        if (ch->endCallback)
        {
            const SAnimChannel entry = *ch;
            CRModelMotion* owner = mpOwner;
            ch->endCallback(object);
            mpOwner = owner;
            mpState = state;
            if (!SameChannel(entry, *ch))
                ch->flags |= ACH_CHANGED;
        }
    }
    return mfStoreChannels(state, time);
}

// ---------------------------------------------------------------- storing

int CMAnimation::mfStoreChannels(SAnimState* state, float time)
{
    mpState = state;
    state->FlagsAct = 0;
    int playing = 0;
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++)
    {
        SAnimChannel& ch = state->channels[k];
        uint32_t f = ch.flags;
        if (!(f & 0x0FFFFF00))
            f |= 0x8000000;
        if (ch.action)
        {
            state->FlagsAct |= (int32_t)f;
            if (f & ACH_PLAYING)
                playing++;
            if (ch.flags & ACH_CHANGED)
                ch.flags &= ~ACH_CHANGED;
            else if (mnTouched & (1u << k))
                ch.evalTime = time;
        }
        else
            state->FlagsAct |= (int32_t)(f & 0x0FFFFF00);
    }
    mnTouched = 0;
    return playing;
}

// ---------------------------------------------------------------- the pose

void CMAnimation::mfApplyTracks(SAnimChannel* ch, int ordinal, float evalTime, int stamp, bool checkKeys)
{
    SAnimAction* action = mfChannelAction(ch);
    if (!action || !mpOwner)
        return;
    int frames = action->mfFrameCount();
    if (checkKeys && (ch->curKey < 0 || ch->curKey >= frames))
        return;
    const int mode = ordinal == 0 ? 0 : ch->blendMode;
    const float o = (float)(ordinal > 0 ? ordinal : 1);
    const float span = ch->timeB - ch->timeA;
    const float f = span != 0 ? (ch->evalTime - ch->timeA) / span : 0;
    const int nBones = (int)mpOwner->mBones.size();
    for (SAnimTrack* track : action->mTracks)
    {
        if (!track || track->mKeys.empty() || track->mnBone < 0 || track->mnBone >= nBones)
            continue;
        SMotionBone& bone = mpOwner->mBones[track->mnBone];
        const SAnimKey& A = KeyAt(track, ch->curKey);
        const SAnimKey& B = KeyAt(track, ch->nextKey);
        const bool rootBone = track->mnBone == 0;
        float lerpT[3], lerpA[3];
        for (int k = 0; k < 3; k++)
        {
            float a = A.mAngles[k], b = B.mAngles[k];
            if (b - a > 120)
                b -= 360;
            else if (b - a < -120)
                b += 360;
            lerpA[k] = a + f * (b - a);
            lerpT[k] = A.mTrans[k] + f * (B.mTrans[k] - A.mTrans[k]);
        }
        switch (mode)
        {
        case 1:
            for (int k = 0; k < 3; k++)
            {
                bone.mAngles[k] += lerpA[k];
                if (!rootBone)
                    bone.mTrans[k] += lerpT[k];
            }
            break;
        case 5:
            for (int k = 0; k < 3; k++)
            {
                float cur = bone.mAngles[k], t = lerpA[k];
                while (t - cur > 180)
                    t -= 360;
                while (t - cur < -180)
                    t += 360;
                bone.mAngles[k] = cur + (t - cur) / o;
                if (!rootBone)
                    bone.mTrans[k] = (lerpT[k] + bone.mTrans[k]) / o;
            }
            break;
        case 6:
        {
            float u = (evalTime - ch->startTime) * ch->frameTime * 30.30303f;
            const SAnimKey& K = KeyAt(track, ch->first);
            for (int k = 0; k < 3; k++)
            {
                bone.mAngles[k] = u >= 1 ? K.mAngles[k] : bone.mAngles[k] + u * (K.mAngles[k] - bone.mAngles[k]);
                if (!rootBone)
                    bone.mTrans[k] = u >= 1 ? K.mTrans[k] : bone.mTrans[k] + u * (K.mTrans[k] - bone.mTrans[k]);
            }
            break;
        }
        case 7:
        {
            float p = ch->last != ch->first ? (float)(ch->curKey - ch->first) / (float)(ch->last - ch->first) : 1.0f;
            bool keep = AllZero(A);
            for (int k = 0; k < 3; k++)
            {
                if (!keep)
                    bone.mAngles[k] = p >= 1 ? lerpA[k] : bone.mAngles[k] + p * (lerpA[k] - bone.mAngles[k]);
                bone.mTrans[k] = p >= 1 ? lerpT[k] : bone.mTrans[k] + p * (lerpT[k] - bone.mTrans[k]);
            }
            break;
        }
        default:
            memcpy(bone.mAngles, lerpA, sizeof(lerpA));
            memcpy(bone.mTrans, lerpT, sizeof(lerpT));
            break;
        }
        const SAnimKey& fk = (f < 0.5f && (B.mnFlags & ANIMKEY_DISABLE)) ? A : B;
        int ef = fk.mnFlags & ANIMKEY_EFFECTOR;
        if (ef < (int)bone.mEffectors.size())
        {
            bone.mnCurEffector = ef;
            bone.mpCurEffector = bone.mEffectors[ef];
        }
        if (fk.mnFlags & ANIMKEY_DISABLE)
            bone.mnFlags |= BONE_HIDDEN;
        else
            bone.mnFlags &= ~BONE_HIDDEN;
        bone.mnStamp = stamp;
    }
}

void CMAnimation::mfEvaluate(SAnimState* state, int flag, float time)
{
    mpState = state;
    if (!flag || !mpOwner)
        return;
    mfEvalTime = time;
    static int sStamp = 0;
    int stamp = ++sStamp == 0 ? ++sStamp : sStamp;
    int ordinal = 0;
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++)
    {
        SAnimChannel* ch = &state->channels[k];
        SAnimAction* action = mfChannelAction(ch);
        if (!action || ch->curKey < 0 || ch->curKey >= action->mfFrameCount())
            continue;
        mfApplyTracks(ch, ordinal, time, stamp, true);
        if (ordinal == 0)
            for (SMotionBone& b : mpOwner->mBones)
                if (b.mnStamp != stamp)
                {
                    memset(b.mTrans, 0, sizeof(b.mTrans));
                    memset(b.mAngles, 0, sizeof(b.mAngles));
                }
        ordinal++;
    }
}

void CMAnimation::mfApplyStoredPose(SAnimState* state, int flag)
{
    mpState = state;
    if (!flag || !mpOwner)
        return;
    static int sStamp = 0x40000000;
    int stamp = ++sStamp;
    int ordinal = 0;
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++)
    {
        SAnimChannel* ch = &state->channels[k];
        if (!mfChannelAction(ch))
            continue;
        mfApplyTracks(ch, ordinal, ch->evalTime, stamp, false);
        ordinal++;
    }
}

// ---------------------------------------------------------------- stop, parameters

int CMAnimation::mfStop(SAnimState* state, int mask)
{
    mpState = state;
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++)
    {
        SAnimChannel& ch = state->channels[k];
        if (mask == -1)
        {
            ch.action = 0;
            ch.flags &= ~ACH_PLAYING;
        }
        else if ((mask & (1 << k)) && ch.action)
        {
            ch.action = 0;
            ch.flags = 0;
        }
    }
    return 1;
}

int CMAnimation::mfParseParam(SAnimAction* action, const char* name, UAnimParamValue value)
{
    SAnimParam* p = name ? action->mfFindParam(name) : nullptr;
    if (!p)
    {
        gpSystem->mfConsoleOutput("CMAnimation::mfParseParam: Can't find param <%s>", name ? name : "");
        return 0;
    }
    switch (p->mnType)
    {
    case ANIM_PARAM_FLOAT: p->mValue.f = value.f; break;
    case ANIM_PARAM_INT: p->mValue.i = value.i; break;
    default:
    {
        const char* s = value.s ? value.s : "";
        size_t n = strlen(s);
        char* copy = new char[n + 1];
        memcpy(copy, s, n + 1);
        if (p->mValue.s != p->mDefault.s)
            delete[] p->mValue.s;
        p->mValue.s = copy;
        break;
    }
    }
    return 1;
}

int CMAnimation::mfSetParam(SAnimState* state, int mask, const char* name, UAnimParamValue value)
{
    mpState = state;
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++)
    {
        SAnimChannel& ch = state->channels[k];
        SAnimAction* action = mfChannelAction(&ch);
        if (!(mask & (1 << k)) || !action || !(ch.flags & ACH_PLAYING))
            continue;
        if (!mfParseParam(action, name, value))
            return 0;
    }
    return 1;
}
