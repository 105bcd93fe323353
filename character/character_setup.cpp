// The character set-up: a new controller gets its initial values, its behaviour character with the
// pool's shared setup, its proxy, ragdoll, penetration detector, water listener and facial
// controller, and the behaviour graph of its graph set, bound, activated and sampled at its
// reference pose. A character whose ragdoll or behaviour files are missing stops with a message
// and is not set up; the loader releases it.
#include <cmath>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "character/behaviour_numbers.h"
#include "character/behaviour_utils.h"
#include "character/character_controller.h"
#include "character/character_placement.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr int32_t kLayerProxyDead = 20;
constexpr uint32_t kLayerPenetrationPhantom = 4;
constexpr int32_t kVarUnderwaterSpeedMod = 178;
constexpr float kUnderwaterSpeedMod = 1.25f;
constexpr float kProxyCharacterMass = 10.0f;
constexpr int32_t kManipulationRanges = 20;

// The names the ragdoll file gives the pool's skeletons and mappers.
constexpr char kAnimationSkeletonName[] = "AnimationSkeleton";
constexpr char kRagdollSkeletonName[] = "RagdollSkeleton";
constexpr char kAnimationToRagdollName[] = "AnimationToRagdoll";
constexpr char kRagdollToAnimationName[] = "RagdollToAnimation";

// One shared setup per animation pool, kept to the game's end.
BhvRef<BhvCharacterSetup> g_CharacterSetups[kAnimationPoolCount];

// The face rigs: the three characters with one, by graph set.
struct FacialRig {
    int32_t kind;
    const char* folder;
    const char* graphFile;
    const char* skeletonFile;
};
const FacialRig* FacialRigOf(int32_t set) {
    static const FacialRig kPlayerRig = {0, "havokbehaviour\\Marra_Facial", "Marra_Facial.hkx",
                                         "Characters\\Marra_Skeleton_Facial.hkx"};
    static const FacialRig kPobbinRig = {2, "havokbehaviour\\Pobbin_Facial", "Pobbin_Facial_Behaviour.hkx",
                                         "Characters\\Pobbin_Facial_Skeleton.hkx"};
    static const FacialRig kChiefRig = {1, "havokbehaviour\\Chief_Quillfort_Facial", "Chief_Quillfort_Facial.hkx",
                                        "Characters\\Chief_Quillfort_Facial.hkx"};
    switch (set) {
    case kGraphSetPlayer: return &kPlayerRig;
    case kGraphSetPobbin: return &kPobbinRig;
    case kGraphSetChiefQuillfort: return &kChiefRig;
    default: return nullptr;
    }
}

bool IsDeadSet(int32_t set) {
    return set == kGraphSetTerroristDead || set == kGraphSetPassengerMaleDead || set == kGraphSetPassengerFemaleDead;
}

template <class T>
BhvRef<T> NamedObject(const BhvResource* file, const char* name) {
    BhvRootLevelContainer* root = file ? file->Contents() : nullptr;
    return BhvRef<T>::Share(root ? dynamic_cast<T*>(root->FindObjectByName(name)) : nullptr);
}

// The pool's setup takes the animation and ragdoll skeletons and their mappers from the ragdoll file.
void TakeSkeletons(BhvCharacterSetup& setup, const BhvResource* file) {
    setup.animationSkeleton = NamedObject<BhvSkeleton>(file, kAnimationSkeletonName);
    setup.ragdollSkeleton = NamedObject<BhvSkeleton>(file, kRagdollSkeletonName);
    setup.animationToRagdollSkeletonMapper = NamedObject<BhvSkeletonMapper>(file, kAnimationToRagdollName);
    setup.ragdollToAnimationSkeletonMapper = NamedObject<BhvSkeletonMapper>(file, kRagdollToAnimationName);
}

Vec4 Conjugate(const Vec4& q) { return Vec4{-q.x, -q.y, -q.z, q.w}; }

}  // namespace

void CharacterController::ClearSetups() {
    for (BhvRef<BhvCharacterSetup>& setup : g_CharacterSetups) setup.Reset();
}

CharacterController::CharacterController(PhysWorld* world, const char* graphFolder, const char* graphFile,
                                         const char* skeletonFile, const char* ragdollFile, int32_t group,
                                         CoverSystem* cover, int32_t set, int32_t pool, const Vec4& position) {
    // The files below are read with the runtime's classes, whoever sets up first.
    static const bool classesRegistered = (BhvRegisterBuiltInClasses(), true);
    (void)classesRegistered;

    // 1. Initial values; the target pair table and the facial record.
    setUpStarted = 1;
    graphSet = set;
    animationPool = pool;
    collisionGroup = group;
    physicsWorld = world;
    rootPosition = Vec4{position.x, position.y, position.z, 0.0f};
    upAxis = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    stanceToggle = 1.0f;
    rootMotion = BhvQsTransform{};
    rootMotion.scale = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    speedFactor = 1.0f;
    wadeSprintFactor = 1.6f;
    turnDamping = float(std::log(0.8) * 30.0);
    timeSinceRagdoll = 1000000.0f;
    pendingEvent = -1;
    behaviourBit30Timer = -1.0f;
    for (int32_t& r : regionUnderPoint) r = -1;
    stateTimeState = -1;
    facialMode = -1;
    for (int32_t i = 0; i < kManipulationRanges; ++i) {
        manipulationRangeLow[i] = -1.0f;
        manipulationRangeHigh[i] = 1.0f;
    }
    manipulationHands[0] = manipulationHands[1] = -1;
    restartFlags[0] = restartFlags[1] = 1;
    outOfWorld = true;  // in the step only after AddToWorld
    coverBlock.owner = this;
    coverBlock.coverSystem = cover;
    graphIsClone = 0;
    InitTargetPairTable(targetPairs);
    facialBehaviour.release();

    // 2-4.
    waterInteractListener = std::make_unique<hkABIWaterRBInteractListener>();
    // Re-pointed at each set-up's world: the world is made anew at every start of play.
    characterRaycastInterface* raycast = SharedCharacterRaycastInterface(world);
    boneCount = 0;
    poseBufferIndex = 0;
    poseBuffers = PoseBuffers{};

    // 5-7. The pool's shared setup, the ray caster and the project data.
    const bool inPool = pool >= 0 && pool < kAnimationPoolCount;
    BhvRef<BhvCharacterSetup> ownSetup;
    BhvRef<BhvCharacterSetup>& setup = inPool ? g_CharacterSetups[pool] : ownSetup;
    if (!setup) {
        setup = BhvMake<BhvCharacterSetup>();
        setup->characterData = BhvMake<BhvCharacterData>();
    }
    behaviourCharacter.setup = setup;
    behaviourCharacter.raycastInterface = raycast;
    projectData = BhvMake<BhvProjectData>();
    projectData->worldUpWS = upAxis;
    behaviourCharacter.projectData = projectData;

    // 8. The skeleton path is joined as the loader names it but not used.
    const std::string skeletonPath = hkABIBehavUtils::makePath(skeletonFile, graphFolder);
    const std::string ragdollPath = hkABIBehavUtils::makePath(ragdollFile, graphFolder);
    (void)skeletonPath;

    // 9-11.
    UpdateCurrentState();
    UpdateFrameAxes();
    desiredFacing = facing;
    SetUpProxy(IsDeadSet(set) ? kLayerProxyDead : kLayerProxy);
    BhvRef<BhvResource> ragdollData;
    if (!setup->animationSkeleton) {
        ragdollData = BhvLoader::Get().Load(ragdollPath.c_str());
        TakeSkeletons(*setup, ragdollData.Get());
    }
    if (ragdollData)
        SetUpRagdollFrom(ragdollData->FindObject<BhvRagdollInstance>());
    else
        SetUpRagdoll(BhvLoader::Get(), ragdollPath.c_str());

    // 12. Every kind needs a ragdoll: without one the character is not made.
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    if (!ragdoll) {
        setUpFailure = kSetUpFailureNoRagdoll;
        ConsolePrint("Characters: %s holds no ragdoll; the character of graph set %d is not made\n",
                     ragdollPath.c_str(), int(set));
        return;
    }

    // 13. Penetration detection in a box phantom around the bodies where they stand now.
    {
        std::vector<BhvQsTransform> pose(size_t(ragdoll->BoneCount()));
        if (!pose.empty()) ragdoll->GetPoseModelSpace(pose.data(), BhvQsTransform{});
        Vec3 lo = MakeVec3(0.0f, 0.0f, 0.0f), hi = lo;
        for (size_t b = 0; b < pose.size(); ++b) {
            const Vec4& t = pose[b].translation;
            if (b == 0) lo = hi = MakeVec3(t.x, t.y, t.z);
            lo = MakeVec3(std::fmin(lo.x, t.x), std::fmin(lo.y, t.y), std::fmin(lo.z, t.z));
            hi = MakeVec3(std::fmax(hi.x, t.x), std::fmax(hi.y, t.y), std::fmax(hi.z, t.z));
        }
        penetrationPhantom = PhysAabbPhantom::Create(lo, hi, (uint32_t(group) << 16) | kLayerPenetrationPhantom);
        if (penetrationPhantom && world) world->AddPhantom(penetrationPhantom);
        penetrationRaycast = new RagdollPenetrationRaycastInterface(world, group);
        penetrationDetector =
            std::make_unique<BhvRagdollPenetrationDetector>(ragdoll->Skeleton(), penetrationRaycast, penetrationPhantom);
        if (penetrationPhantom) penetrationPhantom->Release();  // the world and the detector keep it
    }

    // 14-15. The cover system, the face, the graph of the set.
    coverSystem = cover;
    if (const FacialRig* rig = FacialRigOf(set)) {
        facialBehaviour.kind = rig->kind;
        facialBehaviour.characterType = pool;
        facialBehaviour.world = world;
        facialBehaviour.reportEvents = set == kGraphSetPlayer ? 1 : 0;
        facialBehaviour.setup(rig->folder, rig->graphFile, rig->skeletonFile, upAxis);
    }
    const char* poolFolder = GetAnimationPoolFolder(pool);
    switch (set) {
    case kGraphSetPlayer: SetUpPlayerGraph(graphFolder, graphFile, poolFolder); break;
    case kGraphSetTerrorist: SetUpTerroristGraph(graphFolder, graphFile, poolFolder); break;
    case kGraphSetTerroristDead: SetUpDeadTerroristGraph(graphFolder, graphFile, poolFolder); break;
    case kGraphSetPyra: case kGraphSetPyraHead: SetUpPyraGraph(graphFolder, graphFile); break;
    case kGraphSetRobot: SetUpRobotGraph(graphFolder, graphFile); break;
    case kGraphSetPlayerDouble: case kGraphSetCassine: case kGraphSetPobbin: case kGraphSetChiefQuillfort:
        SetUpStoryCharacterGraph(graphFolder, graphFile);
        break;
    case kGraphSetPassengerMaleDead: case kGraphSetPassengerFemaleDead:
        SetUpDeadPassengerGraph(graphFolder, graphFile, poolFolder);
        break;
    case kGraphSetPassengerMale: case kGraphSetPassengerFemale:
        SetUpPassengerGraph(graphFolder, graphFile, poolFolder);
        break;
    default: setUpFailure = kSetUpFailureNoGraphSet; break;
    }
    // The loader has reported the missing file; the character is not made.
    if (!behaviourGraph) {
        if (setUpFailure == kSetUpFailureNone) setUpFailure = kSetUpFailureNoBehaviour;
        return;
    }

    // 16-19. Clips of a graph of its own, the context, the state table, the activation.
    if (!graphIsClone) hkABIBehavUtils::bindClipAnimations(behaviourGraph->RootGenerator(), 2, poolFolder);
    behaviourContext = std::make_unique<BhvContext>(behaviourCharacter.MakeContext(world));
    BuildStateTable();
    behaviourGraph->PrepareStateMachines();
    behaviourGraph->PrepareNodeLists();
    behaviourCharacter.SetBehavior(behaviourGraph);
    behaviourContext->graph = behaviourGraph;
    behaviourGraph->Activate(*behaviourContext);

    // 20. At the start position, unturned.
    // The frame update of step 9 took the root from the unplaced world-from-model.
    BhvQsTransform& worldFromModel = behaviourCharacter.worldFromModel;
    rootPosition = Vec4{position.x, position.y, position.z, 0.0f};
    worldFromModel.translation = rootPosition;
    worldFromModel.rotation = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    facialBehaviour.setWorldPosition(rootPosition);

    // 21. Both samples hold the reference pose at the start position (game units).
    if (const BhvSkeleton* skeleton = setup->animationSkeleton.Get()) {
        BhvPose reference(skeleton);
        reference.SetToReferencePose();
        const std::vector<BhvQsTransform>& model = reference.ModelPose();
        AllocatePoseBuffers(skeleton->BoneCount());
        poseBuffers.modelSamples = 0;
        for (int32_t b = 0; b < boneCount; ++b) {
            const BhvQsTransform world = BhvCompose(worldFromModel, model[size_t(b)]);
            const Vec4 p{world.translation.x * 100.0f, world.translation.y * 100.0f, world.translation.z * 100.0f, 0.0f};
            const Vec4 r = Conjugate(world.rotation);
            for (int i = 0; i < 2; ++i) {
                poseBuffers.positions[i][size_t(b)] = p;
                poseBuffers.rotations[i][size_t(b)] = r;
            }
            BhvQsTransform stored;
            stored.translation = p;
            stored.rotation = r;
            const BhvQsTransform inverse = BhvInverse(stored);
            poseBuffers.modelPositions[size_t(b)] = Vec4{inverse.translation.x, inverse.translation.y,
                                                         inverse.translation.z, 0.0f};
            poseBuffers.modelRotations[size_t(b)] = inverse.rotation;
        }
    }

    // 22-25.
    ragdollTotalMass = 0.0f;
    for (PhysRigidBody* body : ragdoll->RigidBodies()) ragdollTotalMass += body->GetMass();
    if (proxy) proxy->SetCharacterMass(kProxyCharacterMass);
    eventPhase = 0;
    stanceToggle = 1.0f;
    poseSampleJob = PoseSampleJob{};
    PreparePoseSampling();

    // 26. The player swims faster under water.
    if (set == kGraphSetPlayer && HasVariable(kVarUnderwaterSpeedMod))
        SetVariableFloat(kVarUnderwaterSpeedMod, kUnderwaterSpeedMod);
    setUpComplete = 1;
}

void CharacterController::ReleaseSetUp() {
    if (!setUpStarted) return;
    setUpStarted = 0;
    setUpComplete = 0;
    if (behaviourGraph && behaviourContext && behaviourGraph->IsActive()) behaviourGraph->Deactivate(*behaviourContext);
    behaviourCharacter.SetBehavior(nullptr);
    behaviourGraph = nullptr;
    ownGraph.Reset();
    behaviourContext.reset();
    if (penetrationPhantom && penetrationPhantom->World()) penetrationPhantom->World()->RemovePhantom(penetrationPhantom);
    penetrationPhantom = nullptr;
    penetrationDetector.reset();
    delete penetrationRaycast;
    penetrationRaycast = nullptr;
    SetHeldWaterBody(nullptr);  // the listener leaves the held body before it goes
    waterInteractListener.reset();
    facialBehaviour.release();
    behaviourCharacter.raycastInterface = nullptr;
}
