#include "tools/qentara-behave/behave_graph_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tools/qentara-behave/behave_graph_nodes.h"
#include "tools/qentara-behave/behave_anim.h"
#include "tools/qentara-behave/behave_graph_events.h"

namespace {

constexpr size_t kMaxLineChars = 4096;
constexpr size_t kMaxWords = 1024;
constexpr size_t kMaxLines = 1000000;
constexpr int kMaxMachineDepth = 32;
constexpr size_t kMaxReferenceDepth = 16;
constexpr size_t kMaxGraphs = 256;
constexpr size_t kMaxStates = 65536;
constexpr size_t kMaxTriggers = 64;
constexpr size_t kMaxBlendChildren = 64;
constexpr int kMaxBlendDepth = 3;  // a blend and up to two levels of blends within it
constexpr float kPairBlendSeconds = 0.2f;

using Line = BehaveGraphLine;

// Failure carries "FILE:LINE: cause"; every reader below returns false once it is set.
struct Failure {
    std::string text;
    bool Set(const std::string& file, int line, const std::string& cause) {
        text = file + ":" + std::to_string(line) + ": " + cause;
        return false;
    }
};

bool SplitLines(const std::string& file, const std::string& text, std::vector<Line>& out, Failure& fail) {
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        ++number;
        if (size_t(number) > kMaxLines) return fail.Set(file, number, "too many lines");
        std::string_view raw(text.data() + at, end - at);
        at = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (raw.size() > kMaxLineChars) return fail.Set(file, number, "line longer than 4096 characters");
        Line line;
        line.number = number;
        size_t i = 0;
        while (i < raw.size()) {
            const char c = raw[i];
            if (c == ' ' || c == '\t') { ++i; continue; }
            if (c == '#') break;
            if (c == '\0') return fail.Set(file, number, "zero byte in the text");
            std::string word;
            const bool quoted = c == '"';
            if (quoted) {
                const size_t close = raw.find('"', i + 1);
                if (close == std::string_view::npos) return fail.Set(file, number, "unclosed quote");
                word.assign(raw.substr(i + 1, close - i - 1));
                if (word.empty()) return fail.Set(file, number, "empty quoted word");
                i = close + 1;
            } else {
                size_t j = i;
                while (j < raw.size() && raw[j] != ' ' && raw[j] != '\t' && raw[j] != '#' && raw[j] != '"' &&
                       raw[j] != '\0')
                    ++j;
                word.assign(raw.substr(i, j - i));
                i = j;
            }
            if (line.words.size() >= kMaxWords) return fail.Set(file, number, "too many words on the line");
            line.Add(std::move(word), quoted, number);
        }
        if (!line.words.empty()) out.push_back(std::move(line));
    }
    return true;
}

bool ParseInt(const std::string& s, int32_t& out) {
    if (s.empty() || s.size() > 11) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

bool ParseFloat(const std::string& s, float& out) {
    if (s.empty() || s.size() > 64) return false;
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(s.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Lexically normalised: "." and empty parts dropped, ".." folded where it can be.
std::string NormalPath(const std::string& path) {
    std::vector<std::string> parts;
    const bool absolute = !path.empty() && path[0] == '/';
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

std::string Resolve(const std::string& fromFile, const std::string& name) {
    if (!name.empty() && name[0] == '/') return NormalPath(name);
    return NormalPath(DirectoryOf(fromFile) + name);
}

bool ReadSource(const BehaveFileSource& files, const std::string& path, const std::string& byFile, int byLine,
                std::vector<Line>& lines, Failure& fail) {
    std::string text;
    if (!files(path, text)) return fail.Set(byFile, byLine, "cannot read " + path);
    return SplitLines(path, text, lines, fail);
}

bool ReadNameFile(const BehaveFileSource& files, const std::string& path, BehaveNameKind kind, const std::string& byFile,
                  int byLine, std::vector<BehaveName>& out, Failure& fail) {
    std::string text;
    if (!files(path, text)) return fail.Set(byFile, byLine, "cannot read " + path);
    return BehaveParseNameList(text, path, kind, out, fail.text);
}

struct ClipRule {
    std::string pattern;
    std::string clip;
    bool once = false;
};

const ClipRule* FindRule(const std::vector<ClipRule>& rules, const std::string& stateName) {
    for (const ClipRule& r : rules)
        if (ClipRuleMatches(r.pattern, stateName)) return &r;
    return nullptr;
}

struct ClipOptions {
    std::string animation;
    int32_t mode = BhvClipGenerator::kModeLooping;
    float speed = 1.0f;
    std::vector<BhvClipTrigger> triggers;
    int32_t riseVariable = -1;
    float riseBase = 0.0f;
};

struct MachineDraft;

struct StateDraft {
    std::string name;
    bool hasId = false;
    int32_t id = 0;
    BhvRef<BhvGenerator> generator;
    MachineDraft* nested = nullptr;  // when the generator is a machine of this graph
    std::string file;
    int line = 0;
};

struct TransitionDraft {
    bool wildcard = false;
    std::string from;
    std::string to;
    std::string nested;  // a state inside `to` that the transition enters
    std::string event;
    int32_t eventId = -1;
    float blend = -1.0f;  // < 0: immediate
    int32_t flags = 0;
    BhvRef<BhvCondition> condition;
    BhvRef<BhvTransitionEffect> effect;  // replaces the blend
    std::string file;
    int line = 0;
};

// A transition's entry into a state inside its target, made once every machine is known.
struct EntryDraft {
    std::string to, nested, event;
    int32_t flags = 0;
    std::string file;
    int line = 0;
};

struct StatesClause {
    std::vector<BehaveName> names;
    std::vector<ClipRule> rules;
    int32_t endEventId = -1;
    std::string file;  // the name file
};

struct MachineDraft {
    BhvRef<BhvStateMachine> node;
    std::string startName;
    std::string file;
    int line = 0;
    std::vector<StateDraft> states;
    std::vector<TransitionDraft> transitions;
    std::vector<StatesClause> stateFiles;
    std::map<std::string, int32_t> ids;  // state name -> id, once finished
    MachineDraft* parent = nullptr;      // the machine whose state holds this one
    std::string parentState;
};

class GraphCompiler;

// What one compile shares across the referenced descriptions.
struct CompileRun {
    const BehaveFileSource* files = nullptr;
    BehaveGraphSet* set = nullptr;
    std::map<std::string, size_t> compiledPaths;  // normalised path -> index in set->graphs
    std::vector<std::string> stack;               // descriptions being compiled
    Failure fail;

    // The index of the compiled graph of `path` (compiling it first), or -1.
    int64_t Compile(const std::string& path, const std::string& byFile, int byLine);
};

class GraphCompiler {
public:
    GraphCompiler(CompileRun& run, std::string path) : m_run(run), m_path(std::move(path)) {}

    // byFile:byLine names the clause that asked for the description.
    bool Run(const std::string& byFile, int byLine, BehaveCompiledGraph& out) {
        std::vector<Line> lines;
        if (!ReadSource(*m_run.files, m_path, byFile, byLine, lines, m_run.fail)) return false;
        m_data = BhvMake<BhvGraphData>();
        for (size_t i = 0; i < lines.size(); ++i) {
            Line line = lines[i];
            // A brace opened on a line runs on to the line that closes it.
            if (BehaveBraceDepth(line) > 0) {
                while (BehaveBraceDepth(line) > 0) {
                    if (++i >= lines.size()) return Fail(m_path, line.number, "'{' is not closed");
                    line.Append(lines[i]);
                    if (line.words.size() > kMaxWords) return Fail(m_path, line.number, "block too long");
                }
            }
            if (!Clause(line)) return false;
        }
        const int lastLine = lines.empty() ? 0 : lines.back().number;
        if (m_name.empty()) return Fail(m_path, lastLine, "no graph clause");
        if (!m_open.empty()) return Fail(m_path, m_open.back()->line, "machine " + m_open.back()->node->name + " has no end");
        if (!m_root) return Fail(m_path, lastLine, "no root machine");
        if (!m_nodes.CheckRecordsUsed(m_run.fail.text)) return false;
        if (!Finish()) return false;
        BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
        graph->name = m_name;
        graph->data = m_data;
        graph->SetRootGenerator(m_root->node.Get());
        out.graphName = m_name;
        out.fileName = BehaveHkxFileName(m_name);
        out.graph = graph;
        return true;
    }

private:
    bool Fail(const std::string& file, int line, const std::string& cause) { return m_run.fail.Set(file, line, cause); }
    bool Fail(const Line& line, const std::string& cause) { return Fail(m_path, line.number, cause); }

    int32_t Event(const std::string& name) {
        auto it = m_events.find(name);
        if (it != m_events.end()) return it->second;
        const int32_t id = m_data->AddEvent(name.c_str());
        m_events[name] = id;
        return id;
    }

    bool Clause(const Line& line) {
        const std::vector<std::string>& w = line.words;
        const std::string& key = w[0];
        MachineDraft* machine = m_open.empty() ? nullptr : m_open.back();
        if (key == "graph") {
            if (w.size() != 2) return Fail(line, "expected: graph NAME");
            if (!m_name.empty()) return Fail(line, "a second graph clause");
            m_name = w[1];
            return true;
        }
        if (m_name.empty()) return Fail(line, "the first clause must be: graph NAME");
        if (key == "names") return NamesClause(line);
        if (key == "pairs") {
            if (w.size() != 2) return Fail(line, "expected: pairs FILE");
            return PairsClause(line, Resolve(m_path, w[1]));
        }
        if (key == "record" || key == "target") {
            if (machine) return Fail(line, "a " + key + " stands at graph level, outside machines");
            return key == "record" ? m_nodes.Record(line, m_run.fail.text) : m_nodes.Target(line, m_run.fail.text);
        }
        if (key == "raises") {
            if (w.size() != 2) return Fail(line, "expected: raises FILE");
            return RaisesClause(line, Resolve(m_path, w[1]));
        }
        if (key == "machine") {
            if (machine) return Fail(line, "a machine inside a machine stands in a state: state NAME machine ...");
            if (m_root) return Fail(line, "a second root machine");
            m_root = OpenMachine(line, 1);
            return m_root != nullptr;
        }
        if (key == "end") {
            if (w.size() != 1) return Fail(line, "expected: end");
            if (!machine) return Fail(line, "end without a machine");
            m_open.pop_back();
            return true;
        }
        if (!machine) return Fail(line, "'" + key + "' outside a machine");
        if (key == "state") return StateClause(line, *machine);
        if (key == "states") return StatesFileClause(line, *machine);
        if (key == "transition" || key == "wildcard") return TransitionClause(line, *machine);
        return Fail(line, "unknown clause '" + key + "'");
    }

    bool NamesClause(const Line& line) {
        const std::vector<std::string>& w = line.words;
        if (w.size() != 3) return Fail(line, "expected: names events|variables|clips FILE");
        const std::string path = Resolve(m_path, w[2]);
        if (w[1] == "clips") return RulesFile(line, path);
        if (w[1] != "events" && w[1] != "variables") return Fail(line, "unknown name kind '" + w[1] + "'");
        const bool events = w[1] == "events";
        std::vector<BehaveName> names;
        if (!ReadNameFile(*m_run.files, path, events ? BehaveNameKind::kPlain : BehaveNameKind::kVariable, m_path,
                          line.number, names, m_run.fail))
            return false;
        for (const BehaveName& n : names) {
            if (events) {
                m_eventsById[n.id] = n.name;
                Event(n.name);
                continue;
            }
            int32_t type = kBhvVariableFloat;
            if (n.type == "int") type = kBhvVariableInt32;
            else if (n.type == "bool") type = kBhvVariableBool;
            else if (n.type == "pointer") type = kBhvVariablePointer;
            int32_t word = 0;
            if (!n.value.empty() && !InitialWord(type, n.value, word))
                return Fail(path, n.line, "bad initial value '" + n.value + "'");
            if (m_variables.count(n.name)) continue;  // a name at two ids is one variable
            m_variables[n.name] = m_data->AddVariable(n.name.c_str(), type, word);
        }
        return true;
    }

    static bool InitialWord(int32_t type, const std::string& text, int32_t& word) {
        switch (type) {
            case kBhvVariableInt32: return ParseInt(text, word);
            case kBhvVariableBool:
                if (text == "true" || text == "1") word = 1;
                else if (text == "false" || text == "0") word = 0;
                else return false;
                return true;
            case kBhvVariableFloat: {
                float f = 0.0f;
                if (!ParseFloat(text, f)) return false;
                std::memcpy(&word, &f, 4);
                return true;
            }
            default: return text == "0" || text == "null";
        }
    }

    bool RulesFile(const Line& line, const std::string& path) {
        std::vector<Line> lines;
        if (!ReadSource(*m_run.files, path, m_path, line.number, lines, m_run.fail)) return false;
        m_rules.clear();
        for (const Line& l : lines) {
            if (l.words.size() < 2 || l.words.size() > 3) return Fail(path, l.number, "expected: PATTERN CLIP [loop|once]");
            ClipRule rule{l.words[0], l.words[1], false};
            if (l.words.size() == 3) {
                if (l.words[2] == "once") rule.once = true;
                else if (l.words[2] != "loop") return Fail(path, l.number, "expected loop or once, not '" + l.words[2] + "'");
            }
            m_rules.push_back(std::move(rule));
        }
        return true;
    }

    bool PairsClause(const Line& line, const std::string& path) {
        std::string text;
        if (!(*m_run.files)(path, text)) return Fail(line, "cannot read " + path);
        std::vector<BehavePair> pairs;
        if (!BehaveParsePairs(text, path, pairs, m_run.fail.text)) return false;
        for (BehavePair& p : pairs) {
            m_pairs.push_back(std::move(p));
            m_pairFiles.push_back(path);
        }
        return true;
    }

    bool RaisesClause(const Line& line, const std::string& path) {
        std::string text;
        if (!(*m_run.files)(path, text)) return Fail(line, "cannot read " + path);
        m_raises.emplace_back();
        m_raises.back().first = path;
        return BehaveParseRaises(text, path, m_name, m_raises.back().second, m_run.fail.text);
    }

    // The raises tables, over this graph's machines and those of the graphs it references.
    bool ApplyRaises() {
        std::vector<BhvStateMachine*> own;
        for (const auto& m : m_machines) own.push_back(m->node.Get());
        for (const auto& [file, raises] : m_raises) {
            if (!BehaveApplyRaises(raises, file, *m_data, own, m_run.fail.text)) return false;
            for (size_t index : m_references) {
                BhvGraph& graph = *m_run.set->graphs[index].graph;
                std::vector<BhvStateMachine*> machines;
                BhvGraph::CollectNodesOfClass(graph.RootGenerator(), machines);
                if (!BehaveApplyRaises(raises, file, graph.Data(), machines, m_run.fail.text)) return false;
            }
        }
        return true;
    }

    // `machine NAME start STATE` at word `at` of the line.
    MachineDraft* OpenMachine(const Line& line, size_t at) {
        const std::vector<std::string>& w = line.words;
        if (w.size() != at + 3 || w[at + 1] != "start") {
            Fail(line, "expected: machine NAME start STATE");
            return nullptr;
        }
        if (int(m_open.size()) >= kMaxMachineDepth) {
            Fail(line, "machines nested too deep");
            return nullptr;
        }
        auto draft = std::make_unique<MachineDraft>();
        draft->node = BhvMake<BhvStateMachine>();
        draft->node->name = w[at];
        draft->startName = w[at + 2];
        draft->file = m_path;
        draft->line = line.number;
        MachineDraft* raw = draft.get();
        m_machines.push_back(std::move(draft));
        m_open.push_back(raw);
        return raw;
    }

    bool StateClause(Line line, MachineDraft& machine) {
        const std::vector<std::string>& w = line.words;
        if (w.size() < 3) return Fail(line, "expected: state NAME [id N] GENERATOR");
        if (++m_stateCount > kMaxStates) return Fail(line, "too many states");
        StateDraft state;
        state.name = w[1];
        state.file = m_path;
        state.line = line.number;
        size_t at = 2;
        if (w[at] == "id") {
            if (w.size() < 5 || !ParseInt(w[3], state.id) || state.id < 0) return Fail(line, "expected: id N (N >= 0)");
            state.hasId = true;
            at = 4;
        }
        std::vector<BhvRef<BhvModifier>> modifiers;
        if (!m_nodes.StateModifiers(line, at + 2, modifiers, m_run.fail.text)) return false;
        const std::string& kind = w[at];
        if (kind == "clip") {
            ClipOptions clip;
            if (!ClipWords(line, at + 1, clip)) return false;
            state.generator = MakeClip(clip);
        } else if (kind == "blend") {
            if (!BlendWords(line, at + 1, state.name, state.generator)) return false;
        } else if (kind == "machine") {
            MachineDraft* nested = OpenMachine(line, at + 1);
            if (!nested) return false;
            state.nested = nested;
            state.generator = nested->node;
            nested->parent = &machine;
            nested->parentState = state.name;
        } else if (kind == "reference") {
            if (w.size() != at + 2) return Fail(line, "expected: reference FILE");
            const int64_t index = m_run.Compile(Resolve(m_path, w[at + 1]), m_path, line.number);
            if (index < 0) return false;
            BhvRef<BhvReferenceGenerator> ref = BhvMake<BhvReferenceGenerator>();
            ref->name = m_run.set->graphs[size_t(index)].graphName;
            ref->behaviorName = ref->name;
            state.generator = ref;
            m_references.push_back(size_t(index));
        } else {
            return Fail(line, "unknown generator '" + kind + "'");
        }
        state.generator = BehaveGraphNodes::Wrap(state.generator.Get(), modifiers);
        machine.states.push_back(std::move(state));
        return true;
    }

    bool ClipWords(const Line& line, size_t at, ClipOptions& clip) {
        const std::vector<std::string>& w = line.words;
        if (at >= w.size()) return Fail(line, "expected: clip ANIM");
        clip.animation = w[at++];
        return ClipOptionWords(line, at, clip);
    }

    // The options of a clip from word `at` to the end of the line.
    bool ClipOptionWords(const Line& line, size_t at, ClipOptions& clip) {
        const std::vector<std::string>& w = line.words;
        while (at < w.size()) {
            const std::string& k = w[at++];
            if (k == "loop") {
                clip.mode = BhvClipGenerator::kModeLooping;
            } else if (k == "once") {
                clip.mode = BhvClipGenerator::kModeSinglePlay;
            } else if (k == "motion") {
                // The clip's extracted motion always reaches the output; the word marks the intent.
            } else if (k == "speed") {
                if (at >= w.size() || !ParseFloat(w[at], clip.speed)) return Fail(line, "expected: speed S");
                ++at;
            } else if (k == "rise") {
                if (at + 1 >= w.size()) return Fail(line, "expected: rise VARIABLE BASE");
                auto var = m_variables.find(w[at]);
                if (var == m_variables.end()) return Fail(line, "unknown variable '" + w[at] + "'");
                if (m_data->variableInfos[size_t(var->second)].type != kBhvVariableFloat)
                    return Fail(line, "rise variable '" + w[at] + "' is not a float");
                if (!ParseFloat(w[at + 1], clip.riseBase)) return Fail(line, "bad rise base '" + w[at + 1] + "'");
                clip.riseVariable = var->second;
                at += 2;
            } else if (k == "trigger") {
                if (at + 2 >= w.size() || w[at + 1] != "at") return Fail(line, "expected: trigger EVENT at T");
                if (clip.triggers.size() >= kMaxTriggers) return Fail(line, "too many triggers");
                BhvClipTrigger t;
                t.eventId = Event(w[at]);
                if (!ParseFloat(w[at + 2], t.localTime)) return Fail(line, "bad trigger time '" + w[at + 2] + "'");
                at += 3;
                if (at < w.size() && w[at] == "fromEnd") {
                    t.relativeToEndOfClip = true;
                    ++at;
                }
                clip.triggers.push_back(std::move(t));
            } else {
                return Fail(line, "unknown clip option '" + k + "'");
            }
        }
        return true;
    }

    static BhvRef<BhvGenerator> MakeClip(const ClipOptions& options) {
        BhvRef<BhvClipGenerator> clip = BhvMake<BhvClipGenerator>();
        clip->name = options.animation;
        clip->animationName = options.animation;
        clip->mode = options.mode;
        clip->playbackSpeed = options.speed;
        clip->triggers = options.triggers;
        clip->riseVariableIndex = options.riseVariable;
        clip->riseBase = options.riseBase;
        return clip;
    }

    // The index of the "}" closing the "{" at `open`, or the word count when it is not closed.
    static size_t ClosingBrace(const std::vector<std::string>& w, size_t open) {
        int depth = 0;
        for (size_t i = open; i < w.size(); ++i) {
            if (w[i] == "{") ++depth;
            else if (w[i] == "}" && --depth == 0) return i;
        }
        return w.size();
    }

    bool BlendWords(const Line& line, size_t at, const std::string& stateName, BhvRef<BhvGenerator>& out) {
        const std::vector<std::string>& w = line.words;
        if (at + 1 >= w.size() || w[at + 1] != "{") return Fail(line, "expected: blend VARIABLE { VALUE ANIM ... }");
        const size_t last = ClosingBrace(w, at + 1);
        if (last >= w.size()) return Fail(line, "expected: blend VARIABLE { VALUE ANIM ... }");
        // Clip options after the braces go to every child.
        ClipOptions options;
        if (!ClipOptionWords(line, last + 1, options)) return false;
        return BlendBody(line, at, last, options, stateName, 0, out);
    }

    // `VARIABLE { VALUE CHILD ... }` from `at` to its closing brace `last`; a CHILD is an ANIM or a blend of its
    // own (`blend VARIABLE { ... }`), so two variables blend a grid of clips.
    bool BlendBody(const Line& line, size_t at, size_t last, const ClipOptions& options, const std::string& name,
                   int depth, BhvRef<BhvGenerator>& out) {
        const std::vector<std::string>& w = line.words;
        auto var = m_variables.find(w[at]);
        if (var == m_variables.end()) return Fail(line, "unknown variable '" + w[at] + "'");
        if (m_data->variableInfos[size_t(var->second)].type != kBhvVariableFloat)
            return Fail(line, "blend variable '" + w[at] + "' is not a float");
        BhvRef<BhvBlenderGenerator> blender = BhvMake<BhvBlenderGenerator>();
        blender->name = name;
        blender->variableIndex = var->second;
        if (last == at + 2) return Fail(line, "a blend holds VALUE ANIM pairs");
        float previous = -INFINITY;
        for (size_t i = at + 2; i < last;) {
            BhvBlenderChild child;
            if (i + 1 >= last) return Fail(line, "a blend holds VALUE ANIM pairs");
            if (!ParseFloat(w[i], child.value)) return Fail(line, "bad blend value '" + w[i] + "'");
            if (child.value <= previous) return Fail(line, "blend values must rise");
            if (blender->children.size() >= kMaxBlendChildren) return Fail(line, "too many blend children");
            previous = child.value;
            if (w[i + 1] == "blend") {
                if (depth + 1 >= kMaxBlendDepth) return Fail(line, "blends nested too deep");
                if (i + 3 >= last || w[i + 3] != "{") return Fail(line, "expected: VALUE blend VARIABLE { ... }");
                const size_t close = ClosingBrace(w, i + 3);
                if (close >= last) return Fail(line, "expected: VALUE blend VARIABLE { ... }");
                if (!BlendBody(line, i + 2, close, options, name, depth + 1, child.generator)) return false;
                i = close + 1;
            } else {
                if (w[i + 1] == "{" || w[i + 1] == "}") return Fail(line, "a blend holds VALUE ANIM pairs");
                ClipOptions clip = options;
                clip.animation = w[i + 1];
                child.generator = MakeClip(clip);
                i += 2;
            }
            blender->children.push_back(std::move(child));
        }
        out = blender;
        return true;
    }

    bool StatesFileClause(const Line& line, MachineDraft& machine) {
        const std::vector<std::string>& w = line.words;
        if (w.size() != 2 && !(w.size() == 4 && w[2] == "end")) return Fail(line, "expected: states FILE [end EVENT]");
        if (m_rules.empty()) return Fail(line, "states need the clip rules first: names clips FILE");
        StatesClause clause;
        clause.file = Resolve(m_path, w[1]);
        if (!ReadNameFile(*m_run.files, clause.file, BehaveNameKind::kPlain, m_path, line.number, clause.names, m_run.fail))
            return false;
        clause.rules = m_rules;
        if (w.size() == 4) clause.endEventId = Event(w[3]);
        for (const BehaveName& n : clause.names) {
            m_statesById.emplace(n.id, n.name);
            if (!FindRule(m_rules, n.name)) return Fail(clause.file, n.line, "no clip rule matches " + n.name);
        }
        machine.stateFiles.push_back(std::move(clause));
        return true;
    }

    // `when VARIABLE OP VALUE` (OP one of = != < <= > >=): the transition passes while the graph's
    // variable compares so.
    bool WhenCondition(const Line& line, const std::vector<std::string>& w, size_t at, BhvRef<BhvCondition>& out) {
        static const char* const kOps[] = {"=", "!=", "<", "<=", ">", ">="};
        if (at + 2 >= w.size()) return Fail(line, "expected: when VARIABLE OP VALUE");
        auto var = m_variables.find(w[at]);
        if (var == m_variables.end()) return Fail(line, "unknown variable '" + w[at] + "'");
        if (m_data->variableInfos[size_t(var->second)].type == kBhvVariablePointer)
            return Fail(line, "variable '" + w[at] + "' is a pointer");
        int32_t op = -1;
        for (int32_t i = 0; i < 6; ++i)
            if (w[at + 1] == kOps[i]) op = i;
        if (op < 0) return Fail(line, "expected: when VARIABLE OP VALUE (OP one of = != < <= > >=)");
        BhvRef<BhvVariableCondition> c = BhvMake<BhvVariableCondition>();
        if (!ParseFloat(w[at + 2], c->value)) return Fail(line, "expected: when VARIABLE OP VALUE (a number)");
        c->variableIndex = var->second;
        c->comparison = op;
        out = c;
        return true;
    }

    bool TransitionClause(Line line, MachineDraft& machine) {
        const std::vector<std::string>& w = line.words;
        TransitionDraft t;
        t.file = m_path;
        t.line = line.number;
        if (!m_nodes.TransitionNodes(line, w[0] == "wildcard" ? 5 : 6, t.condition, t.effect, m_run.fail.text))
            return false;
        size_t at = 1;
        if (w[0] == "wildcard") {
            t.wildcard = true;
        } else {
            if (w.size() < 2) return Fail(line, "expected: transition FROM -> TO on EVENT");
            t.from = w[at++];
        }
        if (at + 3 >= w.size() || w[at] != "->" || w[at + 2] != "on")
            return Fail(line, std::string("expected: ") + (t.wildcard ? "wildcard" : "transition FROM") + " -> TO on EVENT");
        t.to = w[at + 1];
        t.event = w[at + 3];
        t.eventId = Event(t.event);
        at += 4;
        while (at < w.size()) {
            const std::string& k = w[at++];
            if (k == "blend") {
                if (at >= w.size() || !ParseFloat(w[at], t.blend) || t.blend < 0.0f)
                    return Fail(line, "expected: blend SECONDS (>= 0)");
                ++at;
            } else if (k == "flags") {
                if (at >= w.size() || !ParseInt(w[at], t.flags)) return Fail(line, "expected: flags N");
                ++at;
            } else if (k == "nested") {
                if (at >= w.size()) return Fail(line, "expected: nested STATE");
                t.nested = w[at++];
            } else if (k == "when") {
                if (t.condition) return Fail(line, "a transition takes one condition");
                if (!WhenCondition(line, w, at, t.condition)) return false;
                at += 3;
            } else {
                return Fail(line, "unknown transition option '" + k + "'");
            }
        }
        if (t.effect && t.blend >= 0.0f) return Fail(line, "an effect replaces the blend: give one of them");
        machine.transitions.push_back(std::move(t));
        return true;
    }

    // Places the states of the state files (names already standing anywhere in the graph are
    // kept where they stand), numbers the states, then adds the transitions and the pairs.
    bool Finish() {
        // A referenced graph's machines are searched as part of this graph, so its states count too.
        std::set<std::string> placed;
        for (const auto& m : m_machines)
            for (const StateDraft& s : m->states) placed.insert(s.name);
        for (size_t index : m_references) {
            std::vector<BhvStateMachine*> machines;
            BhvGraph::CollectNodesOfClass(m_run.set->graphs[index].graph->RootGenerator(), machines);
            for (const BhvStateMachine* m : machines)
                for (const BhvStateMachine::StateInfo& s : m->states) placed.insert(s.name);
        }
        for (const auto& m : m_machines) {
            for (const StatesClause& clause : m->stateFiles) {
                for (const BehaveName& n : clause.names) {
                    if (!placed.insert(n.name).second) continue;
                    if (++m_stateCount > kMaxStates) return Fail(clause.file, n.line, "too many states");
                    const ClipRule* rule = FindRule(clause.rules, n.name);
                    ClipOptions clip;
                    clip.animation = rule->clip;
                    clip.mode = rule->once ? BhvClipGenerator::kModeSinglePlay : BhvClipGenerator::kModeLooping;
                    if (rule->once && clause.endEventId >= 0) {
                        BhvClipTrigger t;
                        t.eventId = clause.endEventId;
                        t.relativeToEndOfClip = true;
                        clip.triggers.push_back(t);
                    }
                    StateDraft s;
                    s.name = n.name;
                    s.hasId = true;
                    s.id = n.id;
                    s.generator = MakeClip(clip);
                    s.file = clause.file;
                    s.line = n.line;
                    m->states.push_back(std::move(s));
                }
            }
        }
        for (const auto& m : m_machines)
            if (!FinishMachine(*m)) return false;
        IndexPlaces(m_root->node.Get(), m_data.Get(), -1, 0, 0);
        for (const EntryDraft& e : m_entries)
            if (!AddEntry(e)) return false;
        for (size_t i = 0; i < m_pairs.size(); ++i)
            if (!AddPair(m_pairs[i], m_pairFiles[i])) return false;
        return ApplyRaises();
    }

    bool FinishMachine(MachineDraft& m) {
        std::set<int32_t> used;
        // States without an id are numbered after every id of the graph's state files.
        int32_t next = m_statesById.empty() ? 0 : m_statesById.rbegin()->first + 1;
        for (const StateDraft& s : m.states) {
            if (!s.hasId) continue;
            if (!used.insert(s.id).second) return Fail(s.file, s.line, "state id " + std::to_string(s.id) + " stands twice in " + m.node->name);
            next = std::max(next, s.id + 1);
        }
        for (StateDraft& s : m.states) {
            if (!m.ids.emplace(s.name, 0).second) return Fail(s.file, s.line, "state " + s.name + " stands twice in " + m.node->name);
            if (!s.hasId) {
                if (next == INT32_MAX) return Fail(s.file, s.line, "no state id left");
                s.id = next++;
            }
            m.ids[s.name] = s.id;
            m.node->AddState(s.name.c_str(), s.id, s.generator.Get());
        }
        auto start = m.ids.find(m.startName);
        if (start == m.ids.end()) return Fail(m.file, m.line, "start state " + m.startName + " is not a state of " + m.node->name);
        m.node->startStateId = start->second;
        for (const TransitionDraft& t : m.transitions) {
            auto to = m.ids.find(t.to);
            if (to == m.ids.end()) return Fail(t.file, t.line, "no state " + t.to + " in " + m.node->name);
            BhvTransitionInfo info = MakeTransition(t.eventId, to->second, t.blend, t.flags);
            info.condition = t.condition;
            if (t.effect) info.transitionEffect = t.effect;
            if (!t.nested.empty()) m_entries.push_back(EntryDraft{t.to, t.nested, t.event, t.flags, t.file, t.line});
            if (t.wildcard) {
                m.node->AddWildcardTransition(info);
                continue;
            }
            auto from = m.ids.find(t.from);
            if (from == m.ids.end()) return Fail(t.file, t.line, "no state " + t.from + " in " + m.node->name);
            m.node->AddTransition(from->second, info);
        }
        return true;
    }

    static BhvTransitionInfo MakeTransition(int32_t eventId, int32_t toStateId, float blend, int32_t flags) {
        BhvTransitionInfo info;
        info.eventId = eventId;
        info.toStateId = toStateId;
        info.flags = flags;
        if (blend >= 0.0f) {
            BhvRef<BhvBlendingTransitionEffect> effect = BhvMake<BhvBlendingTransitionEffect>();
            effect->name = "Blend";
            effect->duration = blend;
            info.transitionEffect = effect;
        }
        return info;
    }

    // A machine of this graph or of a graph it references, with the state that holds it.
    struct MachinePlace {
        BhvStateMachine* machine = nullptr;
        BhvGraphData* data = nullptr;  // the graph whose event ids the machine's transitions use
        int parent = -1;
        int32_t parentState = 0;
    };
    // One step of the way down to a state: the state of machine `place`.
    struct PathStep {
        int place = 0;
        int32_t state = 0;
    };

    static BhvGenerator* Unwrapped(BhvGenerator* g) {
        for (int guard = 0; guard < kMaxMachineDepth; ++guard) {
            BhvModifierGenerator* wrap = dynamic_cast<BhvModifierGenerator*>(g);
            if (!wrap) break;
            g = wrap->generator.Get();
        }
        return g;
    }

    const BehaveCompiledGraph* Referenced(const std::string& graphName) const {
        for (const BehaveCompiledGraph& g : m_run.set->graphs)
            if (g.graph && g.graphName == graphName) return &g;
        return nullptr;
    }

    // Machines in node-search order: each machine, then the machines below each of its states.
    void IndexPlaces(BhvStateMachine* m, BhvGraphData* data, int parent, int32_t parentState, int depth) {
        if (!m || depth > kMaxMachineDepth + int(kMaxReferenceDepth)) return;
        const int here = int(m_places.size());
        m_places.push_back(MachinePlace{m, data, parent, parentState});
        for (const BhvStateMachine::StateInfo& s : m->states) {
            BhvGenerator* g = Unwrapped(s.generator.Get());
            if (BhvStateMachine* nested = dynamic_cast<BhvStateMachine*>(g)) {
                IndexPlaces(nested, data, here, s.stateId, depth + 1);
            } else if (BhvReferenceGenerator* ref = dynamic_cast<BhvReferenceGenerator*>(g)) {
                const BehaveCompiledGraph* other = Referenced(ref->behaviorName);
                if (other)
                    IndexPlaces(dynamic_cast<BhvStateMachine*>(other->graph->RootGenerator()), other->graph->data.Get(),
                                here, s.stateId, depth + 1);
            }
        }
    }

    // The way from the root machine down to the first state of that name; empty when none.
    std::vector<PathStep> PathTo(const std::string& name) const {
        std::vector<PathStep> path;
        for (size_t i = 0; i < m_places.size() && path.empty(); ++i)
            for (const BhvStateMachine::StateInfo& s : m_places[i].machine->states)
                if (s.name == name) {
                    path.push_back(PathStep{int(i), s.stateId});
                    break;
                }
        if (path.empty()) return path;
        for (int guard = 0; m_places[size_t(path.back().place)].parent >= 0 && guard < 256; ++guard) {
            const MachinePlace& p = m_places[size_t(path.back().place)];
            path.push_back(PathStep{p.parent, p.parentState});
        }
        std::reverse(path.begin(), path.end());
        return path;
    }

    // The event's id in the graph that owns `data`, added to it when missing.
    int32_t EventIn(BhvGraphData* data, const std::string& name) {
        if (data == m_data.Get()) return Event(name);
        for (size_t i = 0; i < data->eventNames.size(); ++i)
            if (data->eventNames[i] == name) return int32_t(i);
        return data->AddEvent(name.c_str());
    }

    static bool HasTransition(const std::vector<BhvTransitionInfo>& list, int32_t eventId, int32_t to) {
        for (const BhvTransitionInfo& t : list)
            if (t.eventId == eventId && t.toStateId == to) return true;
        return false;
    }

    void AddWildcard(const PathStep& step, const std::string& event, int32_t flags) {
        const MachinePlace& p = m_places[size_t(step.place)];
        const int32_t id = EventIn(p.data, event);
        if (!HasTransition(p.machine->wildcardTransitions, id, step.state))
            p.machine->AddWildcardTransition(MakeTransition(id, step.state, kPairBlendSeconds, flags));
    }

    // Below the machine the event entered, each machine on the way takes its own transition on
    // the same event, since the event goes on to the state entered; a start state needs none.
    void EnterDown(const std::vector<PathStep>& to, size_t from, const std::string& event, int32_t flags) {
        for (size_t i = from; i < to.size(); ++i)
            if (m_places[size_t(to[i].place)].machine->startStateId != to[i].state) AddWildcard(to[i], event, flags);
    }

    // The transitions that take the graph from state `fromName` (every state when empty) to
    // state `toName` on the event.
    bool AddRoute(const std::string& fromName, const std::string& toName, const std::string& event, int32_t flags,
                  const std::string& file, int line) {
        const std::vector<PathStep> to = PathTo(toName);
        if (to.empty()) return Fail(file, line, "no machine holds state " + toName);
        if (fromName.empty()) {
            for (const PathStep& step : to) AddWildcard(step, event, flags);
            return true;
        }
        const std::vector<PathStep> from = PathTo(fromName);
        if (from.empty()) return Fail(file, line, "no machine holds state " + fromName);
        size_t i = 0;
        while (i < from.size() && i < to.size() && from[i].place == to[i].place && from[i].state == to[i].state) ++i;
        if (i == to.size() && i == from.size()) return true;  // the state keeps playing
        if (i == from.size()) {  // from a state that holds the target
            EnterDown(to, i, event, flags);
            return true;
        }
        // The target holds the from-state: it is entered again. Otherwise the ways part in one
        // machine, the one below the last state they share.
        const PathStep& at = i == to.size() ? to.back() : from[i];
        const int32_t target = i == to.size() ? to.back().state : to[i].state;
        const MachinePlace& p = m_places[size_t(at.place)];
        BhvStateMachine::StateInfo* state = p.machine->FindStateById(at.state);
        if (!state) return Fail(file, line, "state " + toName + " cannot be reached from " + fromName);
        const int32_t id = EventIn(p.data, event);
        if (!HasTransition(state->transitions, id, target))
            state->transitions.push_back(MakeTransition(id, target, kPairBlendSeconds, flags));
        EnterDown(to, i + 1, event, flags);
        return true;
    }

    // `transition ... nested STATE`: the machines between the transition's target and STATE
    // take the event on to STATE.
    bool AddEntry(const EntryDraft& e) {
        const std::vector<PathStep> holder = PathTo(e.to);
        const std::vector<PathStep> inner = PathTo(e.nested);
        const bool below = !holder.empty() && inner.size() > holder.size() &&
                           std::equal(holder.begin(), holder.end(), inner.begin(), [](const PathStep& a, const PathStep& b) {
                               return a.place == b.place && a.state == b.state;
                           });
        if (!below) return Fail(e.file, e.line, "state " + e.nested + " is not inside state " + e.to);
        EnterDown(inner, holder.size(), e.event, e.flags);
        return true;
    }

    bool AddPair(const BehavePair& p, const std::string& file) {
        auto event = m_eventsById.find(p.eventId);
        if (event == m_eventsById.end()) return Fail(file, p.line, "event id " + std::to_string(p.eventId) + " has no name");
        auto to = m_statesById.find(p.toState);
        if (to == m_statesById.end()) return Fail(file, p.line, "state id " + std::to_string(p.toState) + " has no name");
        const int32_t flags = p.uninterruptible ? BhvTransitionInfo::kFlagUninterruptibleWhilePlaying : 0;
        if (p.fromAny) return AddRoute(std::string(), to->second, event->second, flags, file, p.line);
        for (int32_t fromGlobal : p.fromStates) {
            auto from = m_statesById.find(fromGlobal);
            if (from == m_statesById.end()) return Fail(file, p.line, "state id " + std::to_string(fromGlobal) + " has no name");
            if (!AddRoute(from->second, to->second, event->second, flags, file, p.line)) return false;
        }
        return true;
    }

    CompileRun& m_run;
    std::string m_path;
    BehaveGraphNodes m_nodes{m_path};
    std::string m_name;
    BhvRef<BhvGraphData> m_data;
    std::map<std::string, int32_t> m_events;      // name -> graph event id
    std::map<std::string, int32_t> m_variables;   // name -> graph variable index
    std::map<int32_t, std::string> m_eventsById;  // name-file id -> name
    std::map<int32_t, std::string> m_statesById;  // state-file id -> name
    std::vector<ClipRule> m_rules;
    std::vector<BehavePair> m_pairs;
    std::vector<std::string> m_pairFiles;  // the table of each pair
    std::vector<std::pair<std::string, std::vector<BehaveRaise>>> m_raises;  // each raises table's lines
    std::vector<std::unique_ptr<MachineDraft>> m_machines;  // in node-search order
    std::vector<size_t> m_references;                       // graphs referenced, by index in the set
    std::vector<MachinePlace> m_places;                     // filled once every machine is finished
    std::vector<EntryDraft> m_entries;
    std::vector<MachineDraft*> m_open;
    MachineDraft* m_root = nullptr;
    size_t m_stateCount = 0;
};

int64_t CompileRun::Compile(const std::string& path, const std::string& byFile, int byLine) {
    auto done = compiledPaths.find(path);
    if (done != compiledPaths.end()) return int64_t(done->second);
    for (const std::string& open : stack)
        if (open == path) {
            fail.Set(byFile, byLine, "reference cycle through " + path);
            return -1;
        }
    if (stack.size() >= kMaxReferenceDepth) {
        fail.Set(byFile, byLine, "references nested too deep");
        return -1;
    }
    if (set->graphs.size() >= kMaxGraphs) {
        fail.Set(byFile, byLine, "too many referenced graphs");
        return -1;
    }
    // The first graph keeps slot 0; referenced graphs take theirs once compiled.
    const bool first = set->graphs.empty();
    if (first) set->graphs.emplace_back();
    stack.push_back(path);
    BehaveCompiledGraph compiled;
    GraphCompiler compiler(*this, path);
    const bool ok = compiler.Run(byFile, byLine, compiled);
    stack.pop_back();
    if (!ok) return -1;
    for (size_t i = 0; i < set->graphs.size(); ++i) {
        if (!set->graphs[i].graph || set->graphs[i].fileName != compiled.fileName) continue;
        fail.Set(byFile, byLine, "graph " + compiled.graphName + " has the file name of graph " + set->graphs[i].graphName);
        return -1;
    }
    size_t index = 0;
    if (first) {
        set->graphs[0] = std::move(compiled);
    } else {
        index = set->graphs.size();
        set->graphs.push_back(std::move(compiled));
    }
    compiledPaths[path] = index;
    return int64_t(index);
}

}  // namespace

BehaveFileSource BehaveDiskFiles(size_t maxBytes) {
    return [maxBytes](const std::string& path, std::string& text) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0 || uint64_t(size) > maxBytes) return false;
        in.seekg(0, std::ios::beg);
        text.assign(size_t(size), '\0');
        return bool(in.read(text.data(), size)) || size == 0;
    };
}

int BehaveCompileGraph(const std::string& path, const BehaveFileSource& files, BehaveGraphSet& out) {
    out = BehaveGraphSet{};
    CompileRun run;
    run.files = &files;
    run.set = &out;
    if (run.Compile(NormalPath(path), path, 0) < 0) {
        out.graphs.clear();
        out.error = run.fail.text;
        return 0;
    }
    return 1;
}

int BehaveWriteGraphBytes(const BehaveCompiledGraph& graph, std::vector<uint8_t>& out) {
    BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
    root->Add(graph.graphName.c_str(), graph.graph.Get());
    return BhvWriteRootContainer(*root, out);
}

int BehaveWriteGraphSet(const BehaveGraphSet& set, const std::string& outPath, std::string& error) {
    for (size_t i = 0; i < set.graphs.size(); ++i) {
        const BehaveCompiledGraph& g = set.graphs[i];
        const std::string path = i == 0 ? outPath : DirectoryOf(outPath) + g.fileName;
        std::vector<uint8_t> bytes;
        if (!BehaveWriteGraphBytes(g, bytes)) {
            error = "graph " + g.graphName + " could not be written";
            return 0;
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        const bool closed = f && std::fclose(f) == 0;
        if (!written || !closed) {
            error = "cannot write " + path;
            return 0;
        }
    }
    return 1;
}
