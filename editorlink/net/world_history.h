#pragma once
// The world server's edit history in the client role: every commit any editor made, in order, with its author.
// The network thread keeps two byte lists of history records and rebuilds the live map from them through the
// commit chain. A record is {author, frame (id, length L, payload), optional trailer {0xDA7E713E, value}, one
// unread word}; every size the server sends is checked against its message before use.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class ZWMap;

constexpr uint32_t kZWHistoryMessage = 0x30000001u;
constexpr uint32_t kZWHistoryMessageLater = 0x30000004u;
constexpr uint32_t kZWHistoryBatch = 0x3000000Bu;
constexpr size_t kZWHistoryHeader = 36;

struct ZWHistoryList {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
};

struct ZWHistoryState {
    ZWHistoryList lists[2];
    std::atomic<int32_t> historyPending{1};
    std::atomic<int32_t> firstReplayPending{1};
    std::atomic<int32_t> replayRunning{0};
    std::atomic<uint32_t> replayProgress{0};  // 0..65535
    std::atomic<uint32_t> localUser{0};       // from the world server's login answer
    uint32_t refusals = 0;                    // messages refused as malformed
    // The world-server receive channel: bytes of the message under way held and expected (8 until its header
    // is in, then 8 + its payload length).
    std::atomic<uint64_t> receiveHeld{0};
    std::atomic<uint64_t> receiveExpected{8};
};
ZWHistoryState& ZWHistory();
// Both lists empty, every word back to its start value and the uid base and counter a login set restarted.
void ZWResetHistory();

// The host's world-server callback: history messages reach it with their length negated (consumed), every
// other world-server message with its length, a lost connection as (null, 0).
using ZWWorldServerCallback = void (*)(const uint8_t* message, int64_t length);
void ZWSetWorldServerCallback(ZWWorldServerCallback callback);

// The map the history rebuilds (the live map by default).
void ZWSetHistoryMap(ZWMap* map);
ZWMap* ZWHistoryMap();

// Every message from the world server passes here first (network thread).
void ZWWorldServerFilter(const uint8_t* message, size_t length);
// A batch 0x3000000B: each entry inflated to exactly its unpacked size (at most the link's frame cap) and
// filtered in order. 0, with a message and nothing delivered past the bad entry, when an entry is malformed.
int UnpackWorldServerBatch(const uint8_t* message, size_t length);
// A history message's payload (at least the 36-byte header for new records). 1 handled, 0 refused with a
// message (the lists and the map unchanged).
int HandleHistoryMessage(const uint8_t* payload, size_t length);

// Rebuilds the map from records: keep 0 clears it first; records are applied through the chain in list order
// and the replay progress follows them. The caller holds the map access lock.
void ReplayCommitHistory(ZWMap& map, const uint8_t* list1, size_t size1, const uint8_t* list2, size_t size2,
                         int keep, uint32_t count1, uint32_t count2);
// Both whole lists with keep 0, under the map access lock.
void ReplayWholeHistory(ZWMap& map);

// Byte length of the record at data (16 + L, or 24 + L with the trailer); 0 when it does not fit in size.
size_t HistoryRecordLength(const uint8_t* data, size_t size);
