// The aim point of a shot at a character: the body point the shooter saw last, else the upper body.
#include "ai/aim_bones.h"

#include "ai/actors/actor.h"
#include "character/character_controller.h"

AimBoneCounts g_AimBoneCounts;

namespace {
constexpr float kDefaultAimBelowHead = 25.0f;
}  // namespace

int32_t AimBoneOf(const CActor& target, int32_t visiblePart) {
    const CharacterController* c = target.GetCharacter();
    if (!c) return -1;
    using Limb = CharacterController::RagdollBoneSet;
    const CharacterController::RagdollBoneSet& b = c->ragdollBones;
    switch (visiblePart) {
    case 2: return b.head;
    case 3: return b.limbs[Limb::kUpperArm][0];
    case 4: return b.limbs[Limb::kThigh][0];
    case 5: return b.limbs[Limb::kUpperArm][1];
    case 6: return b.limbs[Limb::kThigh][1];
    default: return -1;
    }
}

Vec3 AimPointOf(const CActor& target, int32_t visiblePart, bool counted) {
    const CharacterController* c = target.GetCharacter();
    if (!c) return target.GetPosition();
    if (const int32_t bone = AimBoneOf(target, visiblePart); bone >= 0) {
        bool has = false;
        const Vec4 p = c->GetBoneBodyPosition(bone, &has);
        const Vec3 at = MakeVec3(p.x * 100.0f, p.y * 100.0f, -p.z * 100.0f);
        if (has && Vec3IsFinite(at)) {
            if (counted) ++g_AimBoneCounts.bones;
            return at;
        }
    }
    if (counted) ++g_AimBoneCounts.defaults;
    Vec3 head = target.GetHeadPosition();
    head.z += kDefaultAimBelowHead;  // up is -z: below the head
    return head;
}
