// Every built-in class of the behaviour runtime, registered under its exact name.
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_object.h"

void BhvRegisterBuiltInClasses() {
    BhvClassRegistry& r = BhvClassRegistry::Get();
    (void)r;

    // Files and containers.


    // Skeletons, animations and mappers.
    r.Register<BhvSkeleton>();
    r.Register<BhvAnimation>();
    r.Register<BhvAnimationBinding>();
    r.Register<BhvAnimationContainer>();
    r.Register<BhvSkeletonMapper>();


    // Graphs, state machines, generators and clips.


    // Ragdoll and IK modifiers.


}
