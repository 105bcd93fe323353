#include "models/characters/part_skinning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/core/byte_io.h"
#include "app/core/world_axes.h"
#include "character/character_controller.h"
#include "models/instances/model_instance_table.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "render/scene/skin_palette.h"
#include "render/services/model_animation.h"

namespace {

// The bone-name block of a skinned model: a 24-byte head (the count in its second word), then 132 bytes a bone,
// the name in the first 128.
constexpr uint32_t kNameBlockHead = 24, kNameEntryBytes = 132, kNameBytes = 128;

struct CharacterSkin {
    const CharacterController* owner = nullptr;
    const BhvSkeleton* skeleton = nullptr;
    std::vector<BhvQsTransform> bind;  // model space
    std::vector<SkeletonBonePose> bones;
    std::vector<const char*> names;
    KLSkeletonPose pose;
    KLSkeletonBoneNames boneNames;
    float largestMove = 0.0f;
};

struct PartSkin {
    const CharacterController* owner = nullptr;
    std::vector<std::string> names;
    std::vector<KLSkinBoneEntry> entries;
    KLSkinBoneList list;
};

std::vector<std::unique_ptr<CharacterSkin>> s_skins;
std::unordered_map<int32_t, std::unique_ptr<PartSkin>> s_parts;
PartSkinStats s_stats;

Vec4 Rotate(const Vec4& q, const Vec4& v) {
    const Vec3 r = BhvQuatRotate(q, MakeVec3(v.x, v.y, v.z));
    return Vec4{r.x, r.y, r.z, 0.0f};
}

const BhvSkeleton* SkeletonOf(const CharacterController& c) {
    const BhvCharacterSetup* setup = c.behaviourCharacter.Setup();
    return setup ? setup->animationSkeleton.Get() : nullptr;
}

// The character's skin, made or remade for its skeleton: the bind pose in model space, parents first.
CharacterSkin* SkinOf(const CharacterController& c) {
    const BhvSkeleton* skeleton = SkeletonOf(c);
    if (!skeleton || skeleton->BoneCount() <= 0) return nullptr;
    CharacterSkin* skin = nullptr;
    for (auto& s : s_skins)
        if (s->owner == &c) skin = s.get();
    if (skin && skin->skeleton == skeleton) return skin;
    if (!skin) {
        s_skins.push_back(std::make_unique<CharacterSkin>());
        skin = s_skins.back().get();
        skin->owner = &c;
    }
    const int32_t n = skeleton->BoneCount();
    skin->skeleton = skeleton;
    skin->bind.assign(size_t(n), BhvQsTransform{});
    skin->names.assign(size_t(n), nullptr);
    for (int32_t i = 0; i < n; ++i) {
        const BhvQsTransform& local = skeleton->referencePose[size_t(i)];
        const int16_t parent = skeleton->parentIndices[size_t(i)];
        skin->bind[size_t(i)] = parent >= 0 && parent < i ? BhvCompose(skin->bind[size_t(parent)], local) : local;
        skin->names[size_t(i)] = skeleton->boneNames[size_t(i)].c_str();
    }
    skin->bones.assign(size_t(n), SkinBonePose(BhvQsTransform{}, BhvQsTransform{}));
    skin->pose.boneCount = n;
    skin->pose.bones = skin->bones.data();
    skin->boneNames.count = n;
    skin->boneNames.names = skin->names.data();
    return skin;
}

void DropBoneList(int32_t handle) {
    if (ModelInstanceRecord* r = GetModelInstance(handle)) {
        ResetSkinBoneBindings(handle);
        r->boneList = nullptr;
        r->skeletonPose = nullptr;
        r->animationLink = nullptr;
    }
}

// The part's bone list from its model's bone names, bound to the skin; null when the model has no bone names.
PartSkin* BindPart(int32_t handle, CharacterSkin& skin) {
    auto it = s_parts.find(handle);
    if (it != s_parts.end() && it->second->owner == skin.owner) return it->second.get();
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r) return nullptr;
    const uint8_t* block = r->animation.boneNames;
    const uint32_t size = r->animation.boneNamesSize;
    if (!block || size < kNameBlockHead) return nullptr;
    uint32_t count = LoadLE32(block + 4);
    if (count > (size - kNameBlockHead) / kNameEntryBytes) count = (size - kNameBlockHead) / kNameEntryBytes;
    auto part = std::make_unique<PartSkin>();
    part->owner = skin.owner;
    part->names.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = reinterpret_cast<const char*>(block + kNameBlockHead + i * kNameEntryBytes);
        part->names.emplace_back(name, strnlen(name, kNameBytes));
    }
    part->entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) part->entries[i] = KLSkinBoneEntry{part->names[i].c_str(), -1};
    part->list.count = int32_t(count);
    part->list.bones = part->entries.data();
    r->boneList = &part->list;
    r->kind = kInstanceKindExternalPose;
    if (r->skinningKind == kSkinMesh) r->skeletonPose = &skin.pose;
    else r->animationLink = &skin.pose;
    BindSkinBonesByName(handle, &skin.boneNames);
    PartSkin* out = part.get();
    s_parts[handle] = std::move(part);
    return out;
}

// How far the palette carries each bound bone's bind place: the proof that the parts follow the pose.
void NoteMoves(PartSkin& part, CharacterSkin& skin) {
    for (int32_t i = 0; i < part.list.count; ++i) {
        const int32_t b = part.entries[size_t(i)].binding;
        if (b < 0 || b >= int32_t(skin.bind.size())) continue;
        Matrix4 m;
        const uint32_t number = uint32_t(i);
        if (!BuildSkinPalette(&m, &part.list, 1, &number)) continue;
        const Vec4& t = skin.bind[size_t(b)].translation;
        const Vec3 at = KinToGame(MakeVec3(t.x * 100.0f, t.y * 100.0f, t.z * 100.0f));
        const Vec3 now = Vec3TransformPoint(at, m);
        const Vec3 d = Vec3Sub(now, at);
        const float move = std::sqrt(Vec3Dot(d, d));
        skin.largestMove = std::max(skin.largestMove, move);
        if (move > s_stats.largestMove) {
            s_stats.largestMove = move;
            std::snprintf(s_stats.largestMoveBone, sizeof s_stats.largestMoveBone, "%s", skin.names[size_t(b)]);
        }
        // Up is towards negative z.
        if (d.z > s_stats.largestPelvisDrop && std::strcmp(skin.names[size_t(b)], "Bip01 Pelvis") == 0)
            s_stats.largestPelvisDrop = d.z;
        if (-d.z > s_stats.largestRise) {
            s_stats.largestRise = -d.z;
            std::snprintf(s_stats.largestRiseBone, sizeof s_stats.largestRiseBone, "%s", skin.names[size_t(b)]);
        }
    }
}

}  // namespace

SkeletonBonePose SkinBonePose(const BhvQsTransform& current, const BhvQsTransform& bind) {
    SkeletonBonePose p{};
    // v -> r v + (t_now - r t_bind): the place now in the base position, the turn's own shift in the dual part
    // (half the pure quaternion of the shift times r, so twice its product with r's conjugate gives it back).
    const Vec4 r = BhvQuatMul(current.rotation, BhvQuatConjugate(bind.rotation));
    const Vec4 back = Rotate(r, bind.translation);
    const Vec4 shift{-back.x * 50.0f, -back.y * 50.0f, -back.z * 50.0f, 0.0f};
    p.rotation = r;
    p.dual = BhvQuatMul(shift, r);
    p.scale = MakeVec3(1.0f, 1.0f, 1.0f);
    p.basePosition = MakeVec3(current.translation.x * 100.0f, current.translation.y * 100.0f,
                              current.translation.z * 100.0f);
    Matrix4Identity(p.cached);
    p.computed = 0;
    return p;
}

void PoseCharacterParts(CharacterController& c, const std::vector<int32_t>& parts) {
    CharacterSkin* skin = SkinOf(c);
    if (!skin) return;
    const size_t n = skin->bones.size();
    const CharacterController::PoseBuffers& b = c.poseBuffers;
    const bool sampled = b.modelSamples > 0 && b.modelPositions.size() == n && b.modelRotations.size() == n;
    for (size_t i = 0; i < n; ++i) {
        BhvQsTransform now = skin->bind[i];
        if (sampled) {
            now.translation = b.modelPositions[i];
            now.rotation = b.modelRotations[i];
        }
        skin->bones[i] = SkinBonePose(now, skin->bind[i]);
    }
    for (int32_t h : parts) {
        PartSkin* part = BindPart(h, *skin);
        if (!part) continue;
        ++s_stats.partPoses;
        NoteMoves(*part, *skin);
    }
}

void ForgetPartSkin(int32_t handle) {
    auto it = s_parts.find(handle);
    if (it == s_parts.end()) return;
    DropBoneList(handle);
    s_parts.erase(it);
}

void ForgetCharacterSkin(const CharacterController* character) {
    for (auto it = s_parts.begin(); it != s_parts.end();) {
        if (it->second->owner == character) {
            DropBoneList(it->first);
            it = s_parts.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t i = 0; i < s_skins.size(); ++i)
        if (s_skins[i]->owner == character) {
            s_skins.erase(s_skins.begin() + std::ptrdiff_t(i));
            return;
        }
}

PartSkinStats GetPartSkinStats() { return s_stats; }

float LargestPartMove(const CharacterController* character) {
    for (const auto& s : s_skins)
        if (s->owner == character) return s->largestMove;
    return 0.0f;
}

void ResetPartSkinStats() { s_stats = PartSkinStats{}; }
