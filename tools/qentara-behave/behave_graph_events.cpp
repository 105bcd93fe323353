#include "tools/qentara-behave/behave_graph_events.h"

#include <cmath>
#include <cstdlib>

#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "tools/qentara-behave/behave_anim.h"
#include "tools/qentara-behave/behave_names.h"

namespace {

constexpr size_t kMaxTableBytes = 1u << 20;
constexpr float kMaxSeconds = 3600.0f;
constexpr size_t kMaxTriggers = 64;  // as a clip clause may give

bool Fail(const std::string& file, int line, const std::string& cause, std::string& error) {
    error = file + ":" + std::to_string(line) + ": " + cause;
    return false;
}

bool ParseSeconds(const std::string& s, float& out) {
    if (s.empty() || s.size() > 32) return false;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v) || v < 0.0f || v > kMaxSeconds) return false;
    out = v;
    return true;
}

}  // namespace

bool BehaveParseRaises(const std::string& text, const std::string& file, const std::string& graphName,
                       std::vector<BehaveRaise>& out, std::string& error) {
    out.clear();
    if (text.size() > kMaxTableBytes) return Fail(file, 0, "the table is over 1 MiB", error);
    bool serving = true;  // lines before the first `graph` line serve every graph
    std::vector<std::string> w;
    return BehaveForEachLine(text, file, error, [&](int number, const std::string& line) {
        if (line.find('\0') != std::string::npos) return Fail(file, number, "zero byte in the text", error);
        if (!SplitBehaviourWords(line, w)) return Fail(file, number, "a quoted text is not closed", error);
        if (w.empty()) return true;
        if (w[0] == "graph") {
            if (w.size() != 2) return Fail(file, number, "expected: graph NAME", error);
            serving = w[1] == graphName;
            return true;
        }
        BehaveRaise r;
        r.line = number;
        if (w.size() == 4 && w[2] == "at") {
            if (!ParseSeconds(w[3], r.at)) return Fail(file, number, "\"" + w[3] + "\" is not a time of 0-3600 s", error);
        } else if (w.size() != 2) {
            return Fail(file, number, "expected: EVENT STATE [at SECONDS] or graph NAME", error);
        }
        if (w[0].empty() || w[1].empty()) return Fail(file, number, "an empty name", error);
        r.event = w[0];
        r.state = w[1];
        if (serving) out.push_back(std::move(r));
        return true;
    });
}

bool BehaveApplyRaises(const std::vector<BehaveRaise>& raises, const std::string& file, const BhvGraphData& data,
                       const std::vector<BhvStateMachine*>& machines, std::string& error) {
    for (const BehaveRaise& r : raises) {
        int32_t eventId = -1;
        for (size_t i = 0; i < data.eventNames.size() && eventId < 0; ++i)
            if (data.eventNames[i] == r.event) eventId = int32_t(i);
        if (eventId < 0) continue;
        for (BhvStateMachine* m : machines)
            for (BhvStateMachine::StateInfo& s : m->states) {
                if (s.name != r.state) continue;
                // A state's modifier clauses wrap its clip.
                BhvGenerator* played = s.generator.Get();
                for (int depth = 0; depth < 64; ++depth) {
                    auto* wrapper = dynamic_cast<BhvModifierGenerator*>(played);
                    if (!wrapper) break;
                    played = wrapper->generator.Get();
                }
                // A blend raises through its last child, the state's full move: it has weight whenever the
                // blend's value is above the first child's, so the event comes once, not once a child (a blend
                // within it likewise).
                for (int depth = 0; depth < 8; ++depth) {
                    auto* blend = dynamic_cast<BhvBlenderGenerator*>(played);
                    if (!blend || blend->children.empty()) break;
                    played = blend->children.back().generator.Get();
                }
                auto* clip = dynamic_cast<BhvClipGenerator*>(played);
                if (!clip)
                    return Fail(file, r.line, "state " + r.state + " of " + m->name + " plays no clip", error);
                bool raised = false;
                for (const BhvClipTrigger& t : clip->triggers) raised |= t.eventId == eventId;
                if (raised) continue;
                if (clip->triggers.size() >= kMaxTriggers)
                    return Fail(file, r.line, "the clip of state " + r.state + " has too many triggers", error);
                BhvClipTrigger t;
                t.eventId = eventId;
                t.localTime = r.at;
                clip->triggers.push_back(std::move(t));
            }
    }
    return true;
}
