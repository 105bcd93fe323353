// Every built-in class of the behaviour runtime, registered under its exact name.
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_object.h"

void BhvRegisterBuiltInClasses() {
    BhvClassRegistry& r = BhvClassRegistry::Get();
    (void)r;

    // Files and containers.
    r.Register<BhvRootLevelContainer>();


    // Skeletons, animations and mappers.


    // Graphs, state machines, generators and clips.


    // Ragdoll and IK modifiers.


}
