// The behaviour utilities over small files the runtime's own writer puts into a temporary data
// root: the file-name rule, graphs through a cache with their references, clip animations through
// the process-wide animation cache, and the water contact listener's cap.
#include "character/behaviour_utils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_shapes.h"
#include "tests/support/regression_inputs.h"
#include "tests/support/temp_folder.h"

namespace {

BhvRef<BhvClipGenerator> Clip(const char* animation) {
    BhvRef<BhvClipGenerator> c = BhvMake<BhvClipGenerator>();
    c->name = std::string("Clip_") + animation;
    c->animationName = animation;
    return c;
}

// A state machine with one state per generator, in order.
BhvRef<BhvStateMachine> Machine(const char* name, const std::vector<BhvGenerator*>& states) {
    BhvRef<BhvStateMachine> m = BhvMake<BhvStateMachine>();
    m->name = name;
    for (size_t i = 0; i < states.size(); ++i)
        m->AddState(("S" + std::to_string(i)).c_str(), int32_t(i), states[i]);
    return m;
}

BhvRef<BhvReferenceGenerator> Reference(const char* behaviorName) {
    BhvRef<BhvReferenceGenerator> r = BhvMake<BhvReferenceGenerator>();
    r->name = std::string("Ref_") + behaviorName;
    r->behaviorName = behaviorName;
    return r;
}

class BehaviourUtils : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        BhvRegisterBuiltInClasses();
        SetDataRoot(m_folder.Path().c_str());
    }
    void TearDown() override { SetDataRoot(""); }

    // Writes obj as the only variant of a behaviour file at a path under the data root.
    void Write(const std::string& relative, BhvObject* object) {
        const std::filesystem::path path = m_folder.Path(relative);
        std::filesystem::create_directories(path.parent_path());
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        root->Add("variant", object);
        ASSERT_EQ(BhvWriteRootContainerFile(*root, path.c_str()), 1) << relative;
    }
    void WriteGraph(const std::string& relative, BhvGenerator* top) {
        BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
        graph->name = relative;
        graph->Data();
        graph->SetRootGenerator(top);
        Write(relative, graph.Get());
    }
    // An animation file of one second on one track with its binding.
    void WriteAnimation(const std::string& relative) {
        BhvRef<BhvAnimation> animation = BhvMake<BhvAnimation>();
        ASSERT_EQ(animation->EncodeKeys(std::vector<BhvQsTransform>(31, BhvIdentityTransform()), 31, 1), 1);
        BhvRef<BhvAnimationBinding> binding = BhvMake<BhvAnimationBinding>();
        binding->animation = animation;
        BhvRef<BhvAnimationContainer> container = BhvMake<BhvAnimationContainer>();
        container->animations.push_back(animation);
        container->bindings.push_back(binding);
        Write(relative, container.Get());
    }

    TempFolder m_folder{"behaviour_utils"};
};

uint32_t Key(const char* animation, const char* directory) {
    std::string path = hkABIBehavUtils::makePath(animation, directory);
    for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
    return HashFileName(path.c_str());
}

}  // namespace

TEST(BehaviourFileNames, NormaliseAndJoinAsTheGameLooksFilesUp) {
    const struct {
        const char* name;
        const char* file;
    } names[] = {
        {"Ladder_Climb", "ladder_climb_WN.hkx"}, {"Foo.bar", "foo_WN.hkx"},     {"bar_WN", "bar_wn.hkx"},
        {"BAR_wn.HKX", "bar_wn.hkx"},            {"a.b.c", "a_WN.hkx"},         {"Cover_Lateral_Low_Left_1-5m.hkx",
                                                                                 "cover_lateral_low_left_1-5m_WN.hkx"},
    };
    for (const auto& n : names) EXPECT_EQ(hkABIBehavUtils::makeHkxFileName(n.name), n.file) << n.name;

    const struct {
        const char* file;
        const char* directory;
        const char* path;
    } paths[] = {
        {"Walk", nullptr, "walk_WN.hkx"},
        {"Walk", "", "walk_WN.hkx"},
        {"Walk", "havokbehaviour\\Pool", "havokbehaviour\\Pool\\walk_WN.hkx"},
        {"Walk", "pool/", "pool/walk_WN.hkx"},
        {"Walk", "pool\\", "pool\\walk_WN.hkx"},
        {"characters\\Marra06_Ragdoll.hkx", "havokbehaviour\\marra_m", "havokbehaviour\\marra_m\\characters\\marra06_ragdoll_WN.hkx"},
    };
    for (const auto& p : paths) EXPECT_EQ(hkABIBehavUtils::makePath(p.file, p.directory), p.path) << p.file;
    EXPECT_EQ(hkABIBehavUtils::makeFullPath("havokbehaviour\\Marra_M", "Behaviors", "Qenta_Main.hkx"),
              "havokbehaviour\\Marra_M\\behaviors\\qenta_main_wn.hkx");
}

TEST_F(BehaviourUtils, GraphsLoadOncePerNameThroughACacheWithTheirReferences) {
    BhvRef<BhvReferenceGenerator> first = Reference("Sub"), second = Reference("Sub"), missing = Reference("Gone");
    WriteGraph("chars/behaviors/main_WN.hkx", Machine("Main", {first.Get(), second.Get(), missing.Get()}).Get());
    WriteGraph("chars/behaviors/sub_WN.hkx", Machine("SubMachine", {Clip("walk").Get()}).Get());

    BehaviorGraphCache cache;
    ConsoleCapture console;
    BhvGraph* main = hkABIBehavUtils::loadBehaviorGraph("chars", "behaviors", "Main.hkx", cache);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(console.Saw("behavior file not found (error 0x3a78ab19): chars\\behaviors\\gone_wn.hkx"))
        << console.Take();
    EXPECT_EQ(hkABIBehavUtils::loadBehaviorGraph("chars", "behaviors", "Main.hkx", cache), main);
    EXPECT_NE(hkABIBehavUtils::loadBehaviorGraph("chars", "behaviors", "main", cache), main)
        << "another name of the file loads it again";
    EXPECT_EQ(cache.size(), 3u);  // "Main.hkx", "Sub", "main"; the missing "Gone" is not entered

    std::vector<BhvReferenceGenerator*> references;
    BhvGraph::CollectNodesOfClass(main->RootGenerator(), references);
    ASSERT_GE(references.size(), 3u);
    BhvGraph* sub = cache.at("Sub");
    for (BhvReferenceGenerator* r : references)
        if (r->behaviorName == "Sub") EXPECT_EQ(r->Behavior(), sub);
        else EXPECT_EQ(r->Behavior(), nullptr) << r->behaviorName;
    EXPECT_NE(hkABIBehavUtils::findNodeByName(main->RootGenerator(), "Clip_walk"), nullptr) << "found through a reference";
    EXPECT_EQ(hkABIBehavUtils::findNodeByName(main->RootGenerator(), "clip_walk"), nullptr);

    console.Take();
    EXPECT_EQ(hkABIBehavUtils::loadBehaviorGraph("chars", "behaviors", "Absent", cache), nullptr);
    EXPECT_TRUE(console.Saw("behavior file not found (error 0x3a78ab19): chars\\behaviors\\absent_wn.hkx"))
        << console.Take();
}

TEST_F(BehaviourUtils, ClipsOfOneFileShareOneCacheEntryUntilTheLastCutSceneClipLetsGo) {
    WriteAnimation("share/walk_WN.hkx");
    WriteAnimation("share/_cut_WN.hkx");
    BhvRef<BhvClipGenerator> walk = Clip("Walk"), walkAgain = Clip("walk.hkx"), cut = Clip("_Cut"),
                             cutAgain = Clip("_cut");
    BhvRef<BhvStateMachine> root = Machine("Root", {walk.Get(), cut.Get(), walkAgain.Get(), cutAgain.Get()});
    const int32_t before = hkABIBehavUtils::AnimationCacheCount();
    // The cache lives as long as the process: a run before this one (a repeat) may have left the walk in it.
    const int32_t walkCached = hkABIBehavUtils::findCachedAnimation(Key("walk", "share")) ? 1 : 0;

    // Flags select by the leading '_': 2 binds the others, 1 the cut-scene clips.
    struct Step {
        int32_t flags;
        bool walkBound, cutBound;
        int32_t entries;
    };
    for (const Step& s : {Step{2, true, false, 1}, Step{1, true, true, 2}}) {
        hkABIBehavUtils::bindClipAnimations(root.Get(), s.flags, "share");
        SCOPED_TRACE(s.flags);
        EXPECT_EQ(bool(walk->animationControl), s.walkBound);
        EXPECT_EQ(bool(walkAgain->animationControl), s.walkBound);
        EXPECT_EQ(bool(cut->animationControl), s.cutBound);
        EXPECT_EQ(bool(cutAgain->animationControl), s.cutBound);
        EXPECT_EQ(hkABIBehavUtils::AnimationCacheCount(), before + s.entries - walkCached);
    }
    ASSERT_TRUE(walk->animationControl && cut->animationControl);
    EXPECT_EQ(walk->animationControl->Status(), BhvAnimationControl::kEasedOut);
    EXPECT_EQ(walk->animationControl->EaseWeight(), 0.0f);
    EXPECT_NE(walk->animationControl.Get(), walkAgain->animationControl.Get());
    EXPECT_EQ(walk->animationControl->Animation(), walkAgain->animationControl->Animation());
    EXPECT_EQ(hkABIBehavUtils::findCachedAnimation(Key("walk", "share")), walk->animationControl->Animation());
    const uint32_t cutKey = Key("_cut", "share");
    EXPECT_EQ(hkABIBehavUtils::findCachedAnimation(cutKey), cut->animationControl->Animation());

    hkABIBehavUtils::releaseClipAnimations(cut.Get(), "share");
    EXPECT_FALSE(cut->animationControl);
    EXPECT_NE(hkABIBehavUtils::findCachedAnimation(cutKey), nullptr) << "the second clip still uses it";
    hkABIBehavUtils::releaseClipAnimations(root.Get(), "share");
    EXPECT_FALSE(cutAgain->animationControl);
    EXPECT_EQ(hkABIBehavUtils::findCachedAnimation(cutKey), nullptr);
    EXPECT_EQ(hkABIBehavUtils::AnimationCacheCount(), before + 1 - walkCached);
    EXPECT_TRUE(walk->animationControl) << "only cut-scene clips let go";
}

TEST_F(BehaviourUtils, AnAnimationFileThatCannotBeLoadedEndsTheBindingPass) {
    WriteAnimation("pass/idle_WN.hkx");
    WriteAnimation("pass/run_WN.hkx");
    BhvRef<BhvClipGenerator> idle = Clip("Idle"), missing = Clip("Missing"), run = Clip("Run");
    BhvRef<BhvStateMachine> root = Machine("Root", {idle.Get(), missing.Get(), run.Get()});
    hkABIBehavUtils::bindClipAnimations(root.Get(), 2, "pass");
    EXPECT_TRUE(idle->animationControl);
    EXPECT_FALSE(missing->animationControl);
    EXPECT_FALSE(run->animationControl);
    EXPECT_EQ(hkABIBehavUtils::findCachedAnimation(Key("Run", "pass")), nullptr);
}

TEST(WaterInteractListener, KeepsTenContactPointsAndTellsContentBodies) {
    PhysBodyDesc d;
    d.shape = PhysCreateSphere(0.5f);
    PhysRigidBody* plain = PhysRigidBody::Create(d);
    PhysRigidBody* content = PhysRigidBody::Create(d);
    d.shape->Release();
    ASSERT_TRUE(plain && content);
    content->SetProperty(kBodyKeyContent, PhysPropertyValue(1));

    hkABIWaterRBInteractListener listener;
    PhysContactEvent event{};
    event.bodies[1] = plain;
    for (int i = 0; i < 12; ++i) {
        event.position = MakeVec3(float(i), 0.0f, 0.0f);
        listener.ContactPointAdded(event);
    }
    EXPECT_EQ(listener.contactCount, hkABIWaterRBInteractListener::kMaxContacts);
    EXPECT_EQ(listener.contactPoints[9].x, 9.0f);
    EXPECT_EQ(listener.touchedAny, 1);
    EXPECT_EQ(listener.touchedContent, 0);
    event.bodies[0] = content;
    listener.ContactPointAdded(event);
    EXPECT_EQ(listener.touchedContent, 1);
    listener.ClearStep();
    EXPECT_EQ(listener.contactCount, 0);
    EXPECT_EQ(listener.touchedAny + listener.touchedContent, 0);
    plain->Release();
    content->Release();
}

// Apart from every contact, the listener keeps the points where a body of collision layer 1 (the level's
// static geometry, the low five bits of the filter word) takes part, on either side.
TEST(WaterInteractListener, KeepsTheLayerOneContactsApart) {
    PhysBodyDesc d;
    d.shape = PhysCreateSphere(0.5f);
    PhysRigidBody* held = PhysRigidBody::Create(d);
    PhysRigidBody* level = PhysRigidBody::Create(d);
    PhysRigidBody* other = PhysRigidBody::Create(d);
    d.shape->Release();
    ASSERT_TRUE(held && level && other);
    held->SetCollisionFilterInfo(9);
    level->SetCollisionFilterInfo((7u << 16) | 1u);  // layer 1 with a system group above
    other->SetCollisionFilterInfo((1u << 16) | 2u);  // layer 2, its group word holding a 1
    hkABIWaterRBInteractListener listener;
    PhysContactEvent event{};
    event.bodies[0] = held;
    event.bodies[1] = other;
    event.position = MakeVec3(1, 2, 3);
    listener.ContactPointAdded(event);
    EXPECT_EQ(listener.staticContactCount, 0);
    EXPECT_EQ(listener.touchedStatic, 0);
    EXPECT_EQ(listener.touchedAny, 1);
    for (int i = 0; i < 12; ++i) {
        event.bodies[0] = i % 2 ? level : held;
        event.bodies[1] = i % 2 ? held : level;
        event.position = MakeVec3(float(i), 0.0f, 0.0f);
        listener.ContactPointAdded(event);
    }
    EXPECT_EQ(listener.staticContactCount, hkABIWaterRBInteractListener::kMaxContacts);
    EXPECT_EQ(listener.staticContactPoints[9].x, 9.0f);
    EXPECT_EQ(listener.touchedStatic, 1);
    listener.ClearStep();
    EXPECT_EQ(listener.staticContactCount + listener.touchedStatic, 0);
    held->Release();
    level->Release();
    other->Release();
}
