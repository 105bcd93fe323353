#pragma once
// Camera casts and ditherable objects: the sphere and ray casts that keep the cameras out of walls,
// the test that tells which bodies the camera fades out instead of stopping at (marked props,
// movable content, the player's own body, rope segments), and the collector of such bodies.
#include <cstdint>

#include "game/camera_cast_hooks.h"
#include "platform/physics/phys_world.h"

class PhysRigidBody;

// The layer of the cameras' casts: it meets the static world, content, doors and windows.
constexpr uint32_t kLayerCameraCast = 19;

// The other subsystems' say (null entries: nothing is ditherable of that class).
struct DitherHooks {
    // The player's behaviour state is in the controller's second state group.
    int (*playerInSecondStateGroup)();
    // A character body (key 201) belongs to the actor named "Marra": 1 and its actor handle.
    int (*isMarraBody)(const PhysRigidBody* body, uint32_t* actorHandle);
    // A rope body (key 204) other than the rope's start and end bodies: 1 and its link model.
    int (*ropeLinkModel)(const PhysRigidBody* body, uint32_t* model);
};
extern DitherHooks g_DitherHooks;

// 1 when the body is ditherable under the mask; its id (a model handle) into outId when given.
int IsDitherableBody(const PhysRigidBody* body, uint32_t* outId, uint32_t mask);

// Gathers the ids of the ditherable bodies under its mask that a closest-point query touches,
// each once.
class DitherableObjectCollector : public PhysCdPointCollector {
public:
    static constexpr int kMaxIds = 32;
    explicit DitherableObjectCollector(uint32_t mask) : m_mask(mask) {}
    void AddCdPoint(const PhysCdPoint& point) override;
    int Count() const { return m_count; }
    uint32_t At(int i) const { return i >= 0 && i < m_count ? m_ids[i] : 0; }

private:
    uint32_t m_mask;
    uint32_t m_ids[kMaxIds] = {};
    int m_count = 0;
};

// A caster with a sphere phantom of the radius (game units) in the game's world; 0 without one.
int MakeCameraCaster(CameraCaster* caster, float radius, uint32_t filterInfo, int ditherMode);
// A caster of the game's world without a phantom, for ray casts; 0 without a world.
int MakeCameraRayCaster(CameraCaster* caster, uint32_t filterInfo, int ditherMode);
void FreeCameraCaster(CameraCaster* caster);
// Resizes the caster's sphere (game units) under the writer side; nothing when it has that radius.
int SetCameraCasterRadius(CameraCaster* caster, float radius);
// Writer side (the phantom moves). 1 on a hit; fraction 1 without one.
int CameraSphereCast(const Vec3& from, CameraCaster* caster, const Vec3& to, float* outFraction, CameraCastHit* outHit);
// Reader side. A start or end point that is not a usable vector casts nothing.
void CameraRayCast(const Vec3& from, CameraCaster* caster, int* outHit, const Vec3& to, float* outFraction,
                   Vec3* outNormal);
int CollectDitherableObjects(CameraCaster* caster, const Vec3& point, uint32_t mask, uint32_t* ids, int maxIds);

// Fills the cameras' cast hooks; 1.
int InstallCameraCasts();
