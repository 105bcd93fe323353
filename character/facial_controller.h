#pragma once
// The facial controller kept in every character controller: its own behaviour character, facial
// skeleton and facial graph, and the pose the graph makes. Only the characters with a face rig set
// it up; for the others it stays empty and every operation on it does nothing.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_loader.h"

class PhysWorld;

struct FacialController {
    BhvCharacter behaviourCharacter;
    int32_t kind = 0;           // 0 the player, 1 the chief, 2 the second supporting character
    int32_t animationPool = 0;
    int32_t cleared[2] = {};    // cleared by the set-up before the facial set-up
    PhysWorld* physicsWorld = nullptr;
    BhvGraph* graph = nullptr;  // null until set up
    std::vector<BhvQsTransform> pose;  // model space, one per facial bone
    Vec4 position{};
    std::vector<BhvRef<BhvResource>> files;  // what the set-up loaded
};

// Builds the record's behaviour character in place and clears its fields.
void ConstructFacialController(FacialController& controller);
// Loads the facial skeleton and graph (folder, graph file in its "behaviors" folder, skeleton file)
// and makes the controller ready; kind, pool and world are stored by the caller first. 1 when ready.
int SetUpFacialController(FacialController& controller, const char* folder, const char* graphFile,
                          const char* skeletonFile, const Vec4& upAxis);
void SetFacialControllerPosition(FacialController& controller, const Vec4& position);
// Deactivates the graph when active and activates it again; nothing without a graph.
void RestartFacialController(FacialController& controller);
// The per-step pose passes; they leave the pose as it is for now.
void FacialControllerPoseStep(FacialController& controller, BhvQsTransform* pose, int32_t boneCount, float dt);
void FacialControllerFinishStep(FacialController& controller);
// Queues the event on the facial graph; 1 when queued.
int SendBehaviourEventOnce(FacialController& controller, int32_t eventIndex, void (*callback)(void*));
// The translation of the bone in the current pose when ready, else (0, 0, 0.5, 0).
Vec4 GetFacialBoneTranslation(const FacialController& controller, int32_t bone);
bool IsFacialControllerReady(const FacialController& controller);
// Releases the graph, pose and files (the controller's end).
void ReleaseFacialController(FacialController& controller);
// Fills the face blend's seam: the skeleton, bone look-up and bone translation of a controller.
void InstallFacialControllerServices();
