#pragma once
// The animated figure the animation benches pose: a binary tree of bones 0.1 apart and its two cycles (the
// second compressed), each bone's track turning about x over `keys` keys, as file images.
#include <cmath>
#include <string>
#include <vector>

#include "anim/anim_file_writer.h"
#include "anim/coreskeleton.h"
#include "app/core/byte_io.h"

inline KinQuaternion BenchTurn(float a) { return KinQuaternion{std::sin(a * 0.5f), 0.0f, 0.0f, std::cos(a * 0.5f)}; }

inline std::vector<uint8_t> BenchSkeletonFile(int bones) {
    std::vector<KinBoneSource> sources;
    for (int i = 0; i < bones; ++i)
        sources.push_back({"bone" + std::to_string(i), i ? (i - 1) / 2 : -1, MakeVec3(0, 0, 0.1f), QuaternionIdentity()});
    KinCoreSkeleton built;
    BuildSkeletonFromSources(sources, built);
    ByteWriter image;
    WriteSkeletonFile(built, 0, image);
    return image.Bytes();
}

inline std::vector<uint8_t> BenchCycleFile(int cycle, int bones, int keys) {
    KinAnimationSource source;
    source.duration = 1.0f + float(cycle);
    for (int b = 0; b < bones; ++b) {
        KinTrackSource track;
        track.type = cycle ? kTrackCompressed : kTrackPlain;
        track.bone = b;
        for (int k = 0; k < keys; ++k) {
            float t = source.duration * float(k) / float(keys - 1);
            track.keys.push_back(TrackKey{t, MakeVec3(0.01f * k, 0, 0.1f), BenchTurn(0.05f * float(k + b))});
        }
        source.tracks.push_back(track);
    }
    ByteWriter file;
    WriteAnimationFile(source, kAnimationLayoutBlock, file);
    return file.Bytes();
}
