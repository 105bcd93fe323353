// The checkpoint's actor block read into a table holding a player, two NPCs and a bullet: a block is either
// refused whole, leaving the table as it was, or restored; FindPlayerSaveRecord reads within the given size. Then
// the table's own block is accepted.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

ActorCharacterRecord g_playerRecord = {};

void Populate(CActorManager& m) {
    m.Reset();
    ReleaseAllControllers();
    CActor* player = m.CreateActor(ActorType_Player, "Marra");
    player->character = &g_playerRecord;
    player->SetPosition(MakeVec3(10, 20, 30), true);
    CreateNpcActor(ActorType_Cindral, "Guard01", 3)->m_fHealth = 0.5f;
    CreateNpcActor(ActorType_PyraHead, "Head", 4);
    m.CreateActor(ActorType_Bullet);
}

std::vector<uint8_t> Written(CActorManager& m) {
    void* block = nullptr;
    size_t size = 0;
    if (!m.WriteSaveRecords(&block, &size)) std::abort();
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    CActorManager::FreeSaveBlock(block);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CActorManager& m = *GetActorManager();
    Populate(m);
    const std::vector<uint8_t> before = Written(m);
    // A copy the exact size of the input, so that a read past it is caught.
    std::vector<uint8_t> block(data, data + size);
    Vec4 start{};
    CActorManager::FindPlayerSaveRecord(block.data(), block.size(), &start);
    std::string why;
    const bool valid = CActorManager::ValidateSaveBlock(block.size(), block.data(), &why) >= 0;
    if (m.ReadSaveRecords(block.size(), block.data(), &why) != valid) std::abort();
    if (!valid && (Written(m) != before || why.empty())) std::abort();
    // The table's own block is accepted.
    Populate(m);
    const std::vector<uint8_t> own = Written(m);
    if (!m.ReadSaveRecords(own.size(), own.data(), &why)) std::abort();
    m.Reset();
    ReleaseAllControllers();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    CActorManager& m = *GetActorManager();
    Populate(m);
    seeds.Add("actors", Written(m));
    m.CreateActor(ActorType_Grenade);
    seeds.Add("actors-grenade", Written(m));
    m.Reset();
    ReleaseAllControllers();
    seeds.Add("empty", Written(m));
}
