#pragma once
// Points on characters' physics bodies that particle effects follow (smoke over a corpse, blood
// under water, drips from the wet player): a tracker follows a fixed offset on one rigid body and
// reports it in game units. The tracker holds a reference on its body, so a body deleted by its
// owner stays readable; once the body is out of every world the tracker reports it gone.
//
// Main thread: trackers are read while the frame builds its particles, under the physics world
// lock's reader side (the world may be stepping on a worker).
#include "render/position_tracker.h"

#include <cstdint>

class PhysRigidBody;

class QenCharacterPositionTracker : public KLPositionTracker {
public:
    explicit QenCharacterPositionTracker(PhysRigidBody* body);
    ~QenCharacterPositionTracker() override;
    QenCharacterPositionTracker(const QenCharacterPositionTracker&) = delete;
    QenCharacterPositionTracker& operator=(const QenCharacterPositionTracker&) = delete;

    // The offset carried through the body's transform: (x, y, z) x 100 with z negated, w 0.
    int GetPosition(Vec4& out) override;
    // The body's velocity at that point (linear plus angular x the arm from the centre of mass).
    int GetVelocity(Vec4& out) override;
    // Offset = the vector x 0.01, no component negated (the caller picks the frame).
    void SetOffset(const Vec4& offset) override;

    // 1 while the body is in a world.
    int HasBody();

    int32_t useCount = 0;  // raised by the character effects when a particle system takes it
    PhysRigidBody* body = nullptr;
    Vec4 offset = {0, 0, 0, 0};  // in the body's frame, physics units
    Vec4 lastPosition = {0, 0, 0, 0};
};

// A node of the manager's tracker list (engine-heap blocks).
struct PositionTrackerNode {
    PositionTrackerNode* previous = nullptr;
    PositionTrackerNode* next = nullptr;
    QenCharacterPositionTracker* tracker = nullptr;
};
struct PositionTrackerList {
    PositionTrackerNode* first = nullptr;
    PositionTrackerNode* last = nullptr;
    void (*deleteHook)(PositionTrackerNode* node) = nullptr;  // run on a node before it is freed
};

// The trackers of the character effects. A tracker it adopts sits in its list with a count word of users (the
// effect that follows it, the particle systems started on it); ReleaseTracker only clears the user's slot and
// lowers the count, and the purge of the game update's phase "Update3.6" frees the trackers no one uses any more,
// so no tracker goes while a particle system may still read it.
class QenCharacterPositionTrackerManager : public KLPositionTrackerManager {
public:
    // Into the list with one user; 0 (the tracker is then freed at once) without memory for its node.
    int Adopt(QenCharacterPositionTracker* tracker);
    // Clears the slot and lowers the tracker's count; a tracker the list does not hold is freed at once.
    void ReleaseTracker(KLPositionTracker** slot) override;
    // Frees the node's tracker and clears its data.
    virtual void DeleteTracker(PositionTrackerNode* node);
    // Every tracker of the list and its node freed (the end of the run, tests).
    void Clear();
    PositionTrackerList list;
};
// Removes the trackers whose count word is 0 from the manager's list.
void PurgePositionTrackers(QenCharacterPositionTrackerManager& manager);

// A tracker in an engine-heap block (the manager frees it); null without memory.
QenCharacterPositionTracker* NewCharacterPositionTracker(PhysRigidBody* body);
// A tracker of body built in storage (an engine-heap block of sizeof(QenCharacterPositionTracker))
// that follows the given world point (game units): the point is kept as the offset in the body's
// frame. Null for null storage.
QenCharacterPositionTracker* CreateTrackerAtPoint(const Vec4& point, PhysRigidBody* body, void* storage);

// The character effects' tables: a row of trackers and of particle-system references per effect.
struct ParticleSystemRef {
    int32_t id;
    int32_t slot;
};
constexpr int kWetEffectTrackers = 11;       // "Marra_Wet", one emitter per tracked bone
constexpr int kUnderwaterBloodTrackers = 8;  // "UW_Blood"
constexpr int kCorpseSmokeTrackers = 12;     // "Corpse_Smoke"
struct CharacterEffectTables {
    KLPositionTrackerManager* manager;
    uintptr_t context[4];  // for the character effects; among them the player's model handle
    KLPositionTracker* wetTrackers[kWetEffectTrackers];
    ParticleSystemRef wetSystems[kWetEffectTrackers];
    KLPositionTracker* bloodTrackers[kUnderwaterBloodTrackers];
    ParticleSystemRef bloodSystems[kUnderwaterBloodTrackers];
    KLPositionTracker* smokeTrackers[kCorpseSmokeTrackers];
    ParticleSystemRef smokeSystems[kCorpseSmokeTrackers];
};
CharacterEffectTables& GetCharacterEffectTables();
// Stores the manager and the context values and clears the tables (what they held is the
// manager's to release). The player-character set-up calls it after the facial blend set-up.
void InitCharacterEffectTrackers(KLPositionTrackerManager* manager, uintptr_t c0, uintptr_t c1, uintptr_t c2,
                                 uintptr_t c3);
// The process-wide manager of character trackers.
QenCharacterPositionTrackerManager& GetCharacterTrackerManager();
