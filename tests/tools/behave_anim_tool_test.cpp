// The clip catalogue and the BVH import of the behaviour tool: clips made on the test biped, written
// as clip files and read back through the behaviour runtime.
#include "tools/qentara-behave/behave_anim.h"

#include "platform/behaviour/bhv_loader.h"
#include "tests/platform/behaviour/bhv_test_skeletons.h"
#include "tools/qentara-behave/behave_names.h"
#include "tools/qentara-behave/behave_skel.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr const char* kBvhFolder = "/usr/share/assimp/models/BVH/";

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same biped with its root on the ground under the pelvis, as the game's skeletons have it.
BhvRef<BhvSkeleton> MakeGroundRootedHumanoid() {
    BhvRef<BhvSkeleton> s = MakeHumanoidSkeleton();
    s->referencePose[1].translation.z += s->referencePose[0].translation.z;
    s->referencePose[0].translation.z = 0.0f;
    return s;
}

class BehaveAnim : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        char tmpl[] = "/tmp/qentara_behave_anim_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::string error;
        ASSERT_TRUE(ReadClipCatalogue(QENTARA_BEHAVIOUR_DATA "/clips.txt", catalogue, error)) << error;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static void WriteSkeleton(const BhvRef<BhvSkeleton>& skeleton, const std::string& path) {
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        root->Add("skeleton", skeleton.Get());
        ASSERT_TRUE(BhvWriteRootContainerFile(*root, path.c_str()));
    }

    // The clip file's animation, loaded by the runtime.
    BhvRef<BhvResource> Load(const std::string& path, BhvAnimation*& animation) {
        const std::vector<uint8_t> bytes = Slurp(path);
        BhvRef<BhvResource> resource = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), path.c_str());
        animation = nullptr;
        if (resource) {
            BhvAnimationContainer* container = resource->FindObject<BhvAnimationContainer>();
            if (container && container->FirstBinding()) animation = container->FirstBinding()->animation.Get();
        }
        return resource;
    }

    // A catalogue clip made on the skeleton, written and read back.
    BhvRef<BhvResource> MakeClip(const ProceduralClip& clip, const BhvRef<BhvSkeleton>& skeleton,
                                 BhvAnimation*& animation) {
        std::string error;
        BhvRef<BhvAnimation> made = BhvMake<BhvAnimation>();
        EXPECT_TRUE(MakeProceduralAnimation(clip, *skeleton, *made, error)) << error;
        const std::string path = dir + "/" + clip.name + ".hkx";
        EXPECT_TRUE(WriteClipFile(made, *skeleton, path.c_str(), error)) << error;
        return Load(path, animation);
    }

    // A sources folder with the catalogue and the step list; its path.
    std::string WriteDemoSources(const std::string& steps) {
        const std::string sources = dir + "/sources";
        std::filesystem::create_directories(sources);
        std::filesystem::copy_file(QENTARA_BEHAVIOUR_DATA "/clips.txt", sources + "/clips.txt");
        std::ofstream(sources + "/demo.txt") << steps;
        return sources;
    }
    // The skeleton file the demo's pool steps read, in an output folder.
    void WriteDemoSkeleton(const std::string& out) {
        std::filesystem::create_directories(dir + out + "/chars");
        WriteSkeleton(MakeGroundRootedHumanoid(), dir + out + "/chars/skeleton.hkx");
    }

    // Each step list, as the sources' demo.txt, makes the demo fail with its message.
    template <size_t N>
    void ExpectDemoFaults(const std::string& sources, const std::pair<const char*, const char*> (&faults)[N]) {
        for (const auto& [steps, message] : faults) {
            std::ofstream(sources + "/demo.txt") << steps;
            EXPECT_EQ(Run("demo '" + dir + "/c' --sources '" + sources + "'"), 1) << steps;
            EXPECT_NE(Err().find(message), std::string::npos) << steps << " gave: " << Err();
        }
    }

    int Run(const std::string& args) {
        const std::string cmd = std::string("'") + QENTARA_BEHAVE_TOOL + "' " + args + " >'" + dir + "/out.txt' 2>'" +
                                dir + "/err.txt'";
        const int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string Err() const {
        const std::vector<uint8_t> b = Slurp(dir + "/err.txt");
        return std::string(b.begin(), b.end());
    }

    std::string dir;
    ClipCatalogue catalogue;
};

float QuatAlignment(const Vec4& a, const Vec4& b) {
    return std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
}

TEST_F(BehaveAnim, LocomotionClipsMoveTheRootAtTheirSpeedOverOneCycle) {
    struct Case {
        const char* clip;
        float vx, vy, vz;  // metres a second in the model frame
    };
    const Case cases[] = {
        {"walk", 0.0f, 1.4f, 0.0f},         {"jog", 0.0f, 3.0f, 0.0f},
        {"run", 0.0f, 5.0f, 0.0f},          {"sneak", 0.0f, 0.9f, 0.0f},
        {"crouch_walk", 0.0f, 0.8f, 0.0f},  {"strafe_left", -1.2f, 0.0f, 0.0f},
        {"strafe_right", 1.2f, 0.0f, 0.0f}, {"strafe_forward", 0.0f, 1.2f, 0.0f},
        {"strafe_back", 0.0f, -1.2f, 0.0f}, {"breaststroke", 0.0f, 1.0f, 0.0f},
        // The player's aimed walk, the ends of her aim's strafe blend.
        {"aim_strafe_forward", 0.0f, 1.2f, 0.0f}, {"aim_strafe_back", 0.0f, -1.2f, 0.0f},
        {"aim_strafe_left", -1.2f, 0.0f, 0.0f},   {"aim_strafe_right", 1.2f, 0.0f, 0.0f},
        {"underwater_swim", 0.0f, 1.5f, 0.0f}, {"ladder_up", 0.0f, 0.0f, 0.3f},
        {"ladder_down", 0.0f, 0.0f, -0.3f}, {"wade", 0.0f, 1.0f, 0.0f},
        // Facing into the cover, the soldier's left walk goes to his right and the right walk to his left: the end the
        // surface clamp marks reached in each walk's state (the right states are its mirrored ones).
        {"cover_walk_left_low", 1.0f, 0.0f, 0.0f},   {"cover_walk_right_low", -1.0f, 0.0f, 0.0f},
        {"cover_walk_left_high", 1.0f, 0.0f, 0.0f},  {"cover_walk_right_high", -1.0f, 0.0f, 0.0f},
    };
    BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const ProceduralClip* clip = catalogue.FindClip(c.clip);
        ASSERT_NE(clip, nullptr);
        BhvAnimation* animation = nullptr;
        BhvRef<BhvResource> held = MakeClip(*clip, skeleton, animation);
        ASSERT_NE(animation, nullptr);
        ASSERT_TRUE(clip->loop);
        const float cycle = animation->duration;
        const BhvQsTransform moved = animation->SampleReferenceFrame(cycle);
        const float speed = std::sqrt(c.vx * c.vx + c.vy * c.vy + c.vz * c.vz);
        const Vec3 expected = MakeVec3(c.vx * cycle, c.vy * cycle, c.vz * cycle);
        const Vec3 got = MakeVec3(moved.translation.x, moved.translation.y, moved.translation.z);
        EXPECT_NEAR(Vec3Length(got) / cycle, speed, 0.02f * speed);
        EXPECT_LT(Vec3Length(Vec3Sub(got, expected)), 0.02f * speed * cycle);
        EXPECT_GT(QuatAlignment(moved.rotation, Vec4{0, 0, 0, 1}), 0.9999f) << "a straight clip does not turn";
    }
}

TEST_F(BehaveAnim, EveryCatalogueClipIsMadeAndEveryLoopIsSeamless) {
    BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    ASSERT_GE(catalogue.clips.size(), 50u);
    for (const ProceduralClip& clip : catalogue.clips) {
        SCOPED_TRACE(clip.name);
        BhvAnimation* animation = nullptr;
        BhvRef<BhvResource> held = MakeClip(clip, skeleton, animation);
        ASSERT_NE(animation, nullptr);
        ASSERT_EQ(animation->DecodedTrackCount(), kHumanoidBoneCount);
        ASSERT_EQ(animation->referenceFrames.size(), size_t(animation->FrameCount()));
        if (!clip.loop) continue;
        for (int32_t b = 0; b < kHumanoidBoneCount; ++b) {
            const BhvQsTransform first = animation->SampleTrack(b, 0.0f);
            const BhvQsTransform last = animation->SampleTrack(b, animation->duration);
            EXPECT_GT(QuatAlignment(first.rotation, last.rotation), 1.0f - 1e-5f) << skeleton->boneNames[size_t(b)];
            EXPECT_LT(Vec3Length(MakeVec3(first.translation.x - last.translation.x, first.translation.y - last.translation.y,
                                          first.translation.z - last.translation.z)),
                      1e-3f)
                << skeleton->boneNames[size_t(b)];
        }
    }
}

// The cover transitions are paced by their clips' root motion: the progress along one model axis (x
// for side entries, cover to cover and the corner's first part, y for head-on entries and the corner's
// second) must rise steadily to the clip's end, over the length the transition lasts.
TEST_F(BehaveAnim, CoverTransitionClipsMoveAlongTheAxesThatPaceThem) {
    struct Case {
        const char* clip;
        float seconds;
        int xSign, ySign;  // the direction of the root's travel along x and y, 0: none
    };
    const float entry = 1.0f, drawn = 0.6666667f;
    const Case cases[] = {
        {"BackCoverLWP_L_Attach.hkx", entry, -1, 0},
        {"Cover_Wall_Left_Attach.hkx", entry, -1, 0},
        {"CrouchCover_Wall_Left_Attach_side_2m.HKX", entry, -1, 0},
        {"Cover_Wall_Left_Attach_2m.HKX", entry, -1, 0},
        {"CrouchCover_Wall_Left_Attach_side_4m.HKX", entry, -1, 0},
        {"Cover_Wall_Left_Attach_4m.HKX", entry, -1, 0},
        {"BackCoverLWP_R_Attach.hkx", entry, 1, 0},
        {"Cover_Wall_Right_Attach.hkx", entry, 1, 0},
        {"CrouchCover_Wall_Right_Attach_side_2m.HKX", entry, 1, 0},
        {"Cover_Wall_Right_Attach_2m.HKX", entry, 1, 0},
        {"CrouchCover_Wall_Right_Attach_side_4m.HKX", entry, 1, 0},
        {"Cover_Wall_Right_Attach_4m.HKX", entry, 1, 0},
        {"BackCoverLWP_L_Pistol.hkx", drawn, 0, 1},
        {"BackCover_Into_Wall_L_Unholster.hkx", drawn, 0, 1},
        {"CCover_Into_Wall_L_Unholster_2m.HKX", drawn, 0, 1},
        {"BackCover_Into_Wall_L_Unholster_2m.HKX", drawn, 0, 1},
        {"CCover_Into_Wall_L_Unholster_4m.HKX", drawn, 0, 1},
        {"BackCover_Into_Wall_L_Unholster_4m.HKX", drawn, 0, 1},
        {"BackCoverLWP_R_Pistol.hkx", drawn, 0, 1},
        {"BackCover_Into_Wall_R_Unholster.hkx", drawn, 0, 1},
        {"CCover_Into_Wall_R_Unholster_2m.HKX", drawn, 0, 1},
        {"BackCover_Into_Wall_R_Unholster_2m.HKX", drawn, 0, 1},
        {"CCover_Into_Wall_R_Unholster_4m.HKX", drawn, 0, 1},
        {"BackCover_Into_Wall_R_Unholster_4m.HKX", drawn, 0, 1},
        {"Cover_Lateral_Low_Left_0m.hkx", 0.5555556f, -1, 0},
        {"Cover_Lateral_High_Left_0m.hkx", 0.5555556f, -1, 0},
        {"Cover_Lateral_Low_Left.hkx", 0.6666667f, -1, 0},
        {"Cover_Lateral_High_Left.hkx", 0.6666667f, -1, 0},
        {"Cover_Lateral_Low_Left_1-5m.hkx", 0.8888889f, -1, 0},
        {"Cover_Lateral_High_Left_1-5m.hkx", 0.8888889f, -1, 0},
        {"Cover_Lateral_Low_Left_3m.hkx", 0.8888889f, -1, 0},
        {"Cover_Lateral_High_Left_3m.hkx", 0.8888889f, -1, 0},
        {"CrouchCover_ShimeyRight.hkx", 1.3333334f, 1, 1},
        {"Stood_Cover_ShimeyRight.hkx", 0.95238096f, 1, 1},
        {"CrouchCover_ShimeyLeft.hkx", 1.3333334f, -1, 1},
        {"Stood_Cover_ShimeyLeft.hkx", 0.95238096f, -1, 1},
    };
    BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const ProceduralClip* clip = catalogue.FindClip(c.clip);
        ASSERT_NE(clip, nullptr);
        EXPECT_FALSE(clip->loop);
        BhvAnimation* animation = nullptr;
        BhvRef<BhvResource> held = MakeClip(*clip, skeleton, animation);
        ASSERT_NE(animation, nullptr);
        EXPECT_NEAR(animation->duration, c.seconds, 1e-4f);
        const BhvQsTransform end = animation->SampleReferenceFrame(animation->duration);
        const float along[2] = {end.translation.x, end.translation.y};
        const int sign[2] = {c.xSign, c.ySign};
        for (int axis = 0; axis < 2; ++axis) {
            if (sign[axis] == 0) {
                EXPECT_NEAR(along[axis], 0.0f, 1e-3f) << "axis " << axis;
                continue;
            }
            EXPECT_GT(along[axis] * float(sign[axis]), 0.2f) << "axis " << axis;
            float last = 0.0f;
            for (int step = 1; step <= 10; ++step) {
                const BhvQsTransform at = animation->SampleReferenceFrame(animation->duration * float(step) / 10.0f);
                const float progress = (axis == 0 ? at.translation.x : at.translation.y) / along[axis];
                EXPECT_GT(progress, last) << "axis " << axis << " step " << step;
                last = progress;
            }
            EXPECT_NEAR(last, 1.0f, 1e-4f);
        }
        EXPECT_NEAR(end.translation.z, 0.0f, 1e-3f) << "the root stays on the ground";
    }
}

TEST_F(BehaveAnim, GetUpAnnotationsTurnsAndPosesAreWhereTheCatalogueNamesThem) {
    BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    BhvAnimation* front = nullptr;
    BhvRef<BhvResource> a = MakeClip(*catalogue.FindClip("upFromFront"), skeleton, front);
    ASSERT_NE(front, nullptr);
    ASSERT_EQ(front->annotationTracks.size(), 1u);
    const std::vector<BhvAnnotation>& notes = front->annotationTracks[0].annotations;
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].text, "GetUpStart");
    EXPECT_FLOAT_EQ(notes[0].time, 0.0f);
    EXPECT_EQ(notes[1].text, "GetUpStart");
    EXPECT_FLOAT_EQ(notes[1].time, 0.4f);
    EXPECT_EQ(notes[2].text, "hkGetupYes");
    EXPECT_FLOAT_EQ(notes[2].time, 0.8f);
    BhvAnimation* back = nullptr;
    BhvRef<BhvResource> b = MakeClip(*catalogue.FindClip("upFromBack"), skeleton, back);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->annotationTracks.empty());

    for (const BhvRef<BhvSkeleton>& shape : {skeleton, MakeGroundRootedHumanoid()}) {
        for (const char* pose : {"M_Death_Pose_01", "M_Death_Pose_02", "F_Death_Pose_01", "F_Death_Pose_02"}) {
            BhvAnimation* death = nullptr;
            BhvRef<BhvResource> held = MakeClip(*catalogue.FindClip(pose), shape, death);
            ASSERT_NE(death, nullptr) << pose;
            EXPECT_EQ(death->FrameCount(), 1) << pose;
            // Lying: pelvis and head near the floor, whichever bone the skeleton roots at.
            BhvPose p(shape.Get());
            std::vector<BhvQsTransform> local(static_cast<size_t>(kHumanoidBoneCount));
            death->SampleTracks(0.0f, local.data(), kHumanoidBoneCount);
            p.SetLocalPose(local.data(), kHumanoidBoneCount);
            for (const char* bone : {"Bip01 Pelvis", "Bip01 Head"}) {
                const float z = p.ModelBone(shape->FindBone(bone)).translation.z;
                EXPECT_GT(z, -0.05f) << pose << " " << bone;
                EXPECT_LT(z, 0.35f) << pose << " " << bone;
            }
        }
    }

    // Turns end turned by their angle, on the spot or moving.
    const std::pair<const char*, float> turns[] = {{"turn_left_90", 90.0f},   {"turn_right_90", -90.0f},
                                                   {"turn_left_180", 180.0f}, {"walk_turn_right_90", -90.0f}};
    for (const auto& [name, degrees] : turns) {
        BhvAnimation* turn = nullptr;
        BhvRef<BhvResource> held = MakeClip(*catalogue.FindClip(name), skeleton, turn);
        ASSERT_NE(turn, nullptr) << name;
        const Vec4 r = turn->SampleReferenceFrame(turn->duration).rotation;
        EXPECT_NEAR(2.0f * std::atan2(r.z, r.w) * 180.0f / 3.14159265f, degrees, 0.5f) << name;
    }
}

TEST_F(BehaveAnim, CatalogueFaultsAreReportedByLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"clip a 1 loop\n  rot \"Bip01\" q 1\nend\n", "cat:2: axis \"q\""},
        {"clip a 1 loop\n  rot \"Bip01 x 1\nend\n", "cat:2: a quoted text is not closed"},
        {"clip a 1 loop\n", "cat:1: the clip block has no end"},
        {"\nclip a 1 sometimes\n", "cat:2: \"sometimes\" is not loop or once"},
        {"clip a 0 loop\nend\n", "cat:1: a loop needs a duration"},
        {"clip a 1 once\nend\nclip a 1 once\nend\n", "cat:3: clip \"a\" given twice"},
        {"clip a 1 once\n  with nothing\nend\n", "cat:2: no pose \"nothing\""},
        {"clip a 1 once\n  note 2 X\nend\n", "cat:2: annotation time outside the clip"},
        {"clip a 1 once move 1 x 0\nend\n", "cat:1: \"x\" is not a number"},
        {"clip a 1 once move 0 0 1 then 1 0 1 0\nend\n", "cat:1: \"then\" falls outside the clip"},
        {"clip a 1 once move 0 0 1 then 0.5 0 1\nend\n", "cat:1: \"\" is not a number"},
        {"clip a 1 once move 0 0 1 sideways\nend\n", "cat:1: \"sideways\" is not move, then or turn"},
        {"import a f 2 1\n", "cat:1: the time range is empty"},
        {"joint t Hips\n", "cat:1: joint takes"},
        {"frobnicate\n", "cat:1: unknown word"},
        {"clip a 1 once\n  rot \"Bip01\" x nan\nend\n", "cat:2: \"nan\" is not a number"},
    };
    for (const Case& c : cases) {
        ClipCatalogue out;
        std::string error;
        EXPECT_FALSE(ParseClipCatalogue(c.text, "cat", out, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
    ClipCatalogue out;
    std::string error;
    EXPECT_FALSE(ParseClipCatalogue(std::string(2000, 'x'), "cat", out, error));
    EXPECT_NE(error.find("cat:1: line over"), std::string::npos) << error;

    // A pose's curves go into every clip that takes it, after the clip's own.
    ASSERT_TRUE(ParseClipCatalogue("pose p\n  rot \"Bip01 Head\" z 5\nend\nclip a 1 once\n  pos \"Bip01\" z 1\n  with p\nend\n"
                                   "clip b 1 once\n  with p\nend\n",
                                   "cat", out, error))
        << error;
    ASSERT_EQ(out.clips.size(), 2u);
    ASSERT_EQ(out.clips[0].curves.size(), 2u);
    EXPECT_EQ(out.clips[0].curves[1].bone, "Bip01 Head");
    EXPECT_FALSE(out.clips[0].curves[0].rotation);
    ASSERT_EQ(out.clips[1].curves.size(), 1u);
    EXPECT_FLOAT_EQ(out.clips[1].curves[0].offset, 5.0f);
}

TEST_F(BehaveAnim, TheCommandWritesTheSameBytesEveryRunAndNamesWhatIsWrong) {
    const std::string skeleton = dir + "/skeleton.hkx";
    WriteSkeleton(MakeHumanoidSkeleton(), skeleton);
    ASSERT_EQ(Run("anim walk '" + skeleton + "' '" + dir + "/a.hkx'"), 0) << Err();
    ASSERT_EQ(Run("anim walk '" + skeleton + "' '" + dir + "/b.hkx'"), 0) << Err();
    const std::vector<uint8_t> a = Slurp(dir + "/a.hkx");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, Slurp(dir + "/b.hkx"));
    BhvAnimation* animation = nullptr;
    BhvRef<BhvResource> held = Load(dir + "/a.hkx", animation);
    ASSERT_NE(animation, nullptr);
    EXPECT_FLOAT_EQ(animation->duration, 1.0f);

    EXPECT_EQ(Run("anim no_such_clip '" + skeleton + "' '" + dir + "/c.hkx'"), 1);
    EXPECT_NE(Err().find("no clip \"no_such_clip\""), std::string::npos) << Err();
    EXPECT_EQ(Run("anim walk '" + dir + "/missing.hkx' '" + dir + "/c.hkx'"), 1);
    EXPECT_EQ(Run("anim walk"), 2);
    EXPECT_EQ(Run("import x.bvh '" + skeleton + "' '" + dir + "/c.hkx' --from"), 2);
}

// The source's joints by Assimp's own evaluation of the file.
class AssimpReference {
public:
    explicit AssimpReference(const std::string& path) {
        scene = importer.ReadFile(path, 0);
        if (!scene || !scene->mNumAnimations) return;
        const aiAnimation* a = scene->mAnimations[0];
        ticksPerSecond = a->mTicksPerSecond > 0.0 ? a->mTicksPerSecond : 25.0;
        for (unsigned i = 0; i < a->mNumChannels; ++i) channels[a->mChannels[i]->mNodeName.C_Str()] = a->mChannels[i];
    }
    bool Loaded() const { return scene && !channels.empty(); }

    // The joint's position at a time, or at rest (offsets only) for a negative time.
    aiVector3D Joint(const char* name, double seconds) const {
        const aiNode* node = scene->mRootNode->FindNode(name);
        aiMatrix4x4 m;
        for (; node; node = node->mParent) m = Local(node, seconds) * m;
        return aiVector3D(m.a4, m.b4, m.c4);
    }

private:
    aiMatrix4x4 Local(const aiNode* node, double seconds) const {
        auto found = channels.find(node->mName.C_Str());
        if (seconds < 0.0 || found == channels.end()) {
            aiVector3D s, p;
            aiQuaternion r;
            node->mTransformation.Decompose(s, r, p);
            aiMatrix4x4 t;
            aiMatrix4x4::Translation(p, t);
            return t;
        }
        const aiNodeAnim* ch = found->second;
        const double tick = seconds * ticksPerSecond;
        unsigned k = 0;
        while (k + 1 < ch->mNumPositionKeys && ch->mPositionKeys[k + 1].mTime <= tick) ++k;
        aiVector3D p = ch->mPositionKeys[k].mValue;
        if (k + 1 < ch->mNumPositionKeys) {
            const double f = (tick - ch->mPositionKeys[k].mTime) / (ch->mPositionKeys[k + 1].mTime - ch->mPositionKeys[k].mTime);
            p += (ch->mPositionKeys[k + 1].mValue - p) * float(f);
        }
        unsigned r = 0;
        while (r + 1 < ch->mNumRotationKeys && ch->mRotationKeys[r + 1].mTime <= tick) ++r;
        aiQuaternion q = ch->mRotationKeys[r].mValue;
        if (r + 1 < ch->mNumRotationKeys) {
            const double f = (tick - ch->mRotationKeys[r].mTime) / (ch->mRotationKeys[r + 1].mTime - ch->mRotationKeys[r].mTime);
            aiQuaternion::Interpolate(q, ch->mRotationKeys[r].mValue, ch->mRotationKeys[r + 1].mValue, float(f));
        }
        aiMatrix4x4 m(aiVector3D(1, 1, 1), q.Normalize(), p);
        return m;
    }

    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    double ticksPerSecond = 25.0;
    std::map<std::string, const aiNodeAnim*> channels;
};

TEST_F(BehaveAnim, ImportedMotionPutsFeetAndHeadWhereTheSourceHasThem) {
    const std::string bvh = std::string(kBvhFolder) + "01_01.bvh";
    if (!std::filesystem::exists(bvh)) GTEST_SKIP() << "the package assimp-testmodels is not installed";
    AssimpReference reference(bvh);
    ASSERT_TRUE(reference.Loaded());

    // The file's subject faces +z with its left at +x and y up; the biped's axes are x right,
    // y forward, z up. Lengths scale by the biped's rest leg over the subject's.
    const auto biped = [](const aiVector3D& v, float scale) { return MakeVec3(-v.x * scale, v.z * scale, v.y * scale); };
    const float fileLeg = reference.Joint("Hips", -1).y - reference.Joint("LeftFoot", -1).y;
    ASSERT_GT(fileLeg, 0.0f);
    const float scale = 0.87f / fileLeg;

    // A biped proportioned as the subject, at the subject's rest (its feet on the floor), so the
    // retarget's positions can match the source's exactly. The motion's own floor is at y = 0.
    const std::map<std::string, std::pair<const char*, const char*>> source = {
        {"Bip01", {"Hips", nullptr}},           {"Bip01 Pelvis", {"Hips", nullptr}},
        {"Bip01 Spine", {"LowerBack", nullptr}}, {"Bip01 Spine1", {"Spine", nullptr}},
        {"Bip01 Spine2", {"Spine1", nullptr}},   {"Bip01 Neck", {"Neck", nullptr}},
        {"Bip01 Head", {"Head", nullptr}},       {"Bip01 L Clavicle", {"LeftShoulder", nullptr}},
        {"Bip01 L UpperArm", {"LeftArm", nullptr}}, {"Bip01 L Forearm", {"LeftForeArm", nullptr}},
        {"Bip01 L Hand", {"LeftHand", nullptr}},    {"Bip01 LUpArmTwist", {"LeftArm", "LeftForeArm"}},
        {"Bip01 L ForeTwist", {"LeftForeArm", "LeftHand"}}, {"Bip01 R Clavicle", {"RightShoulder", nullptr}},
        {"Bip01 R UpperArm", {"RightArm", nullptr}}, {"Bip01 R Forearm", {"RightForeArm", nullptr}},
        {"Bip01 R Hand", {"RightHand", nullptr}},    {"Bip01 RUpArmTwist", {"RightArm", "RightForeArm"}},
        {"Bip01 R ForeTwist", {"RightForeArm", "RightHand"}}, {"Bip01 L Thigh", {"LeftUpLeg", nullptr}},
        {"Bip01 L Calf", {"LeftLeg", nullptr}},      {"Bip01 L Foot", {"LeftFoot", nullptr}},
        {"Bip01 R Thigh", {"RightUpLeg", nullptr}},  {"Bip01 R Calf", {"RightLeg", nullptr}},
        {"Bip01 R Foot", {"RightFoot", nullptr}},
    };
    const aiVector3D floor(0.0f, reference.Joint("LeftFoot", -1).y - 0.08f / scale, 0.0f);
    BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
    skeleton->name = "Subject";
    std::vector<Vec3> at;
    for (const TestHumanoidBone& bone : kTestHumanoidBones) {
        const auto& [first, second] = source.at(bone.name);
        aiVector3D p = reference.Joint(first, -1);
        if (second) p = (p + reference.Joint(second, -1)) * 0.5f;
        const Vec3 position = biped(p - floor, scale);
        const int16_t parent = bone.parent ? skeleton->FindBone(bone.parent) : int16_t(-1);
        const Vec3 local = parent < 0 ? position : Vec3Sub(position, at[size_t(parent)]);
        BhvQsTransform t;
        t.translation = Vec4{local.x, local.y, local.z, 0.0f};
        skeleton->boneNames.push_back(bone.name);
        skeleton->parentIndices.push_back(parent);
        skeleton->referencePose.push_back(t);
        at.push_back(position);
    }
    const std::string skeletonFile = dir + "/subject.hkx";
    WriteSkeleton(skeleton, skeletonFile);

    const float from = 0.0f, to = 10.0f;
    ASSERT_EQ(Run("import '" + bvh + "' '" + skeletonFile + "' '" + dir + "/clip.hkx' --from 0 --to 10"), 0) << Err();
    BhvAnimation* animation = nullptr;
    BhvRef<BhvResource> held = Load(dir + "/clip.hkx", animation);
    ASSERT_NE(animation, nullptr);
    ASSERT_NEAR(animation->duration, to - from, 1e-4f);

    // The biped's joints in the clip's world (its motion from the start) against the source's; the
    // clip's start stands wherever the subject started, so a turn and a shift about z are fitted.
    const char* bones[] = {"Bip01 L Foot", "Bip01 R Foot", "Bip01 Head"};
    const char* joints[] = {"LeftFoot", "RightFoot", "Head"};
    std::vector<Vec3> got, want;
    for (int k = 0; k < 10; ++k) {
        const float time = std::round(float(k) * (to - from) / 9.0f * 30.0f) / 30.0f;
        std::vector<BhvQsTransform> local(size_t(skeleton->BoneCount()));
        animation->SampleTracks(time, local.data(), skeleton->BoneCount());
        BhvPose pose(skeleton.Get());
        pose.SetLocalPose(local.data(), skeleton->BoneCount());
        const BhvQsTransform motion = animation->SampleReferenceFrame(time);
        for (int j = 0; j < 3; ++j) {
            const Vec4& p = pose.ModelBone(skeleton->FindBone(bones[j])).translation;
            got.push_back(BhvTransformPoint(motion, MakeVec3(p.x, p.y, p.z)));
            want.push_back(biped(reference.Joint(joints[j], from + time), scale));
        }
    }
    Vec3 cg = MakeVec3(0, 0, 0), cw = MakeVec3(0, 0, 0);
    for (size_t i = 0; i < got.size(); ++i) {
        cg = Vec3Add(cg, Vec3Scale(got[i], 1.0f / float(got.size())));
        cw = Vec3Add(cw, Vec3Scale(want[i], 1.0f / float(got.size())));
    }
    float sinSum = 0.0f, cosSum = 0.0f;
    for (size_t i = 0; i < got.size(); ++i) {
        const Vec3 g = Vec3Sub(got[i], cg), w = Vec3Sub(want[i], cw);
        cosSum += g.x * w.x + g.y * w.y;
        sinSum += g.x * w.y - g.y * w.x;
    }
    const float angle = std::atan2(sinSum, cosSum);
    const float c = std::cos(angle), s = std::sin(angle);
    float worst = 0.0f;
    for (size_t i = 0; i < got.size(); ++i) {
        const Vec3 g = Vec3Sub(got[i], cg);
        const Vec3 fitted = MakeVec3(cw.x + c * g.x - s * g.y, cw.y + s * g.x + c * g.y, got[i].z);
        const float error = Vec3Length(Vec3Sub(fitted, want[i]));
        worst = std::max(worst, error);
        EXPECT_LT(error, 0.05f) << joints[i % 3] << " at sample " << i / 3;
    }
    std::printf("worst joint error %.3f m\n", double(worst));
}

TEST_F(BehaveAnim, EveryImportOfTheCatalogueRetargetsOntoTheBiped) {
    ASSERT_EQ(catalogue.imports.size(), 3u);
    for (const BhvRef<BhvSkeleton>& shape : {MakeHumanoidSkeleton(), MakeGroundRootedHumanoid()}) {
        const std::string skeletonFile = dir + "/skeleton.hkx";
        WriteSkeleton(shape, skeletonFile);
        for (const ImportedClip& clip : catalogue.imports) {
            SCOPED_TRACE(clip.name);
            if (!std::filesystem::exists(clip.file)) GTEST_SKIP() << "the package assimp-testmodels is not installed";
            const std::string out = dir + "/" + clip.name + ".hkx";
            ASSERT_EQ(Run("anim " + clip.name + " '" + skeletonFile + "' '" + out + "'"), 0) << Err();
            BhvAnimation* animation = nullptr;
            BhvRef<BhvResource> held = Load(out, animation);
            ASSERT_NE(animation, nullptr);
            EXPECT_NEAR(animation->duration, clip.to - clip.from, 1.0f / 30.0f);
            // Standing: the pelvis at about its rest height, the head above it, throughout.
            for (float t = 0.0f; t <= animation->duration; t += 0.25f) {
                std::vector<BhvQsTransform> local(static_cast<size_t>(kHumanoidBoneCount));
                animation->SampleTracks(t, local.data(), kHumanoidBoneCount);
                BhvPose pose(shape.Get());
                pose.SetLocalPose(local.data(), kHumanoidBoneCount);
                const float pelvis = pose.ModelBone(shape->FindBone("Bip01 Pelvis")).translation.z;
                EXPECT_NEAR(pelvis, 0.95f, 0.2f) << t;
                EXPECT_GT(pose.ModelBone(shape->FindBone("Bip01 Head")).translation.z, pelvis + 0.4f) << t;
            }
        }
    }
}

TEST_F(BehaveAnim, TheDemoWritesEveryCatalogueClipIntoItsPoolTheSameEveryRun) {
    const std::string sources = WriteDemoSources("# steps\npool chars/skeleton.hkx pool/one\ncopy cut.txt lists/Cut.txt\n");
    std::ofstream(sources + "/cut.txt") << "_Clip\n";
    for (const char* out : {"/a", "/b"}) {
        WriteDemoSkeleton(out);
        ASSERT_EQ(Run(std::string("demo '") + dir + out + "' --sources '" + sources + "'"), 0) << Err();
    }
    size_t clips = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "/a")) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), dir + "/a").string();
        EXPECT_EQ(Slurp(entry.path().string()), Slurp(dir + "/b/" + relative)) << relative;
        clips += relative.rfind("pool/one/", 0) == 0;
    }
    EXPECT_EQ(clips, catalogue.clips.size() + catalogue.imports.size());
    for (const ProceduralClip& clip : catalogue.clips) {
        BhvAnimation* animation = nullptr;
        BhvRef<BhvResource> held = Load(dir + "/a/pool/one/" + BehaveHkxFileName(clip.name), animation);
        EXPECT_NE(animation, nullptr) << clip.name;
    }
    const std::vector<uint8_t> list = Slurp(dir + "/a/lists/Cut.txt");
    EXPECT_EQ(std::string(list.begin(), list.end()), "_Clip\n");

    const std::pair<const char*, const char*> faults[] = {
        {"copy cut.txt x\ncopy missing.txt y\n", "demo.txt:2: no file"},
        {"copy ../cut.txt x\n", "demo.txt:1: paths are relative"},
        {"copy cut.txt /tmp/x\n", "demo.txt:1: paths are relative"},
        {"bake cut.txt x\n", "demo.txt:1: unknown step \"bake\""},
        {"copy cut.txt\n", "demo.txt:1: a step is STEP SOURCE OUTPUT"},
    };
    ExpectDemoFaults(sources, faults);
}

TEST_F(BehaveAnim, ADemoPoolThatNamesItsCatalogueWritesThatCatalogueOnly) {
    const std::string sources =
        WriteDemoSources("pool chars/skeleton.hkx pool/body\npool chars/skeleton.hkx pool/face face.txt\n");
    std::ofstream(sources + "/face.txt") << "clip nod 1.0 loop\n  rot \"Bip01 Head\" x 0 5 1 0\nend\n";
    for (const char* out : {"/a", "/c"}) WriteDemoSkeleton(out);
    ASSERT_EQ(Run("demo '" + dir + "/a' --sources '" + sources + "'"), 0) << Err();
    std::vector<std::string> face;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/a/pool/face"))
        face.push_back(entry.path().filename().string());
    EXPECT_EQ(face, std::vector<std::string>{"nod_WN.hkx"});
    BhvAnimation* animation = nullptr;
    BhvRef<BhvResource> held = Load(dir + "/a/pool/face/nod_WN.hkx", animation);
    EXPECT_NE(animation, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir + "/a/pool/body/idle_WN.hkx"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/a/pool/body/nod_WN.hkx"));

    const std::pair<const char*, const char*> faults[] = {
        {"pool chars/skeleton.hkx pool/face ../face.txt\n", "demo.txt:1: paths are relative"},
        {"pool chars/skeleton.hkx pool/face missing.txt\n", "cannot read"},
        {"copy face.txt x y\n", "demo.txt:1: a step is STEP SOURCE OUTPUT"},
    };
    ExpectDemoFaults(sources, faults);
}

}  // namespace

// A clip whose root motion changes at "then": the ledge pull-up rises 1.5 m in its first 0.6 s
// without moving forward, so the body clears the lip (1.025 above the hanging root, with the rise the
// state's blend takes) before it moves over it, then goes 0.98 m forward on the level.
TEST_F(BehaveAnim, ThePullUpRisesOverTheLipBeforeItMovesOntoIt) {
    BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    const ProceduralClip* clip = catalogue.FindClip("ledge_pull_up");
    ASSERT_NE(clip, nullptr);
    BhvAnimation* animation = nullptr;
    BhvRef<BhvResource> held = MakeClip(*clip, skeleton, animation);
    ASSERT_NE(animation, nullptr);
    const struct {
        float time, forward, up;
    } samples[] = {{0.3f, 0.0f, 0.75f}, {0.6f, 0.0f, 1.5f}, {1.05f, 0.49f, 1.5f}, {1.5f, 0.98f, 1.5f}};
    for (const auto& s : samples) {
        SCOPED_TRACE(s.time);
        const Vec4 at = animation->SampleReferenceFrame(s.time).translation;
        EXPECT_NEAR(at.y, s.forward, 0.03f);
        EXPECT_NEAR(at.z, s.up, 0.03f);
    }
}

// The ladder hold's hand positioner puts the second hand on the rung, so the hold's pose sets how far
// the body stands off the ladder: with the player's own skeleton each hand is 0.45-0.6 ahead of the
// root and 0.2-0.3 to its side, which leaves the rung above inside the hold's rung sensor (0.2-0.7
// ahead, within 0.25 to either side). The standing idle's hands, at the sides, would not.
TEST_F(BehaveAnim, TheLadderHoldReachesBothHandsForwardToTheRungs) {
    BhvRef<BhvRootLevelContainer> root;
    std::string error;
    ASSERT_EQ(SkelRead(QENTARA_BEHAVIOUR_DATA "/skeletons/Marra06_Skeleton.skel", root, error), 1) << error;
    BhvRef<BhvSkeleton> skeleton = BhvRef<BhvSkeleton>::Share(SkelAnimationSkeleton(*root));
    ASSERT_TRUE(skeleton);
    const struct {
        const char* clip;
        bool reaches;
    } cases[] = {{"ladder_hold", true}, {"idle", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        const ProceduralClip* clip = catalogue.FindClip(c.clip);
        ASSERT_NE(clip, nullptr);
        BhvAnimation* animation = nullptr;
        BhvRef<BhvResource> held = MakeClip(*clip, skeleton, animation);
        ASSERT_NE(animation, nullptr);
        std::vector<BhvQsTransform> local(size_t(skeleton->BoneCount()));
        for (float t : {0.0f, 0.5f * animation->duration}) {
            animation->SampleTracks(t, local.data(), int32_t(local.size()));
            BhvPose pose(skeleton.Get());
            pose.SetLocalPose(local.data(), int32_t(local.size()));
            for (const char* hand : {"Bip01 L Hand", "Bip01 R Hand"}) {
                const Vec4 at = pose.ModelBone(skeleton->FindBone(hand)).translation;
                const bool reaches = at.y >= 0.45f && at.y <= 0.6f && std::fabs(at.x) >= 0.2f && std::fabs(at.x) <= 0.3f;
                EXPECT_EQ(reaches, c.reaches) << hand << " at " << t << " s: " << at.x << " " << at.y << " " << at.z;
            }
        }
    }
}

// The aimed stand's pistol follows the aim's pitch: with the player's own skeleton the right hand of the level aim
// is held forward at shoulder height, the pose pitched down holds it lower and further out of the gun camera's
// upward view, the pose pitched up higher; each keeps it ahead of the body.
TEST_F(BehaveAnim, TheAimedPistolPitchesDownAndUpWithTheAim) {
    BhvRef<BhvRootLevelContainer> root;
    std::string error;
    ASSERT_EQ(SkelRead(QENTARA_BEHAVIOUR_DATA "/skeletons/Marra06_Skeleton.skel", root, error), 1) << error;
    BhvRef<BhvSkeleton> skeleton = BhvRef<BhvSkeleton>::Share(SkelAnimationSkeleton(*root));
    ASSERT_TRUE(skeleton);
    const auto hand = [&](const char* name) {
        const ProceduralClip* clip = catalogue.FindClip(name);
        EXPECT_NE(clip, nullptr) << name;
        if (!clip) return Vec4{};
        BhvAnimation* animation = nullptr;
        BhvRef<BhvResource> held = MakeClip(*clip, skeleton, animation);
        EXPECT_NE(animation, nullptr) << name;
        if (!animation) return Vec4{};
        std::vector<BhvQsTransform> local(size_t(skeleton->BoneCount()));
        animation->SampleTracks(0.0f, local.data(), int32_t(local.size()));
        BhvPose pose(skeleton.Get());
        pose.SetLocalPose(local.data(), int32_t(local.size()));
        return pose.ModelBone(skeleton->FindBone("Bip01 R Hand")).translation;
    };
    const Vec4 level = hand("aim_pistol"), down = hand("aim_pistol_down"), up = hand("aim_pistol_up");
    const Vec4 shoulder = [&] {
        BhvPose pose(skeleton.Get());
        pose.SetLocalPose(skeleton->referencePose.data(), int32_t(skeleton->referencePose.size()));
        return pose.ModelBone(skeleton->FindBone("Bip01 R UpperArm")).translation;
    }();
    EXPECT_NEAR(level.z, shoulder.z, 0.15f) << "level: at shoulder height";
    EXPECT_GT(level.y, shoulder.y + 0.3f) << "level: held forward";
    EXPECT_LT(down.z, level.z - 0.25f) << "pitched down: lower";
    EXPECT_GT(up.z, level.z + 0.25f) << "pitched up: higher";
    EXPECT_GT(down.y, shoulder.y + 0.1f) << "pitched down: still ahead";
    EXPECT_GT(up.y, shoulder.y + 0.1f) << "pitched up: still ahead";
    // Each aimed strafe step holds the pistol as the stand does at the same pitch.
    for (const char* way : {"forward", "right", "back", "left"}) {
        const std::string step = std::string("aim_strafe_") + way;
        const struct {
            std::string clip;
            Vec4 stand;
        } ends[] = {{step, level}, {step + "_down", down}, {step + "_up", up}};
        for (const auto& end : ends) {
            const Vec4 at = hand(end.clip.c_str());
            EXPECT_NEAR(at.z, end.stand.z, 0.05f) << end.clip;
            EXPECT_NEAR(at.y, end.stand.y, 0.05f) << end.clip;
        }
    }
}
