// The behaviour utilities: globals, the collision filter, state machines and injection, variables
// and control bits, the vector check, the shared random generator and the closest-hit ray.
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/ragdoll_hits.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/core/console.h"
#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "hkAbi/behaviour_variables.h"
#include "hkAbi/node_classes.h"
#include "physics/physics_characters.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr uint32_t kBehaviourRandomSeed = 180673;

uint32_t g_BehaviourRandom = kBehaviourRandomSeed;
bool g_GlobalsMade = false;

BhvGraph* CharacterGraph(const BhvContext& context) {
    return context.character ? context.character->Behavior() : nullptr;
}

// The word of a variable of the context's graph: its index there, or -1 when it lacks it.
int32_t ContextIndex(const BhvContext& context, int32_t index) {
    return context.graph ? context.graph->VariableIndexOfId(index) : -1;
}

bool ReadWord(const BhvContext& context, int32_t index, uint32_t& out) {
    const int32_t i = ContextIndex(context, index);
    int32_t word = 0;
    if (i < 0 || !context.graph->GetVariableWord(i, word)) return false;
    out = uint32_t(word);
    return true;
}

void WriteWord(const BhvContext& context, int32_t index, uint32_t word) {
    const int32_t i = ContextIndex(context, index);
    if (i >= 0) context.graph->SetVariableWord(i, int32_t(word));
}

// One bit of a pair of words: the bits and their latched copy.
void SetBit(const BhvContext& context, int32_t bitsIndex, int32_t latchedIndex, int32_t bit, bool set, bool latch) {
    if (bit < 0 || bit > 31) return;
    const uint32_t mask = 1u << bit;
    uint32_t bits = 0, latched = 0;
    if (!ReadWord(context, bitsIndex, bits)) return;
    const bool hasLatched = ReadWord(context, latchedIndex, latched);
    if ((latched & mask) && !latch) return;
    WriteWord(context, bitsIndex, set ? (bits | mask) : (bits & ~mask));
    if (latch && hasLatched) WriteWord(context, latchedIndex, latched | mask);
}

}  // namespace

namespace hkABIBehavUtils {

// --- Globals and the collision filter ---

PhysGroupFilter* createGroupFilter() {
    // The world takes its own reference; the one returned is the world creation's.
    return CreateCollisionFilter(GetPhysicsWorld());
}

BhvLoader* createGlobals() {
    // The animation cache lives with the loading utilities; it and the generator are made once.
    if (!g_GlobalsMade) g_BehaviourRandom = kBehaviourRandomSeed;
    g_GlobalsMade = true;
    return &BhvLoader::Get();
}

// --- State machines and injection ---

BhvStateMachine* findStateMachine(const char* name, CharacterController* controller) {
    return controller && name ? controller->FindStateMachine(name) : nullptr;
}

int32_t findStateId(CharacterController* controller, const char* machineName, const char* stateName) {
    const BhvStateMachine* machine = findStateMachine(machineName, controller);
    if (!machine || !stateName) return -1;
    for (const BhvStateMachine::StateInfo& state : machine->states)
        if (state.name == stateName) return state.stateId;
    return -1;
}

bool isStateMachineActive(const char* machineName, CharacterController* controller) {
    const BhvStateMachine* machine = findStateMachine(machineName, controller);
    return machine && machine->IsActive();
}

bool isStateMachineActiveFromContext(const BhvContext& context, const char* machineName) {
    CharacterController* controller = getController(context);
    return controller && isStateMachineActive(machineName, controller);
}

void injectModifier(CharacterController* controller, const char* machineName, const char* stateName,
                    BhvModifier* modifier) {
    BhvStateMachine* machine = findStateMachine(machineName, controller);
    const int32_t stateId = findStateId(controller, machineName, stateName);
    if (!machine || stateId < 0 || !modifier) return;
    BhvStateMachine::StateInfo* state = machine->FindStateById(stateId);
    if (!state) return;
    BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
    list->AddModifier(modifier);
    // The wrapper has no name: a search by name never answers with it.
    state->generator = BhvModifierGenerator::Make("", list.Get(), state->generator.Get());
}

// --- Variables and control bits ---

void setControlBit(const BhvContext& context, int32_t bit, bool set, bool latch) {
    SetBit(context, kBhvVarControlBits, kBhvVarLatchedBits, bit, set, latch);
}

void setAuxControlBit(const BhvContext& context, int32_t bit, bool set, bool latch) {
    if (!hasVariable(kBhvVarAuxBits, context) || !hasVariable(kBhvVarLatchedAuxBits, context)) return;
    SetBit(context, kBhvVarAuxBits, kBhvVarLatchedAuxBits, bit, set, latch);
}

bool testControlBit(const BhvContext& context, int32_t bit) {
    uint32_t bits = 0;
    return bit >= 0 && bit <= 31 && ReadWord(context, kBhvVarControlBits, bits) && (bits & (1u << bit)) != 0;
}

bool isInState(const BhvContext& context, int32_t state) { return isInAnyState(context, &state, 1); }

bool isInAnyState(const BhvContext& context, const int32_t* states, int32_t count) {
    uint32_t current = 0;
    if (!states || !ReadWord(context, kBhvVarCurrentState, current)) return false;
    for (int32_t i = 0; i < count; ++i)
        if (int32_t(current) == states[i]) return true;
    return false;
}

CharacterController* getController(const BhvContext& context) {
    const BhvGraph* graph = CharacterGraph(context);
    const int32_t slot = graph ? graph->VariableIndexOfId(kBhvVarController) : -1;
    void* pointer = nullptr;
    if (slot < 0 || graph->VariableType(slot) != kBhvVariablePointer || !graph->GetVariablePointer(slot, pointer))
        return nullptr;
    return static_cast<CharacterController*>(pointer);
}

BodyPartMap* getBodyPartMap(const BhvContext& context, bool animation) {
    CharacterController* controller = getController(context);
    if (!controller) return nullptr;
    return animation ? &controller->animationPartMap : &controller->ragdollPartMap;
}

void storeTargetVectors(const Vec4& first, const BhvContext& context, const Vec4& second) {
    const float a[3] = {first.x, first.y, first.z};
    const float b[3] = {second.x, second.y, second.z};
    for (int32_t i = 0; i < 3; ++i) {
        setVariableFloat(kBhvVarFirstTarget + i, context, a[i]);
        setVariableFloat(kBhvVarSecondTarget + i, context, b[i]);
    }
    setControlBit(context, kBhvTargetVectorsBit, true, false);
}

int32_t getVariableInt(int32_t index, const BhvContext& context) {
    uint32_t word = 0;
    return ReadWord(context, index, word) ? int32_t(word) : 0;
}

float getVariableFloat(int32_t index, const BhvContext& context) {
    const int32_t i = ContextIndex(context, index);
    float value = 0.0f;
    if (i < 0 || !context.graph->GetVariableFloat(i, value)) return 0.0f;
    return value;
}

void setVariableInt(int32_t index, const BhvContext& context, int32_t value) {
    WriteWord(context, index, uint32_t(value));
}

void setVariableFloat(int32_t index, const BhvContext& context, float value) {
    const int32_t i = ContextIndex(context, index);
    if (i >= 0) context.graph->SetVariableFloat(i, value);
}

int32_t getVariableSlot(int32_t index, const BhvContext& context) {
    const BhvGraph* graph = CharacterGraph(context);
    return graph ? graph->VariableIndexOfId(index) : -1;
}

bool hasVariable(int32_t index, const BhvContext& context) { return getVariableSlot(index, context) >= 0; }

// --- Checks and the random generator ---

bool checkVector(Vec4& vector, const char* tag, bool lengthCheck) {
    const char* name = tag ? tag : "";
    if (!std::isfinite(vector.x) || !std::isfinite(vector.y) || !std::isfinite(vector.z)) {
        const std::string text =
            std::string("\n\n\n\n\n*********** INFINITY IN HAVOK - about to reset vector ") + name + "\n\n\n\n\n";
        DebugHook(text.c_str());
        vector = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        return false;
    }
    if (lengthCheck && !(vector.x * vector.x + vector.y * vector.y + vector.z * vector.z > 0.0f)) {
        const std::string text = std::string("\n\n\n\n\n*********** ZERO LENGTH VECTOR ") + name + "\n\n\n\n\n";
        DebugHook(text.c_str());
        return false;
    }
    return true;
}

float randomRange(float a, float b) {
    g_BehaviourRandom = g_BehaviourRandom * 1664525u + 1013904223u;
    const double u = double(g_BehaviourRandom) * (1.0 / 4294967296.0);
    const float value = float(double(a) + u * (double(b) - double(a)));
    // Rounding to float may reach b itself at the top of the range.
    return b > a && value >= b ? std::nextafter(b, a) : value;
}

uint32_t BehaviourRandomState() { return g_BehaviourRandom; }
void SetBehaviourRandomState(uint32_t state) { g_BehaviourRandom = state; }

// --- The closest-hit ray ---

bool castRay(const Vec4& from, uint32_t layer, PhysWorld* world, const Vec4& to, float& fraction, Vec4& normal) {
    if (!world) return false;
    PhysClosestRayCollector closest;
    world->CastRay(PhysRayInput{MakeVec3(from.x, from.y, from.z), MakeVec3(to.x, to.y, to.z), layer}, closest);
    if (!closest.HasHit()) return false;
    const PhysRayHit& hit = closest.Hit();
    float f = hit.fraction;
    const PhysShape* root = hit.body ? hit.body->Shape() : nullptr;
    if (root && root->Type() == kPhysShapeConvexTranslate) {
        const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (length > 0.0f) f -= root->ConvexRadius() / length;
        if (f < 0.0f) f = 0.0f;
    }
    fraction = f;
    normal = Vec4{hit.normal.x, hit.normal.y, hit.normal.z, 0.0f};
    return true;
}

}  // namespace hkABIBehavUtils

namespace {

int ControllerRayCast(PhysWorld* world, uint32_t filterInfo, const Vec4& from, const Vec4& to, float& fraction,
                      Vec4& normal) {
    return hkABIBehavUtils::castRay(from, filterInfo, world, to, fraction, normal) ? 1 : 0;
}

void MakeBehaviourGlobals() { hkABIBehavUtils::createGlobals(); }

}  // namespace

void InstallBehaviourUtilityHooks() {
    CharacterBehaviourHooks& c = g_CharacterBehaviourHooks;
    c.castRay = ControllerRayCast;
    c.attachRagdoll = hkABIBehavUtils::attachRagdollInstance;
    c.buildBodyPartMaps = hkABIBehavUtils::buildBodyPartMaps;
    c.setRagdollFilterInfo = hkABIBehavUtils::setRagdollFilterInfo;
    c.tagRagdollBodies = hkABIBehavUtils::tagRagdollBodies;
    c.clearRagdollJointFriction = hkABIBehavUtils::clearRagdollJointFriction;
    c.cloneRagdollMotors = hkABIBehavUtils::cloneRagdollMotors;
    c.graphSetUp = BindGameNodes;
    c.postStep = StepRagdollHitTables;
    g_PhysicsStepHooks.createGroupFilter = hkABIBehavUtils::createGroupFilter;
    g_PhysicsStepHooks.createBehaviourGlobals = MakeBehaviourGlobals;
}
