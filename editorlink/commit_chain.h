#pragma once
// The commit apply chain: a commit message (id 0x4xxxxxxx) is applied to the map in the area slot it names,
// offered to 27 appliers in a fixed order, one per family of map records; a kind that none takes goes to the
// game-side fallback. The area current before is current again afterwards.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

class ZWMap;

constexpr uint32_t kZWCommitKindMask = 0xF0007FFFu;
constexpr int kZWCommitChainLength = 27;
constexpr int kZWCommitSlots = 1024;

// The kind of a commit id: bits 28-31 and 0-14.
inline uint32_t CommitKind(uint32_t id) { return id & kZWCommitKindMask; }
// The area slot an id names: ((id >> 16) + 1) & 0x7ff; slot 0 is map-wide, area k is slot k + 1.
inline uint32_t CommitSlot(uint32_t id) { return ((id >> 16) + 1u) & 0x7FFu; }
// The map's area index of a slot: slot 0 is the map-wide area -1.
inline int CommitSlotArea(uint32_t slot) { return int(slot) - 1; }

// One of the 205 kinds that always apply to slot 0.
bool IsMapWideCommitKind(uint32_t id);
// The follow-up category (0-28) of the kind; 0 for a kind no row lists.
int GetCommitCategoryOfKind(uint32_t id);
// The same from a message's id (only the id is read); 0 for a message shorter than a word.
int GetCommitCategory(const uint8_t* message, size_t length);

// A commit in the chain: the whole message, its length (8 + payload) and the payload.
struct ZWCommit {
    uint32_t id;
    const uint8_t* payload;
    uint32_t size;  // payload bytes
    // Payload word at byte offset, 0 past the end.
    uint32_t Word(uint32_t offset) const;
    float Float(uint32_t offset) const;
    // True when the floats at the offsets are finite numbers; otherwise the commit is reported refused (its kind
    // and what the floats are) and false: no map record takes a NaN or an infinity from the editor.
    bool FiniteFloats(std::initializer_list<uint32_t> offsets, const char* what) const;
    bool Has(uint32_t bytes) const { return size >= bytes; }
};

// An applier: compares *kindWord with its kinds; when one matches it applies the commit and writes 0.
using ZWCommitApplier = void (*)(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
// Chain position (1-27) -> applier, null while its family is not built.
ZWCommitApplier GetCommitApplier(int position);
void SetCommitApplier(int position, ZWCommitApplier applier);
// The game-side handler of kinds no applier takes; without one the game map takes its game data
// (game_data_commits.h) and any other kind is reported once.
using ZWCommitFallback = void (*)(ZWMap& map, const ZWCommit& commit);
void SetCommitFallback(ZWCommitFallback fallback);
// Kinds reported by the least fallback so far (tests).
int CommitFallbackReports();
void ResetCommitFallbackReports();

// Applies one commit message. A message whose header length does not match (8 + L <= length) or whose slot
// is 1024 or more changes nothing. 1 when it went down the chain.
int ApplyCommitMessage(ZWMap& map, const uint8_t* message, size_t length);
