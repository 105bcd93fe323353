// The map effects section of an area block: the effects read become the map's effect groups. Every group read
// holds a terminated name and terminated layer names, and there is one group for each effect.
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"
#include "world/sections/map_effects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWMap* map = new ZWMap;
    ZWMapDataStore* store = ZWGetMapDataStore(*map);
    if (!store) return 0;
    ZWWordReader r(data, size);
    ZWReadMapEffects(r, &store->effects);
    if (r.Ok()) ZWRefreshEffectGroups(*map);
    if (map->GetEffectGroupCount() != int(store->effects.size())) __builtin_trap();
    for (int g = 0; g < map->GetEffectGroupCount(); ++g) {
        const ZWEffectGroup* group = map->GetEffectGroup(g);
        if (!group || !std::memchr(group->name, 0, sizeof group->name)) __builtin_trap();
        if (map->FindEffectGroup(group->name) < 0) __builtin_trap();
        for (const ZWParticleSystemInstance& p : group->layers)
            if (!std::memchr(p.systemName, 0, sizeof p.systemName) || !std::memchr(p.burstName, 0, sizeof p.burstName) ||
                !std::memchr(p.emissionName, 0, sizeof p.emissionName) || p.soundBlock)
                __builtin_trap();
    }
    ZWFreeMapEffects(*map);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    ZWMap map;
    const std::string layer =
        "6(20):SrcUid:61 flags:8 0 0 0 - ar1 0 0 -1 - ar2 0 0 -1 - acc 0 0 0 - spread 20 20 20 - angles 0 0 0 0 - "
        "burstPc 0 - emitPc 1 - #ptcls 24 #burst 0 #emit 0 - system Explosion_Fireball - burst none - emit none - "
        "sound -1 -1 -1 1 0 0 - damage 0 0\n";
    const std::string two = layer + layer;
    ZWAddMapEffectFromText(map, "Grenade_Explosion2", two.data(), two.size());
    ZWAddMapEffectFromText(map, "Sparks", layer.data(), layer.size());
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    ZWWordWriter counter;
    ZWWriteMapEffects(counter, &store->effects);
    std::vector<uint8_t> bytes(counter.Size());
    ZWWordWriter w(bytes.data(), bytes.size());
    ZWWriteMapEffects(w, &store->effects);
    seeds.Add("two_groups.bin", bytes);
    seeds.Add("empty.bin", std::vector<uint8_t>(4, 0));
}
