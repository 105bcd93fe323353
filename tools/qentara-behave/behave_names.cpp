#include "tools/qentara-behave/behave_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

constexpr size_t kMaxTableBytes = 4u << 20;
constexpr size_t kMaxLineBytes = 4096;

std::string Where(const std::string& path, int line) { return path + ":" + std::to_string(line) + ": "; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// The line without its comment, trimmed.
std::string Content(const std::string& raw) {
    const size_t hash = raw.find('#');
    return Trim(hash == std::string::npos ? raw : raw.substr(0, hash));
}

// A decimal id in 0..kBehaveMaxNameId.
bool ParseId(const std::string& token, int32_t& out) {
    if (token.empty() || token.size() > 6) return false;
    int64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > kBehaveMaxNameId) return false;
    out = int32_t(v);
    return true;
}

std::vector<std::string> Tokens(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string t;
    while (in >> t) out.push_back(t);
    return out;
}

bool IsVariableType(const std::string& t) { return t == "int" || t == "float" || t == "bool" || t == "pointer"; }

}  // namespace

bool BehaveForEachLine(const std::string& text, const std::string& path, std::string& error,
                       const std::function<bool(int, const std::string&)>& each) {
    size_t at = 0;
    int line = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        ++line;
        if (end - at > kMaxLineBytes) {
            error = Where(path, line) + "line longer than " + std::to_string(kMaxLineBytes) + " bytes";
            return false;
        }
        const std::string content = Content(text.substr(at, end - at));
        at = end + 1;
        if (content.empty()) continue;
        if (!each(line, content)) return false;
    }
    return true;
}

bool BehaveReadTextFile(const std::string& path, size_t maxBytes, std::string& out, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot be opened";
        return false;
    }
    out.clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (out.size() + got > maxBytes) {
            std::fclose(f);
            error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
        out.append(buffer, got);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = path + ": read error";
        return false;
    }
    return true;
}

bool BehaveParseNameList(const std::string& text, const std::string& path, BehaveNameKind kind,
                         std::vector<BehaveName>& out, std::string& error) {
    out.clear();
    return BehaveForEachLine(text, path, error, [&](int line, const std::string& content) {
        const size_t gap = content.find_first_of(" \t");
        BehaveName entry;
        entry.line = line;
        if (gap == std::string::npos || !ParseId(content.substr(0, gap), entry.id)) {
            error = Where(path, line) + "expected ID NAME, the id a decimal number up to " +
                    std::to_string(kBehaveMaxNameId);
            return false;
        }
        const std::string rest = Trim(content.substr(gap));
        if (kind == BehaveNameKind::kPlain) {
            entry.name = rest;
        } else {
            const std::vector<std::string> t = Tokens(rest);
            if (t.size() < 2 || t.size() > 3 || !IsVariableType(t[1])) {
                error = Where(path, line) + "expected ID NAME TYPE [VALUE], TYPE int, float, bool or pointer";
                return false;
            }
            entry.name = t[0];
            entry.type = t[1];
            if (t.size() == 3) entry.value = t[2];
        }
        if (entry.name.empty()) {
            error = Where(path, line) + "no name";
            return false;
        }
        if (!out.empty() && entry.id <= out.back().id) {
            error = Where(path, line) + "id " + std::to_string(entry.id) + " does not rise after " +
                    std::to_string(out.back().id);
            return false;
        }
        out.push_back(std::move(entry));
        return true;
    });
}

bool BehaveReadNameList(const std::string& path, BehaveNameKind kind, std::vector<BehaveName>& out,
                        std::string& error) {
    std::string text;
    if (!BehaveReadTextFile(path, kMaxTableBytes, text, error)) return false;
    return BehaveParseNameList(text, path, kind, out, error);
}

bool BehaveParsePairs(const std::string& text, const std::string& path, std::vector<BehavePair>& out,
                      std::string& error) {
    out.clear();
    return BehaveForEachLine(text, path, error, [&](int line, const std::string& content) {
        const std::vector<std::string> t = Tokens(content);
        BehavePair pair;
        pair.line = line;
        const std::string usage =
            "expected EVENT FROM TO RULE [uninterruptible], FROM `any` or states separated by commas";
        const bool flagged = t.size() == 5 && t[4] == "uninterruptible";
        if ((t.size() != 4 && !flagged) || !ParseId(t[0], pair.eventId) || !ParseId(t[2], pair.toState)) {
            error = Where(path, line) + usage;
            return false;
        }
        if (t[1] == "any") {
            pair.fromAny = true;
        } else {
            size_t at = 0;
            while (at <= t[1].size()) {
                size_t comma = t[1].find(',', at);
                if (comma == std::string::npos) comma = t[1].size();
                int32_t state = 0;
                if (!ParseId(t[1].substr(at, comma - at), state) || pair.fromStates.size() >= 1024) {
                    error = Where(path, line) + usage;
                    return false;
                }
                pair.fromStates.push_back(state);
                at = comma + 1;
            }
        }
        pair.reason = t[3];
        pair.uninterruptible = flagged;
        out.push_back(std::move(pair));
        return true;
    });
}

bool BehaveReadPairs(const std::string& path, std::vector<BehavePair>& out, std::string& error) {
    std::string text;
    if (!BehaveReadTextFile(path, kMaxTableBytes, text, error)) return false;
    return BehaveParsePairs(text, path, out, error);
}

std::string BehaveHkxFileName(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const size_t dot = s.find('.');
    if (dot != std::string::npos) s.resize(dot);
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, "_wn") == 0) return s + ".hkx";
    return s + "_WN.hkx";
}
