// A particle-system description from outside bytes (the map's definition words): creation, a birth and a death
// template cloned from it, ten update passes with the vertex build, and the release.
#include <cstring>
#include <vector>

#include "app/core/random.h"
#include "render/lighting/particles/psys.h"
#include "tests/fuzz/fuzz_support.h"

using namespace psysdesc;

namespace {

const PSysClipPlane kAll = {{-1e7f, 0, 0, 0}, {1, 0, 0, 0}};

PSysDesc FromBytes(const uint8_t* data, size_t size) {
    PSysDesc d;
    std::memcpy(d.bytes, data, size < sizeof d.bytes ? size : sizeof d.bytes);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KLPSysMgr::Shutdown();
    KLPSysMgr::Start();
    KLPSysMgr::cameraPosition = {-1e6f, 0, 0, 0};
    RandomState = 1;
    PSysDesc d = FromBytes(data, size);
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    // Bytes past the description, when there are some, describe a death template of the first system.
    if (size > sizeof d.bytes && h.slot) {
        PSysDesc td = FromBytes(data + sizeof d.bytes, size - sizeof d.bytes);
        const PSysHandle th = KLPSysMgr::CreateSystem(td);
        PSysInstance* s = KLPSysMgr::Find(h);
        PSysInstance* t = KLPSysMgr::Find(th);
        if (s && t) s->deathTemplate = th, t->SetMode(t->flags | kPSysTemplate);
    }
    const PSysHandle clone = KLPSysMgr::CloneSystem(h);
    PSysHandle listed[2] = {h, clone};
    for (int pass = 0; pass < 10; ++pass) {
        KLPSysMgr::Update(pass == 0 ? 0.0f : 0.04f * float(pass), {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1,
                          &kAll, listed, 2);
        KLPSysMgr::WaitForUpdate();
    }
    KLPSysMgr::ReleaseSystem(h.id, h.slot, 0);
    KLPSysMgr::ReleaseAll();
    KLPSysMgr::Shutdown();
    return 0;
}

namespace {

PSysDesc Plain() {
    PSysDesc d;
    d.SetI32(kCount, 10), d.SetF32(kRate, 10.0f);
    d.SetI32(kTexture1, -1), d.SetI32(kTexture2, -1);
    d.SetI32(kLifeMin, 500), d.SetI32(kLifeMax, 1500);
    d.SetF32(kSizeMin, 1.0f), d.SetF32(kSizeMax, 2.0f), d.SetF32(kSpeedMin, 5.0f), d.SetF32(kSpeedMax, 10.0f);
    d.SetF32(kScale, 1.0f);
    d.SetV3(kPosition, {100, 0, 0, 0});
    d.SetV3(kAxisA, {1, 0, 0, 0}), d.SetV3(kAxisB, {0, 1, 0, 0});
    d.SetV4(kSpread, {20, 20, 20, 20});
    d.SetI32(kViewMask, 3);
    d.SetI32(kColourCount, 2), d.SetF32(kColourTimes + 4, 1.0f);
    d.SetV4(kColourValues, {1, 1, 1, 1});
    return d;
}

std::vector<uint8_t> Bytes(const PSysDesc& d) { return std::vector<uint8_t>(d.bytes, d.bytes + sizeof d.bytes); }

}  // namespace

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("plain.psys", Bytes(Plain()));
    PSysDesc repeat = Plain();
    repeat.SetI32(kCount, -1), repeat.SetF32(kRate, 30.0f);
    seeds.Add("repeating.psys", Bytes(repeat));
    PSysDesc sheet = Plain();
    sheet.SetI32(kSheetColumns, 40), sheet.SetI32(kSheetRows, -3), sheet.SetI32(kAnimMode, 2);
    sheet.SetI32(kAnimMin, 0), sheet.SetI32(kAnimMax, 3000);
    seeds.Add("sheet_exponents.psys", Bytes(sheet));
    PSysDesc keys = Plain();
    keys.SetI32(kColourCount, 100), keys.SetI32(kSizeCount, -7);
    seeds.Add("key_counts.psys", Bytes(keys));
    PSysDesc floor = Plain();
    floor.SetI32(kFloorMode, 4), floor.SetI32(kCeilMode, 2), floor.SetI32(kDelayMin, 100), floor.SetI32(kDelayMax, 50);
    floor.SetV3(kAxisA, {0, 1, 0, 0});  // along y: the fixed basis
    seeds.Add("floor_delays.psys", Bytes(floor));
    PSysDesc triggered = Plain();
    triggered.SetI32(kFlags, int32_t(kPSysTriggered));
    std::vector<uint8_t> pair = Bytes(triggered);
    const std::vector<uint8_t> second = Bytes(Plain());
    pair.insert(pair.end(), second.begin(), second.end());
    seeds.Add("with_template.psys", pair);
    PSysDesc huge = Plain();
    huge.SetI32(kCount, 0x7FFFFFFF);
    seeds.Add("huge_count.psys", Bytes(huge));
    PSysDesc huge_rate = repeat;
    huge_rate.SetF32(kRate, 3e38f), huge_rate.SetI32(kLifeMax, 0x7FFFFFFF);
    seeds.Add("huge_rate.psys", Bytes(huge_rate));
}
