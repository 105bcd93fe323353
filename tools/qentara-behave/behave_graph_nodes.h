#pragma once
// The node clauses of a graph description: objects of any registered class, made through the class
// registry, with their fields in the object text form (behave_qbt.h) as one struct:
//   record NAME CLASS { field value ... }     at graph level, above its users: one shared object,
//                                             referred to as @NAME from the fields of the nodes below
//   target NAME [{ field value ... }]         the same for the game's shared target record
//                                             (hkABICustomTarget), which several nodes sense into and read
//   state ... modifier CLASS [NAME] { ... }   after the state's generator, several allowed: the
//                                             generator runs inside a modifier generator (a modifier
//                                             list of them when more than one), NAME the node's name
//   transition ... condition CLASS { ... }    after the transition's options, at most one of each:
//   transition ... effect CLASS { ... }       the condition gates it, the effect replaces the blend
// The braces may run over several lines; "..." words are texts. A record must be used.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/behaviour/bhv_node.h"

// One clause as the graph reader splits it: each word, whether it was quoted and its line.
struct BehaveGraphLine {
    int number = 0;
    std::vector<std::string> words;
    std::vector<uint8_t> quoted;
    std::vector<int> wordLines;

    void Add(std::string word, bool wasQuoted, int line);
    void Append(const BehaveGraphLine& more);  // the next line of a clause
    void Truncate(size_t count);
};

// The change in brace depth over a clause's words, quoted words not counting.
int BehaveBraceDepth(const BehaveGraphLine& line);

// The node clauses and records of one graph description (file), failures as "FILE:LINE: cause".
class BehaveGraphNodes {
public:
    explicit BehaveGraphNodes(std::string file) : m_file(std::move(file)) {}

    // `record NAME CLASS { ... }`.
    bool Record(const BehaveGraphLine& line, std::string& error);
    // `target NAME [{ ... }]`: a record of the game's target class.
    bool Target(const BehaveGraphLine& line, std::string& error);
    // Cuts the modifier clauses off a state line, from the first unquoted `modifier` at or after
    // word `from` outside braces, and makes them in line order.
    bool StateModifiers(BehaveGraphLine& line, size_t from, std::vector<BhvRef<BhvModifier>>& out, std::string& error);
    // Cuts the condition and effect clauses off a transition line the same way.
    bool TransitionNodes(BehaveGraphLine& line, size_t from, BhvRef<BhvCondition>& condition,
                         BhvRef<BhvTransitionEffect>& effect, std::string& error);
    // After the last clause: every record is used.
    bool CheckRecordsUsed(std::string& error) const;

    // The generator running inside the modifiers (unnamed wrappers).
    static BhvRef<BhvGenerator> Wrap(BhvGenerator* generator, const std::vector<BhvRef<BhvModifier>>& modifiers);

private:
    struct Shared {
        BhvRef<BhvObject> object;
        int line = 0;
        bool used = false;
    };

    bool Fail(int line, const std::string& cause, std::string& error) const;
    bool Cut(BehaveGraphLine& line, size_t from, std::initializer_list<std::string_view> kinds,
             std::vector<BehaveGraphLine>& clauses, std::string& error) const;
    // Makes the object of the class at word `at`, of the clause's kind, and reads its fields.
    BhvRef<BhvObject> Make(const BehaveGraphLine& clause, std::string_view kind, size_t at, std::string& error);

    std::string m_file;
    std::map<std::string, Shared> m_records;
};
