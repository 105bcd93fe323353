#pragma once
// The behaviour data's plain-text tables: name lists (one name a line at its id), the
// event-to-state pair tables, and the file-name rule of graph files.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One line of a name list. type is set on variable lists only ("int", "float", "bool", "pointer").
struct BehaveName {
    int32_t id = 0;
    std::string name;
    std::string type;
    std::string value;  // a variable's initial value as written, or empty
    int line = 0;
};

enum class BehaveNameKind {
    kPlain,     // ID NAME, the name running to the end of the line (it may hold spaces)
    kVariable,  // ID NAME TYPE [VALUE], whitespace-separated
};

// Ids above this are refused by the readers.
constexpr int32_t kBehaveMaxNameId = 65535;

// Reads a name list: '#' starts a comment, blank lines are skipped, ids rise strictly. False with
// "FILE:LINE: cause" in error.
bool BehaveReadNameList(const std::string& path, BehaveNameKind kind, std::vector<BehaveName>& out,
                        std::string& error);
bool BehaveParseNameList(const std::string& text, const std::string& path, BehaveNameKind kind,
                         std::vector<BehaveName>& out, std::string& error);

// One line of an event-to-state table: EVENT FROM TO RULE, FROM being `any` or global states
// separated by commas; RULE names the rule that relies on the pair.
struct BehavePair {
    int32_t eventId = 0;
    bool fromAny = false;
    std::vector<int32_t> fromStates;
    int32_t toState = 0;
    std::string reason;
    bool uninterruptible = false;  // the transition ignores events while it blends
    int line = 0;
};

bool BehaveReadPairs(const std::string& path, std::vector<BehavePair>& out, std::string& error);
bool BehaveParsePairs(const std::string& text, const std::string& path, std::vector<BehavePair>& out,
                      std::string& error);

// A graph's file name from its name: lower-cased, cut at the first '.', "_WN" added unless it
// ends in "_wn", then ".hkx".
std::string BehaveHkxFileName(const std::string& name);

// Calls each(line number, content) for every line with content ('#' comment cut, blanks trimmed);
// false with "FILE:LINE: cause" on an over-long line, or when each returns false (it sets error).
bool BehaveForEachLine(const std::string& text, const std::string& path, std::string& error,
                       const std::function<bool(int, const std::string&)>& each);

// Whole text of a file of at most maxBytes; false with a message when missing, unreadable or larger.
bool BehaveReadTextFile(const std::string& path, size_t maxBytes, std::string& out, std::string& error);
