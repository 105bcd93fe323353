#pragma once
// Device users: every renderer object that owns default-pool device objects. All of them stand in one list so
// that a device reset can release them before the reset and make them again after it. Objects assigned from one
// another share an id; the first of such a group in list order makes the device objects, the others share them.
#include <cstdint>

#include "platform/gfx/gfx.h"

// The renderer's device and what start-up kept of it. Filled by renderer start-up; read by the device reset,
// the deferred objects and the render targets. Main thread only, except `device` which any thread may read.
struct KLMainDeviceRecord {
    GfxDevice* device = nullptr;
    GfxSurface* savedBackBuffer = nullptr;        // render target 0 of the device, one reference
    GfxPresentParameters presentParameters;       // passed to every reset
    uint32_t depthTextureFormat = kGfxFmtINTZ;    // the adapter's readable depth-texture format
    int32_t canRenderA2R10G10B10 = 1;             // 0: A2R10G10B10 render textures fall back to A8R8G8B8
};
extern KLMainDeviceRecord MainDevice;

class KLDeviceUser {
public:
    KLDeviceUser();
    // A copy is a new user with its own id; assignment (in the derived classes) joins the other's group.
    KLDeviceUser(const KLDeviceUser&);
    KLDeviceUser& operator=(const KLDeviceUser& other);
    virtual ~KLDeviceUser();

    // Releases every device object held; must tolerate holding nothing. The reset passes reason 1.
    virtual int32_t ReleaseDeviceObjects(int32_t reason) = 0;
    virtual void CreateDeviceObjects() = 0;
    // Takes references on the device objects of `first`, the group's first member, instead of making its own.
    virtual void ShareDeviceObjects(KLDeviceUser* first) = 0;

    uint32_t GetDeviceUserId() const { return m_deviceUserId; }
    // Appends this object to the list (construction does this once).
    void Register();
    // Removes every list entry that points at this object.
    void Unregister();

protected:
    friend struct KLDeviceUserWalk;
    // Bit 31 is the walks' transient mark; clear outside a walk.
    uint32_t m_deviceUserId = 0;
};

// A device user made of plain functions.
class KLDeviceUserProxy : public KLDeviceUser {
public:
    using LossCallback = int32_t (*)(int32_t reason);
    using ResetCallback = void (*)(KLDeviceUserProxy* proxy);
    using ShareCallback = void (*)(KLDeviceUser* other);

    KLDeviceUserProxy(LossCallback loss, ResetCallback reset);
    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override;
    void ShareDeviceObjects(KLDeviceUser* first) override;

    LossCallback m_loss;
    ResetCallback m_reset;
    ShareCallback m_share = nullptr;
};

// The two walks over the device-user list, holding the device-user lock from start to end.
void NotifyDeviceUsersLost();
void NotifyDeviceUsersReset();
// Releases every device user's objects, drains the deferred queues, resets the device with the kept present
// parameters and makes everything again. Main thread. 0, or the device's reset failure (users stay released).
GfxResult ResetDevice();
// Number of registered list entries (for the reset tests).
uint32_t DeviceUserCount();
