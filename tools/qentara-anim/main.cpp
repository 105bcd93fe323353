// qentara-anim: writes skeleton files and animation files of both layouts and every track kind,
// from the built-in demo figure or from a file Assimp reads, and reads them back.
#include "anim/anim_file_writer.h"
#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/loader.h"
#include "anim/mixer.h"
#include "anim/model.h"
#include "anim/platformPC.h"
#include "anim/skeleton.h"
#include "app/core/byte_io.h"
#include "tools/qentara-anim/assimp_import.h"
#include "tools/qentara-anim/demo_figure.h"
#include "tools/tool_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const ToolArgs kArgs{"qentara-anim"};

// The usage on stderr with the usage-error status, or on stdout with 0 when asked for.
int Usage(FILE* to = stderr) {
    std::fprintf(to,
                 "usage: qentara-anim demo OUTDIR [options]\n"
                 "       qentara-anim import SOURCE SKELETON.csf ANIMATION [options] [--animation N] [--end SECONDS]\n"
                 "       qentara-anim info FILE\n"
                 "       qentara-anim pose SKELETON.csf ANIMATION SECONDS\n"
                 "options: --kind 2|4|5|6 (plain, compressed, rotation, compressed rotation), --tagged (older\n"
                 "         layout, plain keys), --hashes (bones named by hash)\n");
    return to == stdout ? 0 : kToolUsageError;
}

struct Options {
    int32_t kind = kTrackPlain;
    bool tagged = false;
    bool hashes = false;
    int animation = 0;
    float end = -1.0f;
    std::vector<std::string> positional;
};

// False, with the bad argument reported, when an option or its value is wrong.
bool ParseOptions(int argc, char** argv, int first, Options& o) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        const bool valued = a == "--kind" || a == "--animation" || a == "--end";
        if (valued && !value) {
            kArgs.Fail("%s needs a value", a.c_str());
            return false;
        }
        if (a == "--kind") {
            uint32_t kind = 0;
            ++i;
            if (!kArgs.Unsigned("--kind", value, 0, 255, &kind)) return false;
            o.kind = int32_t(kind);
            if (!IsKnownTrackType(o.kind)) {
                kArgs.Fail("--kind %s is not 2, 4, 5 or 6", value);
                return false;
            }
        } else if (a == "--tagged") {
            o.tagged = true;
        } else if (a == "--hashes") {
            o.hashes = true;
        } else if (a == "--animation") {
            uint32_t n = 0;
            ++i;
            if (!kArgs.Unsigned("--animation", value, 0, 0x7fffffff, &n)) return false;
            o.animation = int(n);
        } else if (a == "--end") {
            ++i;
            if (!kArgs.Float("--end", value, 0.0f, 1e6f, &o.end)) return false;
        } else if (a.rfind("--", 0) == 0) {
            kArgs.Fail("unknown option %s", a.c_str());
            return false;
        } else {
            o.positional.push_back(a);
        }
    }
    if (o.tagged && o.hashes) {
        kArgs.Fail("--tagged and --hashes do not go together");
        return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const ByteWriter& bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    KinPlatformFileWriterPC writer;
    if (!writer.open(path.c_str()) || !writer.writeBytes(bytes.Bytes().data(), uint32_t(bytes.Size()))) {
        std::fprintf(stderr, "qentara-anim: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteFigure(const std::vector<KinBoneSource>& bones, const KinAnimationSource& animation, const Options& o,
                 const std::string& skeletonPath, const std::string& animationPath) {
    KinCoreSkeleton skeleton;
    if (!BuildSkeletonFromSources(bones, skeleton)) {
        std::fprintf(stderr, "qentara-anim: the skeleton is not a tree of named bones\n");
        return false;
    }
    ByteWriter skeletonBytes, animationBytes;
    WriteSkeletonFile(skeleton, 0, skeletonBytes);
    WriteAnimationFile(animation, o.tagged ? kAnimationLayoutTagged : kAnimationLayoutBlock, animationBytes);
    if (!WriteFile(skeletonPath, skeletonBytes) || !WriteFile(animationPath, animationBytes)) return false;
    std::printf("%s: %d bones\n%s: %zu tracks, %.3f s\n", skeletonPath.c_str(), skeleton.boneCount, animationPath.c_str(),
                animation.tracks.size(), double(animation.duration));
    return true;
}

void PrintError(const char* what) {
    KinError e = KinGetLastError();
    std::fprintf(stderr, "qentara-anim: %s (error %d in %s, %s)\n", what, e.code, e.source, e.text);
}

int Info(const std::string& path) {
    KinLoader loader;
    KinPlatformFileReaderPC probe;
    uint32_t magic = 0;
    if (!probe.open(path.c_str()) || !probe.readWord(magic)) {
        std::fprintf(stderr, "qentara-anim: cannot read %s\n", path.c_str());
        return 1;
    }
    probe.close();
    if (magic == kSkeletonFileMagic) {
        KinCoreSkeleton* skeleton = loader.readSkeletonFileAt(path.c_str());
        if (!skeleton) return PrintError("not a skeleton file"), 1;
        std::printf("skeleton: %d bones, %d roots\n", skeleton->boneCount, skeleton->rootCount);
        for (int32_t i = 0; i < skeleton->boneCount; ++i) {
            const KinCoreBone* b = skeleton->bones[i];
            std::printf("  %d %s parent %d children %d at %.4f %.4f %.4f\n", i, b->name, b->parent, b->childCount,
                        double(b->translationAbsolute.x), double(b->translationAbsolute.y),
                        double(b->translationAbsolute.z));
        }
        delete skeleton;
        return 0;
    }
    KinCoreAnimation animation;
    if (!loader.readAnimationFile(path.c_str(), animation)) return PrintError("not an animation file"), 1;
    std::printf("animation: %s layout, %.3f s, %d tracks%s\n", (magic & 0xFFFFFF) == 0x464143 ? "tagged" : "block",
                double(animation.duration), animation.getTrackCount(), animation.needsBoneResolve ? ", bone hashes" : "");
    for (const KinCoreBaseTrack* t = animation.firstTrack; t; t = t->next)
        std::printf("  type %d bone %d mode %d keys %d\n", t->type, t->bone, t->mode, t->getKeyCount());
    animation.releaseTracks();
    return 0;
}

int Pose(const std::string& skeletonPath, const std::string& animationPath, float seconds) {
    KinLoader loader;
    KinCoreModel core;
    core.initialise();
    KinCoreSkeleton* skeleton = loader.readSkeletonFileAt(skeletonPath.c_str());
    if (!skeleton) return PrintError("cannot read the skeleton"), 1;
    core.setSkeleton(skeleton);
    KinCoreAnimation animation;
    int rc = 1;
    if (!loader.readAnimationFile(animationPath.c_str(), animation)) {
        PrintError("cannot read the animation");
    } else {
        core.registerAnimation(&animation);
        KinModel model;
        if (model.create(&core) && model.mixer->startCycle(0, 0.0f)) {
            model.update(0.0f, false);
            model.update(seconds, false);
            for (int32_t i = 0; i < model.skeleton->boneCount; ++i) {
                const KinBone* b = model.skeleton->bones[i];
                std::printf("%s %.5f %.5f %.5f\n", b->coreBone->name, double(b->translationAbsolute.x),
                            double(b->translationAbsolute.y), double(b->translationAbsolute.z));
            }
            rc = 0;
        } else {
            PrintError("cannot play the animation");
        }
    }
    animation.releaseTracks();
    core.dropSkeleton();
    delete skeleton;
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) return Usage(stdout);
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    Options o;
    if (!ParseOptions(argc, argv, 2, o)) return kToolUsageError;
    const auto& p = o.positional;
    if (command == "demo" && p.size() == 1) {
        std::vector<KinBoneSource> bones;
        KinAnimationSource walk;
        MakeDemoFigure(o.kind, o.hashes, bones, walk);
        const std::string root = p[0] + "/animations/";
        return WriteFigure(bones, walk, o, root + "characterskeletons/tq3_body.csf", root + "demo/figure_walk.anm") ? 0 : 1;
    }
    if (command == "import" && p.size() == 3) {
        AnimImportOptions import;
        import.animation = o.animation;
        import.endSeconds = o.end;
        import.kind = o.kind;
        import.boneHashes = o.hashes;
        std::vector<KinBoneSource> bones;
        KinAnimationSource animation;
        std::string error;
        if (!ImportAnimationFile(p[0].c_str(), import, bones, animation, error)) {
            std::fprintf(stderr, "qentara-anim: %s\n", error.c_str());
            return 1;
        }
        return WriteFigure(bones, animation, o, p[1], p[2]) ? 0 : 1;
    }
    if (command == "info" && p.size() == 1) return Info(p[0]);
    if (command == "pose" && p.size() == 3) {
        float seconds = 0;
        if (!kArgs.Float("SECONDS", p[2].c_str(), 0.0f, 1e6f, &seconds)) return kToolUsageError;
        return Pose(p[0], p[1], seconds);
    }
    return Usage();
}
