// Surfaces, textures and vertex and index buffers. Each keeps a system
// copy; locks hand out that copy and the backend gets it at unlock.
#include "Platform/D3D8/D3D8Internal.h"
#include <algorithm>

namespace {

// Implements the resources a device hands out, each backed by bytes in system memory. A lock
// returns a pointer into those bytes, and the matching unlock tells the backend what was written,
// unless the lock was read-only. Textures own their level surfaces and count as one child of the
// device, while a surface without a container counts for itself. Once the device is marked
// released, locks and device queries fail and destructors no longer call the backend, but the
// device object must still exist because they report to it through ChildGone.
bool DeviceGone(CD3D8Device* device)
{
    return !device || device->mbReleased;
}

// Adds a reference that the caller must release. The output is cleared first, so it is null if the
// device is gone.
HRESULT GiveDevice(CD3D8Device* device, IDirect3DDevice8** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (DeviceGone(device))
        return D3DERR_INVALIDCALL;
    device->AddRef();
    *out = device;
    return D3D_OK;
}

const char* RoleName(int role)
{
    switch (role)
    {
    case CD3D8Surface::ROLE_BACKBUFFER: return "backbuffer";
    case CD3D8Surface::ROLE_DEPTH:      return "depth";
    case CD3D8Surface::ROLE_TARGET:     return "target";
    }
    return "level";
}

} // namespace

// ---------------------------------------------------------------- surfaces

CD3D8Surface::CD3D8Surface(CD3D8Device* device, IUnknown* container, const D3DSURFACE_DESC& desc, int role)
    : mpDevice(device), mpContainer(container), mDesc(desc), mnRole(role)
{
    // Padding comes after the row's own bytes: 64 pixels of 4 bytes with 16 bytes of padding give
    // a pitch of 272. The size is then built from that pitch, so the copy has room for the padding
    // too.
    mnPitch = D3D8RowBytes(desc.Format, desc.Width) + device->mpBackend->PitchPadding();
    mDesc.Size = mnPitch * D3D8Rows(desc.Format, desc.Height);
    // Only texture levels keep their bytes between locks; other roles get theirs filled at each
    // LockRect.
    if (role == ROLE_LEVEL)
        mSystem.assign(mDesc.Size, 0);
    // A surface inside a texture is not counted, as the texture reports itself once. The pool
    // chosen here must match the one in the destructor, or the device's child counts drift apart.
    if (!container)
        device->ChildMade(role == ROLE_TARGET ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM);
}

CD3D8Surface::~CD3D8Surface()
{
    if (!mpDevice->mbReleased)
        mpDevice->mpBackend->SurfaceGone(this);
    if (!mpContainer)
        mpDevice->ChildGone(mnRole == ROLE_TARGET ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM);
}

HRESULT CD3D8Surface::QueryInterface(REFIID, void**)
{
    return E_NOINTERFACE;
}

DWORD CD3D8Surface::AddRef()
{
    // A level shares its texture's count, so holding one level keeps the whole texture alive. The
    // level is deleted by the texture's destructor, never through its own count.
    if (mpContainer)
        return mpContainer->AddRef();
    return ++mnRefs;
}

DWORD CD3D8Surface::Release()
{
    if (mpContainer)
        return mpContainer->Release();
    DWORD n = --mnRefs;
    if (!n)
        delete this;
    return n;
}

HRESULT CD3D8Surface::GetDevice(IDirect3DDevice8** device)
{
    return GiveDevice(mpDevice, device);
}

HRESULT CD3D8Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    return D3D_OK;
}

// Gives out a pointer into the system copy. Every check, and the read from the backend, comes
// before mbLocked is set, so a failed call leaves the surface unlocked.
HRESULT CD3D8Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    D3D8Log("LockRect %s %u %s 0x%x", RoleName(mnRole), mnLevel, rect ? "rect" : "all", flags);
    HRESULT hr;
    if (D3D8Inject("LockRect", &hr))
        return hr;
    // One lock at a time for each surface, even if the two rectangles would not overlap.
    if (!locked || DeviceGone(mpDevice) || mbLocked)
        return D3DERR_INVALIDCALL;
    if (mnRole == ROLE_DEPTH && mDesc.Format != D3DFMT_D16_LOCKABLE)
        return D3DERR_INVALIDCALL;
    // Default-pool textures live on the device only.
    if (mnRole == ROLE_LEVEL && mDesc.Pool == D3DPOOL_DEFAULT && !(mDesc.Usage & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    RECT r = { 0, 0, (LONG)mDesc.Width, (LONG)mDesc.Height };
    if (rect)
    {
        // The rectangle must not be empty and must lie inside the surface; right and bottom are
        // exclusive, so on a width of 64 a right edge of 64 passes and 65 fails.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            rect->right > (LONG)mDesc.Width || rect->bottom > (LONG)mDesc.Height)
            return D3DERR_INVALIDCALL;
        // Compressed data is addressed in 4x4 blocks, so the start must fall on a block corner.
        // Left 4 and top 8 combine to 12, whose low two bits are clear; left 4 and top 6 combine
        // to 6 and are refused.
        if (D3D8IsCompressed(mDesc.Format) && ((rect->left | rect->top) & 3))
            return D3DERR_INVALIDCALL;
        r = *rect;
    }
    if (mnRole != ROLE_LEVEL)
    {
        // The newest contents live in the backend, so each lock starts from zeros and reads them
        // again, even for a small rectangle.
        mSystem.assign(mDesc.Size, 0);
        if ((hr = mpDevice->mpBackend->ReadSurface(this)) != D3D_OK)
            return hr;
    }
    UINT offset;
    // For compressed formats the pitch covers a row of blocks: top 8 skips two block rows, and
    // left 8 adds the bytes of two blocks. Otherwise, with pitch 272 and 4-byte pixels, left 3 and
    // top 2 give 544 + 12 = 556.
    if (D3D8IsCompressed(mDesc.Format))
        offset = (UINT)(r.top / 4) * mnPitch + D3D8RowBytes(mDesc.Format, (UINT)r.left);
    else
        offset = (UINT)r.top * mnPitch + (UINT)r.left * D3D8FormatBytes(mDesc.Format);
    locked->Pitch = (int)mnPitch;
    locked->pBits = mSystem.data() + offset;
    mbLocked = true;
    mLockRect = r;
    mnLockFlags = flags;
    return D3D_OK;
}

HRESULT CD3D8Surface::UnlockRect()
{
    D3D8Log("UnlockRect %s %u", RoleName(mnRole), mnLevel);
    HRESULT hr;
    // An injected result returns before the lock is cleared, so the surface stays locked.
    if (D3D8Inject("UnlockRect", &hr))
        return hr;
    if (DeviceGone(mpDevice) || !mbLocked)
        return D3DERR_INVALIDCALL;
    mbLocked = false;
    // A read-only lock ends here: nothing is marked dirty and the backend is not told.
    if (mnLockFlags & D3DLOCK_READONLY)
        return D3D_OK;
    if (mnRole == ROLE_LEVEL)
    {
        mbDirty = true;
        // The container is held as IUnknown, so the cast goes back through IDirect3DTexture8, the
        // same path the texture's constructor used. This holds for cube faces too, since their
        // container is also the CD3D8Texture.
        CD3D8Texture* t = static_cast<CD3D8Texture*>(static_cast<IDirect3DTexture8*>(mpContainer));
        t->mbDirty = true;
        mpDevice->mpBackend->LevelWritten(t, this);
    }
    else
        mpDevice->mpBackend->WriteSurface(this);
    return D3D_OK;
}

// ---------------------------------------------------------------- textures

CD3D8Texture::CD3D8Texture(CD3D8Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                           D3DFORMAT format, D3DPOOL pool, bool cube)
    : mpDevice(device), mFormat(format), mnUsage(usage), mPool(pool), mnWidth(width), mnHeight(height),
      mbCube(cube), mCube(this)
{
    // Counts the levels down to 1x1, halving each side but never going below 1. A 256x64 texture
    // takes 8 halvings, so it has 9 levels.
    UINT full = 1;
    for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        full++;
    // Zero asks for the full chain and larger requests are cut to it: with 9 possible levels, 0
    // and 12 both give 9, while 3 stays 3.
    mnLevelCount = levels == 0 || levels > full ? full : levels;
    UINT faces = cube ? 6 : 1;
    for (UINT f = 0; f < faces; f++)
    {
        // All levels of one face are stored before the next face; Level depends on this order.
        for (UINT l = 0; l < mnLevelCount; l++)
        {
            D3DSURFACE_DESC d {};
            d.Format = format;
            d.Type = D3DRTYPE_SURFACE;
            d.Usage = usage;
            d.Pool = pool;
            // The shorter side reaches zero first and is held at 1: level 7 of 256x64 is 2x1.
            d.Width = std::max(1u, width >> l);
            d.Height = std::max(1u, height >> l);
            CD3D8Surface* s = new CD3D8Surface(device, static_cast<IDirect3DTexture8*>(this), d, CD3D8Surface::ROLE_LEVEL);
            s->mnLevel = l;
            s->mnFace = f;
            mLevels.push_back(s);
        }
    }
    device->ChildMade(pool);
}

// ChildGone comes last, because the level surfaces deleted before it still use the device in their
// own destructors.
CD3D8Texture::~CD3D8Texture()
{
    if (!mpDevice->mbReleased)
        mpDevice->mpBackend->TextureGone(this);
    for (CD3D8Surface* s : mLevels)
        delete s;
    mpDevice->ChildGone(mPool);
}

CD3D8Surface* CD3D8Texture::Level(UINT face, UINT level)
{
    if (level >= mnLevelCount || face >= (mbCube ? 6u : 1u))
        return nullptr;
    // With 9 levels, face 2 and level 3 give index 21.
    return mLevels[face * mnLevelCount + level];
}

HRESULT CD3D8Texture::QueryInterface(REFIID, void**)
{
    return E_NOINTERFACE;
}

DWORD CD3D8Texture::AddRef()
{
    return ++mnRefs;
}

DWORD CD3D8Texture::Release()
{
    DWORD n = --mnRefs;
    if (!n)
        delete this;
    return n;
}

HRESULT CD3D8Texture::GetDevice(IDirect3DDevice8** device)
{
    return GiveDevice(mpDevice, device);
}

HRESULT CD3D8Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    CD3D8Surface* s = Level(0, level);
    if (!s || !desc)
        return D3DERR_INVALIDCALL;
    *desc = s->mDesc;
    return D3D_OK;
}

HRESULT CD3D8Texture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface)
{
    D3D8Log("GetSurfaceLevel %u", level);
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // This interface has no way to name a face, so cube textures are refused here and use
    // GetCubeMapSurface instead.
    CD3D8Surface* s = mbCube ? nullptr : Level(0, level);
    if (!s || DeviceGone(mpDevice))
        return D3DERR_INVALIDCALL;
    // The reference goes on the texture, and releasing the returned surface gives it back through
    // the container.
    AddRef();
    *surface = s;
    return D3D_OK;
}

HRESULT CD3D8Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    CD3D8Surface* s = mbCube ? nullptr : Level(0, level);
    if (!s)
        return D3DERR_INVALIDCALL;
    return s->LockRect(locked, rect, flags);
}

HRESULT CD3D8Texture::UnlockRect(UINT level)
{
    CD3D8Surface* s = mbCube ? nullptr : Level(0, level);
    if (!s)
        return D3DERR_INVALIDCALL;
    return s->UnlockRect();
}

// The cube interface has no count of its own; it shares that of the texture it points to.
DWORD CD3D8CubeTexture::AddRef() { return mpTexture->AddRef(); }
DWORD CD3D8CubeTexture::Release() { return mpTexture->Release(); }
HRESULT CD3D8CubeTexture::GetDevice(IDirect3DDevice8** device) { return mpTexture->GetDevice(device); }
DWORD CD3D8CubeTexture::GetLevelCount() { return mpTexture->mnLevelCount; }
HRESULT CD3D8CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) { return mpTexture->GetLevelDesc(level, desc); }

HRESULT CD3D8CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // A negative face turns into a very large unsigned number, which Level refuses.
    CD3D8Surface* s = mpTexture->Level((UINT)face, level);
    if (!s || DeviceGone(mpTexture->mpDevice))
        return D3DERR_INVALIDCALL;
    mpTexture->AddRef();
    *surface = s;
    return D3D_OK;
}

HRESULT CD3D8CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                   DWORD flags)
{
    CD3D8Surface* s = mpTexture->Level((UINT)face, level);
    return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT CD3D8CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    CD3D8Surface* s = mpTexture->Level((UINT)face, level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// Finds the shared texture object behind either interface. A cube pointer refers to the wrapper
// rather than to the CD3D8Texture, so the type must be asked before casting. The pointer must come
// from this layer.
CD3D8Texture* D3D8TextureOf(IDirect3DBaseTexture8* texture)
{
    if (!texture)
        return nullptr;
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        return static_cast<CD3D8CubeTexture*>(static_cast<IDirect3DCubeTexture8*>(texture))->mpTexture;
    return static_cast<CD3D8Texture*>(static_cast<IDirect3DTexture8*>(texture));
}

// ---------------------------------------------------------------- buffers

CD3D8Buffer::CD3D8Buffer(CD3D8Device* device, D3DRESOURCETYPE type, UINT length, DWORD usage, D3DFORMAT format,
                         DWORD fvf, D3DPOOL pool)
    : mpDevice(device), mType(type), mFormat(format), mnUsage(usage), mPool(pool), mnFVF(fvf)
{
    mSystem.assign(length, 0);
    device->ChildMade(pool);
}

CD3D8Buffer::~CD3D8Buffer()
{
    if (!mpDevice->mbReleased)
        mpDevice->mpBackend->BufferGone(this);
    mpDevice->ChildGone(mPool);
}

HRESULT CD3D8Buffer::Device(IDirect3DDevice8** device)
{
    return GiveDevice(mpDevice, device);
}

// Hands out a pointer into the system copy and remembers the range for Unlock. Of the flags, only
// D3DLOCK_READONLY changes what happens; the others just reach the log.
HRESULT CD3D8Buffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    const char* kind = mType == D3DRTYPE_VERTEXBUFFER ? "VB" : "IB";
    D3D8Log("Lock %s %u %u 0x%x", kind, offset, size, flags);
    HRESULT hr;
    if (D3D8Inject(mType == D3DRTYPE_VERTEXBUFFER ? "LockVB" : "LockIB", &hr))
        return hr;
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    UINT length = (UINT)mSystem.size();
    if (DeviceGone(mpDevice) || mbLocked)
        return D3DERR_INVALIDCALL;
    // Size 0 means everything from offset to the end. An offset equal to the length gives an empty
    // lock, which succeeds and reports nothing at unlock.
    if (size == 0)
    {
        if (offset > length)
            return D3DERR_INVALIDCALL;
        size = length - offset;
    }
    // Written as a subtraction because offset + size can wrap: 100 + 0xFFFFFFF0 becomes 84, which
    // would pass for a buffer of 256 bytes.
    if (offset > length || size > length - offset)
        return D3DERR_INVALIDCALL;
    mbLocked = true;
    mnLockOffset = offset;
    mnLockSize = size;
    *data = mSystem.data() + offset;
    // A size of 0 is how Unlock learns that there is nothing to report.
    if (flags & D3DLOCK_READONLY)
        mnLockSize = 0;
    return D3D_OK;
}

HRESULT CD3D8Buffer::Unlock()
{
    D3D8Log("Unlock %s", mType == D3DRTYPE_VERTEXBUFFER ? "VB" : "IB");
    if (DeviceGone(mpDevice) || !mbLocked)
        return D3DERR_INVALIDCALL;
    mbLocked = false;
    if (mnLockSize)
    {
        UINT from = mnLockOffset, to = mnLockOffset + mnLockSize;
        // Equal ends mean no dirty range yet. Otherwise the range grows to cover both, gaps
        // included: 0-16 joined with 64-80 becomes 0-80. The backend call below still receives
        // only the range of this lock.
        if (mnDirtyFrom == mnDirtyTo)
        {
            mnDirtyFrom = from;
            mnDirtyTo = to;
        }
        else
        {
            mnDirtyFrom = std::min(mnDirtyFrom, from);
            mnDirtyTo = std::max(mnDirtyTo, to);
        }
        mpDevice->mpBackend->BufferWritten(this, from, to);
    }
    return D3D_OK;
}

DWORD CD3D8VertexBuffer::Release()
{
    DWORD n = --mnRefs;
    if (!n)
        delete this;
    return n;
}

HRESULT CD3D8VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = mFormat;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = mnUsage;
    desc->Pool = mPool;
    desc->Size = (UINT)mSystem.size();
    desc->FVF = mnFVF;
    return D3D_OK;
}

DWORD CD3D8IndexBuffer::Release()
{
    DWORD n = --mnRefs;
    if (!n)
        delete this;
    return n;
}

HRESULT CD3D8IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = mFormat;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = mnUsage;
    desc->Pool = mPool;
    desc->Size = (UINT)mSystem.size();
    return D3D_OK;
}
