#pragma once
// The facial behaviour kept in every character controller: a second, small behaviour character
// with its own facial skeleton and facial graph, driven by events named after facial animations
// and by one float variable, "LipSync". Each step its pose moves the face bones of the body.
// Only the characters with a face set it up; for the others it stays without a graph and every
// operation on it does nothing (or answers 0, false, null, or (0, 0, 0.5, 0)).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_output.h"

class BhvStateMachine;
class PhysWorld;

constexpr int32_t kFacialKinds = 3;             // 0 the player, 1 the chief, 2 Pobbin
constexpr int32_t kFacialFixedEvents = 55;      // fixed event names of each kind; extra names follow
constexpr int32_t kFacialEventTest = 10;        // "Test" of the player's face
constexpr int32_t kFacialLipSyncVariable = 1;   // "LipSync"
constexpr int32_t kFacialMaxPairs = 128;
constexpr int32_t kFacialCharacterTypes = 64;   // size of the directory and set-up tables
constexpr int32_t kFacialDirectoryLength = 128;
constexpr int32_t kFacialEventNameStride = 48;  // one registered extra name record
constexpr int32_t kFacialMaxExtraNames = 256;
constexpr int32_t kFacialFaceBoneNames = 74;

struct FacialBehaviour {
    using UpdateCallback = void (*)(FacialBehaviour* record);

    FacialBehaviour();
    ~FacialBehaviour();
    FacialBehaviour(const FacialBehaviour&) = delete;
    FacialBehaviour& operator=(const FacialBehaviour&) = delete;

    int32_t kind = 0;
    int32_t characterType = 0;
    int32_t mappingBuilt = 0;
    uint32_t pairCount = 0;
    int32_t poseCached = 0;
    int32_t bonePairs[kFacialMaxPairs][2] = {};  // (facial bone, body bone)
    int32_t spinePair[2] = {};                   // "Bip01 Spine2" of each skeleton
    BhvRef<BhvProjectData> projectData;
    BhvCharacter character;
    BhvRef<BhvGraph> graph;  // this character's clone of the kind's facial graph; null until set up
    UpdateCallback updateCallback = nullptr;
    PhysWorld* world = nullptr;
    std::vector<BhvStateMachine*> stateMachines;
    std::vector<BhvQsTransform> poseCache;  // model space, one per facial bone
    uint32_t poseCacheCount = 0;

    // Sized for the facial skeleton at set-up; reused by every update.
    std::unique_ptr<BhvGeneratorOutput> output;
    // Reports on the console each facial event number it accepts other than the last (the player's).
    int32_t reportEvents = 0;
    int32_t lastAcceptedEvent = -1;

    // Loads the skeleton file and the behaviour file (in its "Behaviors" folder) from directory, and
    // gives the record its own active clone of the kind's facial graph. kind, characterType and world
    // are set by the caller first. A file that does not load leaves the record without a graph.
    void setup(const char* directory, const char* behaviourFile, const char* skeletonFile, const Vec4& worldUp);
    // Steps the facial graph and moves the paired body bones of bodyModel (model space, the body
    // skeleton's bone order) by the face bones' motion away from the facial reference pose.
    void update(const BhvSkeleton* bodySkeleton, BhvQsTransform* bodyModel, int32_t bodyBones, float dt);
    void cachePose(const BhvQsTransform* facialModel, int32_t boneCount);
    // Hands every queued event to the graph.
    void dispatchEvents();
    void restart();
    void setLipSync(float value);
    Vec4 getBonePosition(int32_t bone) const;
    void setWorldPosition(const Vec4& position);
    BhvStateMachine* findCutsceneMachine() const;
    // Whether the face plays a cut-scene clip now: its "_Cutscene" machine is active.
    bool isCutscenePlaying() const;
    bool areCutsceneClipsLoaded(int32_t eventNumber) const;
    void bindCutsceneClips(int32_t eventNumber);
    void releaseCutsceneClips(int32_t eventNumber);
    // Ends the record's graph (the controller's end); the record can be set up again.
    void release();

    const BhvSkeleton* skeleton() const;
    BhvContext context() const { return character.MakeContext(world); }
};

// 1 when the event was queued; 0 without a graph or while a transition on that event still runs.
// The callback replaces the record's update callback when the event is queued.
int SendBehaviourEventOnce(FacialBehaviour& record, int32_t eventNumber, FacialBehaviour::UpdateCallback callback);
// The facial animation folder of a character type; a name of 128 characters or more, or a type
// outside the table, changes nothing. 1 when stored.
int SetFacialAnimationDirectory(const char* name, int32_t characterType);
// "" for a type outside the table.
const char* FacialAnimationDirectory(int32_t characterType);
// The extra facial event names (records of 48 bytes, each a zero-terminated name), keyed by their
// HashFileName; the list replaces the previous one.
void RegisterFacialEventNames(const char* records, int32_t count);
// 55 + the index of the first extra name with this key; -1 when none.
int32_t FindFacialEventKey(uint32_t key);
// The facial event names of a kind: the 55 fixed ones, then the extra names (an extra name equal to
// a fixed one appended empty). Built with the kind's graph; empty before.
const BhvNameList* FacialEventNames(int32_t kind);
void AppendFacialEventNames(BhvNameList& list);
// The fixed name of a kind's event (0..54), "" for an empty one.
const char* FixedFacialEventName(int32_t kind, int32_t eventNumber);
// Whether a facial bone name is one of the 74 whose motion the body follows (case-blind).
bool IsFaceBoneName(const char* name);
// Empties the shared graphs, set-ups and name lists (tests: a new loader or new files).
void ResetFacialSetupCache();
// Fills the face blend's seam with the record's skeleton, bone look-up and bone position.
void InstallFacialBehaviourServices();
