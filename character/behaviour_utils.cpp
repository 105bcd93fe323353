#include "character/behaviour_utils.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "app/core/world_axes.h"
#include "character/behaviour_node_hooks.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "physics/physics_world.h"

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// One loaded animation file and the clips bound to it.
struct AnimationCacheEntry {
    BhvRef<BhvResource> resource;
    uint32_t nameHash = 0;
    int32_t users = 0;
};

std::vector<AnimationCacheEntry>& AnimationCache() {
    static std::vector<AnimationCacheEntry> cache;
    return cache;
}

// Loaded behaviour files stay alive to the game's end: graphs are shared by every set-up.
std::vector<BhvRef<BhvResource>>& LoadedBehaviourFiles() {
    static std::vector<BhvRef<BhvResource>> files;
    return files;
}

AnimationCacheEntry* FindEntry(uint32_t key) {
    for (AnimationCacheEntry& e : AnimationCache())
        if (e.nameHash == key) return &e;
    return nullptr;
}

BhvAnimationBinding* FirstBinding(const BhvResource& resource) {
    const BhvAnimationContainer* container = resource.FindObject<BhvAnimationContainer>();
    return container ? container->FirstBinding() : nullptr;
}

bool IsCutsceneClip(const BhvClipGenerator& clip) { return !clip.animationName.empty() && clip.animationName[0] == '_'; }

uint32_t ClipKey(const BhvClipGenerator& clip, const char* directory) {
    return HashFileName(Lower(hkABIBehavUtils::makePath(clip.animationName.c_str(), directory)).c_str());
}

std::vector<BhvClipGenerator*> ClipsBelow(BhvNode* root) {
    std::vector<BhvClipGenerator*> clips;
    if (auto* generator = dynamic_cast<BhvGenerator*>(root)) BhvGraph::CollectNodesOfClass(generator, clips);
    return clips;
}

}  // namespace

std::string hkABIBehavUtils::makeHkxFileName(const char* name) {
    std::string s = Lower(name ? name : "");
    const size_t dot = s.find('.');
    if (dot != std::string::npos) s.resize(dot);
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, "_wn") == 0) return s + ".hkx";
    return s + "_WN.hkx";
}

std::string hkABIBehavUtils::makePath(const char* file, const char* directory) {
    const std::string name = makeHkxFileName(file);
    if (!directory || !*directory) return name;
    std::string path = directory;
    if (path.back() != '/' && path.back() != '\\') path += '\\';
    return path + name;
}

std::string hkABIBehavUtils::makeFullPath(const char* root, const char* subdirectory, const char* file) {
    return makePath(makePath(file, subdirectory).c_str(), root);
}

BhvGraph* hkABIBehavUtils::loadBehaviorGraph(const char* root, const char* subdirectory, const char* file,
                                             BehaviorGraphCache& cache) {
    const std::string key = file ? file : "";
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const std::string path = makeFullPath(root, subdirectory, file);
    BhvRef<BhvResource> resource = BhvLoader::Get().Load(path.c_str());
    if (!resource) {
        ConsolePrint("behavior file not found (error 0x%08x): %s\n", kBehaviorFileNotFoundId, path.c_str());
        return nullptr;
    }
    BhvGraph* graph = resource->FindObject<BhvGraph>();
    if (!graph) {
        ConsolePrint("Behaviour file %s holds no behaviour graph\n", path.c_str());
        return nullptr;
    }
    LoadedBehaviourFiles().push_back(resource);
    // Entered before its references are followed, so a file that refers back to itself ends there.
    cache[key] = graph;
    if (BhvGenerator* top = graph->RootGenerator()) {
        std::vector<BhvReferenceGenerator*> references;
        BhvGraph::CollectNodesOfClass(top, references);
        for (BhvReferenceGenerator* reference : references)
            reference->SetBehavior(loadBehaviorGraph(root, subdirectory, reference->behaviorName.c_str(), cache));
    }
    return graph;
}

void hkABIBehavUtils::releaseLoadedBehaviourFiles() { LoadedBehaviourFiles().clear(); }

void hkABIBehavUtils::bindClipAnimations(BhvNode* root, int32_t flags, const char* directory) {
    for (BhvClipGenerator* clip : ClipsBelow(root)) {
        if (clip->animationName.empty() || clip->animationControl) continue;
        const bool cutscene = IsCutsceneClip(*clip);
        if (((flags & 1) && !cutscene) || ((flags & 2) && cutscene)) continue;
        const std::string path = Lower(makePath(clip->animationName.c_str(), directory));
        const uint32_t key = HashFileName(path.c_str());
        AnimationCacheEntry* entry = FindEntry(key);
        if (!entry) {
            BhvRef<BhvResource> resource = BhvLoader::Get().Load(path.c_str());
            if (!resource) return;
            if (!FirstBinding(*resource)) {
                ConsolePrint("Animation file %s holds no animation binding\n", path.c_str());
                return;
            }
            AnimationCache().push_back(AnimationCacheEntry{resource, key, 0});
            entry = &AnimationCache().back();
        }
        ++entry->users;
        BhvRef<BhvAnimationControl> control =
            BhvMake<BhvAnimationControl>(BhvRef<BhvAnimationBinding>::Share(FirstBinding(*entry->resource)));
        control->EaseOut(0.0f);
        clip->animationControl = control;
    }
}

void hkABIBehavUtils::releaseClipAnimations(BhvNode* root, const char* directory) {
    std::vector<AnimationCacheEntry>& cache = AnimationCache();
    for (BhvClipGenerator* clip : ClipsBelow(root)) {
        if (!IsCutsceneClip(*clip) || !clip->animationControl) continue;
        if (AnimationCacheEntry* entry = FindEntry(ClipKey(*clip, directory)); entry && --entry->users <= 0) {
            if (entry != &cache.back()) *entry = std::move(cache.back());
            cache.pop_back();
        }
        clip->animationControl.Reset();
    }
}

const BhvAnimation* hkABIBehavUtils::findCachedAnimation(uint32_t key) {
    const AnimationCacheEntry* entry = FindEntry(key);
    const BhvAnimationBinding* binding = entry ? FirstBinding(*entry->resource) : nullptr;
    return binding ? binding->animation.Get() : nullptr;
}

BhvNode* hkABIBehavUtils::findNodeByName(BhvGenerator* root, const char* name) {
    if (!root || !name || !*name) return nullptr;
    return BhvGraph::FindNodeByName(root, name);
}

int32_t hkABIBehavUtils::AnimationCacheCount() { return int32_t(AnimationCache().size()); }

void hkABIWaterRBInteractListener::ContactPointAdded(const PhysContactEvent& event) {
    touchedAny = 1;
    for (const PhysRigidBody* body : event.bodies)
        if (body && body->HasProperty(kBodyKeyContent)) touchedContent = 1;
    const Vec4 at{event.position.x, event.position.y, event.position.z, 0.0f};
    if (contactCount < kMaxContacts) contactPoints[contactCount++] = at;
    for (const PhysRigidBody* body : event.bodies) {
        if (!body || (body->GetCollisionFilterInfo() & 0x1Fu) != kStaticLayer) continue;
        if (staticContactCount < kMaxContacts) staticContactPoints[staticContactCount++] = at;
        touchedStatic = 1;
        break;
    }
}

void hkABIWaterRBInteractListener::ClearStep() {
    contactCount = 0;
    touchedContent = 0;
    touchedAny = 0;
    staticContactCount = 0;
    touchedStatic = 0;
}

void InitTargetPairTable(TargetPairEntry* table) {
    for (int32_t i = 0; i < kTargetPairEntries; ++i) table[i] = TargetPairEntry{};
}

int32_t GetWaterManipulationKeys(uint32_t* keys, int32_t capacity) {
    constexpr uint32_t kFirst = 147, kLast = 159;
    int32_t n = 0;
    for (uint32_t k = kFirst; k <= kLast && n < capacity; ++k) keys[n++] = k;
    return n;
}

int32_t NearestRagdollBody(BhvRagdollInstance* ragdoll, const Vec3& gamePoint, float* distance) {
    const Vec3 p = GameToPhysics(gamePoint);
    int32_t best = -1;
    float nearest = 0.0f;
    for (int32_t i = 0; ragdoll && i < ragdoll->RigidBodyCount(); ++i) {
        const float d = Vec3LengthSquared(Vec3Sub(ragdoll->RigidBody(i)->GetPosition(), p));
        if (best < 0 || d <= nearest) best = i, nearest = d;
    }
    if (best >= 0 && distance) *distance = std::sqrt(nearest) * 100.0f;
    return best;
}

void UpdateArmRanges(float* low, float* high, int32_t count, BhvRagdollInstance* ragdoll, float dt) {
    (void)low;
    (void)high;
    (void)count;
    (void)ragdoll;
    (void)dt;
}

void RemoveBodyContactListener(CharacterController&, PhysRigidBody* body, PhysContactListener* listener) {
    if (!body || !listener) return;
    int count = 0;
    PhysContactListener* const* listeners = body->ContactListeners(&count);
    for (int i = 0; i < count; ++i)
        if (listeners[i] == listener) {
            body->RemoveContactListener(listener);
            return;
        }
}

// The player's injections inject nothing until the game's modifiers for them exist; the
// water-manipulation, ladder, traversal and teeter set-ups go through their hooks.
void InjectWaterInteractionModifiers(CharacterController& controller) {
    if (g_CharacterBehaviourHooks.waterManipulationSetUp) g_CharacterBehaviourHooks.waterManipulationSetUp(controller);
}

void InjectClimbingModifiers(CharacterController& controller) {
    if (g_CharacterBehaviourHooks.ladderSetUp) g_CharacterBehaviourHooks.ladderSetUp(controller);
}
void InjectCatGripModifiers(CharacterController& controller) {
    if (g_CharacterBehaviourHooks.traversalSetUp) g_CharacterBehaviourHooks.traversalSetUp(controller);
}
void InjectCustomTargetModifiers(CharacterController&) {}
// The whole teeter group goes through the one hook; the two calls after it stay empty.
void InjectTeeterStateModifiers(CharacterController& controller) {
    if (g_CharacterBehaviourHooks.teeterSetUp) g_CharacterBehaviourHooks.teeterSetUp(controller);
}
void InjectTeeterTransitionModifiers(CharacterController&) {}
void InjectTeeterWalkModifiers(CharacterController&) {}
void InjectWaterBraceModifiers(CharacterController&) {}
void InjectAimTargetModifiers(CharacterController& controller) {
    if (g_CharacterBehaviourHooks.recoilSetUp) g_CharacterBehaviourHooks.recoilSetUp(controller);
}
