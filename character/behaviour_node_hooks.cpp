// The record of the behaviour utilities the controller calls, the body-part maps it keeps through
// them, and the two overrides through which behaviour nodes move and turn the character.
#include "character/behaviour_node_hooks.h"

#include <vector>

#include "character/character_controller.h"

CharacterBehaviourHooks g_CharacterBehaviourHooks = {};

namespace {

int16_t Side(const std::vector<int16_t>& pair, size_t side) { return side < pair.size() ? pair[side] : int16_t(-1); }

}  // namespace

void CharacterController::BuildBodyPartMaps() {
    const auto build = g_CharacterBehaviourHooks.buildBodyPartMaps;
    if (!build) {
        FillRagdollBoneSet(behaviourCharacter, ragdollBones, animationPool);
        return;
    }
    build(behaviourCharacter, ragdollPartMap, animationPartMap, graphSet);
    const BodyPartMap& m = ragdollPartMap;
    RagdollBoneSet& set = ragdollBones;
    set.Clear();
    const std::vector<int16_t>* limbs[RagdollBoneSet::kLimbCount] = {&m.clavicles, &m.upperArms, &m.forearms, &m.hands,
                                                                      &m.thighs,    &m.calves,    &m.feet};
    for (int32_t limb = 0; limb < RagdollBoneSet::kLimbCount; ++limb)
        for (size_t side = 0; side < 2; ++side) set.limbs[limb][side] = Side(*limbs[limb], side);
    for (int16_t bone : m.spine)
        if (bone >= 0 && set.spineCount < RagdollBoneSet::kMaxSpine) set.spine[set.spineCount++] = bone;
    set.pelvis = m.pelvis;
    set.neck = m.neck;
    set.head = m.head;
    set.poseMatching[0] = m.pelvisAgain;
    set.poseMatching[1] = m.headAgain;
    set.poseMatching[2] = m.rightUpperArm;
    for (size_t side = 0; side < 2; ++side) handBones[side] = handKeepBones[side] = Side(animationPartMap.hands, side);
    // The look-at turns the animation pose's head and neck (the graph's look-at is made after this, with them).
    lookAtHeadBone = animationPartMap.head;
    lookAtNeckBone = animationPartMap.neck;
}

void CharacterController::SetTranslationOverride(const Vec4* translation) {
    forcePosition = translation ? 1 : 0;
    forcedPosition = translation ? *translation : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
}

void CharacterController::SetRotationOverride(const Vec4* rotation) {
    forceRotation = rotation ? 1 : 0;
    forcedRotation = rotation ? *rotation : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}
