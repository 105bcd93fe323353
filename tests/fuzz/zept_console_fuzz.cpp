// The device's and the HUD map's console command and variables take their argument text from the console:
// "qenta.zept", "qenta.hksoundtransmissions", "qenta.minimapdepthbias" and the float and four-float variables,
// each fed the same text, with no world behind the device and the map.
#include <string>

#include "app/core/console_handler.h"
#include "frontend/hudmap/hud_map.h"
#include "frontend/zept/zept_state.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterZeptConsole(), RegisterMiniMapConsole(), true);
    (void)registered;
    g_ZeptServices = {};
    g_ZeptServices.inPlay = []() { return 1; };
    g_ZeptServices.cameraView = [](Vec3& eye, Vec3& target) {
        eye = MakeVec3(0, 0, 0), target = MakeVec3(1, 0, 0);
        return 1;
    };
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* names[] = {"qenta.zept", "qenta.hksoundtransmissions", "qenta.door_cheat", "qenta.tripmine_fade",
                           "qenta.zeptseccam", "qenta.zeptseccam2", "qenta.zept_edgedetectedgefactor",
                           "qenta.minimapdepthbias"};
    for (const char* name : names)
        if (KSLConsoleHandler* h = FindConsoleHandler(name)) h->Execute((" " + text).c_str());
    RunPendingZeptCommands();
    g_ZeptState = ZeptState{};
    g_MiniMap.RequestClose();
    g_MiniMap.ApplyRequests();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("open_site", "open site");
    seeds.AddText("open_bio", "open bio");
    seeds.AddText("camera", "camera");
    seeds.AddText("close", "close");
    seeds.AddText("map", "map");
    seeds.AddText("numbers", "1 2 3 4");
    seeds.AddText("long", "open                                                               bio bio bio");
}
