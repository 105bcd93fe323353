// Every built-in class of the behaviour runtime, registered under its exact name.
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_object.h"

void BhvRegisterBuiltInClasses() {
    BhvClassRegistry& r = BhvClassRegistry::Get();
    (void)r;

    // Files and containers.


    // Skeletons, animations and mappers.


    // Graphs, state machines, generators and clips.


    r.Register<BhvAnimationControl>();
    r.Register<BhvClipGenerator>();
    r.Register<BhvPoseMatchingGenerator>();
    r.Register<BhvBlenderGenerator>();

    // Ragdoll and IK modifiers.


}
