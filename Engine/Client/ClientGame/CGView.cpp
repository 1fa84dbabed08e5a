// The view: rectangle, eye position and angles, third-person camera, bob,
// tilt, damage kick, step smoothing and the field of view.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Client.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/ClientInput.h"
#include "Engine/Client/ClientLink.h"
#include "RenderDll/Common/Render3D.h"
#include <cmath>
#include <cstring>

// Works out where the player's eye is and how it looks, and hands the result to gScene for
// drawing. mfCalcView drives the rest: it sizes the rectangle, takes origin and angles from the
// player state, lets either the third-person camera or the first-person offsets change them, and
// only then derives the axes and the field of view. Bob, speed and step state live in the class
// between frames, so the results depend on earlier calls. The variables here tune these steps.
CVariable v_ThirdPerson                 = { "v_ThirdPerson", "0", VF_SAVEGAME };
CVariable v_ThirdPersonAngle            = { "v_ThirdPersonAngle", "0", VF_SAVEGAME };
CVariable v_ThirdPersonRange            = { "v_ThirdPersonRange", "50", VF_SAVEGAME };
CVariable v_DrawGun                     = { "v_DrawGun", "1", VF_SAVEGAME };
CVariable v_writeavi                    = { "v_writeavi", "0", 0 };
CVariable v_fov                         = { "v_fov", "90", VF_SAVEGAME };
CVariable v_zoomfov                     = { "v_zoomfov", "22", VF_SAVEGAME };
CVariable v_Gun_X                       = { "v_Gun_X", "0", VF_SAVEGAME };
CVariable v_Gun_Y                       = { "v_Gun_Y", "0", VF_SAVEGAME };
CVariable v_Gun_Z                       = { "v_Gun_Z", "0", VF_SAVEGAME };
CVariable v_RunPitch                    = { "v_RunPitch", "0.002", VF_SAVEGAME };
CVariable v_RunRoll                     = { "v_RunRoll", "0.005", VF_SAVEGAME };
CVariable v_BobPitch                    = { "v_BobPitch", "0.002", VF_SAVEGAME };
CVariable v_BobRoll                     = { "v_BobRoll", "0.002", VF_SAVEGAME };
CVariable v_BobUp                       = { "v_BobUp", "0.005", VF_SAVEGAME };
CVariable v_mViewKolbasa_aphases_accel  = { "v_mViewKolbasa_aphases_accel", "0.7", VF_SAVEGAME };
CVariable v_mViewKolbasa_avel_accel     = { "v_mViewKolbasa_avel_accel", "4.0", VF_SAVEGAME };
CVariable v_mViewKolbasa_aconst_deccel  = { "v_mViewKolbasa_aconst_deccel", "0.0002", VF_SAVEGAME };
CVariable v_mViewKolbasa_a_deccel       = { "v_mViewKolbasa_a_deccel", "4.95", VF_SAVEGAME };

extern CVariable viewsize;

namespace {

const float kPi = 3.14159265358979f;

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length(const float* a) { return sqrtf(Dot(a, a)); }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Without a renderer the screen counts as 640 by 480.
int ScreenWidth() { return gpRender ? gpRender->mnWidth : 640; }
int ScreenHeight() { return gpRender ? gpRender->mnHeight : 480; }

} // namespace

void CClientGame::mfRegisterViewVariables()
{
    CVariable* const vars[] = {
        &v_ThirdPerson, &v_ThirdPersonAngle, &v_ThirdPersonRange, &v_DrawGun, &v_writeavi, &v_fov, &v_zoomfov,
        &v_Gun_X, &v_Gun_Y, &v_Gun_Z, &v_RunPitch, &v_RunRoll, &v_BobPitch, &v_BobRoll, &v_BobUp,
        &v_mViewKolbasa_aphases_accel, &v_mViewKolbasa_avel_accel, &v_mViewKolbasa_aconst_deccel,
        &v_mViewKolbasa_a_deccel,
    };
    // Variables already registered are passed over, so a second call registers nothing twice.
    for (CVariable* v : vars)
        if (!v->mfIsRegistered())
            v->mfRegister();
}

void CClientGame::mfViewRect()
{
    // Mode 5 fills the whole screen and leaves viewsize alone; other modes pull the variable
    // itself into 30 to 100.
    int v = 100;
    if (mPS.ePM != 5)
    {
        if (viewsize.mValue < 30)
            viewsize.mfSet("30");
        else if (viewsize.mValue > 100)
            viewsize.mfSet("100");
        v = (int)viewsize.mValue;
    }
    const int sw = ScreenWidth(), sh = ScreenHeight();
    // Clearing the lowest bit keeps both sizes even. At 90 percent of a 1366 wide screen, 1229
    // becomes 1228, and the left edge is (1366 - 1228) / 2 = 69.
    gScene.mnWidth = (v * sw / 100) & ~1;
    gScene.mnHeight = (v * sh / 100) & ~1;
    gScene.mnX = (sw - gScene.mnWidth) / 2;
    gScene.mnY = (sh - gScene.mnHeight) / 2;
}

// Builds the view for one eye; stereo is the sideways shift, 0 for none. The rectangle must be set
// before mfCalcFov, which reads its proportions, and the offsets must be in before the axes are
// built from the angles.
void CClientGame::mfCalcView(float stereo)
{
    TRACE_TRY
    const PlayerState& ps = mPS;
    mbThirdPerson = v_ThirdPerson.mnValue;
    mfViewRect();
    gScene.mnFrameNumber = gHostState.mnFrameNumber;
    if (ps.ePM == 5)
    {
        memcpy(mViewOrigin, ps.origin, sizeof mViewOrigin);
        memcpy(mViewAngles, ps.viewangles, sizeof mViewAngles);
    }
    else
    {
        // Bit 7 of bobCycle picks the side of the sway and the low 7 bits are the phase. The
        // factor is pi / 127, so the fraction rises from 0 to about 1 at phase 64 and is back near
        // 0 at 127.
        mBobSign = (ps.bobCycle >> 7) & 1;
        mBobFraction = fabsf(sinf((ps.bobCycle & 127) * 0.0247369507f));
        // Averaging with the last value smooths sudden changes of speed: a jump from 0 to 320
        // shows as 160, 240, 280 over three calls.
        mXYSpeed = (sqrtf(ps.velocity[0] * ps.velocity[0] + ps.velocity[1] * ps.velocity[1]) + mXYSpeed) / 2;
        memcpy(mViewOrigin, ps.origin, sizeof mViewOrigin);
        if (GetVariableValue("vr_InitTracker") != 0 && GetVariableValue("vr_WeaponTracker") != 0)
            memcpy(mViewAngles, gClient.mInput.mTrackerAngles, sizeof mViewAngles);
        else
            memcpy(mViewAngles, ps.viewangles, sizeof mViewAngles);
        const float d = cg_ErrorDecay.mValue;
        if (d > 0)
        {
            // The prediction error fades out linearly. With a decay of 0.1, 0.025 after the error
            // f is 0.75, so three quarters of it are still added. Outside the open range 0 to 1
            // the error is dropped by clearing its time.
            const float f = (d - (mTime - mErrorTime)) / d;
            if (f > 0 && f < 1)
                for (int i = 0; i < 3; i++)
                    mViewOrigin[i] += mPredictError[i] * f;
            else
                mErrorTime = 0;
        }
        if (mbThirdPerson)
        {
            mfThirdPersonView();
            gScene.mnFlags |= 0x10;
        }
        else
        {
            gScene.mnFlags &= ~0x10;
            mfFirstPersonOffsets();
        }
    }
    float right[3];
    AnglesToAxes(mViewAngles, mViewAxis[0], right, mViewAxis[2]);
    // The scene wants a left axis, so the right vector is negated.
    for (int i = 0; i < 3; i++)
        mViewAxis[1][i] = -right[i];
    // The axis points left, so a positive stereo moves the eye to the right. This must come before
    // the origin is copied to the scene.
    if (stereo != 0)
        for (int i = 0; i < 3; i++)
            mViewOrigin[i] -= stereo * mViewAxis[1][i];
    memcpy(gScene.mOrigin, mViewOrigin, sizeof gScene.mOrigin);
    memcpy(gScene.mAngles, mViewAngles, sizeof gScene.mAngles);
    memcpy(gScene.mForward, mViewAxis[0], sizeof gScene.mForward);
    memcpy(gScene.mLeft, mViewAxis[1], sizeof gScene.mLeft);
    memcpy(gScene.mUp, mViewAxis[2], sizeof gScene.mUp);
    if (ps.ePM != 5)
    {
        gScene.mFrameTime = (float)gHostState.mdFrameTime;
        gScene.mFrameTimeAfterServer = (float)gHostState.mdFrameTimeAfterServer;
        gScene.mpLightStyles = &mLightStyles[0][0];
        gScene.mTime = mTime;
        // The scene gets a pointer, not a copy, and null while there is no snapshot.
        gScene.mpAreaBits = mSnap ? mSnap->areas : nullptr;
        if (mSnap && (mSnap->flags & 0x8))
            gScene.mnFlags |= 0x100;
        else
            gScene.mnFlags &= ~0x100;
    }
    mfCalcFov();
    TRACE_CATCH("CClientGame::mfCalcView")
}

// Places the camera behind the eye, pulls it in where something blocks the way, and then aims it
// at a point 512 units ahead of the player.
void CClientGame::mfThirdPersonView()
{
    const PlayerState& ps = mPS;
    mViewOrigin[2] += ps.viewheight;
    if (ps.stats[0] <= 0)
        mViewAngles[1] = ps.stats[8];
    float focusAngles[3];
    memcpy(focusAngles, mViewAngles, sizeof focusAngles);
    // Looking down more steeply than 45 degrees would bring the focus point too close under the
    // player.
    if (focusAngles[0] > 45)
        focusAngles[0] = 45;
    float forward[3], right[3], up[3];
    AnglesToAxes(focusAngles, forward, nullptr, nullptr);
    float focus[3];
    for (int i = 0; i < 3; i++)
        focus[i] = mViewOrigin[i] + 512 * forward[i];
    float eye[3];
    memcpy(eye, mViewOrigin, sizeof eye);
    eye[2] += 8;
    // Half the pitch makes the camera swing up and down less than the view does. The value serves
    // only to place the camera, as the pitch is worked out anew below.
    mViewAngles[0] *= 0.5f;
    AnglesToAxes(mViewAngles, forward, right, up);
    // Angle 0 puts the camera straight behind the eye at the full range; 90 puts it wholly to the
    // left.
    const float a = v_ThirdPersonAngle.mValue * kPi / 180, r = v_ThirdPersonRange.mValue;
    float camera[3];
    for (int i = 0; i < 3; i++)
        camera[i] = eye[i] - r * cosf(a) * forward[i] - r * sinf(a) * right[i];
    static const float mins[3] = { -4, -4, -4 }, maxs[3] = { 4, 4, 4 };
    STrace tr = mfTrace(mViewOrigin, mins, maxs, camera, mClientNum, 0x103);
    if (tr.fraction != 1)
    {
        memcpy(camera, tr.endpos, sizeof camera);
        // The shorter the way left to the camera, the higher it is raised: a fraction of 0.25
        // lifts it by 24 units. The second trace is needed because the raised spot may itself be
        // blocked.
        camera[2] += (1 - tr.fraction) * 32;
        tr = mfTrace(mViewOrigin, mins, maxs, camera, mClientNum, 0x103);
        memcpy(camera, tr.endpos, sizeof camera);
    }
    memcpy(mViewOrigin, camera, sizeof mViewOrigin);
    float toFocus[3];
    for (int i = 0; i < 3; i++)
        toFocus[i] = focus[i] - camera[i];
    // A floor of 1 keeps the pitch short of straight up or down when the focus is almost directly
    // above or below.
    float h = sqrtf(toFocus[0] * toFocus[0] + toFocus[1] * toFocus[1]);
    if (h < 1)
        h = 1;
    mViewAngles[0] = -atan2f(toFocus[2], h) * 180 / kPi;
    // Yaw turns by the same angle the camera was moved around the player.
    mViewAngles[1] -= v_ThirdPersonAngle.mValue;
}

// Adds the damage kick, run lean, bob, view height, duck easing and step smoothing, in that order.
// The kick comes before the axes are built, so the lean is measured along the kicked view. With
// stats[0] at 0 or below, just the view height is added.
void CClientGame::mfFirstPersonOffsets()
{
    const PlayerState& ps = mPS;
    const float now = mTime;
    if (ps.stats[0] <= 0 || ps.ePM == 5)
    {
        mViewOrigin[2] += ps.viewheight;
        return;
    }
    float* angles = mViewAngles;
    if (mDamageTime)
    {
        // The kick grows to full strength over 0.1 and fades over the next 0.4: half at 0.05, full
        // at 0.1, half again at 0.3, gone at 0.5. A damage time of 0 means no kick.
        const float t = now - mDamageTime;
        if (t < 0.1f)
        {
            angles[0] += 10 * t * mDamagePitch;
            angles[2] += 10 * t * mDamageRoll;
        }
        else
        {
            const float g = 1 - 2.5f * (t - 0.1f);
            if (g > 0)
            {
                angles[0] += g * mDamagePitch;
                angles[2] += g * mDamageRoll;
            }
        }
    }
    float forward[3], right[3], up[3];
    AnglesToAxes(angles, forward, right, up);
    const float left[3] = { -right[0], -right[1], -right[2] };
    angles[0] += Dot(ps.velocity, forward) * v_RunPitch.mValue;
    angles[2] -= Dot(ps.velocity, left) * v_RunRoll.mValue;
    // Angle bob uses a speed of at least 200, while the rise of the eye further down uses the true
    // speed and so vanishes at rest.
    float b = mXYSpeed < 200 ? 200 : mXYSpeed;
    float pitch = b * v_BobPitch.mValue * mBobFraction;
    float roll = b * v_BobRoll.mValue * mBobFraction;
    if (mBobSign)
        roll = -roll;
    if (ps.pm_flags & 0x1)
    {
        pitch *= 3;
        roll *= 3;
    }
    angles[0] += pitch;
    angles[2] += roll;

    mViewOrigin[2] += ps.viewheight;
    const float sinceDuck = now - mDuckTime;
    // Starts with the full height change and eases it out: at 0.05 half of mDuckChange is still
    // taken off.
    if (sinceDuck >= 0 && sinceDuck < 0.1f)
        mViewOrigin[2] -= 10 * (0.1f - sinceDuck) * mDuckChange;
    float bobUp = v_BobUp.mValue * mBobFraction * mXYSpeed;
    if (bobUp > 6)
        bobUp = 6;
    mViewOrigin[2] += bobUp;

    // Step smoothing: the miss between where the eye was heading and where
    // it is pushes the smoother, which eases the eye back.
    CSmoothVector& s = gClient.mViewKick[0];
    const float frameTime = now - mStepTime;
    // After a jump there is no path to compare with, so the new origin and velocity are only
    // stored and the leap is not smoothed as a step.
    if (mNoLerp || mSnapJump)
    {
        memcpy(mStepOrigin, ps.origin, sizeof mStepOrigin);
        memcpy(mStepVelocity, ps.velocity, sizeof mStepVelocity);
    }
    else
    {
        float expected[3];
        for (int i = 0; i < 3; i++)
            expected[i] = mStepOrigin[i] + mStepVelocity[i] * frameTime;
        float carried[3];
        // The miss is measured from the guess as adjusted for the ground object between the two
        // times.
        mfAdjustForMover(expected, ps.groundObjectNum, mStepTime, now, carried);
        memcpy(mStepOrigin, ps.origin, sizeof mStepOrigin);
        memcpy(mStepVelocity, ps.velocity, sizeof mStepVelocity);
        float m[3];
        for (int i = 0; i < 3; i++)
            m[i] = ps.origin[i] - carried[i];
        const float ml = Length(m), vl = Length(ps.velocity);
        if (ml > 0.1f)
        {
            // c is the cosine between velocity and miss. A miss straight along the motion and
            // shorter than the frame's travel is scaled by 1 - 1 = 0, so uneven forward movement
            // does not shake the view.
            const float c = vl > 0 ? Dot(ps.velocity, m) / (vl * ml) : 0;
            if (c > 0 && vl * frameTime > ml)
                for (int i = 0; i < 3; i++)
                    m[i] *= c - 1;
            // The push is opposite to the miss, in full for height but only a fifth sideways. A
            // step up of 16 starts the eye 16 lower.
            s.mPosition[0] -= 0.2f * m[0];
            s.mPosition[1] -= 0.2f * m[1];
            s.mPosition[2] -= m[2];
        }
    }
    static const float wide[3] = { 32, 32, 32 }, limit[3] = { 10, 10, 30 };
    for (int i = 0; i < 3; i++)
    {
        s.mPosition[i] = Clamp(s.mPosition[i], -wide[i], wide[i]);
        s.mPosition[i] = Clamp(s.mPosition[i], -limit[i], limit[i]);
    }
    if (s.mPosition[2] > 7)
    {
        // Upward offset is held to 7, and upward speed is cut to a tenth so it does not press on
        // against the cap.
        s.mPosition[2] = 7;
        if (s.mVelocity[2] > 0)
            s.mVelocity[2] *= 0.1f;
    }
    for (int i = 0; i < 3; i++)
    {
        // Settings are read again on each call, so a changed variable works at once. It also
        // resets the damping, which keeps the extra 5.5 below from adding up over frames.
        s.mValue[i] = 0;
        s.mTarget[i] = 0;
        s.mFollow[i] = v_mViewKolbasa_aphases_accel.mValue;
        s.mSpring[i] = v_mViewKolbasa_avel_accel.mValue;
        s.mFriction[i] = v_mViewKolbasa_aconst_deccel.mValue;
        s.mDamping[i] = v_mViewKolbasa_a_deccel.mValue;
    }
    if (s.mPosition[2] > 0)
        s.mDamping[2] += 5.5f;
    // A clock that stood still or went back leaves the smoother as it is.
    if (frameTime > 0)
        s.mfUpdate(frameTime);
    for (int i = 0; i < 3; i++)
    {
        // Every call takes 0.12 off the offset, so small remainders end at exactly 0 instead of
        // trembling: 0.5 becomes 0.38, and 0.1 becomes 0.
        if (fabsf(s.mPosition[i]) <= 0.12f)
            s.mPosition[i] = 0;
        else
            s.mPosition[i] -= s.mPosition[i] > 0 ? 0.12f : -0.12f;
    }
    static const float reach[3] = { 10, 10, 25 };
    for (int i = 0; i < 3; i++)
        mViewOrigin[i] += Clamp(s.mPosition[i], -reach[i], reach[i]);
    // Stored last, since the frame time and the mover adjustment above need the previous value.
    mStepTime = now;
}

// Picks the horizontal angle first, then derives the vertical one from the shape of the rectangle,
// and adds any wobble last.
void CClientGame::mfCalcFov()
{
    const float now = mTime;
    float h;
    if (mPS.ePM == 5)
        h = 90;
    else
    {
        const float normal = Clamp(v_fov.mValue, 1, 160), zoom = Clamp(v_zoomfov.mValue, 1, 160);
        // A change ahead of the clock (a demo started again) counts as done:
        // never a field of view past either end.
        float e = (now - mZoomChangeTime) / 0.15f;
        if (e < 0)
            e = 2;
        // Zoom changes run linearly over 0.15. From 90 to 22, halfway at 0.075 gives 90 - 34 = 56
        // in either direction.
        if (mbZooming)
            h = e <= 1 ? normal + e * (zoom - normal) : zoom;
        else
            h = e <= 1 ? zoom + e * (normal - zoom) : normal;
    }
    const float w = (float)gScene.mnWidth, ht = (float)gScene.mnHeight;
    // The width over the tangent of half the angle is the distance to the picture plane. For 90
    // degrees at 640 by 480 this gives about 73.7. An empty rectangle uses the horizontal angle,
    // which avoids dividing by zero.
    float v = w > 0 ? 2 * atanf(ht / (w / tanf(h / 360 * kPi))) * 180 / kPi : h;
    if (mnViewContents & 0x38)
    {
        // One angle grows as the other shrinks, so the picture stretches and squeezes by up to 1
        // degree every 2.5. These contents take precedence over the stronger wobble of mode 5.
        const float wob = sinf(now * 0.8f * kPi);
        h += wob;
        v -= wob;
    }
    else if (mPS.ePM == 5)
    {
        const float wob = 2 * sinf(now * 1.2f * kPi);
        h += wob;
        v -= wob;
    }
    gScene.mFovX = h;
    gScene.mFovY = v;
    // While zooming, the factor follows the vertical angle: about 16.6 degrees at a 22 degree zoom
    // in 4:3 gives 0.22.
    mZoomSensitivity = mbZooming ? v / 75 : 1;
    gClientLink.mViewSpeed = mZoomSensitivity;
}
