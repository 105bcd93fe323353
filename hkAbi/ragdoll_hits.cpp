// Ragdoll hit reactions and keyframe blending.
#include "hkAbi/ragdoll_hits.h"

#include <algorithm>
#include <atomic>

#include "character/body_part_map.h"
#include "character/character_controller.h"
#include "character/ragdoll_hit_tables.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"

namespace {

constexpr uint8_t kNone = 255;

bool BothAlive(const RagdollHitReaction& t, int32_t bone) {
    return t.hitSlots[2 * bone].w >= 0.0f && t.hitSlots[2 * bone + 1].w >= 0.0f;
}

int16_t Role(const std::vector<int16_t>& list, size_t i) { return i < list.size() ? list[i] : int16_t(-1); }

void Write(uint8_t out[20][4], int32_t bone, int slot, int32_t neighbour) {
    if (bone < 0 || bone >= kRagdollHitBones || neighbour < 0) return;
    out[bone][slot] = uint8_t(neighbour & 0xFF);
}

}  // namespace

void BuildRagdollNeighbours(const BodyPartMap& m, uint8_t out[20][4]) {
    for (int b = 0; b < 20; ++b)
        for (int k = 0; k < 4; ++k) out[b][k] = kNone;
    const int16_t lastSpine = m.spine.empty() ? int16_t(-1) : m.spine.back();
    for (size_t side = 0; side < 2; ++side) {
        const int16_t foot = Role(m.feet, side), calf = Role(m.calves, side), thigh = Role(m.thighs, side);
        const int16_t hand = Role(m.hands, side), fore = Role(m.forearms, side), clav = Role(m.clavicles, side);
        Write(out, foot, 0, calf);
        Write(out, calf, 0, foot), Write(out, calf, 1, thigh);
        Write(out, thigh, 0, calf), Write(out, thigh, 1, m.pelvis);
        Write(out, hand, 0, fore);
        Write(out, fore, 0, hand), Write(out, fore, 1, clav);
        Write(out, clav, 0, fore), Write(out, clav, 1, lastSpine), Write(out, clav, 2, m.neck);
    }
    // The pelvis joins the thighs and the first spine bone.
    Write(out, m.pelvis, 0, Role(m.thighs, 0)), Write(out, m.pelvis, 1, Role(m.thighs, 1));
    Write(out, m.pelvis, 2, Role(m.spine, 0));
    for (size_t i = 0; i + 1 < m.spine.size(); ++i) {
        Write(out, m.spine[i], 0, i == 0 ? m.pelvis : m.spine[i - 1]);
        Write(out, m.spine[i], 1, m.spine[i + 1]);
    }
    if (lastSpine >= 0) {
        Write(out, lastSpine, 0, m.spine.size() >= 2 ? m.spine[m.spine.size() - 2] : m.pelvis);
        Write(out, lastSpine, 1, Role(m.clavicles, 0)), Write(out, lastSpine, 2, Role(m.clavicles, 1));
        Write(out, lastSpine, 3, m.neck);
    }
    Write(out, m.neck, 0, lastSpine), Write(out, m.neck, 1, Role(m.clavicles, 0));
    Write(out, m.neck, 2, Role(m.clavicles, 1)), Write(out, m.neck, 3, m.head);
    Write(out, m.head, 0, m.neck);
}

void SpreadRagdollHit(const BodyPartMap& map, RagdollHitReaction& table, int32_t bone, float duration, int32_t rings) {
    if (bone < 0 || bone >= kRagdollHitBones) return;
    uint8_t neighbours[20][4];
    BuildRagdollNeighbours(map, neighbours);
    bool collected[256] = {};
    // The hit bone holds the hit itself: a ring that comes back to it does not collect it.
    collected[bone] = true;
    std::vector<int32_t> ring{bone}, next, spread;
    for (int32_t step = 0; step < rings && !ring.empty(); ++step) {
        next.clear();
        for (int32_t b : ring) {
            if (b < 0 || b >= 20) continue;
            for (uint8_t n : neighbours[b]) {
                if (n == kNone || collected[n]) continue;
                collected[n] = true;
                next.push_back(n);
                spread.push_back(n);
            }
        }
        ring.swap(next);
    }
    for (int32_t b : spread) {
        if (b >= kRagdollHitBones || BothAlive(table, b)) continue;
        const uint8_t s = table.firstFreeSlot(b);
        if (s == 255) continue;
        table.hitSlots[2 * b + s] = Vec4{0, 0, 0, duration};
        table.hitPoints[2 * b + s] = Vec4{};
    }
}

bool RagdollAddHit(RagdollHitReaction& t, const BodyPartMap& map, int32_t bone, const Vec4& point, const Vec4& impulse,
                   float duration, float value, int32_t rings) {
    if (bone < 0 || bone >= kRagdollHitBones || BothAlive(t, bone)) return false;
    const uint8_t s = t.firstFreeSlot(bone);
    t.hitSlots[2 * bone + s] = Vec4{impulse.x, impulse.y, impulse.z, duration};
    t.hitPoints[2 * bone + s] = point;
    if (rings > 0) SpreadRagdollHit(map, t, bone, duration, rings);
    t.boneResponse[bone] = 0.0f;
    t.hitValue[bone] = value;
    return true;
}

bool RagdollAddHit(CharacterController& c, int32_t bone, const Vec4& point, const Vec4& impulse, float duration,
                   float value, int32_t rings) {
    return RagdollAddHit(c.hitReaction, c.ragdollPartMap, bone, point, impulse, duration, value, rings);
}

void SetBoneDriven(const BhvRagdollInstance* ragdoll, int32_t bone, std::vector<int16_t>* driven, bool flag) {
    if (!ragdoll || !driven || bone < 0 || bone >= ragdoll->BoneCount()) return;
    auto it = std::find(driven->begin(), driven->end(), int16_t(bone));
    if (flag && it == driven->end()) driven->push_back(int16_t(bone));
    else if (!flag && it != driven->end()) driven->erase(it);
}

void SetAllBonesDriven(std::vector<int16_t>* driven, const BhvRagdollInstance* ragdoll, bool flag) {
    if (!driven || !ragdoll) return;
    driven->clear();
    if (flag)
        for (int32_t b = 0; b < ragdoll->BoneCount(); ++b) driven->push_back(int16_t(b));
}

void SetArmDriven(const BodyPartMap& map, std::vector<int16_t>* driven, const BhvRagdollInstance* ragdoll, int side,
                  bool flag) {
    if (side < 0 || side > 1) return;
    SetBoneDriven(ragdoll, Role(map.hands, size_t(side)), driven, flag);
    SetBoneDriven(ragdoll, Role(map.forearms, size_t(side)), driven, flag);
    SetBoneDriven(ragdoll, Role(map.upperArms, size_t(side)), driven, flag);
}

void RagdollHitUpdate(float dt, const BhvRagdollDriver* driver, BhvRagdollInstance* ragdoll,
                      std::vector<int16_t>* driven, RagdollHitReaction& t) {
    const int32_t bones = ragdoll ? ragdoll->BoneCount() : 0;
    for (int32_t b = 0; b < kRagdollHitBones; ++b) {
        for (int s = 0; s < 2; ++s) {
            Vec4& slot = t.hitSlots[2 * b + s];
            if (!(slot.w > 0.0f)) {
                slot.w = -1.0f;
                continue;
            }
            if (b < bones) {
                if (driver && driver->IsDriving()) SetBoneDriven(ragdoll, b, driven, false);
                if (slot.x != 0.0f || slot.y != 0.0f || slot.z != 0.0f) {
                    if (PhysRigidBody* body = ragdoll->BodyOfBone(b)) {
                        body->Activate();
                        const Vec4& p = t.hitPoints[2 * b + s];
                        const Vec3 impulse = MakeVec3(slot.x, slot.y, slot.z);
                        if (p.x != 0.0f || p.y != 0.0f || p.z != 0.0f) body->ApplyPointImpulse(impulse, MakeVec3(p.x, p.y, p.z));
                        else body->ApplyLinearImpulse(impulse);
                    }
                }
            }
            slot.w -= dt;
            if (s == 0 && slot.w <= 0.0f) {
                t.boneResponse[b] = t.hitValue[b];
                t.hitRecovery[b] = 0.0f;
            }
        }
    }
}

void RagdollKeyframeBlendUpdate(RagdollKeyframeBlend& t, BhvRagdollInstance* ragdoll, float dt) {
    if (!ragdoll) return;
    const int32_t bones = std::min(ragdoll->BoneCount(), int32_t(kRagdollHitBones));
    for (int32_t i = 0; i < bones; ++i) {
        PhysRigidBody* body = ragdoll->BodyOfBone(i);
        if (!body) continue;
        if (body->GetMotionType() != kPhysMotionKeyframed) {
            t.blendFactor[i] = 0.0f;
            t.blendTime[i] = 2.0f;
        } else if (t.blendTime[i] > 0.0f) {
            const float f = t.blendFactor[i];
            const Vec3 v = body->GetLinearVelocity(), w = body->GetAngularVelocity();
            body->SetLinearVelocity(MakeVec3(v.x * f, v.y * f, v.z * f));
            body->SetAngularVelocity(MakeVec3(w.x * f, w.y * f, w.z * f));
            const float old = t.blendTime[i];
            t.blendTime[i] = old - dt;
            t.blendFactor[i] = f + (1.0f - f) / old * dt;
        } else {
            t.blendFactor[i] = 1.0f;
            t.blendTime[i] = -1.0f;
        }
    }
}

namespace {

std::atomic<int32_t> s_contactHits{0}, s_contactHitsTaken{0};

// Runs on the stepping thread inside the world step, which holds the world lock the hit tables are kept under.
class RagdollContactHitListener final : public PhysContactListener, public PhysEntityListener {
public:
    RagdollContactHitListener(CharacterController& c, int32_t bone) : m_c(c), m_bone(bone) {}
    void ContactPointAdded(const PhysContactEvent& e) override {
        const Vec3 j = Vec3Scale(e.normal, e.impulse);
        if (!(Vec3LengthSquared(j) > 1e-6f)) return;
        s_contactHits.fetch_add(1, std::memory_order_relaxed);
        if (RagdollAddHit(m_c, m_bone, Vec4{e.position.x, e.position.y, e.position.z, 0.0f},
                          Vec4{j.x, j.y, j.z, 0.0f}, 0.01f, 0.3f, 1))
            s_contactHitsTaken.fetch_add(1, std::memory_order_relaxed);
    }
    void EntityDeleted(PhysRigidBody* body) override {
        body->RemoveContactListener(this);
        body->RemoveEntityListener(this);
        delete this;
    }

private:
    CharacterController& m_c;
    int32_t m_bone;
};

bool HasContactHitListener(const PhysRigidBody& body) {
    int n = 0;
    PhysContactListener* const* listeners = body.ContactListeners(&n);
    for (int i = 0; i < n; ++i)
        if (dynamic_cast<const RagdollContactHitListener*>(listeners[i])) return true;
    return false;
}

}  // namespace

RagdollContactHitCounts TakeRagdollContactHitCounts() {
    return {s_contactHits.exchange(0), s_contactHitsTaken.exchange(0)};
}

int AttachRagdollContactHits(CharacterController& c) {
    BhvRagdollInstance* ragdoll = c.GetRagdollInstance();
    const int32_t bones = ragdoll ? std::min(ragdoll->BoneCount(), int32_t(kRagdollHitBones)) : 0;
    int attached = 0;
    for (int32_t b = 0; b < bones; ++b) {
        PhysRigidBody* body = ragdoll->BodyIndexOfBone(b) >= 0 ? ragdoll->BodyOfBone(b) : nullptr;
        if (!body || HasContactHitListener(*body)) continue;
        // Both tables hold it, or neither: the entity listener is what frees it with its body.
        auto* listener = new RagdollContactHitListener(c, b);
        if (!body->AddContactListener(listener)) {
            delete listener;
            continue;
        }
        if (!body->AddEntityListener(listener)) {
            body->RemoveContactListener(listener);
            delete listener;
            continue;
        }
        ++attached;
    }
    return attached;
}

void StepRagdollHitTables(CharacterController& c, float dt) {
    BhvRagdollDriver* driver = c.behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    RagdollHitUpdate(dt, driver, ragdoll, &c.drivenBones, c.hitReaction);
    RagdollKeyframeBlendUpdate(c.keyframeBlend, ragdoll, dt);
}
