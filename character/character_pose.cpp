// Pose samples and held bodies: the two alternating per-bone buffers the rest of the game reads bone
// positions from, the sampler the physics upkeep runs, and the bodies a character carries at a bone.
#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "character/character_controller.h"
#include "character/character_hooks.h"
#include "ai/actors/actor_manager.h"
#include "models/instances/model_hooks.h"
#include "physics/body_records.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr uint32_t kHeldBodyProperty = 122;
constexpr uint32_t kManipulationPropertyFirst = 147;
constexpr uint32_t kManipulationPropertyLast = 159;
constexpr uint32_t kHeldBodyLayer = 10;
constexpr uint32_t kReleasedBodyLayer = 13;

std::atomic<uint32_t> s_preparedJobs{0};

const Vec4 kIdentityRotation{0.0f, 0.0f, 0.0f, 1.0f};

const BhvSkeleton* PoseSkeleton(const BhvCharacter& character) {
    const BhvCharacterSetup* setup = character.Setup();
    return setup ? setup->animationSkeleton.Get() : nullptr;
}

Vec4 Conjugate(const Vec4& q) { return Vec4{-q.x, -q.y, -q.z, q.w}; }

// v rotated by the unit quaternion q: 2((w^2 - 0.5) v + (v . u) u + w (u x v)).
Vec4 RotateByQuaternion(const Vec4& q, const Vec4& v) {
    const float w = q.w, dot = v.x * q.x + v.y * q.y + v.z * q.z, s = w * w - 0.5f;
    const float cx = q.y * v.z - q.z * v.y, cy = q.z * v.x - q.x * v.z, cz = q.x * v.y - q.y * v.x;
    return Vec4{2.0f * (s * v.x + dot * q.x + w * cx), 2.0f * (s * v.y + dot * q.y + w * cy),
                2.0f * (s * v.z + dot * q.z + w * cz), 0.0f};
}

// The world-space rows of a transform: the three scaled axes, then the translation.
void FillMatrix(const BhvQsTransform& t, float (&m)[16]) {
    const Vec3 axes[3] = {BhvQuatRotate(t.rotation, MakeVec3(t.scale.x, 0, 0)),
                          BhvQuatRotate(t.rotation, MakeVec3(0, t.scale.y, 0)),
                          BhvQuatRotate(t.rotation, MakeVec3(0, 0, t.scale.z))};
    for (int r = 0; r < 3; ++r) {
        m[r * 4 + 0] = axes[r].x;
        m[r * 4 + 1] = axes[r].y;
        m[r * 4 + 2] = axes[r].z;
        m[r * 4 + 3] = 0.0f;
    }
    m[12] = t.translation.x;
    m[13] = t.translation.y;
    m[14] = t.translation.z;
    m[15] = 1.0f;
}

BhvRagdollInstance* RagdollOf(const CharacterController* c) {
    BhvRagdollDriver* driver = c ? c->behaviourCharacter.ragdollDriver : nullptr;
    return driver ? driver->GetRagdoll() : nullptr;
}

// Model instances posed by a character's skeleton; few at a time, so a short list.
struct ModelInstanceBinding {
    int32_t handle;
    CharacterController* controller;
};
std::vector<ModelInstanceBinding> s_modelBindings;

void UnbindModelInstance(int32_t handle) {
    for (size_t i = 0; i < s_modelBindings.size(); ++i)
        if (s_modelBindings[i].handle == handle) {
            s_modelBindings.erase(s_modelBindings.begin() + std::ptrdiff_t(i));
            return;
        }
}

// --- Seams of the physics step and the model runtime ---

PhysRigidBody* TrackedBoneBody(void* character, int which) {
    auto* c = static_cast<CharacterController*>(character);
    if (!c || (which != 0 && which != 1)) return nullptr;
    const int32_t bone = which == 0 ? c->pelvisBone : c->headBone;
    BhvRagdollInstance* ragdoll = RagdollOf(c);
    return ragdoll && bone >= 0 && ragdoll->BodyIndexOfBone(bone) >= 0 ? ragdoll->BodyOfBone(bone) : nullptr;
}

int RagdollBodies(void* character, PhysRigidBody** out, int max) {
    BhvRagdollInstance* ragdoll = RagdollOf(static_cast<CharacterController*>(character));
    if (!ragdoll) return 0;
    const std::vector<PhysRigidBody*>& bodies = ragdoll->RigidBodies();
    const int n = int(bodies.size());
    for (int i = 0; out && i < n && i < max; ++i) out[i] = bodies[size_t(i)];
    return n;
}

int SkipTransforms(void* character) {
    auto* c = static_cast<CharacterController*>(character);
    return c && c->outOfWorld ? 1 : 0;
}

void FlipFrameParity(void* character) {
    auto* c = static_cast<CharacterController*>(character);
    if (c && !c->outOfWorld) c->poseBufferIndex ^= 1;
}

void CopyTransforms(void* character) {
    auto* c = static_cast<CharacterController*>(character);
    if (!c) return;
    c->PreparePoseSampling();
    c->RunPoseSampling();
}

uint32_t KitPoseStamp() { return CharacterController::PoseStamp(); }

// The bounding sphere of the current bone samples, in game units.
int SkeletonCentre(int32_t handle, Vec4& out) {
    const CharacterController* c = CharacterController::ModelInstanceCharacter(handle);
    if (!c || c->boneCount <= 0) return 0;
    const std::vector<Vec4>& p = c->poseBuffers.positions[c->poseBufferIndex & 1];
    if (p.size() < size_t(c->boneCount)) return 0;
    Vec4 lo = p[0], hi = p[0];
    for (int32_t b = 1; b < c->boneCount; ++b) {
        const Vec4& q = p[size_t(b)];
        lo = Vec4{std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z), 0.0f};
        hi = Vec4{std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z), 0.0f};
    }
    const float hx = 0.5f * (hi.x - lo.x), hy = 0.5f * (hi.y - lo.y), hz = 0.5f * (hi.z - lo.z);
    out = Vec4{lo.x + hx, lo.y + hy, -(lo.z + hz), std::sqrt(hx * hx + hy * hy + hz * hz)};
    return 1;
}

}  // namespace

// The game flow's release of a body set aside: the player first, then every character of the step's rows, under
// the physics writer lock the retiring caller holds.
// An actor linked to the body's content is asked about it first, while its grips still hold the body.
static void ReleaseRetiredBody(PhysRigidBody* body) {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    if (!body) return;
    const PhysicsBodyRecord* record = FindBodyRecordOfRigidBody(body);
    const int32_t content = record && record->kind == kBodyRecordKindContent ? record->contentIndex : -1;
    CActorManager* actors = GetActorManager();
    const auto release = [&](CharacterController* c, CActor* actor) {
        if (actor && content >= 0 && actor->contentIndex == content) EndContentLinkIfHeld(*actor, c, body);
        ReleaseBodyFromCharacters(body, &c, 1);
    };
    if (h.player)
        if (auto* player = static_cast<CharacterController*>(h.player())) {
            CActor* a = actors ? actors->GetPlayer() : nullptr;
            release(player, a && a->character && a->character->controller == player ? a : nullptr);
        }
    const int rows = h.npcRowCount && h.npcCharacterAt ? h.npcRowCount() : 0;
    for (int r = 0; r < rows; ++r)
        if (auto* c = static_cast<CharacterController*>(h.npcCharacterAt(r)))
            release(c, actors ? actors->FindActorByCharacter(c) : nullptr);
}

int EndContentLinkIfHeld(CActor& actor, const CharacterController* controller, const PhysRigidBody* contentBody) {
    if (actor.contentIndex < 0 || !contentBody || !controller) return 0;
    if (!controller->FindGripEntryByBody(contentBody, nullptr)) return 0;
    actor.contentIndex = -1;
    return 1;
}

void InstallCharacterPoseHooks() {
    g_BodyReleaseHooks.releaseFromCharacters = ReleaseRetiredBody;
    g_PhysicsCharacterHooks.trackedBoneBody = TrackedBoneBody;
    g_PhysicsCharacterHooks.ragdollBodies = RagdollBodies;
    g_PhysicsCharacterHooks.skipTransforms = SkipTransforms;
    g_PhysicsCharacterHooks.flipFrameParity = FlipFrameParity;
    g_PhysicsCharacterHooks.copyTransforms = CopyTransforms;
    g_ModelAnimationHooks.kitPoseStamp = KitPoseStamp;
    g_ModelAnimationHooks.skeletonCentre = SkeletonCentre;
}

// --- Buffers and sampling ---

void CharacterController::AllocatePoseBuffers(int32_t count) {
    if (count < 0) count = 0;
    const size_t n = size_t(count);
    boneCount = count;
    PoseBuffers& b = poseBuffers;
    for (int i = 0; i < 2; ++i) {
        b.positions[i].resize(n, Vec4{0, 0, 0, 0});
        b.rotations[i].resize(n, kIdentityRotation);
    }
    b.modelPositions.resize(n, Vec4{0, 0, 0, 0});
    b.modelRotations.resize(n, kIdentityRotation);
    b.matrices.resize(n, std::array<float, 16>{});
    b.boneFlags.resize(n, 0);
    b.boneNames.resize(n, nullptr);
}

void CharacterController::PreparePoseSampling() {
    const BhvSkeleton* skeleton = PoseSkeleton(behaviourCharacter);
    if (skeleton && (boneCount != skeleton->BoneCount() || poseBuffers.positions[0].size() != size_t(boneCount)))
        AllocatePoseBuffers(skeleton->BoneCount());
    PoseBuffers& b = poseBuffers;
    if (skeleton)
        for (int32_t i = 0; i < boneCount; ++i) b.boneNames[size_t(i)] = skeleton->boneNames[size_t(i)].c_str();
    std::fill(b.boneFlags.begin(), b.boneFlags.end(), 0);
    const int cur = poseBufferIndex & 1;
    const Vec4& root = behaviourCharacter.worldFromModel.translation;
    poseSampleJob = PoseSampleJob{boneCount,
                                  b.boneNames.data(),
                                  b.modelPositions.data(),
                                  b.modelRotations.data(),
                                  b.positions[cur].data(),
                                  b.rotations[cur].data(),
                                  reinterpret_cast<float(*)[16]>(b.matrices.data()),
                                  b.boneFlags.data(),
                                  Vec4{root.x * 100.0f, root.y * 100.0f, root.z * -100.0f, 0.0f},
                                  this};
    s_preparedJobs.fetch_add(1, std::memory_order_relaxed);
}

void CharacterController::RunPoseSampling() {
    const PoseSampleJob& job = poseSampleJob;
    const BhvSkeleton* skeleton = PoseSkeleton(behaviourCharacter);
    if (!skeleton || job.owner != this || job.boneCount != skeleton->BoneCount() || job.boneCount <= 0) return;
    const BhvGeneratorOutput* out = behaviourCharacter.generatedPose;
    const bool generated = out && out->PoseBoneCount() == job.boneCount;
    const BhvQsTransform& worldFromModel = behaviourCharacter.worldFromModel;
    // Model space walks parents first (a parent comes before its children).
    thread_local std::vector<BhvQsTransform> scratch;
    scratch.resize(size_t(job.boneCount));
    BhvQsTransform* model = scratch.data();
    for (int32_t i = 0; i < job.boneCount; ++i) {
        const BhvQsTransform& local =
            generated ? out->Pose()[i] : skeleton->referencePose[size_t(i)];
        const int16_t parent = skeleton->parentIndices[size_t(i)];
        model[i] = parent >= 0 && parent < i ? BhvCompose(model[parent], local) : local;
        const BhvQsTransform world = BhvCompose(worldFromModel, model[i]);
        job.modelPositions[i] = Vec4{model[i].translation.x, model[i].translation.y, model[i].translation.z, 0.0f};
        job.modelRotations[i] = model[i].rotation;
        job.positions[i] = Vec4{world.translation.x * 100.0f, world.translation.y * 100.0f,
                                world.translation.z * 100.0f, 0.0f};
        job.rotations[i] = Conjugate(world.rotation);
        FillMatrix(world, job.matrices[i]);
    }
    ++poseBuffers.modelSamples;
}

void CharacterController::SamplePose(const BhvQsTransform* pose, int32_t count, const BhvQsTransform& worldFromModel) {
    if (!pose || count <= 0) return;
    if (boneCount != count || poseBuffers.positions[0].size() != size_t(count)) AllocatePoseBuffers(count);
    const int32_t other = (poseBufferIndex ^ 1) & 1;
    std::vector<Vec4>& positions = poseBuffers.positions[other];
    std::vector<Vec4>& rotations = poseBuffers.rotations[other];
    for (int32_t i = 0; i < count; ++i) {
        const BhvQsTransform world = BhvCompose(worldFromModel, pose[i]);
        positions[size_t(i)] = Vec4{world.translation.x * 100.0f, world.translation.y * 100.0f,
                                    world.translation.z * 100.0f, 0.0f};
        rotations[size_t(i)] = Conjugate(world.rotation);
    }
}

Vec4 CharacterController::GetPoseBonePosition(int32_t bone, bool current) const {
    const std::vector<Vec4>& p = poseBuffers.positions[(poseBufferIndex ^ (current ? 0 : 1)) & 1];
    if (!PoseSkeleton(behaviourCharacter) || bone < 0 || bone >= boneCount || size_t(bone) >= p.size())
        return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return p[size_t(bone)];
}

Vec4 CharacterController::GetPoseBoneRotation(int32_t bone, bool current) const {
    const std::vector<Vec4>& r = poseBuffers.rotations[(poseBufferIndex ^ (current ? 0 : 1)) & 1];
    // Bone 0 has no rotation sample of its own: the identity, never a zero quaternion that a
    // keyframe target would turn into a non-rotation.
    if (!PoseSkeleton(behaviourCharacter) || bone <= 0 || bone >= boneCount || size_t(bone) >= r.size())
        return kIdentityRotation;
    return r[size_t(bone)];
}

Vec4 CharacterController::GetPoseBoneRotationNegated(int32_t bone) const {
    return Conjugate(GetPoseBoneRotation(bone, true));
}

Vec4 CharacterController::GetPoseBonePositionPhysics(int32_t bone) const {
    const Vec4 p = GetPoseBonePosition(bone, true);
    return Vec4{p.x * 0.01f, p.y * 0.01f, p.z * 0.01f, 0.0f};
}

uint32_t CharacterController::PoseStamp() { return s_preparedJobs.load(std::memory_order_relaxed); }

// --- Grip entries and held bodies ---

CharacterController::GripList::~GripList() {
    for (GripEntry* e : entries)
        if (e) std::free(e);
    entries.Free();
}

CharacterController::GripEntry* CharacterController::FindGripEntry(int32_t key) const {
    for (GripEntry* e : gripEntries.entries)
        if (e && e->key == key) return e;
    return nullptr;
}

int CharacterController::FindGripEntryByBody(const PhysRigidBody* body, int32_t* outKey) const {
    // Asked with no body, the first empty entry answers: callers with no body to ask about ask nothing.
    for (int32_t i = 0; i < gripEntries.Count(); ++i) {
        const GripEntry* e = GripEntryAt(i);
        if (!e || e->body != body) continue;
        if (outKey) *outKey = e->key;
        return 1;
    }
    return 0;
}

int ReleaseBodyFromCharacters(const PhysRigidBody* body, CharacterController* const* characters, int count) {
    if (!body || !characters) return 0;
    int released = 0;
    for (int i = 0; i < count; ++i) {
        CharacterController* c = characters[i];
        int32_t key = 0;
        // One body may sit in two grips: each is let go; a grip that does not let go ends the search.
        while (c && c->FindGripEntryByBody(body, &key) && c->ReleaseHeldBody(key)) ++released;
    }
    return released;
}

CharacterController::GripEntry* CharacterController::GripEntryAt(int32_t i) const {
    GripEntry* const* e = gripEntries.entries.At(i);
    return e ? *e : nullptr;
}

void CharacterController::AddGripEntry(int32_t key, int32_t bone) {
    if (bone < 0) return;
    GripEntry* e = FindGripEntry(key);
    if (!e) {
        e = static_cast<GripEntry*>(std::calloc(1, sizeof(GripEntry)));
        if (!e) return;
        if (gripEntries.entries.PushBack(e) < 0) {
            std::free(e);
            return;
        }
        e->key = key;
    }
    e->body = nullptr;
    e->offset = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    e->rotation = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    e->bone = bone;
    e->heldMotionType = kPhysMotionKeyframed;
}

int CharacterController::AttachHeldBody(int32_t key, PhysRigidBody* body, const Vec4& rotation, const Vec4& offset) {
    GripEntry* e = FindGripEntry(key);
    if (!e || !body) return 0;
    // A body taken over from another grip keeps the motion it had before it was first held.
    const bool alreadyHeld = body->HasProperty(kHeldBodyProperty) != 0;
    int32_t motion = body->GetMotionType();
    for (GripEntry* other : gripEntries.entries)
        if (other && other->body == body) motion = other->heldMotionType;
    e->heldMotionType = motion;
    e->body = body;
    e->offset = offset;
    e->rotation = rotation;
    e->placePending = 1;
    body->SetMotionType(kPhysMotionKeyframed, 1, 0);
    body->SetCollisionFilterInfo((uint32_t(collisionGroup) << 16) | kHeldBodyLayer);
    if (PhysWorld* world = body->World()) world->UpdateCollisionFilterOnEntity(body);
    if (!alreadyHeld) body->AddProperty(kHeldBodyProperty, PhysPropertyValue(1));
    return 1;
}

int CharacterController::ReleaseHeldBody(int32_t key) {
    GripEntry* e = FindGripEntry(key);
    if (!e || !e->body) return 0;
    PhysRigidBody* body = e->body;
    body->SetMotionType(e->heldMotionType, 1, 0);
    body->SetCollisionFilterInfo(kReleasedBodyLayer);
    if (PhysWorld* world = body->World()) world->UpdateCollisionFilterOnEntity(body);
    if (body->HasProperty(kHeldBodyProperty)) body->RemoveProperty(kHeldBodyProperty);
    for (uint32_t k = kManipulationPropertyFirst; k <= kManipulationPropertyLast; ++k)
        if (body->HasProperty(k)) body->RemoveProperty(k);
    e->body = nullptr;
    e->placePending = 0;
    return 1;
}

void CharacterController::StopHeldBodies() {
    for (GripEntry* e : gripEntries.entries) {
        if (!e || !e->body) continue;
        e->body->Activate();
        e->body->SetLinearVelocity(MakeVec3(0, 0, 0));
        e->body->Activate();
        e->body->SetAngularVelocity(MakeVec3(0, 0, 0));
    }
}

void CharacterController::ClearGripEntries() {
    for (GripEntry* e : gripEntries.entries)
        if (e && e->body) ReleaseHeldBody(e->key);
    for (GripEntry* e : gripEntries.entries)
        if (e) std::free(e);
    gripEntries.entries.Free();
}

bool CharacterController::GetHeldTarget(int32_t key, Vec3& position, Vec4& rotation, bool current) const {
    const GripEntry* e = FindGripEntry(key);
    if (!e || !e->body) return false;
    Vec4 p = GetPoseBonePosition(e->bone, current);
    if (outOfWorld) p = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 q = Conjugate(GetPoseBoneRotation(e->bone, current));
    const Vec4 turned = RotateByQuaternion(q, e->offset);
    position = MakeVec3(0.01f * p.x + turned.x, 0.01f * p.y + turned.y, 0.01f * p.z + turned.z);
    rotation = BhvQuatMul(q, e->rotation);
    return true;
}

void CharacterController::DriveHeldBody(GripEntry& entry, float dt) {
    PhysRigidBody* body = entry.body;
    if (!body || !(dt > 0.0f)) return;
    Vec3 target;
    Vec4 targetRotation;
    if (!GetHeldTarget(entry.key, target, targetRotation, false)) return;
    // The stepping thread already holds the lock as writer; the writer side is re-entrant.
    PhysicsWriteScope write;
    if (entry.placePending) {
        // A body just gripped is put in the hand, not keyframed there: the one step's speed of the way from where it
        // lay (a weapon taken over at a death drops 0.7 m) would stay with it, and go with it once let go.
        entry.placePending = 0;
        body->SetTransform(PhysTransform{target, targetRotation});
        body->SetLinearVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
        body->SetAngularVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
        return;
    }
    const Vec3 at = body->GetPosition();
    const float dx = target.x - at.x, dy = target.y - at.y, dz = target.z - at.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) / dt > body->GetMaxLinearVelocity())
        body->SetTransform(PhysTransform{target, targetRotation});
    else
        PhysApplyHardKeyframe(body, target, targetRotation, 1.0f / dt);
}

void CharacterController::BindModelInstance(int32_t handle) {
    if (modelInstance.handle) UnbindModelInstance(modelInstance.handle);
    modelInstance.handle = handle;
    if (handle) s_modelBindings.push_back(ModelInstanceBinding{handle, this});
}

CharacterController* CharacterController::ModelInstanceCharacter(int32_t handle) {
    for (const ModelInstanceBinding& b : s_modelBindings)
        if (b.handle == handle) return b.controller;
    return nullptr;
}

void CharacterController::BindPartModel(int32_t handle) {
    CharacterController* holder = handle ? ModelInstanceCharacter(handle) : this;
    if (holder == this) return;
    // A handle follows one skeleton at a time.
    if (holder && holder->modelInstance.handle == handle) holder->BindModelInstance(0);
    else if (holder) holder->UnbindPartModel(handle);
    modelInstance.parts.push_back(handle);
    s_modelBindings.push_back(ModelInstanceBinding{handle, this});
}

void CharacterController::UnbindPartModel(int32_t handle) {
    std::vector<int32_t>& parts = modelInstance.parts;
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i] == handle) {
            parts.erase(parts.begin() + std::ptrdiff_t(i));
            UnbindModelInstance(handle);
            return;
        }
}

CharacterController::ModelInstanceLink::~ModelInstanceLink() {
    if (handle) UnbindModelInstance(handle);
    for (int32_t h : parts) UnbindModelInstance(h);
}

void CharacterController::RemoveConstraints() {
    StopHeldBodies();
    ClearGripEntries();
}

void CharacterController::ClearRequests() {
    pendingEvent = -1;
    recoilPending = 0;
    recoilRequest = RecoilRequest{};
    behaviourCharacter.eventQueue.Clear();
}
