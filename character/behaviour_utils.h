#pragma once
// The behaviour utilities the character set-up works with: behaviour graphs and clip animations
// loaded through caches, the game's file-name rule, the node search; and the game's cover
// modifiers, water contact listener, target pair table and player graph injections in the form
// they take before the cover system and the player's modifiers exist (the cover modifiers sense
// nothing, the injections inject nothing).
#include <cstdint>
#include <map>
#include <string>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_node.h"
#include "platform/physics/phys_body.h"

class BhvAnimation;
class BhvGraph;
class BhvRagdollInstance;
class CharacterController;
struct CoverBlock;

// Behaviour file name, exactly as passed, to its graph; one per set-up, so a file referenced twice
// inside one graph is loaded once.
using BehaviorGraphCache = std::map<std::string, BhvGraph*>;

// The error id of "behavior file not found".
constexpr uint32_t kBehaviorFileNotFoundId = 0x3a78ab19;

// The behaviour utilities are one namespace: the loading utilities the character set-up calls are
// here; the game's behaviour nodes, which lie above the controller, add the rest.
namespace hkABIBehavUtils {
// Lower-cased, cut before the first '.', then "_WN" unless it ends in "_wn", then ".hkx".
std::string makeHkxFileName(const char* name);
// The normalised file name; with a directory (non-null, non-empty) the directory, '\' unless it
// already ends in '/' or '\', then the normalised name.
std::string makePath(const char* file, const char* directory);
// makePath(makePath(file, subdirectory), root).
std::string makeFullPath(const char* root, const char* subdirectory, const char* file);
// The cached graph, else the file at makeFullPath through the shared loader, entered into the
// cache, with the behaviour of every reference generator below its root loaded the same way.
// Null with "behavior file not found" reported when the file cannot be loaded. Loaded files stay
// alive to the game's end (releaseLoadedBehaviourFiles).
BhvGraph* loadBehaviorGraph(const char* root, const char* subdirectory, const char* file, BehaviorGraphCache& cache);
void releaseLoadedBehaviourFiles();
// Every clip below root with an animation name and no control yet gets its animation from the
// directory through the process-wide animation cache (a file is loaded once). Flag 1: only clips
// whose name begins with '_'; flag 2: only the others. A file that cannot be loaded ends the pass.
void bindClipAnimations(BhvNode* root, int32_t flags, const char* directory);
// Every clip below root whose name begins with '_' lets go of its control; a cached animation goes
// with its last user.
void releaseClipAnimations(BhvNode* root, const char* directory);
// The first animation of the cached file with the key (HashFileName of the lower-cased path).
const BhvAnimation* findCachedAnimation(uint32_t key);
// The first node below (and including) root whose name equals name exactly; null when none.
BhvNode* findNodeByName(BhvGenerator* root, const char* name);

// Entries of the animation cache (tests and benches).
int32_t AnimationCacheCount();
}  // namespace hkABIBehavUtils

// The cover modifiers on a cover block: the sensing modifier asks the cover system in its mode and
// keeps the answer, the trigger turns a valid first answer into the entry event, the surface clamp
// moves and turns the character onto the cover. Their steps are the cover subsystem's, reached
// through g_CoverModifierHooks; while it is empty they sense and clamp nothing.
class hkABISurfaceClampFindSurfaceModifer : public BhvModifier {
public:
    BHV_DECLARE_CLASS(hkABISurfaceClampFindSurfaceModifer)
    explicit hkABISurfaceClampFindSurfaceModifer(CoverBlock* block);
    void Activate(const BhvContext& context) override;
    void Deactivate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    CoverBlock* coverBlock;
    int32_t sensingMode = 0;          // CoverSenseMode
    float firstAngle = 1.5707964f;    // half-angle of the front entry sectors, radians
    float secondAngle = 1.5707964f;   // half-angle of the side entry sectors
    Vec4 probeVector{};               // query point offset from the character
    Vec4 directionVector{0.0f, 1.0f, 0.0f, 0.0f};  // sensing direction, model space
    uint8_t flag = 0;                 // mode 0: the query follows the stick and the entry is classified
    uint8_t switches[2] = {};         // the stick in world axes with the alternate input flag set / clear
    uint8_t isActive = 0;
    // One modifier wraps many states: the state entered activates it before the state left deactivates
    // it, so it stays active while any of them runs.
    int32_t activations = 0;
    int32_t entryKind = 4;  // 0..3, 4 none
    int32_t side = 0;       // 1 in a mirrored cover state
};

// The surface clamp modifier: holds the character against the surface its sensing modifier found.
class hkABISurfaceClampModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(hkABISurfaceClampModifier)
    explicit hkABISurfaceClampModifier(CoverBlock* block);
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    CoverBlock* coverBlock;
    uint8_t firstByte = 0;             // active
    float firstFloat = 0.0f;           // facing offset without entry classification, radians
    float limits[2] = {-1.0f, -1.0f};  // transition duration and elapsed time (-1 not started), seconds
    uint8_t flag = 0;                  // a transition (1) or the continual clamp (0)
    float angles[4] = {};              // facing offsets by entry kind
    BhvRef<hkABISurfaceClampFindSurfaceModifer> sensingModifier;
    Vec4 startPosition{};
    float appliedAngle = 0.0f, totalAngle = 0.0f;
    Vec4 translation{};
    const BhvAnimation* entryAnimation = nullptr;
    Vec4 axisA{}, axisB{}, directionA{}, directionB{};
};

// The cover trigger modifier: starts a cover entry from the wall its sensing modifier found.
class hkABISurfaceClampTriggerWallSidleModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(hkABISurfaceClampTriggerWallSidleModifier)
    explicit hkABISurfaceClampTriggerWallSidleModifier(CoverBlock* block);
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    CoverBlock* coverBlock;
    uint8_t flag = 0;
    BhvRef<hkABISurfaceClampFindSurfaceModifer> sensingModifier;
};

struct CoverModifierHooks {
    void (*senseActivate)(hkABISurfaceClampFindSurfaceModifer& m, const BhvContext& context);
    void (*senseModify)(hkABISurfaceClampFindSurfaceModifer& m, const BhvContext& context, BhvGeneratorOutput& out);
    void (*triggerModify)(hkABISurfaceClampTriggerWallSidleModifier& m, const BhvContext& context,
                          BhvGeneratorOutput& out);
    void (*clampActivate)(hkABISurfaceClampModifier& m, const BhvContext& context);
    void (*clampDeactivate)(hkABISurfaceClampModifier& m, const BhvContext& context);
    void (*clampModify)(hkABISurfaceClampModifier& m, const BhvContext& context, BhvGeneratorOutput& out);
};
extern CoverModifierHooks g_CoverModifierHooks;

// The contact listener for the bodies a character touches in the water, and for the body it holds:
// the step's contact points (at most kMaxContacts) and two flags, and apart from them the points
// where a body of collision layer 1 (the level's static geometry) takes part, cleared by the
// character step.
class hkABIWaterRBInteractListener : public PhysContactListener {
public:
    static constexpr int32_t kMaxContacts = 10;
    static constexpr uint32_t kStaticLayer = 1;
    void ContactPointAdded(const PhysContactEvent& event) override;
    void ClearStep();

    int32_t contactCount = 0;
    uint8_t touchedContent = 0;  // touched a content body
    uint8_t touchedAny = 0;
    Vec4 contactPoints[kMaxContacts] = {};
    int32_t staticContactCount = 0;
    uint8_t touchedStatic = 0;  // a contact with a layer-1 body
    Vec4 staticContactPoints[kMaxContacts] = {};
};

// The body property keys a manipulated body loses when the player lets it go (147..159); the count.
int32_t GetWaterManipulationKeys(uint32_t* keys, int32_t capacity);
// The per-step update of the manipulating arms' per-joint ranges (20 each); the arms' limits are
// the ragdoll's own until the manipulation modifiers narrow them, so the ranges stay as they are.
void UpdateArmRanges(float* low, float* high, int32_t count, BhvRagdollInstance* ragdoll, float dt);
// The ragdoll body whose centre is nearest to a game point (the last of equals), -1 without bodies; its distance in
// game units through distance when asked.
int32_t NearestRagdollBody(BhvRagdollInstance* ragdoll, const Vec3& gamePoint, float* distance = nullptr);
// Takes the listener off the body when it is registered there.
void RemoveBodyContactListener(CharacterController& controller, PhysRigidBody* body, PhysContactListener* listener);

// The table of target pairs at the head of the controller record.
struct TargetPairEntry {
    int32_t index = -1;
    Vec4 vectors[2] = {};
};
constexpr int32_t kTargetPairEntries = 40;  // 20 pairs
void InitTargetPairTable(TargetPairEntry* table);

// The player's graph injections, in the order the player's graph set-up calls them; each works on
// the controller's state machines and skips states its graph lacks. They inject nothing until the
// game's modifiers for them exist.
void InjectWaterInteractionModifiers(CharacterController& controller);
void InjectClimbingModifiers(CharacterController& controller);
void InjectCatGripModifiers(CharacterController& controller);
void InjectCustomTargetModifiers(CharacterController& controller);
void InjectTeeterStateModifiers(CharacterController& controller);
void InjectTeeterTransitionModifiers(CharacterController& controller);
void InjectTeeterWalkModifiers(CharacterController& controller);
void InjectWaterBraceModifiers(CharacterController& controller);
void InjectAimTargetModifiers(CharacterController& controller);
