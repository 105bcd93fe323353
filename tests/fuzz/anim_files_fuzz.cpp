// The animation runtime's readers. The first byte selects the reader: 0 skeleton file through the
// platform reader, 1 skeleton image (as embedded in map and scene data), 2 animation file in its
// arena block (either layout), 3 animation file in a caller's record (renderer records), 4 plain
// and compressed track streams. What loads is also posed, and what the writers can write again (skeleton files, the
// tracks of animations and track streams) must read back to the same bytes.
#include "anim/anim_file_writer.h"
#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/corebasetrack.h"
#include "anim/loader.h"
#include "anim/mixer.h"
#include "anim/model.h"
#include "anim/skeleton.h"
#include "anim/platformPC.h"
#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-anim/demo_figure.h"

#include <cstring>
#include <memory>

namespace {

// Poses a skeleton and, when given, an animation through a runtime model.
void Pose(KinCoreSkeleton* skeleton, KinCoreAnimation* animation) {
    KinCoreModel core;
    core.initialise();
    core.setSkeleton(skeleton);
    if (animation) core.registerAnimation(animation);
    KinModel model;
    if (model.create(&core)) {
        model.skeleton->attachRootMotion();
        if (animation) model.mixer->startCycle(0, 0.0f);
        model.update(0.0f, false);
        model.update(0.37f, false);
        if (model.skeleton->boneCount) model.skeleton->bones[model.skeleton->boneCount - 1]->getSkinMatrix();
    }
    model.destroy();
    core.dropSkeleton();
}

// The skeleton the reader made, written and read again, writes the same file.
void CheckSkeletonRoundTrip(const KinCoreSkeleton& skeleton) {
    ByteWriter file;
    WriteSkeletonFile(skeleton, 0, file);
    KinMemoryFileReader reader(file.Bytes().data(), file.Size(), "round trip.csf");
    KinLoader loader;
    std::unique_ptr<KinCoreSkeleton> back(loader.readSkeleton(reader, "round trip.csf"));
    if (!back) std::abort();
    ByteWriter again;
    WriteSkeletonFile(*back, 0, again);
    if (again.Bytes() != file.Bytes()) std::abort();
}

// A track the reader made, saved as a stream and loaded again, saves the same stream.
void CheckTrackRoundTrip(KinCoreBaseTrack& track, int32_t type) {
    KinMemoryFileWriter stream;
    if (!track.saveToStream(stream)) return;
    KinMemoryFileReader reader(stream.bytes().Bytes().data(), stream.bytes().Size(), "round trip.stream");
    std::unique_ptr<KinCoreBaseTrack> back(KinCoreBaseTrack::create(type));
    KinMemoryFileWriter again;
    if (!back->loadFromStream(reader) || !back->saveToStream(again) || again.bytes().Bytes() != stream.bytes().Bytes())
        std::abort();
    back->releaseKeys();
}

// A small skeleton for the animations to play on.
KinCoreSkeleton* SmallSkeleton() {
    static const uint8_t image[] = {
        'C', 'S', 'F', 0, 0, 0, 0, 0, 2, 0, 0, 0,
        // bone 0: "a", identity, root with child 1
        2, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f,
        0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 1, 0, 0, 0,
        // bone 1: "b", child of 0
        2, 0, 0, 0, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f,
        0, 0, 0, 0, 0, 0, 0, 0,
    };
    KinLoader loader;
    return loader.buildSkeletonFromImage(image, sizeof(image));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0] % 5;
    ++data;
    --size;
    KinLoader loader;
    switch (selector) {
    case 0: {
        KinMemoryFileReader reader(data, size, "fuzz.csf");
        KinCoreSkeleton* skeleton = loader.readSkeleton(reader, "fuzz.csf");
        if (skeleton) CheckSkeletonRoundTrip(*skeleton), Pose(skeleton, nullptr);
        delete skeleton;
        break;
    }
    case 1: {
        KinCoreSkeleton* skeleton = loader.buildSkeletonFromImage(data, size);
        if (skeleton) {
            std::unique_ptr<KinCoreSkeleton> other(SmallSkeleton());
            if (other) skeleton->graft(*other);
            Pose(skeleton, nullptr);
        }
        delete skeleton;
        break;
    }
    case 2: {
        uint8_t* block = new uint8_t[kAnimationArenaBytes + size];
        if (size) std::memcpy(block + kAnimationArenaBytes, data, size);
        KinCoreAnimation animation;
        if (animation.buildFromBlock(block, kAnimationArenaBytes + size, true, true)) {
            int n = 0;
            for (KinCoreBaseTrack* t = animation.firstTrack; t && n < 64; t = t->next, ++n) CheckTrackRoundTrip(*t, t->type);
            std::unique_ptr<KinCoreSkeleton> skeleton(SmallSkeleton());
            animation.extractRootMotion();
            Pose(skeleton.get(), &animation);
        }
        animation.releaseTracks();
        break;
    }
    case 3: {
        // A copy: the record build must not rely on the file bytes staying.
        std::unique_ptr<uint8_t[]> file(new uint8_t[size ? size : 1]);
        if (size) std::memcpy(file.get(), data, size);
        size_t need = KinCoreAnimation::measureRecord(file.get(), size);
        if (need == 0 || need > (64u << 20)) break;
        auto* record = static_cast<uint8_t*>(EngineHeapAllocAligned(need, 16));
        KinCoreAnimation* animation = KinCoreAnimation::buildInRecord(file.get(), size, record, need, nullptr);
        if (animation) {
            std::unique_ptr<KinCoreSkeleton> skeleton(SmallSkeleton());
            Pose(skeleton.get(), animation);
            animation->releaseTracks();
            animation->~KinCoreAnimation();
        }
        EngineHeapFree(record);
        break;
    }
    default: {
        for (int32_t type : {kTrackPlain, kTrackCompressed}) {
            KinMemoryFileReader reader(data, size, "fuzz.stream");
            std::unique_ptr<KinCoreBaseTrack> track(KinCoreBaseTrack::create(type));
            if (track->loadFromStream(reader)) {
                CheckTrackRoundTrip(*track, type);
                KinVector t;
                KinQuaternion q;
                track->sampleAt(0.5f, t, q);
                track->rotateAboutVertical(0.3f);
            }
            track->releaseKeys();
        }
        break;
    }
    }
    return 0;
}

// The demo figure's skeleton file, and its walk in both layouts and every track kind (the block layout also with
// bones named by hash) as whole files and as records; the walk's plain and compressed tracks as track streams.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    std::vector<KinBoneSource> bones;
    KinAnimationSource walk;
    MakeDemoFigure(kTrackPlain, false, bones, walk);
    KinCoreSkeleton skeleton;
    if (!BuildSkeletonFromSources(bones, skeleton)) std::abort();
    ByteWriter skeletonFile;
    WriteSkeletonFile(skeleton, 0, skeletonFile);
    seeds.Add("skeleton", {0}, skeletonFile.Bytes());
    seeds.Add("image", {1}, skeletonFile.Bytes());
    ByteWriter tagged;
    WriteAnimationFile(walk, kAnimationLayoutTagged, tagged);
    seeds.Add("tagged", {2}, tagged.Bytes());
    for (int32_t kind : {kTrackPlain, kTrackCompressed, kTrackRotation, kTrackCompressedRotation}) {
        for (bool hashes : {false, true}) {
            MakeDemoFigure(kind, hashes, bones, walk);
            ByteWriter file;
            WriteAnimationFile(walk, kAnimationLayoutBlock, file);
            const std::string name = "walk-" + std::to_string(kind) + (hashes ? "-hashes" : "");
            seeds.Add(name + "-block", {2}, file.Bytes());
            seeds.Add(name + "-record", {3}, file.Bytes());
            if (hashes || (kind != kTrackPlain && kind != kTrackCompressed)) continue;
            uint8_t* block = new uint8_t[kAnimationArenaBytes + file.Size()];
            std::memcpy(block + kAnimationArenaBytes, file.Bytes().data(), file.Size());
            KinCoreAnimation animation;
            if (!animation.buildFromBlock(block, kAnimationArenaBytes + file.Size(), true, true)) std::abort();
            int n = 0;
            for (KinCoreBaseTrack* t = animation.firstTrack; t && n < 3; t = t->next, ++n) {
                KinMemoryFileWriter stream;
                if (!t->saveToStream(stream)) std::abort();
                seeds.Add("track-" + std::to_string(kind) + "-" + std::to_string(n), {4}, stream.bytes().Bytes());
            }
            animation.releaseTracks();
        }
    }
}
