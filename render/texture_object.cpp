#include "render/texture_object.h"

#include <cstring>
#include <vector>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "render/render_target.h"
#include "render/texture_table.h"

namespace {

void CopyDescription(KLTextureDescription& dst, const KLTextureDescription& src) {
    dst.poolKey = src.poolKey;
    dst.reserved = src.reserved;
    dst.width = src.width;
    dst.height = src.height;
    dst.multiSample = src.multiSample;
    dst.format = src.format;
    dst.levels = src.levels;
    dst.source = src.source;
    memcpy(dst.nameBuffer, src.nameBuffer, sizeof dst.nameBuffer);
    dst.nameBuffer[sizeof dst.nameBuffer - 1] = 0;
    dst.fileName = src.fileName == src.nameBuffer ? dst.nameBuffer : src.fileName;
}

}  // namespace

KLTextureDescription::KLTextureDescription(const KLTextureDescription& other) { CopyDescription(*this, other); }

KLTextureDescription& KLTextureDescription::operator=(const KLTextureDescription& other) {
    if (this != &other) CopyDescription(*this, other);
    return *this;
}

uint32_t MapRenderFormat(uint32_t format) {
    if (format == kGfxFmtD24S8) return MainDevice.depthTextureFormat;
    if (format == kGfxFmtA2R10G10B10 && !MainDevice.canRenderA2R10G10B10) return kGfxFmtA8R8G8B8;
    return format;
}

bool IsDepthFormat(uint32_t format) {
    return format == kGfxFmtINTZ || format == kGfxFmtRAWZ || format == kGfxFmtDF16 || format == kGfxFmtDF24 ||
           format == kGfxFmtD24S8;
}

KLTextureObjectBase::KLTextureObjectBase() = default;

KLTextureObjectBase::KLTextureObjectBase(const KLTextureDescription& description) : m_description(description) {
    CreateDeviceObjects();
}

KLTextureObjectBase::KLTextureObjectBase(const KLTextureObjectBase& other) : KLDeviceUser(other) { *this = other; }

KLTextureObjectBase& KLTextureObjectBase::operator=(const KLTextureObjectBase& other) {
    if (this == &other) return *this;
    KLDeviceUser::operator=(other);
    m_description = other.m_description;
    if (other.m_texture != m_texture) {
        if (other.m_texture) other.m_texture->AddRef();
        if (m_texture) m_texture->Release();
        m_texture = other.m_texture;
    }
    // The table entry named the old texture: the next GetTextureHandle registers the new one.
    if (m_handle) {
        KLTextureEntry* e = KLTextureManager::GetEntry(m_handle);
        if (e && e->texture) e->texture->Release();
        if (e) e->texture = nullptr;
        KLTextureManager::FreeEntry(m_handle);
        m_handle = 0;
    }
    return *this;
}

KLTextureObject::KLTextureObject(const KLTextureDescription& description) : KLTextureObjectBase(description) {
    m_description.fileName = nullptr;
}

void SetTextureDescription(KLTextureDescription* description, int32_t source, int32_t width, int32_t height,
                           int32_t format, int32_t levels, int32_t spare) {
    if (!description) return;
    KLTextureDescription& d = *description;
    d.poolKey = kTexturePoolKeyOwn;
    d.reserved = 0;
    d.width = uint32_t(width);
    d.height = uint32_t(height);
    d.multiSample = uint32_t(spare);
    d.format = uint32_t(format);
    d.levels = uint32_t(levels);
    d.source = source >= int32_t(kTexSourceNone) ? kTexSourceParameters : uint32_t(source);
    d.fileName = nullptr;
    d.nameBuffer[0] = 0;
}

KLTextureObjectBase::~KLTextureObjectBase() {
    if (m_handle) {
        KLTextureEntry* e = KLTextureManager::GetEntry(m_handle);
        if (e && e->texture) e->texture->Release();
        if (e) e->texture = nullptr;
        KLTextureManager::FreeEntry(m_handle);
    }
    if (m_texture) m_texture->Release();
    m_texture = nullptr;
}

int32_t KLTextureObjectBase::ReleaseDeviceObjects(int32_t) {
    if (m_handle) {
        KLTextureEntry* e = KLTextureManager::GetEntry(m_handle);
        if (e && e->texture) {
            e->texture->Release();
            e->texture = nullptr;
        }
    }
    if (m_texture) m_texture->Release();
    m_texture = nullptr;
    return 1;
}

void KLTextureObjectBase::PointEntryAtTexture() {
    KLTextureEntry* e = m_handle ? KLTextureManager::GetEntry(m_handle) : nullptr;
    if (!e) return;
    if (e->texture) e->texture->Release();
    e->texture = m_texture;
    e->flags |= kTexObject;
    if (m_texture) m_texture->AddRef();
}

void KLTextureObjectBase::CreateDeviceObjects() {
    if (m_texture) return;
    KLTextureDescription& d = m_description;
    if (!d.nameBuffer[0] && d.fileName) {
        strncpy(d.nameBuffer, d.fileName, sizeof d.nameBuffer - 1);
        d.nameBuffer[sizeof d.nameBuffer - 1] = 0;
        d.fileName = d.nameBuffer;
    }
    d.format = MapRenderFormat(d.format);
    d.multiSample = 0;
    if (d.source == kTexSourceParameters) {
        const uint32_t usage = IsDepthFormat(d.format) ? kGfxUsageDepthStencil : kGfxUsageRenderTarget;
        VLTexture* t = nullptr;
        GfxResult r;
        if (d.poolKey == kTexturePoolKeyOwn)
            r = VLCreateTexture(d.width, d.height, d.levels, usage, d.format, kGfxPoolDefault, &t);
        else
            r = TexturePoolManager().AcquireTexture(d.width, d.height, d.levels, usage, d.format, d.poolKey, &t);
        if (r != kGfxOk) ConsolePrint("KLTextureObject: the %u x %u texture cannot be made (%08x)\n", d.width,
                                      d.height, uint32_t(r));
        m_texture = t;
    } else if (d.source == kTexSourceCube) {
        VLCubeTexture* c = nullptr;
        // The name buffer keeps a file name whose pointer was cleared (a device reset makes the cube again).
        const char* name = d.fileName && d.fileName[0] ? d.fileName : d.nameBuffer;
        if (name[0]) {
            std::vector<uint8_t> file;
            if (EngineFileReadWhole(name, file) == 1)
                VLCreateCubeTextureFromFileInMemory(file.data(), uint32_t(file.size()), &c);
            if (!c) ConsolePrint("KLTextureObject: the cube texture \"%s\" cannot be made\n", name);
        } else {
            VLCreateCubeTexture(d.format, d.width, d.levels, &c);
        }
        m_texture = c;
    }
    if (m_handle && m_texture) PointEntryAtTexture();
}

void KLTextureObjectBase::ShareDeviceObjects(KLDeviceUser* first) {
    auto* other = dynamic_cast<KLTextureObjectBase*>(first);
    if (!other) return;
    if (m_texture) m_texture->Release();
    m_texture = other->m_texture;
    if (m_texture) m_texture->AddRef();
    if (m_handle) PointEntryAtTexture();
}

int32_t KLTextureObjectBase::GetTextureHandle() {
    if (m_handle) return m_handle;
    if (!m_texture) return 0;
    m_texture->AddRef();
    m_handle = KLTextureManager::RegisterTexture(m_texture);
    if (!m_handle) {
        m_texture->Release();
        return 0;
    }
    KLTextureManager::GetEntry(m_handle)->flags |= kTexObject;
    return m_handle;
}

GfxResult KLTextureObjectBase::GetSurface(uint32_t face, GfxSurface** surface) {
    if (!surface) return kGfxErrInvalidCall;
    *surface = nullptr;
    if (!m_texture) return kGfxErrInvalidCall;
    if (m_texture->GetType() == kGfxRtypeTexture) return static_cast<VLTexture*>(m_texture)->GetSurfaceLevel(0, surface);
    GfxCubeTexture* cube = static_cast<VLCubeTexture*>(m_texture)->GetDeviceCubeTexture();
    if (!cube || face >= kGfxCubeFaces) return kGfxErrInvalidCall;
    return cube->GetCubeMapSurface(face, 0, surface);
}
