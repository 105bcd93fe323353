#pragma once
// A character for the behaviour node tests: an animation skeleton of a chain of bones 0.2 apart up
// z, a ragdoll of two bodies (bone 0, a fixed pelvis at the origin, and bone 1, a dynamic hand 0.2
// above it) in a world with the game's layer filter, a graph holding the game's variables, its
// controller in variable 176 (hand tables naming bones 3 and 4), and a pose output of the skeleton
// at its reference pose. The character stands at the origin facing +y (model forward).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "character/character_controller.h"
#include "hkAbi/behaviour_variables.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "tests/hkAbi/hkabi_test_support.h"

inline std::vector<std::pair<int32_t, int32_t>> GameVariables() {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t index : {kBhvVarControlBits, kBhvVarLatchedBits, kBhvVarRequiredBits, kBhvVarCurrentState})
        v.emplace_back(index, kBhvVariableInt32);
    for (int32_t index = kBhvVarStickX; index <= kBhvVarStickY; ++index) v.emplace_back(index, kBhvVariableFloat);
    for (int32_t index = kBhvVarCameraX; index <= kBhvVarCameraX + 2; ++index) v.emplace_back(index, kBhvVariableFloat);
    for (int32_t index = kBhvVarSecondTarget; index <= kBhvVarFirstTarget + 2; ++index)
        v.emplace_back(index, kBhvVariableFloat);
    // The climbing graphs' own (27: swing, 82-84: published position, 91: leap motion, 113, 114:
    // climb height and side, 132: hang).
    for (int32_t index : {27, 72, 76, 82, 83, 84, 85, 89, 90, 91, 101, 113, 114, 132, 136, 138})
        v.emplace_back(index, index == 72 ? kBhvVariableInt32 : kBhvVariableFloat);
    v.emplace_back(kBhvVarController, kBhvVariablePointer);
    return v;
}

class NodeRig {
public:
    // extra: variables beyond the game's (index, type), for the nodes that read more.
    explicit NodeRig(int32_t bones = 6, BhvGenerator* root = nullptr,
                     const std::vector<std::pair<int32_t, int32_t>>& extra = {})
        : graph(WithExtra(extra), root) {
        skeleton = BhvMake<BhvSkeleton>();
        for (int32_t b = 0; b < bones; ++b) {
            skeleton->boneNames.push_back("Bone" + std::to_string(b));
            skeleton->parentIndices.push_back(int16_t(b - 1));
            BhvQsTransform t;
            t.translation = Vec4{0.0f, 0.0f, b == 0 ? 0.0f : 0.2f, 0.0f};
            skeleton->referencePose.push_back(t);
        }
        graph.character.setup->animationSkeleton = skeleton;

        ragdoll = BhvMake<BhvRagdollInstance>();
        ragdoll->skeleton = BhvMake<BhvSkeleton>();
        for (int32_t b = 0; b < 2; ++b) {
            ragdoll->skeleton->boneNames.push_back(b == 0 ? "Ragdoll_Pelvis" : "Ragdoll_Hand");
            ragdoll->skeleton->parentIndices.push_back(int16_t(b - 1));
            BhvQsTransform t;
            t.translation = Vec4{0.0f, 0.0f, b == 0 ? 0.0f : 0.2f, 0.0f};
            ragdoll->skeleton->referencePose.push_back(t);
            BhvRagdollBody body;
            body.shapeType = kBhvRagdollShapeSphere;
            body.radius = 0.05f;
            body.motionType = b == 0 ? kPhysMotionFixed : kPhysMotionBoxInertia;
            body.collisionFilterInfo = 12;  // a layer of its own: the queries and the bar leave it alone
            ragdoll->bodies.push_back(body);
        }
        ragdoll->boneToRigidBodyMap = {0, 1};
        BhvRagdollConstraint joint;
        joint.pivotB = Vec4{0.0f, 0.0f, -0.2f, 0.0f};
        joint.coneAngle = 3.0f;
        joint.planeMin = -1.5f;
        joint.planeMax = 1.5f;
        joint.minLimit = -1.0f;
        joint.maxLimit = 1.0f;
        ragdoll->constraints.push_back(joint);
        EXPECT_EQ(ragdoll->Build(), 1);
        ragdoll->AddToWorld(world.world);
        driver.SetRagdoll(ragdoll.Get());
        graph.character.ragdollDriver = &driver;

        controller.handBones[0] = 3;
        controller.handBones[1] = 4;
        controller.handKeepBones[0] = 2;
        controller.handKeepBones[1] = 5;
        controller.physicsWorld = world.world;
        const int32_t slot = graph.graph->VariableIndexOfId(kBhvVarController);
        graph.graph->SetVariablePointer(slot, &controller);

        output = BhvGeneratorOutput(bones, 2, 0, 0, 0, 0);
        ResetPose();
    }
    ~NodeRig() { ragdoll->RemoveFromWorld(); }
    static std::vector<std::pair<int32_t, int32_t>> WithExtra(const std::vector<std::pair<int32_t, int32_t>>& extra) {
        std::vector<std::pair<int32_t, int32_t>> v = GameVariables();
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    }

    // The reference pose, no motion of the step.
    void ResetPose() {
        output.ClearForStep();
        for (int32_t b = 0; b < skeleton->BoneCount(); ++b) output.Pose()[b] = skeleton->referencePose[size_t(b)];
        output.MarkWritten(BhvGeneratorOutput::kTrackPose, 1.0f);
        output.WorldFromModel() = BhvIdentityTransform();
    }
    BhvContext Context() const { return graph.Context(world.world); }
    BhvCharacter& Character() { return graph.character; }
    void SetFloat(int32_t index, float value) { hkABIBehavUtils::setVariableFloat(index, Context(), value); }
    void SetInt(int32_t index, int32_t value) { hkABIBehavUtils::setVariableInt(index, Context(), value); }
    float Float(int32_t index) const { return hkABIBehavUtils::getVariableFloat(index, Context()); }
    uint32_t Bits() const { return uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarControlBits, Context())); }
    // The events queued on the character, oldest first, as the game numbers them.
    std::vector<int32_t> TakeEvents() {
        std::vector<int32_t> ids;
        BhvEvent e;
        while (graph.character.eventQueue.Dequeue(e, &graph.graph->EventIdMap())) ids.push_back(e.id);
        return ids;
    }
    // Links the graph's events too, so that event i is the game's number i.
    void LinkEvents(int32_t count) {
        for (int32_t i = 0; i < count; ++i) graph.graph->Data().AddEvent(("Event_" + std::to_string(i)).c_str());
        for (int32_t i = 0; i < count; ++i) events.Append("Event_" + std::to_string(i));
        graph.graph->Link(&events, &graph.names, nullptr);
    }
    PhysRigidBody* Hand() { return ragdoll->BodyOfBone(1); }

    TestWorld world;
    VariableGraph graph;
    BhvRef<BhvSkeleton> skeleton;
    BhvRef<BhvRagdollInstance> ragdoll;
    BhvRagdollDriver driver;
    CharacterController controller;
    BhvNameList events;
    BhvGeneratorOutput output;
};
