#pragma once
// Two characters' bodies touching: the physics step notes the pair of character proxies on its own thread (any
// worker, under a lock), and the AI update hands each pair to the two actors driving those characters on the main
// thread, where the actor table is (each actor's OnActorContact with the other).
#include <cstdint>
#include <utility>
#include <vector>

// The step's notice: proxy met other. A pair is kept once per AI update, whichever side saw it; a proxy meeting
// itself and null proxies are ignored. Thread-safe.
void NoteCharacterContact(const void* proxy, const void* other);
// Main thread: each pair noted since the last take whose proxies both belong to live actors' characters, in the
// order of the actors' ids (the lower id first), reaches both actors: first the lower id's OnActorContact with the
// higher, then the higher's with the lower. The number of pairs delivered; their ids go to delivered when given.
int TakeActorContacts(std::vector<std::pair<int32_t, int32_t>>* delivered = nullptr);
// The pairs not taken go with the level; the console lines start again.
void DropActorContacts();
// Pairs waiting for the next take.
int PendingActorContactCount();
