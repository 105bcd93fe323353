#pragma once
// Takes a skeleton and one animation from a file Assimp reads (BVH, glTF, COLLADA, ...).
//
// The skeleton is every node on a path from the scene's root to an animated node; its model
// space is the space of the scene's root. Node rotations become the runtime's quaternions (the
// conjugate of Assimp's, since the runtime rotates vectors by R(q)^T); scaling is not carried.
#include "anim/anim_file_writer.h"

#include <string>
#include <vector>

struct AnimImportOptions {
    int animation = 0;
    // Keys after this time (seconds) are dropped and the duration shortened; below 0 keeps all.
    float endSeconds = -1.0f;
    int32_t kind = kTrackPlain;
    bool boneHashes = false;
};

bool ImportAnimationFile(const char* path, const AnimImportOptions& options, std::vector<KinBoneSource>& bones,
                         KinAnimationSource& animation, std::string& error);
