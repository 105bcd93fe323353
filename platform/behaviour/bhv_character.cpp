#include "platform/behaviour/bhv_character.h"

void BhvCharacterData::Describe(BhvFieldVisitor& v) {
    v.Vector("modelUpMS", modelUpMS);
    v.Vector("modelForwardMS", modelForwardMS);
    v.Vector("modelRightMS", modelRightMS);
}

void BhvCharacterSetup::Describe(BhvFieldVisitor& v) {
    v.Ref("characterData", characterData);
    v.Ref("animationSkeleton", animationSkeleton);
    v.Ref("ragdollSkeleton", ragdollSkeleton);
    v.Ref("animationToRagdollSkeletonMapper", animationToRagdollSkeletonMapper);
    v.Ref("ragdollToAnimationSkeletonMapper", ragdollToAnimationSkeletonMapper);
}

Vec4 BhvCharacterSetup::ModelUpMS() const { return characterData ? characterData->modelUpMS : BhvCharacterData{}.modelUpMS; }

Vec4 BhvCharacterSetup::ModelForwardMS() const {
    return characterData ? characterData->modelForwardMS : BhvCharacterData{}.modelForwardMS;
}

Vec4 BhvCharacterSetup::ModelRightMS() const {
    return characterData ? characterData->modelRightMS : BhvCharacterData{}.modelRightMS;
}

void BhvProjectData::Describe(BhvFieldVisitor& v) { v.Vector("worldUpWS", worldUpWS); }

void BhvCharacter::SetBehavior(BhvGraph* graph) { m_behavior = BhvRef<BhvGraph>::Share(graph); }

BhvContext BhvCharacter::MakeContext(PhysWorld* world) const {
    BhvContext context;
    context.character = const_cast<BhvCharacter*>(this);
    context.world = world;
    context.graph = m_behavior.Get();
    return context;
}
