#pragma once
// The feedback report: one HTTP GET of "Feedback2.php" on the configured endpoint with the
// query keys uid, posx, posy, posz, savex, savey, savez and ver, sent from a background
// thread. With no endpoint set nothing is sent.
#include <cstdint>
#include <string>

constexpr int kFeedbackSlotCount = 8;
constexpr int kFeedbackDefaultTimeoutMs = 5000;

enum FeedbackSlotState { kFeedbackFree = 0, kFeedbackBusy = 1, kFeedbackSent = 2, kFeedbackFailed = 3 };

// The endpoint: an "http://" or "https://" URL without query or fragment; "Feedback2.php" is
// appended (with a '/' when missing). Empty switches the report off. 1 when accepted, 0 with
// a message (the endpoint is then off). Also the console command "qenta.feedbackendpoint".
int SetFeedbackEndpoint(const char* url);
std::string GetFeedbackEndpoint();
void SetFeedbackTimeoutMs(int32_t ms);

// Query text of one report with every value percent-encoded.
std::string BuildFeedbackQuery(uint32_t id, const float position[3], const float save[3], const char* version);

// Fills the first free slot and starts its send; returns the slot, or -1 when the report is
// off, the arguments are bad or every slot is busy (the report is dropped).
int SendFeedbackReport(uint32_t id, const float position[3], const float save[3]);
int FeedbackSlotStatus(int slot);
// HTTP status of a finished send; 0 when none.
int32_t FeedbackSlotHttpStatus(int slot);
// Marks finished slots free again.
void ReleaseFinishedFeedbackSlots();
// Waits for every send in flight (shut-down).
void WaitFeedbackReports();

// The feedback screen's topic tree: nodes counted from 0, each with up to seven sub-nodes. The texts are
// 128-byte UTF-8 fields that need not end in a terminator. Empty until the game flow fills it.
constexpr int kFeedbackTopicNodes = 64;
constexpr int kFeedbackTopicTextBytes = 128;
constexpr int kFeedbackTopicSubNodes = 7;
struct FeedbackTopicNode {
    uint32_t id;
    char title[kFeedbackTopicTextBytes];
    char label[kFeedbackTopicTextBytes];
    int32_t subNodeCount;
    int32_t subNodes[kFeedbackTopicSubNodes];
    int32_t parent;
};
struct FeedbackTopicTree {
    int32_t count;
    int32_t enabled;
    FeedbackTopicNode nodes[kFeedbackTopicNodes];
};
extern FeedbackTopicTree FeedbackTopics;
// The node, null outside 0..count-1 (a count above the array reads as the array).
const FeedbackTopicNode* FeedbackTopicAt(int node);
// Sends the node's id as a report with the two positions; the slot, or -1 while feedback is disabled, for an
// invalid node, or when the report is dropped.
int SendFeedbackTopic(int node, const float position[3], const float save[3]);
