// What a character's contacts sound of: the bone nearest to a point, the bone's surface material from the
// character record, the character's mass, and the request of two characters touching.
#include <cmath>
#include <cstring>

#include "app/core/world_axes.h"
#include "audio/game/collision_listener.h"
#include "audio/game/game_sound_map.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"

namespace {
// Bone pairs of the character by surface group: the first three pairs, the next two, the last.
constexpr int kSurfacePairs = 6;
int PairGroup(int pair) { return pair < 3 ? kSurfaceGroup1 : pair < 5 ? kSurfaceGroup2 : kSurfaceGroup3; }
}  // namespace

int NearestCharacterBone(const CharacterController* c, float x, float y, float z) {
    if (!c) return 1;
    int best = 1;
    float bestD = 1e23f;
    const int n = QenOwners::BoneCount(c);
    for (int bone = 0; bone < n; ++bone) {
        Vec4 p = {};
        if (!QenOwners::BoneModelGamePosition(c, bone, &p)) continue;
        const float dx = p.x - x, dy = p.y - y, dz = p.z - z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestD) bestD = d, best = bone;
    }
    return best;
}

int QenSoundSystem::GetNearestBone(int32_t owner, float x, float y, float z) {
    return NearestCharacterBone(OwnerCharacter(owner), x, y, z);
}

void BoneSurfaceName(ZWMap& map, const CharacterController* c, int32_t record, int bone, char* text, int size) {
    if (!text || size < 1) return;
    text[0] = 0;
    int which = kSurfaceBody;
    if (c) {
        if (bone == QenOwners::SoundBone(c)) {
            which = kSurfaceSoundBone;
        } else {
            for (int pair = 0; pair < kSurfacePairs && which == kSurfaceBody; ++pair) {
                int32_t bones[2] = {-1, -1};
                if (QenOwners::BonePair(c, pair, bones) && (bones[0] == bone || bones[1] == bone))
                    which = PairGroup(pair);
            }
        }
    }
    const char* name = SoundMaterialName(map, CharacterSurfaceIndex(map, record, which));
    if (!name) return;
    const size_t n = strnlen(name, size_t(size - 1));
    std::memcpy(text, name, n);
    text[n] = 0;
}

void QenSoundSystem::GetBoneSurfaceName(int32_t owner, int bone, char* text, int size) {
    if (text && size > 0) text[0] = 0;
    if (m_map) BoneSurfaceName(*m_map, OwnerCharacter(owner), owner, bone, text, size);
}

float QenSoundSystem::GetCharacterMass(int32_t owner) {
    CharacterController* c = OwnerCharacter(owner);
    return c ? QenOwners::CharacterMass(c) : 0.0f;
}

int32_t QueueCharactersImpact(ZWMap& map, const Vec4& point, const CharacterController* ca, int32_t ownerA,
                              const Vec4& velocityA, const Vec4& velocityB, const CharacterController* cb,
                              int32_t ownerB) {
    if (!QenOwners::CollisionSoundSwitch() || ownerA == -1 || ownerB == -1) return 0;
    float mass = QenOwners::CharacterMass(ca) + QenOwners::CharacterMass(cb);
    if (!(mass != 0.0f) || !std::isfinite(mass)) mass = 1.0f;
    const Vec3 g = PhysicsToGame(MakeVec3(point.x, point.y, point.z));
    const Vec4 at = {g.x, g.y, g.z, 0.0f};
    // The sum of both velocities, not their difference, in game units.
    const Vec3 v = PhysicsToGame(MakeVec3(velocityA.x + velocityB.x, velocityA.y + velocityB.y, velocityA.z + velocityB.z));
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    char a[kSurfaceNameChars], b[kSurfaceNameChars];
    BoneSurfaceName(map, ca, ownerA, NearestCharacterBone(ca, at.x, at.y, at.z), a, sizeof a);
    BoneSurfaceName(map, cb, ownerB, NearestCharacterBone(cb, at.x, at.y, at.z), b, sizeof b);
    if (!a[0] || !b[0]) return 0;
    return QueueImpactSound(at, b, a, speed, mass);
}

int32_t QenSoundSystem::QueueCharacterImpact(const Vec4& point, int32_t ownerA, const Vec4& velocityA,
                                             const Vec4& velocityB, int32_t ownerB) {
    if (!m_map || ownerA == -1 || ownerB == -1) return 0;
    return QueueCharactersImpact(*m_map, point, OwnerCharacter(ownerA), ownerA, velocityA, velocityB,
                                 OwnerCharacter(ownerB), ownerB);
}

int32_t QenSoundSystem::QueueBodyImpact(const QenCharacterContact& contact, int32_t owner) {
    return owner == -1 ? 0 : QueueBodyImpactOf(contact, OwnerCharacter(owner));
}

int32_t QenSoundSystem::QueueRagdollImpact(const QenCharacterContact& contact, int32_t owner) {
    return owner == -1 ? 0 : QueueRagdollImpactOf(contact);
}
