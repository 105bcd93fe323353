#include "tools/qentara-anim/assimp_import.h"

#include "app/core/hash.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

KinQuaternion FromAssimp(const aiQuaternion& q) { return KinQuaternion{-q.x, -q.y, -q.z, q.w}; }

// True when the node or one below it is animated; collects such nodes depth first.
bool Collect(const aiNode* node, int parent, const std::map<std::string, const aiNodeAnim*>& channels,
             std::vector<const aiNode*>& nodes, std::vector<int>& parents) {
    const size_t at = nodes.size();
    nodes.push_back(node);
    parents.push_back(parent);
    bool used = channels.count(node->mName.C_Str()) != 0;
    for (unsigned i = 0; i < node->mNumChildren; ++i) used |= Collect(node->mChildren[i], int(at), channels, nodes, parents);
    if (!used) {
        nodes.resize(at);
        parents.resize(at);
    }
    return used;
}

// The channel's value at tick t: the first or last key outside them, else mix (a, b, f) of the two
// keys around t.
template <class Key, class Mix>
auto Evaluate(const Key* keys, unsigned count, double t, Mix mix) {
    size_t e = 0;
    while (e < count && keys[e].mTime <= t) ++e;
    if (e == 0) return keys[0].mValue;
    if (e >= count) return keys[count - 1].mValue;
    return mix(keys[e - 1].mValue, keys[e].mValue, float((t - keys[e - 1].mTime) / (keys[e].mTime - keys[e - 1].mTime)));
}

aiVector3D Position(const aiNodeAnim* ch, double t) {
    return Evaluate(ch->mPositionKeys, ch->mNumPositionKeys, t,
                    [](const aiVector3D& a, const aiVector3D& b, float f) { return a + (b - a) * f; });
}

aiQuaternion Rotation(const aiNodeAnim* ch, double t) {
    return Evaluate(ch->mRotationKeys, ch->mNumRotationKeys, t, [](const aiQuaternion& a, const aiQuaternion& b, float f) {
        aiQuaternion q;
        aiQuaternion::Interpolate(q, a, b, f);
        return q.Normalize();
    });
}

}  // namespace

bool ImportAnimationFile(const char* path, const AnimImportOptions& options, std::vector<KinBoneSource>& bones,
                         KinAnimationSource& animation, std::string& error) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene || !scene->mRootNode) {
        error = std::string("cannot read ") + path + ": " + importer.GetErrorString();
        return false;
    }
    if (options.animation < 0 || unsigned(options.animation) >= scene->mNumAnimations) {
        error = std::string(path) + " has no animation " + std::to_string(options.animation);
        return false;
    }
    const aiAnimation* source = scene->mAnimations[options.animation];
    std::map<std::string, const aiNodeAnim*> channels;
    for (unsigned i = 0; i < source->mNumChannels; ++i) {
        const aiNodeAnim* ch = source->mChannels[i];
        if (ch->mNumPositionKeys && ch->mNumRotationKeys) channels[ch->mNodeName.C_Str()] = ch;
    }
    std::vector<const aiNode*> nodes;
    std::vector<int> parents;
    Collect(scene->mRootNode, -1, channels, nodes, parents);
    if (nodes.empty()) {
        error = std::string(path) + ": the animation moves no node";
        return false;
    }
    bones.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        aiVector3D scaling, position;
        aiQuaternion rotation;
        nodes[i]->mTransformation.Decompose(scaling, rotation, position);
        KinBoneSource bone;
        bone.name = nodes[i]->mName.C_Str();
        if (bone.name.size() >= size_t(kBoneNameBytes)) {
            error = "bone name too long: " + bone.name;
            return false;
        }
        bone.parent = parents[i];
        bone.translation = MakeVec3(position.x, position.y, position.z);
        bone.rotation = FromAssimp(rotation);
        bones.push_back(bone);
    }

    const double ticksPerSecond = source->mTicksPerSecond > 0.0 ? source->mTicksPerSecond : 25.0;
    double duration = source->mDuration / ticksPerSecond;
    if (options.endSeconds >= 0.0f) duration = std::min(duration, double(options.endSeconds));
    animation = KinAnimationSource{};
    animation.name = source->mName.length ? source->mName.C_Str() : "imported";
    animation.duration = float(duration);
    animation.boneHashes = options.boneHashes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto found = channels.find(nodes[i]->mName.C_Str());
        if (found == channels.end()) continue;
        const aiNodeAnim* ch = found->second;
        std::vector<double> times;
        for (unsigned k = 0; k < ch->mNumPositionKeys; ++k) times.push_back(ch->mPositionKeys[k].mTime);
        for (unsigned k = 0; k < ch->mNumRotationKeys; ++k) times.push_back(ch->mRotationKeys[k].mTime);
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        KinTrackSource track;
        track.type = options.kind;
        track.bone = int32_t(i);
        track.boneHash = HashFileName(bones[i].name.c_str());
        aiVector3D start = Position(ch, 0.0);
        track.constantTranslation = MakeVec3(start.x, start.y, start.z);
        for (double tick : times) {
            double seconds = tick / ticksPerSecond;
            if (seconds > duration + 1e-9) break;
            aiVector3D p = Position(ch, tick);
            TrackKey key{float(seconds), MakeVec3(p.x, p.y, p.z), FromAssimp(Rotation(ch, tick))};
            // Neighbouring keys on the shorter arc, as the blend expects.
            if (!track.keys.empty() && QuaternionDot(track.keys.back().rotation, key.rotation) < 0.0f)
                key.rotation = KinQuaternion{-key.rotation.x, -key.rotation.y, -key.rotation.z, -key.rotation.w};
            track.keys.push_back(key);
        }
        animation.tracks.push_back(track);
    }
    return true;
}
