// The editor's text form of a map effect: lines of "kind(version):" and a particle layer. Every
// layer that is added holds terminated names; the effect list is emptied after each input.
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"
#include "world/sections/map_effects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWMap* map = new ZWMap;
    const int index = ZWAddMapEffectFromText(*map, "Fuzz", reinterpret_cast<const char*>(data), size);
    for (int l = 0; l < ZWGetMapEffectLayerCount(*map, index); ++l) {
        const ZWParticleSystemInstance& p = ZWGetMapEffectLayer(*map, index, l)->record;
        if (!std::memchr(p.systemName, 0, sizeof p.systemName) || !std::memchr(p.burstName, 0, sizeof p.burstName) ||
            !std::memchr(p.emissionName, 0, sizeof p.emissionName))
            __builtin_trap();
    }
    if (ZWMapDataStore* store = ZWGetMapDataStore(*map)) store->effects.clear();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("layer20.txt",
                  "6(20):SrcUid:51 flags:8 0 0 40 - ar1 0 0 1 - ar2 0 0 2 - acc 0 0 -1 - spread 5 5 0 - angles 0 0 0 0 - "
                  "burstPc 0 - emitPc 1 - #ptcls 64 #burst 0 #emit 16 - system steam - burst none - emit puff - sound -1 "
                  "-1 -1 1 0 0 - damage 0 0\n");
    seeds.AddText("layer1.txt",
                  "6(1):SrcUid:1f 1 2 3 - ar1 0 0 0 - ar2 0 0 0 - acc 0 0 0 - spread 0 0 0 - angles 0.5 0.25 - "
                  "burstPc 0 - emitPc 1 - #ptcls 5 #burst 0 #emit 2 - system fire - burst b - emit e\n6(1):SrcUid:2 1.#INF");
    seeds.AddText("mixed.txt", "garbage\n7(3):x\n");
}
