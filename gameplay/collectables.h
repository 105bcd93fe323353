#pragma once
// Collectables: the story documents, items and medals the player finds. Each map has its own table, read from an
// XML document; collecting one marks it and the groups above it, keeps the collection order, scores it, and runs
// the completion awards. The device, the pick-ups and the level scripts collect; the panels read. Main thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameplay/per_map_table.h"

enum CollectableType : uint32_t {
    kCollectableJournal = 1,
    kCollectableEmail = 2,
    kCollectableEbook = 4,
    kCollectableFactFile = 8,
    kCollectableItem = 16,
    kCollectableMedal = 32,
};

// Record states: any non-zero state counts as collected.
enum CollectableState : int32_t {
    kCollectableNotCollected = 0,
    kCollectableKnown = 1,
    kCollectableGroupStarted = 3,
    kCollectableCollected = 4,
};

struct CollectableRecord {
    static constexpr int kMaxMembers = 32;
    static constexpr int kTextBytes = 128;
    uint32_t reserved;
    uint32_t type;
    int32_t id;
    int32_t score;
    // Bit 0 counts the record for completion and the found list; bits 1..4 mark the four completion sets.
    uint32_t flags;
    char title[kTextBytes], body[kTextBytes], from[kTextBytes], to[kTextBytes], owner[kTextBytes];
    char assetGroup[kTextBytes], assetName[kTextBytes];
    uint32_t spare;
    int32_t group;  // -1 top level, else the index of its group record
    int32_t members[kMaxMembers];
    int32_t memberCount;
    int32_t state;
    int32_t sequence;  // the collection counter when collected, -1 never
};
static_assert(sizeof(CollectableRecord) == 1064);

// What collecting reaches outside the table; filled at start-up, null entries do nothing.
struct QenCollectableHooks {
    void (*score)(const CollectableRecord& record);  // a record with a score above 0
    void (*showPanel)(int32_t mode, int32_t id);
    void (*unlockAchievement)(const char* name);
    void (*medalSound)();
};
extern QenCollectableHooks g_QenCollectableHooks;

class QenCollectables : public PerMapTable<CollectableRecord> {
public:
    static constexpr int kMaxSorted = 512;

    QenCollectables() : PerMapTable("Collectables") {}
    static QenCollectables& Get();

    void ProcessDocument(KSLXmlElement firstElement) override;
    void SetCurrentMap(int32_t map) { SelectMap(map); }
    void ClearMaps();

    int32_t FindIndex(int32_t id) const;
    CollectableRecord* FindById(int32_t id, int32_t* index = nullptr);

    bool IsCollected(int32_t id) const;
    void Collect(int32_t id);
    void Award(int32_t id, int32_t panelMode);
    void CollectOwnedBy(const char* owner);
    int ShowNextQueuedPanel();
    void RevealFound(const std::vector<int32_t>& foundIds);
    void MarkKnown(int32_t index);
    void CollectAll();
    void Reset();
    // Top-level records of the types in the mask (and of the owner when given) that are collected, or flagged
    // with bit 0 when byFlag; by state descending, sequence descending, id ascending. The count.
    int Sort(uint32_t typeMask, const char* owner, bool byFlag);
    int SortedCount() const { return m_sortedCount; }
    const CollectableRecord& Sorted(int position) const;

    // Panels' counts: top-level journals, flagged records of a type mask and how many of them are collected.
    int JournalCount() const;
    const CollectableRecord* Journal(int n) const;
    int FlaggedCount(uint32_t typeMask) const;
    int FlaggedCollected(uint32_t typeMask) const;

    // A counted event of the map (a broken rope is kind 19) reaches the table's counts.
    void CountCollection(int32_t kind);
    int32_t CollectionCount(int32_t kind) const;

    const std::vector<int32_t>& Found() const { return m_found; }
    const std::vector<int32_t>& PanelQueue() const { return m_panelQueue; }
    int32_t Counter() const { return m_counter; }

    // The checkpoint section of the current map: counter, states and sequences by id, the found list.
    void WriteSection(std::vector<uint8_t>& out) const;
    static int CheckSection(const uint8_t* data, uint32_t size);
    void ReadSection(const uint8_t* data, uint32_t size);

private:
    void CompletionCheck();

    int32_t m_sorted[kMaxSorted] = {};
    int32_t m_sortedCount = 0;
    std::vector<int32_t> m_found;
    std::vector<int32_t> m_panelQueue;
    int32_t m_counter = 0;
    CollectableRecord m_empty = {};
    int32_t m_counts[32] = {};
};
