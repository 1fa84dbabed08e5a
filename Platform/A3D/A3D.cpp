// The A3D root and geometry.
#include "Platform/A3D/A3D.h"
#include "Platform/DSound/ALStream.h"
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <cmath>
#include <cstring>
#include <vector>

// The four ids differ in their second field (0x0101 to 0x0104) and last byte (1 to 4).
// QueryInterface and the class factory tell the interfaces apart by them, so a new id must be
// distinct from these.
const GUID CLSID_A3dApi = { 0x4E6F7276, 0x0101, 0x4133, { 'N', 'o', 'r', 'v', 'a', 'A', '3', 1 } };
const GUID IID_IA3d4 = { 0x4E6F7276, 0x0102, 0x4133, { 'N', 'o', 'r', 'v', 'a', 'A', '3', 2 } };
const GUID IID_IA3dGeom = { 0x4E6F7276, 0x0103, 0x4133, { 'N', 'o', 'r', 'v', 'a', 'A', '3', 3 } };
const GUID IID_IA3dListener = { 0x4E6F7276, 0x0104, 0x4133, { 'N', 'o', 'r', 'v', 'a', 'A', '3', 4 } };

namespace {

// The rotation of the geometry matrix: listener and sources turn with it.
float gRotation[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };

// Row-major matrix times column vector: out[r] is row r dotted with v. out must not overlap v,
// because out[0] is written while v[0] is still needed for the later rows.
void Rotate(const float* v, float* out)
{
    for (int r = 0; r < 3; r++)
        out[r] = gRotation[r * 3] * v[0] + gRotation[r * 3 + 1] * v[1] + gRotation[r * 3 + 2] * v[2];
}

// Builds the axis-angle matrix and multiplies it on the right of gRotation, so the newest rotation
// acts on a vector first. From identity, 90 degrees about (0, 0, 1) turns (1, 0, 0) into (0, 1,
// 0).
void RotateBy(float degrees, float x, float y, float z)
{
    const float len = sqrtf(x * x + y * y + z * z);
    // A zero axis has no direction; leaving the matrix alone avoids a division by zero that would
    // fill it with NaN.
    if (len == 0)
        return;
    x /= len, y /= len, z /= len;
    const float a = degrees * (float)M_PI / 180, c = cosf(a), s = sinf(a), t = 1 - c;
    const float m[9] = { t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
                         t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
                         t * x * z - s * y, t * y * z + s * x, t * z * z + c };
    // The product is built aside because the loops still read gRotation; writing in place would
    // mix old and new elements.
    float r[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i * 3 + j] = gRotation[i * 3] * m[j] + gRotation[i * 3 + 1] * m[3 + j] + gRotation[i * 3 + 2] * m[6 + j];
    memcpy(gRotation, r, sizeof r);
}

class CMaterial;
class CList;
class CSource;

// The layer has one root at a time: the frame's lists, the list being
// recorded, the live sources and the listener's place live here.
std::vector<CList*>   gFrameLists;          // one reference each
// Not counted. Begin sets it, End clears it, and a list destroyed while recording clears it too.
CList*                gpRecording = nullptr;
// Not counted: a source enters in its constructor and leaves in its destructor, so the pointers
// here are live ones.
std::vector<CSource*> gSources;
// The listener's place after rotation, as last sent to OpenAL. ApplyOcclusion compares it with
// source positions read back from OpenAL, so both must be in the same frame.
float                 gListenerPos[3] = {};  // OpenAL's frame

// A material is a pair of gains for sound passing through and a pair for sound thrown back, both
// (1, 1) at first. Lists hold the object and not its numbers, so SetOcclusion after recording
// changes lists already recorded, from the next Flush on.
class CMaterial : public CRefCounted<IA3dMaterial>
{
public:
    float mOcclusion[2] = { 1, 1 }, mReflectance[2] = { 1, 1 };
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        // The header gives this interface no id of its own, so IUnknown's is passed in that place.
        return mfQuery(iid, IID_IUnknown, out);
    }
    HRESULT SetOcclusion(float g, float hf) override
    {
        mOcclusion[0] = g, mOcclusion[1] = hf;
        return S_OK;
    }
    HRESULT SetReflectance(float g, float hf) override
    {
        mReflectance[0] = g, mReflectance[1] = hf;
        return S_OK;
    }
};

// Holds transformed triangles with their materials in two parallel arrays: entry k of one belongs
// to entry k of the other, so both must grow and shrink together. A triangle sent with no material
// bound has a null entry.
class CList : public CRefCounted<IA3dList>
{
public:
    std::vector<SA3dTriangle> mTriangles;
    std::vector<CMaterial*>   mMaterials;    // of each triangle, one reference each
    int                       mbRecording = 0;

    ~CList() override { mfDrop(); }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return mfQuery(iid, IID_IUnknown, out);
    }
    void mfDrop()
    {
        for (CMaterial* m : mMaterials)
            if (m)
                m->Release();
        mMaterials.clear();
        mTriangles.clear();
        // Begin gets here with nothing recording, so this matters for a list destroyed between
        // Begin and End: without it Vertex3f would add triangles to a dead object.
        if (gpRecording == this)
            gpRecording = nullptr;
    }
    HRESULT Begin() override
    {
        if (gpRecording)
            return E_FAIL;           // one list records at a time
        // Recording again replaces the old contents. A list already called stays among the frame's
        // lists and occludes with its new triangles.
        mfDrop();
        gpRecording = this;
        mbRecording = 1;
        return S_OK;
    }
    HRESULT End() override
    {
        if (gpRecording != this)
            return E_FAIL;
        gpRecording = nullptr;
        mbRecording = 0;
        return S_OK;
    }
    HRESULT Call() override
    {
        if (mbRecording)
            return E_FAIL;
        // A list called twice in a frame is entered once and takes one reference, which
        // ClearFrameLists gives back.
        for (CList* l : gFrameLists)
            if (l == this)
                return S_OK;
        AddRef();
        gFrameLists.push_back(this);
        return S_OK;
    }
    void mfAdd(const SA3dTriangle& t, CMaterial* m)
    {
        mTriangles.push_back(t);
        // The reference keeps the material alive after the caller releases it. Null is pushed as
        // well, to keep the two arrays in step.
        if (m)
            m->AddRef();
        mMaterials.push_back(m);
    }
};

// Drops the frame's references. A Release may destroy its list, which is harmless to the loop
// because a list's destructor does not touch gFrameLists.
void ClearFrameLists()
{
    for (CList* l : gFrameLists)
        l->Release();
    gFrameLists.clear();
}

class CRoot;

// Turns a stream of vertices into triangles of the recording list. Material, marks, tag and scale
// belong to this object and are stamped on a triangle when its third vertex arrives; the rotation
// is global, so two geometry objects share it.
class CGeom : public CRefCounted<IA3dGeom>
{
public:
    // Counted, so the root outlives its geometry objects.
    IUnknown* mpRoot;
    DWORD     mnFeatures = 0;
    float     mflDelay = 1, mflGain = 1, mflBloat = 0;
    float     mMatrix[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    DWORD     mnOcclusionLevels = 0, mnReflectionLevels = 0;
    float     mScale[3] = { 1, 1, 1 };     // vertices only
    CMaterial* mpMaterial = nullptr;        // bound, not counted: lists count their own
    // Triangles occlude unless SetPolygonMarks says otherwise.
    DWORD     mnMarks = A3DPOLY_OCCLUDE;
    uintptr_t mnTag = 0;
    int       mbTriangles = 0;
    // Vertices gathered for the current triangle, 0 to 2 between calls; it indexes mPending.
    int       mnPending = 0;
    float     mPending[3][3];

    explicit CGeom(IUnknown* root) : mpRoot(root) { root->AddRef(); }
    ~CGeom() override { mpRoot->Release(); }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return mfQuery(iid, IID_IA3dGeom, out, mpRoot);
    }
    HRESULT Enable(DWORD f) override
    {
        mnFeatures |= f;
        return S_OK;
    }
    HRESULT Disable(DWORD f) override
    {
        mnFeatures &= ~f;
        return S_OK;
    }
    HRESULT SetReflectionDelayScale(float s) override
    {
        mflDelay = s;
        return S_OK;
    }
    HRESULT SetReflectionGainScale(float s) override
    {
        mflGain = s;
        return S_OK;
    }
    HRESULT NewMaterial(IA3dMaterial** m) override
    {
        if (!m)
            return E_POINTER;
        *m = new CMaterial;
        return S_OK;
    }
    HRESULT LoadIdentity() override
    {
        for (int i = 0; i < 16; i++)
            mMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
        // Elements 0, 4 and 8 are the diagonal of a 3x3 matrix. The rotation is shared, so
        // listener and source positions set from here on are unrotated too, while those already
        // sent to OpenAL stay as they were.
        for (int i = 0; i < 9; i++)
            gRotation[i] = i % 4 == 0 ? 1.0f : 0.0f;
        mScale[0] = mScale[1] = mScale[2] = 1;
        return S_OK;
    }
    // Turns what is sent afterwards: vertices, and listener and source vectors. A zero axis
    // changes nothing and still succeeds.
    HRESULT Rotate3f(float degrees, float x, float y, float z) override
    {
        RotateBy(degrees, x, y, z);
        return S_OK;
    }
    HRESULT SetBloat(float b) override
    {
        mflBloat = b;
        return S_OK;
    }
    HRESULT SetOcclusionLevels(DWORD n) override
    {
        mnOcclusionLevels = n;
        return S_OK;
    }
    HRESULT SetReflectionLevels(DWORD n) override
    {
        mnReflectionLevels = n;
        return S_OK;
    }
    HRESULT Scale3f(float x, float y, float z) override
    {
        // One infinity or NaN would stay in the product until LoadIdentity, so it is refused
        // before any axis changes.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            return E_INVALIDARG;
        // Scales accumulate: a factor of 2 given twice makes 4. Vertex3f scales before it rotates,
        // whatever the order of the Scale3f and Rotate3f calls.
        mScale[0] *= x, mScale[1] *= y, mScale[2] *= z;
        return S_OK;
    }
    HRESULT NewList(IA3dList** list) override
    {
        if (!list)
            return E_POINTER;
        *list = new CList;
        return S_OK;
    }
    HRESULT BindMaterial(IA3dMaterial* m) override
    {
        // The pointer must come from NewMaterial, since the cast is unchecked, and must stay alive
        // while it is bound and triangles are sent. Null unbinds.
        mpMaterial = static_cast<CMaterial*>(m);
        return S_OK;
    }
    HRESULT Begin(DWORD primitive) override
    {
        // Triangles are the one primitive taken, and a second Begin before End is refused.
        if (primitive != A3D_TRIANGLES || mbTriangles)
            return E_INVALIDARG;
        mbTriangles = 1;
        mnPending = 0;
        return S_OK;
    }
    HRESULT End() override
    {
        if (!mbTriangles)
            return E_FAIL;
        mbTriangles = 0;
        // Vertices short of a whole triangle are thrown away: seven vertices leave two triangles.
        mnPending = 0;
        return S_OK;
    }
    HRESULT SetPolygonMarks(DWORD marks) override
    {
        mnMarks = marks;
        return S_OK;
    }
    HRESULT Tag(uintptr_t tag) override
    {
        mnTag = tag;
        return S_OK;
    }
    HRESULT Vertex3f(float x, float y, float z) override
    {
        if (!mbTriangles)
            return E_FAIL;
        const float v[3] = { x * mScale[0], y * mScale[1], z * mScale[2] };
        // The transform is applied as the vertex arrives, so later matrix changes do not move
        // triangles already recorded.
        Rotate(v, mPending[mnPending]);
        if (++mnPending < 3)
            return S_OK;
        mnPending = 0;
        // With no list recording the triangle is complete but dropped, and the call still
        // succeeds.
        if (gpRecording)
        {
            // The occlusion field stays zero here; the material travels beside the triangle and is
            // read later.
            SA3dTriangle t = {};
            memcpy(t.v, mPending, sizeof t.v);
            t.marks = mnMarks;
            t.tag = mnTag;
            gpRecording->mfAdd(t, mpMaterial);
        }
        return S_OK;
    }
};

// Keeps nothing of its own: it rotates its arguments and passes them to OpenAL's single listener,
// so all objects of this type drive the same one. Its setters fail until an OpenAL context exists.
class CListener : public CRefCounted<IA3dListener>
{
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return mfQuery(iid, IID_IA3dListener, out);
    }
    HRESULT SetPosition3f(float x, float y, float z) override
    {
        if (!ALOutHasContext())
            return E_FAIL;
        const float v[3] = { x, y, z };
        float r[3];
        Rotate(v, r);
        alListenerfv(AL_POSITION, r);
        memcpy(gListenerPos, r, sizeof r);
        return S_OK;
    }
    HRESULT SetOrientation6f(float fx, float fy, float fz, float ux, float uy, float uz) override
    {
        if (!ALOutHasContext())
            return E_FAIL;
        const float f[3] = { fx, fy, fz }, u[3] = { ux, uy, uz };
        // AL_ORIENTATION takes six floats, the forward vector and then the up vector.
        float o[6];
        Rotate(f, o);
        Rotate(u, o + 3);
        alListenerfv(AL_ORIENTATION, o);
        return S_OK;
    }
    HRESULT SetVelocity3f(float x, float y, float z) override
    {
        if (!ALOutHasContext())
            return E_FAIL;
        const float v[3] = { x, y, z };
        float r[3];
        Rotate(v, r);
        alListenerfv(AL_VELOCITY, r);
        return S_OK;
    }
};

// A sound with its samples and its OpenAL source. The expected order is SetWaveFormat,
// AllocateWaveData, Lock and Unlock, then Play, which uploads the samples. The OpenAL names appear
// on the first success of mfReady and live until the destructor; setters that need them fail
// before that.
class CSource : public CRefCounted<IA3dSource>
{
public:
    WAVEFORMATEX mFormat = {};
    std::vector<unsigned char> mData;
    ALuint mnSource = 0, mnBuffer = 0, mnFilter = 0;
    // mbChanged says that mData or the format is newer than the OpenAL buffer; Play uploads and
    // clears it.
    int    mbLocked = 0, mbChanged = 1;
    int    mbNative = 0;
    float  mflGain = 1, mflEq = 1;          // as set; occlusion multiplies them
    float  mOcclusion[2] = { 1, 1 };        // (1, 1): not occluded

    CSource() { gSources.push_back(this); }
    ~CSource() override
    {
        for (size_t i = 0; i < gSources.size(); i++)
            if (gSources[i] == this)
            {
                // The last entry fills the gap. Order in gSources is free to change because
                // ApplyOcclusion treats each source by itself.
                gSources[i] = gSources.back();
                gSources.pop_back();
                break;
            }
        if (mnSource && ALOutHasContext())
        {
            alSourceStop(mnSource);
            // The source lets go of the buffer first, because OpenAL refuses to delete a buffer
            // that is attached to a source.
            alSourcei(mnSource, AL_BUFFER, 0);
            alDeleteSources(1, &mnSource);
            alDeleteBuffers(1, &mnBuffer);
            if (mnFilter)
                alDeleteFilters(1, &mnFilter);
        }
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return mfQuery(iid, IID_IUnknown, out);
    }
    // The source exists once there is a format and a context.
    bool mfReady()
    {
        if (mnSource)
            return true;
        // A zero sample rate means that no format has been set. The rate is handed on when a
        // context has to be made.
        if (!mFormat.nSamplesPerSec || !ALOutEnsureContext((int)mFormat.nSamplesPerSec) || !ALOutHasContext())
            return false;
        // Clears an older error, so that the check below speaks of these two calls.
        alGetError();
        alGenSources(1, &mnSource);
        alGenBuffers(1, &mnBuffer);
        if (alGetError() != AL_NO_ERROR)
        {
            mnSource = mnBuffer = 0;
            return false;
        }
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        // OpenAL's default outer gain is 0; with 1 a cone does not quieten the source until
        // SetCone gives a gain.
        alSourcef(mnSource, AL_CONE_OUTER_GAIN, 1.0f);
        return true;
    }
    HRESULT SetWaveFormat(const WAVEFORMATEX* f) override
    {
        if (!WaveFormatPlayable(f))
            return E_INVALIDARG;
        mFormat = *f;
        // The copy takes the fixed part of the format and none of the bytes that may follow it, so
        // it must not claim any.
        mFormat.cbSize = 0;
        mbChanged = 1;
        return mfReady() ? S_OK : E_FAIL;
    }
    HRESULT AllocateWaveData(int bytes) override
    {
        if (bytes <= 0 || !mFormat.nBlockAlign)
            return E_INVALIDARG;
        if (mnSource)
        {
            alSourceStop(mnSource);
            alSourcei(mnSource, AL_BUFFER, 0);
        }
        // Rounds down to whole sample frames: 1003 bytes with a block of 4 become 1000. The fill
        // is silence, which is 0x80 for unsigned 8-bit samples and 0 for 16-bit ones. A request
        // smaller than one frame leaves nothing and is refused below.
        mData.assign(bytes - bytes % mFormat.nBlockAlign, mFormat.wBitsPerSample == 8 ? 0x80 : 0);
        mbChanged = 1;
        return mData.empty() ? E_INVALIDARG : S_OK;
    }
    // Treats the data as a ring and gives up to two pieces. With 1000 bytes, offset 900 and a
    // length of 300 give 100 bytes at 900 and 200 bytes at the start. Without a wrap the second
    // piece is null with length 0. A second Lock before Unlock is refused.
    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD) override
    {
        if (!p1 || !n1 || mbLocked || offset >= mData.size() || bytes == 0 || bytes > mData.size())
            return E_INVALIDARG;
        DWORD first = bytes < mData.size() - offset ? bytes : (DWORD)mData.size() - offset;
        *p1 = mData.data() + offset;
        *n1 = first;
        if (p2)
            *p2 = first < bytes ? mData.data() : nullptr;
        if (n2)
            *n2 = bytes - first;
        mbLocked = 1;
        return S_OK;
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override
    {
        if (!mbLocked)
            return E_FAIL;
        mbLocked = 0;
        // The arguments are not looked at: the whole buffer is uploaded again at the next Play,
        // and a sound already playing keeps its old samples until then.
        mbChanged = 1;
        return S_OK;
    }
    HRESULT Play(int mode) override
    {
        if (!mfReady() || mData.empty())
            return E_FAIL;
        if (mbChanged)
        {
            // OpenAL refuses new data for a buffer attached to a source, so the source is stopped
            // and detached before the upload.
            alSourceStop(mnSource);
            alSourcei(mnSource, AL_BUFFER, 0);
            ALenum f = mFormat.nChannels == 2 ? (mFormat.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16)
                                              : (mFormat.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16);
            alBufferData(mnBuffer, f, mData.data(), (ALsizei)mData.size(), (ALsizei)mFormat.nSamplesPerSec);
            alSourcei(mnSource, AL_BUFFER, (ALint)mnBuffer);
            mbChanged = 0;
        }
        alSourcei(mnSource, AL_LOOPING, mode == A3D_LOOPED ? AL_TRUE : AL_FALSE);
        // Puts the source back to its first sample, so Play starts over even if the sound was
        // already running.
        alSourceRewind(mnSource);
        alSourcePlay(mnSource);
        return S_OK;
    }
    HRESULT Stop() override
    {
        if (mnSource)
            alSourceStop(mnSource);
        return S_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return E_POINTER;
        ALint state = 0;
        // Without an OpenAL source the state stays 0 and the sound is reported as not playing.
        if (mnSource)
            alGetSourcei(mnSource, AL_SOURCE_STATE, &state);
        *status = state == AL_PLAYING ? A3DSTATUS_PLAYING : 0;
        return S_OK;
    }
    // Sends one vector to OpenAL after the rotation in force now; a later Rotate3f does not turn
    // it again.
    HRESULT mfSet3(ALenum what, float x, float y, float z)
    {
        if (!mfReady())
            return E_FAIL;
        const float v[3] = { x, y, z };
        float r[3];
        Rotate(v, r);
        alSourcefv(mnSource, what, r);
        return S_OK;
    }
    HRESULT SetPosition3f(float x, float y, float z) override { return mfSet3(AL_POSITION, x, y, z); }
    HRESULT SetVelocity3f(float x, float y, float z) override { return mfSet3(AL_VELOCITY, x, y, z); }
    // The up vector is dropped because OpenAL's source direction is a single vector.
    HRESULT SetOrientation6f(float fx, float fy, float fz, float, float, float) override
    {
        return mfSet3(AL_DIRECTION, fx, fy, fz);
    }
    HRESULT SetCone(float inside, float outside, float outsideGain) override
    {
        if (!mfReady())
            return E_FAIL;
        alSourcef(mnSource, AL_CONE_INNER_ANGLE, inside);
        alSourcef(mnSource, AL_CONE_OUTER_ANGLE, outside);
        alSourcef(mnSource, AL_CONE_OUTER_GAIN, outsideGain);
        return S_OK;
    }
    HRESULT SetMinMaxDistance(float min, float max, DWORD) override
    {
        // Written as a negation so that a NaN minimum is refused too.
        if (!mfReady() || !(min > 0) || max < min)
            return E_INVALIDARG;
        alSourcef(mnSource, AL_REFERENCE_DISTANCE, min);
        alSourcef(mnSource, AL_MAX_DISTANCE, max);
        return S_OK;
    }
    HRESULT SetRenderMode(DWORD mode) override
    {
        if (!mfReady())
            return E_FAIL;
        const bool native = (mode & A3DSOURCE_RENDERMODE_NATIVE) != 0;
        mbNative = native;
        // Native mode pins the source to the listener: relative position zero and no fall-off with
        // distance. Leaving it restores the flags but not the old position, so SetPosition3f has
        // to be called again.
        alSourcei(mnSource, AL_SOURCE_RELATIVE, native ? AL_TRUE : AL_FALSE);
        alSourcef(mnSource, AL_ROLLOFF_FACTOR, native ? 0.0f : 1.0f);
        static const float zero[3] = {};
        if (native)
            alSourcefv(mnSource, AL_POSITION, zero);
        // Sends a stereo sound's channels straight to their speakers. The channel count is the one
        // known at this call.
        alSourcei(mnSource, AL_DIRECT_CHANNELS_SOFT, native && mFormat.nChannels == 2 ? AL_TRUE : AL_FALSE);
        return S_OK;
    }
    HRESULT SetGain(float gain) override
    {
        if (!mfReady() || gain < 0)
            return E_INVALIDARG;
        mflGain = gain;
        // The gain as set stays in mflGain, so that it survives a change of occlusion: 0.5 behind
        // a material of 0.4 plays at 0.2.
        alSourcef(mnSource, AL_GAIN, gain * mOcclusion[0]);
        return S_OK;
    }
    HRESULT SetEq(float eq) override
    {
        if (!mfReady() || eq < 0 || eq > 1)
            return E_INVALIDARG;
        mflEq = eq;
        return mfApplyFilter() ? S_OK : E_FAIL;
    }
    // The direct path's low-pass: the equaliser times the occlusion's pair.
    bool mfApplyFilter()
    {
        if (!mnFilter)
        {
            alGetError();
            alGenFilters(1, &mnFilter);
            alFilteri(mnFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            if (alGetError() != AL_NO_ERROR)
            {
                // Back to 0 after a failure, so that the next call tries again.
                if (mnFilter)
                    alDeleteFilters(1, &mnFilter);
                mnFilter = 0;
                return false;
            }
        }
        // The filter's overall gain stays 1 because the occlusion gain is already in AL_GAIN; here
        // it would count twice.
        alFilterf(mnFilter, AL_LOWPASS_GAIN, 1.0f);
        alFilterf(mnFilter, AL_LOWPASS_GAINHF, mflEq * mOcclusion[1]);
        // OpenAL copies a filter's values when it is attached, so it has to be attached again
        // after each change.
        alSourcei(mnSource, AL_DIRECT_FILTER, (ALint)mnFilter);
        return true;
    }
    // Expects an existing OpenAL source, which ApplyOcclusion checks. An unchanged pair makes no
    // OpenAL calls, which is the common case at a Flush. If the filter cannot be made, the gain
    // part still applies.
    void mfSetOcclusion(float gain, float hf)
    {
        if (gain == mOcclusion[0] && hf == mOcclusion[1])
            return;
        mOcclusion[0] = gain, mOcclusion[1] = hf;
        alSourcef(mnSource, AL_GAIN, mflGain * gain);
        mfApplyFilter();
    }
    HRESULT SetDopplerScale(float scale) override { return scale < 0 ? E_INVALIDARG : S_OK; }
};

// Whether the segment a-b crosses triangle t (strictly between its ends).
bool SegmentCrosses(const float* a, const float* b, const SA3dTriangle& t)
{
    // Solves a + f*d = v0 + u*e1 + v*e2. For the triangle (0,0,0), (1,0,0), (0,1,0) and the
    // segment from (0.25, 0.25, 1) to (0.25, 0.25, -1), det is 2, u and v are 0.25 and f is 0.5: a
    // hit. Points on the triangle's edges count, and either side of it blocks.
    float e1[3], e2[3], d[3], p[3], q[3], s[3];
    for (int i = 0; i < 3; i++)
    {
        e1[i] = t.v[1][i] - t.v[0][i];
        e2[i] = t.v[2][i] - t.v[0][i];
        d[i] = b[i] - a[i];
        s[i] = a[i] - t.v[0][i];
    }
    p[0] = d[1] * e2[2] - d[2] * e2[1];
    p[1] = d[2] * e2[0] - d[0] * e2[2];
    p[2] = d[0] * e2[1] - d[1] * e2[0];
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (fabsf(det) < 1e-12f)
        return false;            // parallel to the plane
    const float inv = 1 / det;
    const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0 || u > 1)
        return false;
    q[0] = s[1] * e1[2] - s[2] * e1[1];
    q[1] = s[2] * e1[0] - s[0] * e1[2];
    q[2] = s[0] * e1[1] - s[1] * e1[0];
    const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0 || u + v > 1)
        return false;
    const float f = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    return f > 0 && f < 1;
}

// Each positioned source plays at the pair of the first frame triangle
// that stands between it and the listener, or unoccluded.
void ApplyOcclusion()
{
    for (CSource* src : gSources)
    {
        if (!src->mnSource)
            continue;
        // Starts from the open pair, so a source that is no longer hidden returns to its full
        // gain.
        float gain = 1, hf = 1;
        if (!src->mbNative)
        {
            float pos[3];
            // Read back from OpenAL, the position is already rotated, as the frame's triangles
            // are.
            alGetSourcefv(src->mnSource, AL_POSITION, pos);
            bool found = false;
            for (size_t l = 0; l < gFrameLists.size() && !found; l++)
            {
                const CList* list = gFrameLists[l];
                for (size_t k = 0; k < list->mTriangles.size(); k++)
                {
                    const SA3dTriangle& t = list->mTriangles[k];
                    if (!(t.marks & A3DPOLY_OCCLUDE) || !SegmentCrosses(pos, gListenerPos, t))
                        continue;
                    // A triangle without a material ends the search too, leaving the pair at (1,
                    // 1). The first hit in the order of Call and recording wins, not the nearest.
                    if (const CMaterial* m = list->mMaterials[k])
                        gain = m->mOcclusion[0], hf = m->mOcclusion[1];
                    found = true;
                    break;
                }
            }
        }
        src->mfSetOcclusion(gain, hf);
    }
}

// Entry point of the layer. Geometry can be had at once, while the listener and sources need Init
// first. The frame's lists are global, so destroying a root empties them.
class CRoot : public CRefCounted<IA3d4>
{
public:
    int   mbInit = 0;
    int   mbDevice = 0;
    float mflDoppler = 1;

    ~CRoot() override
    {
        ClearFrameLists();
        if (mbDevice)
            ALOutReleaseDevice();
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IA3d4)
        {
            AddRef();
            *out = (IA3d4*)this;
            return S_OK;
        }
        // A query for geometry or listener makes a new object each time, so two queries do not
        // give the same pointer.
        if (iid == IID_IA3dGeom)
        {
            *out = (IA3dGeom*)new CGeom(this);
            return S_OK;
        }
        if (iid == IID_IA3dListener && mbInit)
        {
            *out = (IA3dListener*)new CListener;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT NewSource(DWORD, IA3dSource** source) override
    {
        if (!source)
            return E_POINTER;
        *source = mbInit ? new CSource : nullptr;
        return mbInit ? S_OK : CO_E_NOTINITIALIZED;
    }
    // Occlusion is worked out here and nowhere else, so moved sources, newly called lists and
    // changed materials are heard from the next Flush on.
    HRESULT Flush() override
    {
        if (ALOutHasContext())
        {
            ApplyOcclusion();
            alDeferUpdatesSOFT();
            alProcessUpdatesSOFT();
        }
        return S_OK;
    }
    HRESULT Clear() override
    {
        // Sources keep their present occlusion until the next Flush finds no triangle in the way.
        ClearFrameLists();
        return S_OK;
    }
    HRESULT Init(const GUID*, DWORD, DWORD) override
    {
        if (mbInit)
            return E_FAIL;
        // A failure leaves both flags at 0, so Init may be tried again, and the destructor
        // releases no device that was not acquired.
        if (!ALOutAcquireDevice())
            return E_FAIL;
        mbDevice = 1;
        mbInit = 1;
        return S_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (!mbInit)
            return CO_E_NOTINITIALIZED;
        return level == A3D_CL_NORMAL ? S_OK : E_INVALIDARG;
    }
    HRESULT GetHardwareCaps(A3DCAPS_HARDWARE* caps) override
    {
        if (!caps || caps->dwSize != sizeof(A3DCAPS_HARDWARE))
            return E_INVALIDARG;
        // Clearing the record wipes its size too, so the size is kept aside and put back.
        DWORD size = caps->dwSize;
        *caps = {};
        caps->dwSize = size;
        caps->dwFlags = 0;    // a software device
        caps->dwMaxSources = 256;
        caps->dwMax3DSources = 256;
        caps->dwFrequencyMin = 8000;
        caps->dwFrequencyMax = 192000;
        return S_OK;
    }
    BOOL IsFeatureAvailable(DWORD feature) override
    {
        // Any other feature number is answered with yes, even one the header does not define.
        return feature != A3D_1ST_REFLECTIONS;
    }
    HRESULT SetCompatibilityValue(DWORD, DWORD) override { return S_OK; }
    HRESULT SetDopplerScale(float s) override
    {
        mflDoppler = s;
        return S_OK;
    }
};

// The object starts with one reference and QueryInterface adds the caller's. The Release here
// gives back the first, so a query that fails destroys the root.
HRESULT CreateRoot(REFIID iid, void** out)
{
    CRoot* r = new CRoot;
    HRESULT hr = r->QueryInterface(iid, out);
    r->Release();
    return hr;
}

} // namespace

HRESULT A3dRegister()
{
    CoRegisterClassFactory(CLSID_A3dApi, CreateRoot);
    return S_OK;
}

// Gives -1 when there is no OpenAL source to ask.
float A3dTestGain(IA3dSource* source)
{
    CSource* s = static_cast<CSource*>(source);
    float g = -1;
    if (s && s->mnSource)
        alGetSourcef(s->mnSource, AL_GAIN, &g);
    return g;
}

// Without a filter nothing is cut, hence 1.
float A3dTestEq(IA3dSource* source)
{
    CSource* s = static_cast<CSource*>(source);
    float g = 1;
    if (s && s->mnFilter)
        alGetFilterf(s->mnFilter, AL_LOWPASS_GAINHF, &g);
    return g;
}

// The array belongs to a static vector and holds until the next call. The returned count is capped
// at max, though the array holds all the triangles.
int A3dTestFrameTriangles(const SA3dTriangle** out, int max)
{
    static std::vector<SA3dTriangle> all;
    all.clear();
    for (const CList* l : gFrameLists)
        for (size_t k = 0; k < l->mTriangles.size(); k++)
        {
            SA3dTriangle t = l->mTriangles[k];
            // The pair is the material's at the time of this call; without a material it stays (0,
            // 0).
            if (const CMaterial* m = l->mMaterials[k])
                t.occlusion[0] = m->mOcclusion[0], t.occlusion[1] = m->mOcclusion[1];
            all.push_back(t);
        }
    if (out)
        *out = all.data();
    return (int)all.size() < max ? (int)all.size() : max;
}

// Hidden means a pair other than (1, 1), so a source behind a triangle with no material, or with a
// fully open one, is not reported.
bool A3dTestOccluded(IA3dSource* source)
{
    const CSource* s = static_cast<CSource*>(source);
    return s && (s->mOcclusion[0] != 1 || s->mOcclusion[1] != 1);
}
