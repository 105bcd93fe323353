// Test programs that load the demo's behaviour data, whose graphs hold the game's node classes: the
// classes register before any test runs, as the game registers them at start-up.
#include "hkAbi/node_classes.h"

namespace {

const bool g_Registered = (BhvRegisterBuiltInClasses(), RegisterBehaviourNodeClasses(false), true);

}  // namespace
