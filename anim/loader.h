#pragma once
// Reads skeleton files and animation files through the platform reader.
#include <cstddef>
#include <cstdint>

class KinCoreAnimation;
class KinCoreSkeleton;
class KinPlatformFileReader;

// The body skeleton every core model reads.
inline constexpr const char* kBodySkeletonPath = "animations\\characterskeletons\\tq3_body.csf";

class KinLoader {
public:
    // Reads kBodySkeletonPath; null on failure, with the path as the error text.
    KinCoreSkeleton* readSkeletonFile();
    // Reads the skeleton file at path; null on failure (error codes 4 open, 5 format, 3 memory).
    KinCoreSkeleton* readSkeletonFileAt(const char* path);
    // Reads a skeleton file from an open reader; every failure records errorText.
    KinCoreSkeleton* readSkeleton(KinPlatformFileReader& reader, const char* errorText);
    // A skeleton from a whole skeleton-file image in memory (magic checked); null when damaged.
    KinCoreSkeleton* buildSkeletonFromImage(const uint8_t* image, size_t bytes);

    // Reads the file into one block (arena + file bytes) and builds animation from it. False on
    // an open (4), allocation (3), read (18) or build (5) failure; the animation then holds nothing.
    bool readAnimationFile(const char* path, KinCoreAnimation& animation);
};
