// Every built-in class of the behaviour runtime, registered under its exact name.
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_state_machine.h"

void BhvRegisterBuiltInClasses() {
    BhvClassRegistry& r = BhvClassRegistry::Get();

    // Files and containers.
    r.Register<BhvRootLevelContainer>();

    // Skeletons, animations and mappers.
    r.Register<BhvSkeleton>();
    r.Register<BhvAnimation>();
    r.Register<BhvAnimationBinding>();
    r.Register<BhvAnimationContainer>();
    r.Register<BhvSkeletonMapper>();

    // Graphs, state machines, generators and clips.
    r.Register<BhvGraph>();
    r.Register<BhvGraphData>();
    r.Register<BhvStateMachine>();
    r.Register<BhvBlendingTransitionEffect>();
    r.Register<BhvVariableCondition>();
    r.Register<BhvModifierList>();
    r.Register<BhvModifierGenerator>();
    r.Register<BhvReferenceGenerator>();
    r.Register<BhvCharacterSetup>();
    r.Register<BhvCharacterData>();
    r.Register<BhvProjectData>();

    r.Register<BhvAnimationControl>();
    r.Register<BhvClipGenerator>();
    r.Register<BhvPoseMatchingGenerator>();
    r.Register<BhvBlenderGenerator>();

    // Ragdoll and IK modifiers.
    r.Register<BhvRagdollInstance>();
    r.Register<BhvKeyframeBonesModifier>();
    r.Register<BhvPoweredRagdollControlsModifier>();
    r.Register<BhvRigidBodyRagdollControlsModifier>();
    r.Register<BhvFootIkControlsModifier>();
    r.Register<BhvFootIkModifier>();
    r.Register<BhvLookAtModifier>();
    r.Register<BhvHandIkModifier>();
}
