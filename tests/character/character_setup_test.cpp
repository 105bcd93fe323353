// The character set-up over the demo's behaviour data in a physics world: the authored player and
// soldier read back their initial values, nodes, modifiers and reference pose; soldiers share one
// template, setup and ray caster and keep their own clones, proxies, ragdolls and detectors; the
// graphs answer to the fixed event and variable ids; missing files stop the set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "character/behaviour_utils.h"
#include "character/character_controller.h"
#include "character/character_placement.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr int32_t kCharacterSetupGroup = 3;
constexpr int32_t kVarUnderwaterSpeedMod = 178;

// One character kind as the loader names it.
struct Kind {
    const char* folder;
    const char* file;
    const char* skeleton;
    const char* ragdoll;
    int32_t graphSet;
    int32_t pool;
};
const Kind kPlayer = {"havokbehaviour\\marra_m", "Qenta_Main.hkx", "characters\\Marra06_Skeleton.hkx",
                      "characters\\Marra06_Ragdoll.hkx", kGraphSetPlayer, 0};
const Kind kSoldier = {"havokbehaviour\\Terrorist_SG", "Terrorist", "characters\\Terrorist_Ragdoll_v02.hkx",
                       "characters\\Terrorist_Ragdoll_v02.hkx", kGraphSetTerrorist, 2};

std::vector<std::string>* g_Messages = nullptr;
void KeepMessage(int, const char* text, int) {
    if (g_Messages) g_Messages->push_back(text ? text : "");
}

class CharacterSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        // The loader's list: one name the player's events hold already, one of its own.
        const char* const cutscenes[] = {"_E1_A1_Marra_BackUp", "_Marra_Test_Cut"};
        SetCutsceneAnimationNames(cutscenes, 2);
        ResetBehaviourNameLists();
        SetDataRoot(QENTARA_DEMO_DIR);
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\marra_dovra", 0);
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\cindr_eng_shotgun", 2);
        world = PhysWorld::Create(PhysWorldSettings{});
        ASSERT_NE(world, nullptr);
        PhysGroupFilter* filter = new PhysGroupFilter;
        filter->DisableCollisionsBetween(20, 1);
        world->SetCollisionFilter(filter);
        filter->Release();
        g_Messages = &messages;
        previousHook = SetConsoleForwardHook(KeepMessage);
    }
    void TearDown() override {
        SetConsoleForwardHook(previousHook);
        g_Messages = nullptr;
        {
            PhysicsWriteScope lock;
            characters.clear();
        }
        PhysWorld::Destroy(world);
        SetDataRoot("");
    }

    CharacterController* Make(const Kind& k, const Vec4& at, const char* file = nullptr, const char* ragdoll = nullptr,
                              int32_t pool = -1) {
        PhysicsWriteScope lock;
        characters.push_back(std::make_unique<CharacterController>(
            world, k.folder, file ? file : k.file, k.skeleton, ragdoll ? ragdoll : k.ragdoll, kCharacterSetupGroup, nullptr,
            k.graphSet, pool >= 0 ? pool : k.pool, at));
        return characters.back().get();
    }
    int32_t MessagesWith(const char* text) const {
        int32_t n = 0;
        for (const std::string& m : messages) n += m.find(text) != std::string::npos;
        return n;
    }

    PhysWorld* world = nullptr;
    std::vector<std::unique_ptr<CharacterController>> characters;
    std::vector<std::string> messages;
    ConsoleForwardHook previousHook = nullptr;
};

bool Near(float a, float b, float tolerance = 1e-4f) { return std::fabs(a - b) <= tolerance; }

std::vector<std::string> ModifierNames(const BhvModifierList* list) {
    std::vector<std::string> names;
    if (list)
        for (const BhvRef<BhvModifier>& m : list->modifiers) names.push_back(m ? m->name : "(null)");
    return names;
}

TEST_F(CharacterSetUp, PlayerAndSoldierStartFromTheirTables) {
    const Vec4 at[2] = {Vec4{2.0f, 1.2f, 0.0f, 0.0f}, Vec4{6.0f, 2.0f, 0.5f, 0.0f}};
    struct Case {
        const Kind* kind;
        int32_t graphIsClone;
        bool hasHandIk;
        std::vector<std::string> rootModifiers;
        int32_t manipulationFlags;
    } cases[] = {
        {&kPlayer, 0, true, {"FootIKModifier", "LookAtModifier", "HandIkModifier"}, 5},
        {&kSoldier, 1, false, {"FootIKModifier", "HandIkModifier", "LookAtModifier"}, 0},
    };
    for (int32_t i = 0; i < 2; ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.kind->file);
        CharacterController* c = Make(*k.kind, at[i]);
        ASSERT_TRUE(c->IsSetUp()) << "failure " << c->setUpFailure;

        // The table of initial values.
        EXPECT_EQ(c->graphSet, k.kind->graphSet);
        EXPECT_EQ(c->animationPool, k.kind->pool);
        EXPECT_EQ(c->collisionGroup, kCharacterSetupGroup);
        EXPECT_EQ(c->physicsWorld, world);
        EXPECT_EQ(c->timeSinceRagdoll, 1000000.0f);
        EXPECT_EQ(c->facialMode, -1);
        EXPECT_EQ(c->pendingEvent, -1);
        EXPECT_EQ(c->stateTimeState, -1);
        EXPECT_EQ(c->behaviourBit30Timer, -1.0f);
        EXPECT_EQ(c->speedFactor, 1.0f);
        EXPECT_FLOAT_EQ(c->wadeSprintFactor, 1.6f);
        EXPECT_FLOAT_EQ(c->turnDamping, float(std::log(0.8) * 30.0));
        EXPECT_EQ(c->stanceToggle, 1.0f);
        EXPECT_EQ(c->eventPhase, 0);
        for (int32_t r : c->regionUnderPoint) EXPECT_EQ(r, -1);
        for (int32_t j = 0; j < 20; ++j) {
            EXPECT_EQ(c->manipulationRangeLow[j], -1.0f);
            EXPECT_EQ(c->manipulationRangeHigh[j], 1.0f);
        }
        EXPECT_EQ(c->manipulationHands[0], -1);
        EXPECT_EQ(c->manipulationHands[1], -1);
        EXPECT_EQ(c->restartFlags[0], 1);
        EXPECT_EQ(c->restartFlags[1], 1);
        EXPECT_TRUE(c->outOfWorld);
        EXPECT_EQ(c->graphIsClone, k.graphIsClone);
        EXPECT_EQ(c->manipulationFlags, k.manipulationFlags);
        EXPECT_EQ(c->coverBlock.owner, c);
        EXPECT_EQ(c->coverSystem, nullptr);
        EXPECT_EQ(c->targetPairs[0].index, -1);
        EXPECT_EQ(c->targetPairs[kTargetPairEntries - 1].index, -1);
        EXPECT_EQ(c->upAxis.z, 1.0f);
        ASSERT_TRUE(c->projectData);
        EXPECT_EQ(c->behaviourCharacter.projectData.Get(), c->projectData.Get());
        EXPECT_EQ(c->projectData->worldUpWS.z, 1.0f);
        EXPECT_EQ(c->rootMotion.rotation.w, 1.0f);
        EXPECT_EQ(c->rootMotion.scale.w, 1.0f);
        EXPECT_EQ(c->rootPosition.x, at[i].x);
        EXPECT_EQ(c->rootPosition.z, at[i].z);
        EXPECT_EQ(c->desiredFacing.y, c->facing.y);
        EXPECT_EQ(c->behaviourCharacter.worldFromModel.translation.y, at[i].y);
        EXPECT_EQ(c->poseSampleJob.owner, c);
        // The player's face is set up from its rig and told the position; the other sets have no face.
        EXPECT_EQ(bool(c->facialBehaviour.graph), c->graphSet == kGraphSetPlayer);
        EXPECT_EQ(c->facialBehaviour.world, c->graphSet == kGraphSetPlayer ? world : nullptr);
        if (c->graphSet == kGraphSetPlayer) {
            EXPECT_EQ(c->facialBehaviour.character.worldFromModel.translation.y, at[i].y);
        }
        ASSERT_NE(c->waterInteractListener, nullptr);
        EXPECT_EQ(c->waterInteractListener->contactCount, 0);

        // Proxy, shared ray caster, penetration phantom and detector.
        ASSERT_NE(c->proxy, nullptr);
        EXPECT_EQ(c->proxyLayer, 2);
        EXPECT_EQ(c->proxy->GetCharacterMass(), 10.0f);
        EXPECT_EQ(c->behaviourCharacter.raycastInterface, SharedCharacterRaycastInterface(nullptr));
        EXPECT_EQ(SharedCharacterRaycastInterface(nullptr)->World(), world);
        ASSERT_NE(c->penetrationPhantom, nullptr);
        EXPECT_EQ(c->penetrationPhantom->World(), world);
        EXPECT_EQ(c->penetrationPhantom->GetCollisionFilterInfo(), (uint32_t(kCharacterSetupGroup) << 16) | 4u);
        ASSERT_NE(c->penetrationDetector, nullptr);
        EXPECT_EQ(c->penetrationDetector->Phantom(), c->penetrationPhantom);
        ASSERT_NE(c->behaviourContext, nullptr);
        EXPECT_EQ(c->behaviourContext->graph, c->behaviourGraph);
        EXPECT_EQ(c->behaviourContext->world, world);

        // The graph: active, bound, its machines in node-search order with their keys, its row.
        BhvGraph* graph = c->behaviourGraph;
        ASSERT_NE(graph, nullptr);
        EXPECT_TRUE(graph->IsActive());
        EXPECT_EQ(c->behaviourCharacter.Behavior(), graph);
        std::vector<BhvStateMachine*> machines;
        BhvGraph::CollectNodesOfClass(graph->RootGenerator(), machines);
        ASSERT_EQ(c->StateMachineCount(), int32_t(machines.size()));
        ASSERT_GT(machines.size(), 1u);
        for (size_t m = 0; m < machines.size(); ++m) {
            EXPECT_EQ(c->StateMachineAt(int32_t(m)), machines[m]);
            EXPECT_EQ(*c->stateMachineKeys.At(int32_t(m)), HashFileName(machines[m]->name.c_str()));
        }
        EXPECT_TRUE(CharacterController::IsStateTableBuilt(c->graphSet));
        int32_t named = 0, found = 0;
        for (int32_t s = 0; s < kGlobalStateCount; ++s) {
            const char* name = CharacterController::StateNameOf(c->graphSet, s);
            if (!name || !*name) continue;
            ++named;
            found += CharacterController::StateTableWord(c->graphSet, s) != kNoStateWord;
        }
        EXPECT_EQ(found, named) << "every named state of the set is in its graph";

        // The root sequence over the former root, and the nodes looked up.
        auto* top = dynamic_cast<BhvModifierGenerator*>(graph->RootGenerator());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->name, "RootModifierGenerator");
        auto* sequence = dynamic_cast<BhvModifierList*>(top->modifier.Get());
        ASSERT_NE(sequence, nullptr);
        EXPECT_EQ(sequence->name, "RootModifierSequence");
        EXPECT_EQ(ModifierNames(sequence), k.rootModifiers);
        const struct {
            const char* name;
            const BhvNode* field;
            bool expected;
        } nodes[] = {
            {"FootIKModifier", c->footIkModifier, true},
            {"RigidBodyRagdollControlsModifier", c->rigidBodyRagdollModifier, true},
            {"PoseMatchingGenerator", c->poseMatchingGenerator, true},
            {"LookAtModifier", c->lookAtModifier, true},
            {"HandIkModifier", c->handIkModifier, k.hasHandIk},
            {"KeyFrameBonesModifier", c->keyframeBonesModifier, true},
        };
        for (const auto& n : nodes) {
            SCOPED_TRACE(n.name);
            EXPECT_EQ(n.field, n.expected ? BhvGraph::FindNodeByName(graph->RootGenerator(), n.name) : nullptr);
            if (n.expected) {
                EXPECT_NE(n.field, nullptr);
            }
        }
        EXPECT_EQ(c->footIk.modifier, c->footIkModifier);
        EXPECT_EQ(sequence->modifiers[0].Get(), c->footIkModifier) << "the looked-up foot IK is the root one";

        // Ragdoll controls and the ragdoll.
        BhvRagdollInstance* ragdoll = c->GetRagdollInstance();
        ASSERT_NE(ragdoll, nullptr);
        ASSERT_EQ(ragdoll->RigidBodyCount(), 17);
        float mass = 0.0f;
        for (PhysRigidBody* b : ragdoll->RigidBodies()) mass += b->GetMass();
        EXPECT_FLOAT_EQ(c->ragdollTotalMass, mass);
        EXPECT_EQ(c->rigidBodyRagdollModifier->bones.size(), size_t(ragdoll->BoneCount()));
        auto* powered = dynamic_cast<BhvPoweredRagdollControlsModifier*>(
            BhvGraph::FindNodeByName(graph->RootGenerator(), "PoweredRagdollControlsModifier"));
        ASSERT_NE(powered, nullptr);
        ASSERT_EQ(powered->boneWeights.size(), size_t(ragdoll->BoneCount()));
        for (float w : powered->boneWeights) EXPECT_FLOAT_EQ(w, 0.1f);
        EXPECT_TRUE(c->footIkModifier->enable);
        EXPECT_EQ(c->footIkModifier->legs.size(), 2u);
        EXPECT_FALSE(c->lookAtModifier->isOn);
        EXPECT_FLOAT_EQ(c->lookAtModifier->newTargetGain, 0.2f);
        EXPECT_EQ(c->lookAtModifier->headForwardHS.y, c->behaviourCharacter.Setup()->ModelForwardMS().y);
        auto* handIk = dynamic_cast<BhvHandIkModifier*>(sequence->modifiers[k.hasHandIk ? 2 : 1].Get());
        ASSERT_NE(handIk, nullptr);
        ASSERT_EQ(handIk->hands.size(), 2u);
        for (const BhvHandIkModifier::Hand& h : handIk->hands) {
            EXPECT_EQ(h.elbowAxisLS.z, 1.0f);
            EXPECT_EQ(h.backHandNormalLS.y, -1.0f);
        }

        // The variable only the player's set-up writes.
        float speedMod = 0.0f;
        EXPECT_EQ(c->GetVariableFloat(kVarUnderwaterSpeedMod, speedMod), c->graphSet == kGraphSetPlayer);
        if (c->graphSet == kGraphSetPlayer) {
            EXPECT_EQ(speedMod, 1.25f);
        }

        // Both samples: the reference pose in world space at the start position (game units).
        const BhvSkeleton* skeleton = c->behaviourCharacter.Setup()->animationSkeleton.Get();
        ASSERT_NE(skeleton, nullptr);
        ASSERT_EQ(c->GetBoneCount(), skeleton->BoneCount());
        BhvPose reference(skeleton);
        for (int32_t b = 0; b < skeleton->BoneCount(); ++b) {
            const BhvQsTransform& t = reference.ModelBone(b);
            for (bool current : {true, false}) {
                const Vec4 p = c->GetPoseBonePosition(b, current);
                EXPECT_TRUE(Near(p.x, 100.0f * (t.translation.x + at[i].x), 1e-3f) &&
                            Near(p.y, 100.0f * (t.translation.y + at[i].y), 1e-3f) &&
                            Near(p.z, 100.0f * (t.translation.z + at[i].z), 1e-3f))
                    << "bone " << b;
                if (b == 0) continue;
                const Vec4 q = c->GetPoseBoneRotation(b, current);
                EXPECT_TRUE(Near(q.x, -t.rotation.x) && Near(q.y, -t.rotation.y) && Near(q.z, -t.rotation.z) &&
                            Near(q.w, t.rotation.w))
                    << "bone " << b;
            }
        }
    }
    // The player's cover modifiers are in its own graph; every soldier clone gets its own.
    for (CharacterController* c : {characters[0].get(), characters[1].get()}) {
        std::vector<BhvNode*> cover;
        BhvGraph::CollectNodesOfClass(c->behaviourGraph->RootGenerator(), hkABISurfaceClampModifier::kClassName, cover);
        EXPECT_FALSE(cover.empty()) << "graph set " << c->graphSet;
    }
    std::vector<BhvNode*> templateCover;
    BhvGraph::CollectNodesOfClass(CharacterController::BehaviourGraphTemplate(kGraphSetTerrorist)->RootGenerator(),
                                  hkABISurfaceClampModifier::kClassName, templateCover);
    EXPECT_TRUE(templateCover.empty()) << "the template keeps no character's cover modifiers";
    EXPECT_EQ(characters[0]->proxy->GetCharacterMass(), 10.0f);
}

TEST_F(CharacterSetUp, SoldiersShareOneTemplateAndKeepTheirOwnParts) {
    CharacterController* a = Make(kSoldier, Vec4{6.0f, 2.0f, 0.0f, 0.0f});
    const int32_t cached = hkABIBehavUtils::AnimationCacheCount();
    CharacterController* b = Make(kSoldier, Vec4{8.0f, 2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(a->IsSetUp() && b->IsSetUp());
    EXPECT_EQ(hkABIBehavUtils::AnimationCacheCount(), cached) << "the second soldier binds no clip";

    BhvGraph* templ = CharacterController::BehaviourGraphTemplate(kGraphSetTerrorist);
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(a->graphIsClone, 1);
    EXPECT_EQ(b->graphIsClone, 1);
    EXPECT_NE(a->behaviourGraph, templ);
    EXPECT_NE(b->behaviourGraph, templ);
    EXPECT_NE(a->behaviourGraph, b->behaviourGraph);
    EXPECT_EQ(a->behaviourGraph->data.Get(), templ->data.Get()) << "one set of names";

    // The clips share the template's bindings: each bound once.
    std::vector<BhvClipGenerator*> clipsT, clipsA, clipsB;
    BhvGraph::CollectNodesOfClass(templ->RootGenerator(), clipsT);
    BhvGraph::CollectNodesOfClass(a->behaviourGraph->RootGenerator(), clipsA);
    BhvGraph::CollectNodesOfClass(b->behaviourGraph->RootGenerator(), clipsB);
    ASSERT_FALSE(clipsT.empty());
    ASSERT_EQ(clipsA.size(), clipsT.size());
    ASSERT_EQ(clipsB.size(), clipsT.size());
    int32_t bound = 0;
    for (size_t i = 0; i < clipsT.size(); ++i) {
        EXPECT_NE(clipsA[i], clipsT[i]);
        EXPECT_EQ(clipsA[i]->animationControl.Get(), clipsT[i]->animationControl.Get());
        EXPECT_EQ(clipsB[i]->animationControl.Get(), clipsT[i]->animationControl.Get());
        bound += clipsT[i]->animationControl ? 1 : 0;
        if (!clipsT[i]->animationName.empty() && clipsT[i]->animationName[0] == '_') {
            EXPECT_FALSE(clipsT[i]->animationControl) << clipsT[i]->animationName;
        }
    }
    EXPECT_GT(bound, 0);

    // Shared: the pool's setup and the ray caster. Each its own: the rest.
    EXPECT_EQ(a->behaviourCharacter.Setup(), b->behaviourCharacter.Setup());
    EXPECT_EQ(a->behaviourCharacter.raycastInterface, b->behaviourCharacter.raycastInterface);
    EXPECT_NE(a->projectData.Get(), b->projectData.Get());
    EXPECT_NE(a->behaviourContext.get(), b->behaviourContext.get());
    EXPECT_NE(a->proxy, b->proxy);
    EXPECT_NE(a->GetRagdollInstance(), b->GetRagdollInstance());
    EXPECT_NE(a->penetrationDetector.get(), b->penetrationDetector.get());
    EXPECT_NE(a->penetrationPhantom, b->penetrationPhantom);
    EXPECT_NE(a->StateMachineAt(0), b->StateMachineAt(0));
    EXPECT_NE(a->footIkModifier, b->footIkModifier);
    EXPECT_EQ(a->FindEventId("Walk"), b->FindEventId("Walk"));

    // Stepping one clone leaves the other where it was.
    const int32_t walk = a->FindEventId("Walk");
    ASSERT_GE(walk, 0);
    const BhvStateMachine* rootA = a->StateMachineAt(0);
    const BhvStateMachine* rootB = b->StateMachineAt(0);
    const int32_t before = rootB->CurrentStateId();
    ASSERT_EQ(rootA->CurrentStateId(), before);
    {
        PhysicsWriteScope lock;
        a->behaviourGraph->HandleEvent(*a->behaviourContext, BhvEvent{walk, nullptr});
        a->behaviourGraph->Update(*a->behaviourContext, 1.0f / 30.0f);
    }
    EXPECT_NE(rootA->CurrentStateId(), before) << "the event moves the stepped clone";
    EXPECT_EQ(rootB->CurrentStateId(), before);
}

// The dead soldier: its proxy out of the characters' layer, no root modifiers, and a clone that
// keeps its variable values while inactive.
TEST_F(CharacterSetUp, DeadSoldierKeepsItsVariablesAndLiesInTheDeadLayer) {
    const Kind dead = {kSoldier.folder, "Terrorist_Dead", kSoldier.skeleton, kSoldier.ragdoll, kGraphSetTerroristDead,
                       kSoldier.pool};
    CharacterController* c = Make(dead, Vec4{4.0f, 2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(c->IsSetUp()) << "failure " << c->setUpFailure;
    EXPECT_EQ(c->proxyLayer, 20);
    EXPECT_EQ(c->graphIsClone, 1);
    EXPECT_EQ(c->behaviourGraph->variableMode, BhvGraph::kVariableModeMaintainValuesWhenInactive);
    EXPECT_NE(CharacterController::BehaviourGraphTemplate(kGraphSetTerroristDead)->variableMode,
              BhvGraph::kVariableModeMaintainValuesWhenInactive)
        << "the mode is the clone's";
    auto* top = dynamic_cast<BhvModifierGenerator*>(c->behaviourGraph->RootGenerator());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(ModifierNames(dynamic_cast<BhvModifierList*>(top->modifier.Get())).empty());
    EXPECT_NE(c->rigidBodyRagdollModifier, nullptr);
    EXPECT_EQ(c->lookAtModifier, nullptr);
    EXPECT_EQ(c->handIkModifier, nullptr);

    constexpr int32_t kVarDeathPose = 122;
    ASSERT_TRUE(c->SetVariableFloat(kVarDeathPose, 2.0f));
    {
        PhysicsWriteScope lock;
        c->behaviourGraph->Deactivate(*c->behaviourContext);
        c->behaviourGraph->Activate(*c->behaviourContext);
    }
    EXPECT_EQ(c->GetVariableFloat(kVarDeathPose), 2.0f);
}

TEST_F(CharacterSetUp, GraphsAnswerToTheFixedIds) {
    CharacterController* player = Make(kPlayer, Vec4{2.0f, 1.2f, 0.0f, 0.0f});
    CharacterController* soldier = Make(kSoldier, Vec4{6.0f, 2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(player->IsSetUp() && soldier->IsSetUp());
    enum Symbol { kEvent, kVariable };
    const struct {
        CharacterController* c;
        Symbol symbol;
        const char* name;
        int32_t id;
    } cases[] = {
        {soldier, kEvent, "Back_To_Idle", 0},   {soldier, kEvent, "Walk", 1},
        {soldier, kEvent, "Into_Ragdoll", 9},   {soldier, kEvent, "Into_Getup", 13},
        {soldier, kEvent, "Cover_Left", 153},   {soldier, kEvent, "Death", 247},
        {soldier, kEvent, "Cover_Right_Death", 613},
        {soldier, kVariable, "Speed", 2},       {soldier, kVariable, "Verticle", 9},
        {soldier, kVariable, "TwistH", 41},     {soldier, kVariable, "CoverHeight", 108},
        {soldier, kVariable, "Cover_Target_Height", 176},
        {player, kEvent, "Land", 239},          {player, kEvent, "Fall", 237},
        {player, kEvent, "Fail", 228},          {player, kEvent, "_QE240_Elevator_3", 478},
        {player, kVariable, "Underwater_Idle", 49}, {player, kVariable, "UW_Speed_Mod", 178},
        {player, kVariable, "Behavior_Flags", 64},  {player, kVariable, "Injured", 195},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const BhvGraph* g = k.c->behaviourGraph;
        const BhvGraphData& data = *g->data;
        const std::vector<std::string>& names = k.symbol == kEvent ? data.eventNames : data.variableNames;
        int32_t internal = -1;
        for (size_t i = 0; i < names.size() && internal < 0; ++i)
            if (names[i] == k.name) internal = int32_t(i);
        ASSERT_GE(internal, 0) << "the authored graph has the name";
        if (k.symbol == kEvent) {
            EXPECT_EQ(g->EventIdToInternal(k.id), internal);
            EXPECT_EQ(g->EventInternalToId(internal), k.id);
        } else {
            EXPECT_EQ(g->VariableIndexOfId(k.id), internal);
        }
    }
    // The cut-scene clip events follow the animation-state events; a name the set has already
    // leaves its position empty.
    const BhvNameList* events = BehaviourEventNameList(kGraphSetPlayer);
    ASSERT_EQ(events->Count(), kCutsceneEventFirst + 2);
    EXPECT_EQ(events->Name(kCutsceneEventFirst), "");
    EXPECT_EQ(events->Name(kCutsceneEventFirst + 1), "_Marra_Test_Cut");
    EXPECT_EQ(player->FindEventId("_Marra_Test_Cut"), kCutsceneEventFirst + 1);
    EXPECT_EQ(player->FindEventId("_E1_A1_Marra_BackUp"), 402);
    EXPECT_EQ(FindCutsceneEventId(HashFileName("_Marra_Test_Cut")), kCutsceneEventFirst + 1);
    EXPECT_NE(BehaviourAttributeNameList(kGraphSetPlayer), nullptr);
}

TEST_F(CharacterSetUp, MissingFilesStopTheSetUp) {
    // Fresh pools, so that no ragdoll template stands in for the file.
    const struct {
        const char* what;
        const Kind* kind;
        const char* file;
        const char* ragdoll;
        int32_t pool;
        int32_t failure;
        const char* message;
    } cases[] = {
        {"graph file", &kPlayer, "No_Such_Main.hkx", nullptr, 0, kSetUpFailureNoBehaviour, "behavior file not found"},
        {"ragdoll file", &kSoldier, nullptr, "characters\\No_Such_Ragdoll.hkx", 7, kSetUpFailureNoRagdoll,
         "holds no ragdoll"},
        {"ragdoll data", &kPlayer, nullptr, "characters\\Marra06_Skeleton.hkx", 8, kSetUpFailureNoRagdoll,
         "holds no ragdoll"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        messages.clear();
        CharacterController* c = Make(*k.kind, Vec4{}, k.file, k.ragdoll, k.pool);
        EXPECT_FALSE(c->IsSetUp());
        EXPECT_EQ(c->setUpFailure, k.failure);
        EXPECT_EQ(MessagesWith(k.message), 1) << "reported once";
        EXPECT_EQ(c->behaviourGraph, nullptr);
        EXPECT_EQ(c->behaviourContext, nullptr);
        EXPECT_EQ(c->StateMachineCount(), 0);
    }
    // A kind whose files are there is still made afterwards.
    EXPECT_TRUE(Make(kSoldier, Vec4{6.0f, 2.0f, 0.0f, 0.0f})->IsSetUp());
}

// The world is made anew at each start of play: the shared ray caster follows it.
TEST_F(CharacterSetUp, SharedRaycasterFollowsTheWorldOfEachSetUp) {
    CharacterController* first = Make(kSoldier, Vec4{6.0f, 2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(first->IsSetUp());
    PhysWorld* second = PhysWorld::Create(PhysWorldSettings{});
    PhysAabbPhantom* box = nullptr;
    {
        PhysicsWriteScope lock;
        CharacterController c(second, kSoldier.folder, kSoldier.file, kSoldier.skeleton, kSoldier.ragdoll, kCharacterSetupGroup,
                              nullptr, kGraphSetTerrorist, kSoldier.pool, Vec4{});
        EXPECT_TRUE(c.IsSetUp());
        EXPECT_EQ(SharedCharacterRaycastInterface(nullptr)->World(), second);
        EXPECT_EQ(c.behaviourCharacter.raycastInterface, first->behaviourCharacter.raycastInterface);
        box = c.penetrationPhantom;
        ASSERT_NE(box, nullptr);
        box->AddRef();
        EXPECT_EQ(box->World(), second);
    }
    EXPECT_EQ(box->World(), nullptr) << "a controller that goes takes its penetration phantom out of the world";
    box->Release();
    PhysWorld::Destroy(second);
}

}  // namespace
