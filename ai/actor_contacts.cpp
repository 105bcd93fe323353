// The characters' contacts delivered to their actors. The proxies are only compared, never read: one freed between
// the step and the take matches no live character and its pair is dropped.
#include "ai/actor_contacts.h"

#include <algorithm>
#include <mutex>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "character/character_controller.h"

namespace {

constexpr size_t kMostContactPairs = 128;  // distinct pairs a step may note; the rest wait for a later touch
constexpr int kLoggedContacts = 8;         // console lines a level

std::mutex s_contactLock;
std::vector<std::pair<const void*, const void*>> s_contactPairs;  // (lower address, higher address)
int s_contactsLogged = 0;

const CharacterController* CharacterOfActor(CActor& a) {
    if (a.character && a.character->controller) return a.character->controller;
    return a.GetCharacter();
}

// The live actor whose character moves on the proxy.
CActor* ActorOfProxy(CActorManager& m, const void* proxy) {
    for (CActor& a : m.Actors()) {
        const CharacterController* c = CharacterOfActor(a);
        if (c && static_cast<const void*>(c->proxy) == proxy) return &a;
    }
    return nullptr;
}

}  // namespace

void NoteCharacterContact(const void* proxy, const void* other) {
    if (!proxy || !other || proxy == other) return;
    const std::pair<const void*, const void*> pair = std::minmax(proxy, other);
    std::lock_guard<std::mutex> lock(s_contactLock);
    if (std::find(s_contactPairs.begin(), s_contactPairs.end(), pair) != s_contactPairs.end()) return;
    if (s_contactPairs.size() < kMostContactPairs) s_contactPairs.push_back(pair);
}

int TakeActorContacts(std::vector<std::pair<int32_t, int32_t>>* delivered) {
    std::vector<std::pair<const void*, const void*>> taken;
    {
        std::lock_guard<std::mutex> lock(s_contactLock);
        taken.swap(s_contactPairs);
    }
    CActorManager* m = GetActorManager();
    if (!m || taken.empty()) return 0;
    // By ids, not by the order the step's workers noted them: a replay delivers them alike.
    std::vector<std::pair<int32_t, int32_t>> ids;
    for (const auto& [p, q] : taken) {
        const CActor* a = ActorOfProxy(*m, p);
        const CActor* b = ActorOfProxy(*m, q);
        if (!a || !b || a == b) continue;
        ids.push_back(std::minmax(a->m_iId, b->m_iId));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    int count = 0;
    for (const auto& [low, high] : ids) {
        // Looked up again before each call: a reaction may take an actor out of the table.
        CActor* a = m->FindActorById(low);
        CActor* b = m->FindActorById(high);
        if (!a || !b) continue;
        if (s_contactsLogged < kLoggedContacts) {
            ++s_contactsLogged;
            ConsolePrint("AI: actors %d and %d touch\n", int(low), int(high));
        }
        a->OnActorContact(b);
        if ((b = m->FindActorById(high)) && (a = m->FindActorById(low))) b->OnActorContact(a);
        if (delivered) delivered->push_back({low, high});
        ++count;
    }
    return count;
}

void DropActorContacts() {
    std::lock_guard<std::mutex> lock(s_contactLock);
    s_contactPairs.clear();
    s_contactsLogged = 0;
}

int PendingActorContactCount() {
    std::lock_guard<std::mutex> lock(s_contactLock);
    return int(s_contactPairs.size());
}
