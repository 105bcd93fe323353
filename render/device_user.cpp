#include "render/device_user.h"

#include <list>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "render/deferred_objects.h"
#include "render/texture_table.h"

KLMainDeviceRecord MainDevice;

namespace {

constexpr uint32_t kWalkMark = 0x80000000u;

// Made on the first construction and never destroyed, so users made during static initialisation or destroyed
// at exit always find them.
struct DeviceUserRegistry {
    CriticalSection lock;
    std::list<KLDeviceUser*> users;
    uint32_t nextId = 1;
};

DeviceUserRegistry& Registry() {
    static DeviceUserRegistry* registry = new DeviceUserRegistry;
    return *registry;
}

}  // namespace

KLDeviceUser::KLDeviceUser() {
    DeviceUserRegistry& r = Registry();
    ScopedLock lock(r.lock);
    m_deviceUserId = r.nextId++ & ~kWalkMark;
    r.users.push_back(this);
}

KLDeviceUser::KLDeviceUser(const KLDeviceUser&) : KLDeviceUser() {}

KLDeviceUser& KLDeviceUser::operator=(const KLDeviceUser& other) {
    m_deviceUserId = other.m_deviceUserId & ~kWalkMark;
    return *this;
}

KLDeviceUser::~KLDeviceUser() {
    ScopedLock lock(Registry().lock);
    Unregister();
}

void KLDeviceUser::Register() {
    DeviceUserRegistry& r = Registry();
    ScopedLock lock(r.lock);
    r.users.push_back(this);
}

void KLDeviceUser::Unregister() {
    DeviceUserRegistry& r = Registry();
    ScopedLock lock(r.lock);
    r.users.remove(this);
}

uint32_t DeviceUserCount() {
    DeviceUserRegistry& r = Registry();
    ScopedLock lock(r.lock);
    return uint32_t(r.users.size());
}

KLDeviceUserProxy::KLDeviceUserProxy(LossCallback loss, ResetCallback reset) : m_loss(loss), m_reset(reset) {}

int32_t KLDeviceUserProxy::ReleaseDeviceObjects(int32_t reason) { return m_loss ? m_loss(reason) : 1; }

void KLDeviceUserProxy::CreateDeviceObjects() {
    if (m_reset) m_reset(this);
}

void KLDeviceUserProxy::ShareDeviceObjects(KLDeviceUser* first) {
    if (m_share) m_share(first);
}

// The order both walks share, under the device-user lock: `first` on the first user of each group in list order,
// then `other` on each later member, which is marked so the walk passes over it (clearing the mark) when it comes.
struct KLDeviceUserWalk {
    template <class First, class Other>
    static void Run(First first, Other other) {
        DeviceUserRegistry& r = Registry();
        ScopedLock lock(r.lock);
        for (auto it = r.users.begin(); it != r.users.end(); ++it) {
            KLDeviceUser* u = *it;
            if (u->m_deviceUserId & kWalkMark) {
                u->m_deviceUserId &= ~kWalkMark;
                continue;
            }
            first(u);
            for (auto v = std::next(it); v != r.users.end(); ++v) {
                if ((*v)->m_deviceUserId != u->m_deviceUserId) continue;
                other(*v, u);
                (*v)->m_deviceUserId |= kWalkMark;
            }
        }
    }
};

void NotifyDeviceUsersLost() {
    KLDeviceUserWalk::Run([](KLDeviceUser* u) { u->ReleaseDeviceObjects(1); },
                          [](KLDeviceUser* v, KLDeviceUser*) { v->ReleaseDeviceObjects(1); });
}

void NotifyDeviceUsersReset() {
    KLDeviceUserWalk::Run([](KLDeviceUser* u) { u->CreateDeviceObjects(); },
                          [](KLDeviceUser* v, KLDeviceUser* first) { v->ShareDeviceObjects(first); });
}

namespace {

void FlushAllQueues() {
    FlushTextureQueue(0, kVLNoBudget);
    FlushVertexBufferQueue(0, kVLNoBudget);
    FlushIndexBufferQueue(0, kVLNoBudget);
    FlushCubeTextureQueue(0, kVLNoBudget);
}

}  // namespace

GfxResult ResetDevice() {
    GfxDevice* device = MainDevice.device;
    if (!device) return kGfxErrInvalidCall;
    for (uint32_t stage = 0; stage < kTextureBindStages; ++stage) device->SetTexture(stage, nullptr);
    device->SetDepthStencilSurface(nullptr);
    if (MainDevice.savedBackBuffer) {
        device->SetRenderTarget(0, MainDevice.savedBackBuffer);
        MainDevice.savedBackBuffer->Release();
        MainDevice.savedBackBuffer = nullptr;
    }
    NotifyDeviceUsersLost();
    FlushAllQueues();
    GfxResult r = device->Reset(&MainDevice.presentParameters);
    if (r != kGfxOk) {
        ConsolePrint("ResetDevice: the device reset failed (%08x)\n", uint32_t(r));
        return r;
    }
    device->GetRenderTarget(0, &MainDevice.savedBackBuffer);
    NotifyDeviceUsersReset();
    FlushAllQueues();
    return kGfxOk;
}
