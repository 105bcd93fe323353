#include "tools/qentara-behave/behave_graph_nodes.h"

#include <algorithm>

#include "platform/behaviour/bhv_generators.h"
#include "tools/qentara-behave/behave_lexer.h"
#include "tools/qentara-behave/behave_qbt.h"

namespace {

constexpr size_t kMaxModifiersOnState = 64;

bool OpensBody(const BehaveGraphLine& line, size_t i) {
    return i < line.words.size() && !line.quoted[i] && line.words[i][0] == '{';
}

// The first word after the clause's keyword that opens its fields; the word count when none does.
size_t BodyAt(const BehaveGraphLine& line) {
    size_t i = 1;
    while (i < line.words.size() && !OpensBody(line, i)) ++i;
    return i;
}

constexpr const char* kTargetClass = "hkABICustomTarget";

const char* Usage(std::string_view kind) {
    if (kind == "target") return "expected: target NAME [{ field value ... }]";
    if (kind == "modifier") return "expected: modifier CLASS [NAME] { field value ... }";
    if (kind == "condition") return "expected: condition CLASS { field value ... }";
    if (kind == "effect") return "expected: effect CLASS { field value ... }";
    return "expected: record NAME CLASS { field value ... }";
}

// The word past the one whose '}' closes the body opened at word `at`; 0 when the braces do not
// close at the end of a word (cause in why).
size_t BodyEnd(const BehaveGraphLine& line, size_t at, std::string& why) {
    int depth = 0;
    for (size_t i = at; i < line.words.size(); ++i) {
        if (line.quoted[i]) continue;
        const std::string& w = line.words[i];
        for (size_t c = 0; c < w.size(); ++c) {
            if (w[c] == '{') ++depth;
            if (w[c] != '}') continue;
            if (--depth == 0) {
                if (c + 1 == w.size()) return i + 1;
                why = "'" + w.substr(c + 1) + "' after the '}' of the fields";
                return 0;
            }
        }
    }
    why = "'{' is not closed";
    return 0;
}

// The object text of words [begin, end), each word on its own line again.
std::string BodyText(const BehaveGraphLine& line, size_t begin, size_t end) {
    std::string text;
    int at = line.wordLines[begin];
    for (size_t i = begin; i < end; ++i) {
        for (; at < line.wordLines[i]; ++at) text += '\n';
        if (!text.empty() && text.back() != '\n') text += ' ';
        text += line.quoted[i] ? BehaveQuote(line.words[i]) : line.words[i];
    }
    return text;
}

// What the clause's kind wants when the object is not of it; null when it is (records take any class).
const char* WrongKind(std::string_view kind, BhvObject& object) {
    if (kind == "modifier") return dynamic_cast<BhvModifier*>(&object) ? nullptr : "a modifier";
    if (kind == "condition") return dynamic_cast<BhvCondition*>(&object) ? nullptr : "a condition";
    if (kind == "effect") return dynamic_cast<BhvTransitionEffect*>(&object) ? nullptr : "a transition effect";
    return nullptr;
}

// A record name must read back as one word after '@'.
bool IsRecordName(const std::string& name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '"' || c == '#' || c == '(' || c == ')' || c == '[' || c == ']' ||
               c == '{' || c == '}';
    });
}

}  // namespace

void BehaveGraphLine::Add(std::string word, bool wasQuoted, int line) {
    words.push_back(std::move(word));
    quoted.push_back(wasQuoted ? 1 : 0);
    wordLines.push_back(line);
}

void BehaveGraphLine::Append(const BehaveGraphLine& more) {
    words.insert(words.end(), more.words.begin(), more.words.end());
    quoted.insert(quoted.end(), more.quoted.begin(), more.quoted.end());
    wordLines.insert(wordLines.end(), more.wordLines.begin(), more.wordLines.end());
}

void BehaveGraphLine::Truncate(size_t count) {
    words.resize(count);
    quoted.resize(count);
    wordLines.resize(count);
}

int BehaveBraceDepth(const BehaveGraphLine& line) {
    int depth = 0;
    for (size_t i = 0; i < line.words.size(); ++i) {
        if (line.quoted[i]) continue;
        for (char c : line.words[i]) {
            if (c == '{') ++depth;
            if (c == '}') --depth;
        }
    }
    return depth;
}

bool BehaveGraphNodes::Fail(int line, const std::string& cause, std::string& error) const {
    error = BehaveWhere(m_file.c_str(), line, cause);
    return false;
}

bool BehaveGraphNodes::Cut(BehaveGraphLine& line, size_t from, std::initializer_list<std::string_view> kinds,
                           std::vector<BehaveGraphLine>& clauses, std::string& error) const {
    auto isKind = [&](size_t i) {
        return !line.quoted[i] && std::find(kinds.begin(), kinds.end(), line.words[i]) != kinds.end();
    };
    size_t start = line.words.size();
    int depth = 0;
    for (size_t i = 0; i < line.words.size(); ++i) {
        if (i >= from && depth == 0 && isKind(i)) {
            start = i;
            break;
        }
        if (line.quoted[i]) continue;
        for (char c : line.words[i]) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    }
    for (size_t i = start; i < line.words.size();) {
        if (!isKind(i)) return Fail(line.wordLines[i], "'" + line.words[i] + "' where a node clause belongs", error);
        size_t body = i + 1;
        while (body < line.words.size() && !OpensBody(line, body)) ++body;
        if (body == line.words.size()) return Fail(line.wordLines[i], Usage(line.words[i]), error);
        std::string why;
        const size_t end = BodyEnd(line, body, why);
        if (!end) return Fail(line.wordLines[body], why, error);
        BehaveGraphLine clause;
        clause.number = line.wordLines[i];
        for (size_t k = i; k < end; ++k) clause.Add(line.words[k], line.quoted[k], line.wordLines[k]);
        clauses.push_back(std::move(clause));
        i = end;
    }
    line.Truncate(start);
    return true;
}

BhvRef<BhvObject> BehaveGraphNodes::Make(const BehaveGraphLine& clause, std::string_view kind, size_t at,
                                         std::string& error) {
    const std::string& className = clause.words[at];
    const int line = clause.wordLines[at];
    BhvRef<BhvObject> object = BhvRef<BhvObject>::Adopt(BhvClassRegistry::Get().Create(className.c_str()));
    if (!object) {
        Fail(line, "'" + className + "' is not a registered class", error);
        return nullptr;
    }
    if (const char* wants = WrongKind(kind, *object)) {
        Fail(line, className + " is not " + wants, error);
        return nullptr;
    }
    // A modifier's name stands between its class and its body.
    const size_t body = BodyAt(clause);
    auto* node = dynamic_cast<BhvNode*>(object.Get());
    const bool named = kind == "modifier" && body == at + 2;
    if (named) node->name = clause.words[at + 1];
    const std::string text = BodyText(clause, body, clause.words.size());
    const QbtLookup lookup = [this](const std::string& word) -> BhvObject* {
        if (word.size() < 2 || word[0] != '@') return nullptr;
        auto it = m_records.find(word.substr(1));
        if (it == m_records.end()) return nullptr;
        it->second.used = true;
        return it->second.object.Get();
    };
    if (!QbtReadFields(text.data(), text.size(), m_file.c_str(), clause.wordLines[body], *object, lookup, error))
        return nullptr;
    if (named && node->name != clause.words[at + 1]) {
        Fail(line, "the name of " + clause.words[at + 1] + " is given twice", error);
        return nullptr;
    }
    return object;
}

bool BehaveGraphNodes::Record(const BehaveGraphLine& line, std::string& error) {
    const std::vector<std::string>& w = line.words;
    std::string why;
    if (w.size() < 4 || BodyAt(line) != 3) return Fail(line.number, Usage("record"), error);
    const size_t end = BodyEnd(line, 3, why);
    if (!end) return Fail(line.number, why, error);
    if (end < w.size()) return Fail(line.wordLines[end], "'" + w[end] + "' after the '}' of the fields", error);
    if (!IsRecordName(w[1])) return Fail(line.number, "record name '" + w[1] + "' is not one word", error);
    auto known = m_records.find(w[1]);
    if (known != m_records.end())
        return Fail(line.number, "record " + w[1] + " stands twice (line " + std::to_string(known->second.line) + ")", error);
    BhvRef<BhvObject> object = Make(line, "record", 2, error);
    if (!object) return false;
    m_records[w[1]] = Shared{object, line.number, false};
    return true;
}

bool BehaveGraphNodes::Target(const BehaveGraphLine& line, std::string& error) {
    const std::vector<std::string>& w = line.words;
    if (w.size() < 2 || line.quoted[1] || (w.size() > 2 && !OpensBody(line, 2))) return Fail(line.number, Usage("target"), error);
    // The same clause as a record of the target class, with empty fields when none are given.
    BehaveGraphLine record;
    record.number = line.number;
    record.Add("record", false, line.number);
    record.Add(w[1], false, line.wordLines[1]);
    record.Add(kTargetClass, false, line.wordLines[1]);
    if (w.size() == 2) {
        record.Add("{", false, line.number);
        record.Add("}", false, line.number);
    }
    for (size_t i = 2; i < w.size(); ++i) record.Add(w[i], line.quoted[i] != 0, line.wordLines[i]);
    return Record(record, error);
}

bool BehaveGraphNodes::StateModifiers(BehaveGraphLine& line, size_t from, std::vector<BhvRef<BhvModifier>>& out,
                                      std::string& error) {
    std::vector<BehaveGraphLine> clauses;
    if (!Cut(line, from, {"modifier"}, clauses, error)) return false;
    for (const BehaveGraphLine& c : clauses) {
        if (BodyAt(c) != 2 && BodyAt(c) != 3) return Fail(c.number, Usage("modifier"), error);
        if (out.size() >= kMaxModifiersOnState) return Fail(c.number, "too many modifiers on one state", error);
        BhvRef<BhvObject> object = Make(c, "modifier", 1, error);
        if (!object) return false;
        out.push_back(BhvRef<BhvModifier>::Share(dynamic_cast<BhvModifier*>(object.Get())));
    }
    return true;
}

bool BehaveGraphNodes::TransitionNodes(BehaveGraphLine& line, size_t from, BhvRef<BhvCondition>& condition,
                                       BhvRef<BhvTransitionEffect>& effect, std::string& error) {
    std::vector<BehaveGraphLine> clauses;
    if (!Cut(line, from, {"condition", "effect"}, clauses, error)) return false;
    for (const BehaveGraphLine& c : clauses) {
        const std::string& kind = c.words[0];
        if (BodyAt(c) != 2) return Fail(c.number, Usage(kind), error);
        const bool isCondition = kind == "condition";
        if (isCondition ? bool(condition) : bool(effect)) return Fail(c.number, "a transition takes one " + kind, error);
        BhvRef<BhvObject> object = Make(c, kind, 1, error);
        if (!object) return false;
        if (isCondition) condition = BhvRef<BhvCondition>::Share(dynamic_cast<BhvCondition*>(object.Get()));
        else effect = BhvRef<BhvTransitionEffect>::Share(dynamic_cast<BhvTransitionEffect*>(object.Get()));
    }
    return true;
}

bool BehaveGraphNodes::CheckRecordsUsed(std::string& error) const {
    const Shared* first = nullptr;
    const std::string* name = nullptr;
    for (const auto& [n, r] : m_records)
        if (!r.used && (!first || r.line < first->line)) first = &r, name = &n;
    return !first || Fail(first->line, "record " + *name + " is not used", error);
}

BhvRef<BhvGenerator> BehaveGraphNodes::Wrap(BhvGenerator* generator, const std::vector<BhvRef<BhvModifier>>& modifiers) {
    if (modifiers.empty()) return BhvRef<BhvGenerator>::Share(generator);
    if (modifiers.size() == 1) return BhvModifierGenerator::Make(nullptr, modifiers[0].Get(), generator);
    BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
    for (const BhvRef<BhvModifier>& m : modifiers) list->AddModifier(m.Get());
    return BhvModifierGenerator::Make(nullptr, list.Get(), generator);
}
