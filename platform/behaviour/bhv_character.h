#pragma once
// The behaviour character: what a graph is stepped for. Its setup is shared by every character of
// one animation pool; its project data, world-from-model, graph and event queue are its own.
#include <cstdint>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_events.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_node.h"
#include "platform/behaviour/bhv_skeleton.h"

class BhvRagdollDriver;
class BhvRaycastInterface;
class PhysWorld;

// The character's model-space axes (physics space: z up).
class BhvCharacterData : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvCharacterData)
    void Describe(BhvFieldVisitor& v) override;  // "modelUpMS", "modelForwardMS", "modelRightMS"

    Vec4 modelUpMS{0.0f, 0.0f, 1.0f, 0.0f};
    Vec4 modelForwardMS{0.0f, 1.0f, 0.0f, 0.0f};
    Vec4 modelRightMS{1.0f, 0.0f, 0.0f, 0.0f};
};

// Shared per animation pool, reference counted.
class BhvCharacterSetup : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvCharacterSetup)
    void Describe(BhvFieldVisitor& v) override;
    // "characterData", "animationSkeleton", "ragdollSkeleton", "animationToRagdollSkeletonMapper",
    // "ragdollToAnimationSkeletonMapper"

    BhvRef<BhvCharacterData> characterData;
    BhvRef<BhvSkeleton> animationSkeleton;
    BhvRef<BhvSkeleton> ragdollSkeleton;
    BhvRef<BhvSkeletonMapper> animationToRagdollSkeletonMapper;
    BhvRef<BhvSkeletonMapper> ragdollToAnimationSkeletonMapper;

    // The character data's axes (the defaults without data).
    Vec4 ModelUpMS() const;
    Vec4 ModelForwardMS() const;
    Vec4 ModelRightMS() const;
};

class BhvProjectData : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvProjectData)
    void Describe(BhvFieldVisitor& v) override;  // "worldUpWS"

    Vec4 worldUpWS{0.0f, 0.0f, 1.0f, 0.0f};
};

// Held in place by its owner (not a file object). Pointers are not owned.
class BhvCharacter {
public:
    BhvCharacter() = default;
    BhvCharacter(const BhvCharacter&) = delete;
    BhvCharacter& operator=(const BhvCharacter&) = delete;

    BhvRef<BhvCharacterSetup> setup;
    BhvRef<BhvProjectData> projectData;
    BhvRaycastInterface* raycastInterface = nullptr;
    BhvRagdollDriver* ragdollDriver = nullptr;
    BhvQsTransform worldFromModel;
    // Graph-internal ids raised by the nodes; the owner drains it into the graph.
    BhvEventQueue eventQueue;
    // The output of the latest generate that set the character's pose (null before).
    const BhvGeneratorOutput* generatedPose = nullptr;

    BhvCharacterSetup* Setup() const { return setup.Get(); }
    BhvGraph* Behavior() const { return m_behavior.Get(); }
    // Binds a graph (reference added, the previous one released).
    void SetBehavior(BhvGraph* graph);

    // A context for this character in a physics world, stepping its graph.
    BhvContext MakeContext(PhysWorld* world) const;

    // Queues an event raised by a node of the character's graph (the graph's own id).
    bool RaiseEvent(int32_t internalId, void* payload = nullptr) { return eventQueue.Enqueue(BhvEvent{internalId, payload}); }

private:
    BhvRef<BhvGraph> m_behavior;
};
