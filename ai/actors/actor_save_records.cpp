// The actor section of a checkpoint: writing the records of the live actors, checking a block from outside (it may
// come from remote storage) and restoring the actors from it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "app/core/hash.h"
#include "game/checkpoint.h"

namespace {

constexpr size_t kShortRecord = 8;
// The incidental that a restore leaves where it was saved.
constexpr const char* kStaysWhereSaved = "Quillfort";

// The name hash of an actor: 0 without a controller (the player's pawn counts its character record as one).
uint32_t NameHashOf(const CActor& a) {
    return a.HasController() ? HashFileName(a.m_szName) : 0;
}

int32_t Word(const uint8_t* p, int index) {
    int32_t v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

float FloatWord(const uint8_t* p, int index) {
    float v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

// A restored NPC that lives and is not under script control goes back to a spawn point of its record; the player
// keeps the checkpoint's place (her record's spawn point is the level's start).
bool IsReplacedOnRestore(int32_t type, float health, int32_t scriptControlled) {
    return type != ActorType_Player && health > 0.0f && scriptControlled == 0;
}

bool Refuse(std::string* why, const char* format, long a = 0, long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    if (why) *why = text;
    return false;
}

}  // namespace

int ActorSaveRecordSize(int32_t type) {
    switch (type) {
    case ActorType_Player: case ActorType_Cindral: case ActorType_Incidental: case ActorType_Engineer:
    case ActorType_Pyra: return 92;
    case ActorType_PyraHead: return 96;
    default: return int(kShortRecord);
    }
}

bool CActorManager::WriteSaveRecords(void** outBlock, size_t* outSize) {
    if (!outBlock || !outSize) return false;
    *outBlock = nullptr;
    size_t size = 4;
    int32_t count = 0;
    for (const CActor* a : m_apLiveActors)
        if (a) size += size_t(ActorSaveRecordSize(a->m_eType)), ++count;
    const size_t rounded = (size + 15) & ~size_t(15);
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(16, rounded));
    if (!block) return false;
    std::memset(block, 0, rounded);
    std::memcpy(block, &count, 4);
    size_t at = 4;
    int32_t written = 0;
    for (const CActor* a : m_apLiveActors) {
        if (!a) continue;
        ActorSaveRecord r = {};
        r.type = a->m_eType;
        r.nameHash = NameHashOf(*a);
        const Vec3 p = a->GetPosition();
        r.yaw = std::atan2(a->m_vFacing.y, a->m_vFacing.x);
        r.position[0] = p.x, r.position[1] = p.y, r.position[2] = p.z;
        r.behaviourState = g_ActorCharacterHooks.behaviourState ? g_ActorCharacterHooks.behaviourState(*a) : 0;
        r.health = a->m_fHealth;
        r.breath = a->m_fBreath;
        r.injury[0] = a->m_afInjury[0], r.injury[1] = a->m_afInjury[1];
        r.active = a->m_bActive ? 1 : 0;
        r.saveFlag = a->m_bSaveFlag ? 1 : 0;
        r.animation = a->m_eAnimation;
        r.looted = a->m_bLooted;
        r.flags = (a->m_bSaveBit ? 1 : 0) | (a->m_bRespawnEnabled ? 2 : 0);
        r.scriptControlled = a->m_bScriptControlled;
        r.activeRequest = a->m_iActiveRequest;
        r.characterFlag2 = a->m_iCharacterFlag2;
        r.respawnsLeft = a->m_iRespawnsLeft;
        r.teamLives = g_ActorCharacterHooks.teamLives ? g_ActorCharacterHooks.teamLives(*a) : 0;
        r.countdown = a->m_fCountdown;
        if (a->m_eType == ActorType_PyraHead && g_ActorCharacterHooks.headMode) r.headMode = g_ActorCharacterHooks.headMode(*a);
        const size_t n = size_t(ActorSaveRecordSize(a->m_eType));
        std::memcpy(block + at, &r, n);
        at += n;
        ++written;
    }
    *outBlock = block;
    *outSize = size;
    return written == count && at == size;
}

void CActorManager::FreeSaveBlock(void* block) { std::free(block); }

int CActorManager::ValidateSaveBlock(size_t size, const void* block, std::string* why) {
    if (!block) return Refuse(why, "no actor block"), -1;
    if (size < 4) return Refuse(why, "the actor block is %ld bytes, shorter than its count", long(size)), -1;
    const auto* bytes = static_cast<const uint8_t*>(block);
    const int32_t count = Word(bytes, 0);
    if (count < 0 || count > kMaxActorSaveRecords)
        return Refuse(why, "the actor block counts %ld records (0..%ld)", count, kMaxActorSaveRecords), -1;
    size_t at = 4;
    for (int32_t k = 0; k < count; ++k) {
        if (size - at < 4) return Refuse(why, "actor record %ld starts past the block's end (%ld bytes)", k, long(size)), -1;
        const int32_t type = Word(bytes + at, 0);
        if (type < 0 || type > ActorType_PyraHead) return Refuse(why, "actor record %ld: type %ld is no actor type", k, type), -1;
        const size_t n = size_t(ActorSaveRecordSize(type));
        if (size - at < n)
            return Refuse(why, "actor record %ld (%ld bytes) runs past the block's end", k, long(n)), -1;
        if (n > kShortRecord) {
            const int32_t animation = Word(bytes + at, 13);
            if (animation < 0 || animation >= AN_Count)
                return Refuse(why, "actor record %ld: animation state %ld is not 0..41", k, animation), -1;
            const int32_t request = Word(bytes + at, 17);
            if (request < -1 || request >= kMaxBehaviourRequest)
                return Refuse(why, "actor record %ld: behaviour request %ld out of range", k, request), -1;
        }
        at += n;
    }
    if (at != size)
        return Refuse(why, "the actor records make %ld bytes, the block is %ld", long(at), long(size)), -1;
    return count;
}

bool CActorManager::ReadRecords(size_t size, const void* block, bool playerOnly, std::string* why) {
    std::string reason;
    const int count = ValidateSaveBlock(size, block, &reason);
    if (count < 0) {
        ConsolePrint("Actors: save block refused: %s\n", reason.c_str());
        if (why) *why = reason;
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(block);
    size_t at = 4;
    for (int k = 0; k < count; ++k) {
        const int32_t type = Word(bytes + at, 0);
        if (!playerOnly || type == ActorType_Player) RestoreActorRecord(bytes + at);
        at += size_t(ActorSaveRecordSize(type));
    }
    return true;
}

bool CActorManager::ReadSaveRecords(size_t size, const void* block, std::string* why) {
    if (!ReadRecords(size, block, false, why)) return false;
    m_bRestoredFromSave = 1;
    m_iRegionCount = 0;
    return true;
}

bool CActorManager::ReadPlayerSaveRecords(size_t size, const void* block, std::string* why) {
    return ReadRecords(size, block, true, why);
}

bool CActorManager::FindPlayerSaveRecord(const void* block, size_t size, Vec4* out) {
    const int count = ValidateSaveBlock(size, block, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(block);
    size_t at = 4;
    for (int k = 0; k < count; ++k) {
        const int32_t type = Word(bytes + at, 0);
        if (type == ActorType_Player) {
            if (out) *out = Vec4{FloatWord(bytes + at, 3), FloatWord(bytes + at, 4), FloatWord(bytes + at, 5),
                                 FloatWord(bytes + at, 2)};
            return true;
        }
        at += size_t(ActorSaveRecordSize(type));
    }
    return false;
}

// The record was checked by ValidateSaveBlock; returns the bytes consumed.
int CActorManager::RestoreActorRecord(const uint8_t* record) {
    const int32_t type = Word(record, 0);
    const int size = ActorSaveRecordSize(type);
    if (size == int(kShortRecord)) return size;
    const uint32_t hash = uint32_t(Word(record, 1));
    CActor* a = hash ? FindOrCreateActor(type, hash) : nullptr;
    if (!a) return size;
    const float yaw = FloatWord(record, 2);
    Vec3 position = MakeVec3(FloatWord(record, 3), FloatWord(record, 4), FloatWord(record, 5));
    a->m_fHealth = a->m_fHealthAtUpdate = FloatWord(record, 7);
    a->SwitchOffLightIfDead();
    a->m_fBreath = FloatWord(record, 8);
    a->m_afInjury[0] = FloatWord(record, 9);
    a->m_afInjury[1] = FloatWord(record, 10);
    a->m_bActive = Word(record, 11) != 0;
    a->m_bSaveFlag = Word(record, 12) != 0;
    a->m_eAnimation = Word(record, 13);
    a->m_bLooted = Word(record, 14);
    a->m_bSaveBit = Word(record, 15) & 1;
    if (Word(record, 15) & 2) a->m_bRespawnEnabled = 1;
    a->m_iRespawnsLeft = Word(record, 19);
    const float countdown = FloatWord(record, 21);
    if (type != ActorType_Player && a->m_fHealth > 0.0f && countdown > a->m_fCountdown) a->m_fCountdown = countdown;
    if (g_ActorCharacterHooks.setTeamLives) g_ActorCharacterHooks.setTeamLives(*a, Word(record, 20));
    if (g_ActorCharacterHooks.restartTeam && a->HasController()) g_ActorCharacterHooks.restartTeam(*a);
    float placedYaw = yaw;
    if (IsReplacedOnRestore(type, a->m_fHealth, Word(record, 16)) &&
        !(type == ActorType_Incidental && std::strcmp(a->m_szName, kStaysWhereSaved) == 0) &&
        g_ActorCharacterHooks.drawSpawnPoint && g_ActorCharacterHooks.drawSpawnPoint(*a, &position, &placedYaw))
        ConsolePrint("Actors: %d \"%.64s\" restored at a spawn point of its record, (%.0f, %.0f, %.0f)\n", int(a->m_iId),
                     a->m_szName, double(position.x), double(position.y), double(position.z));
    a->SetFacing(std::cos(placedYaw), std::sin(placedYaw), 0.0f, true, true);
    if (type != ActorType_Player && a->m_pController && g_ActorCharacterHooks.resetController)
        g_ActorCharacterHooks.resetController(*a);
    a->SetPosition(position, true);
    if (g_ActorCharacterHooks.placeCharacter && a->GetCharacter())
        g_ActorCharacterHooks.placeCharacter(*a, placedYaw, position);
    if (!a->IsDead()) a->m_iHitReaction = 10, a->m_iReactionState = 7;
    a->m_iActiveRequest = Word(record, 17);
    a->m_bScriptControlled = Word(record, 16) != 0;
    a->m_iCharacterFlag2 = Word(record, 18) != 0;
    if (g_ActorCharacterHooks.mirrorFlags) g_ActorCharacterHooks.mirrorFlags(*a);
    if (type == ActorType_PyraHead && g_ActorCharacterHooks.resetHeadController)
        g_ActorCharacterHooks.resetHeadController(*a, Word(record, 23));
    return size;
}

namespace {

int WriteActorSection(ByteWriter& out, void*) {
    void* block = nullptr;
    size_t size = 0;
    const bool ok = GetActorManager()->WriteSaveRecords(&block, &size);
    if (ok) out.Bytes(block, size);
    CActorManager::FreeSaveBlock(block);
    return ok ? 1 : 0;
}

// An empty section (a checkpoint written before actors were saved) leaves the actors as they are.
int CheckActorSection(const uint8_t* data, uint32_t size, void*) {
    if (size == 0) return 1;
    std::string why;
    if (CActorManager::ValidateSaveBlock(size, data, &why) >= 0) return 1;
    ConsolePrint("Checkpoint: actor section refused: %s\n", why.c_str());
    return 0;
}

void ApplyActorSection(const uint8_t* data, uint32_t size, void*) {
    if (size) GetActorManager()->ReadSaveRecords(size, data);
}

// The digest of what a read gives back: every record but its behaviour state, which is the character's (the read
// does not set it; the characters are built again after a respawn), and but the yaw and place of a record the read
// puts back on a spawn point of its NPC record (a living NPC not under script control). A block that does not check
// out hashes whole.
uint32_t ActorSectionDigest(const uint8_t* data, uint32_t size) {
    if (CActorManager::ValidateSaveBlock(size, data, nullptr) < 0) return CheckpointBytesHash(data, size);
    constexpr uint32_t kYawAt = 4 * 2, kBehaviourStateAt = 4 * 6;
    uint32_t h = CheckpointBytesHash(data, 4);
    for (uint32_t at = 4; at < size;) {
        const int32_t type = Word(data + at, 0);
        const uint32_t n = uint32_t(ActorSaveRecordSize(type));
        if (n > kShortRecord) {
            const bool replaced = IsReplacedOnRestore(type, FloatWord(data + at, 7), Word(data + at, 16));
            h = CheckpointBytesHash(data + at, replaced ? kYawAt : kBehaviourStateAt, h);
            h = CheckpointBytesHash(data + at + kBehaviourStateAt + 4, n - kBehaviourStateAt - 4, h);
        } else {
            h = CheckpointBytesHash(data + at, n, h);
        }
        at += n;
    }
    return h;
}

}  // namespace

int InstallActorCheckpointSection() {
    const int ok =
        RegisterCheckpointSection(kSectionAI, {WriteActorSection, CheckActorSection, ApplyActorSection, nullptr});
    SetCheckpointSectionDigest(kSectionAI, ActorSectionDigest);
    return ok;
}
