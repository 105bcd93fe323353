#include "platform/gfx/shader_compiler.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "platform/gfx/hlsl_front_end.h"

namespace {

class Blob final : public GfxBlob {
public:
    Blob(const void* data, uint32_t size) : m_bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override { uint32_t n = --m_refs; if (n == 0) delete this; return n; }
    void* GetBufferPointer() override { return m_bytes.data(); }
    uint32_t GetBufferSize() override { return uint32_t(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
    std::atomic<uint32_t> m_refs{1};
};

class ConstantTable final : public GfxConstantTable {
public:
    explicit ConstantTable(std::vector<GfxShaderConstantDesc> c) : m_constants(std::move(c)) {}
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override { uint32_t n = --m_refs; if (n == 0) delete this; return n; }
    uint32_t GetConstantCount() override { return uint32_t(m_constants.size()); }
    const GfxShaderConstantDesc* GetConstantDesc(uint32_t i) override { return i < m_constants.size() ? &m_constants[i] : nullptr; }
    int32_t FindConstant(const char* name) override {
        for (size_t i = 0; name && i < m_constants.size(); ++i)
            if (m_constants[i].name == name) return int32_t(i);
        return -1;
    }

private:
    std::vector<GfxShaderConstantDesc> m_constants;
    std::atomic<uint32_t> m_refs{1};
};

struct Token {
    enum Kind { kIdent, kNumber, kPunct, kString };
    Kind kind;
    std::string text;
    int line;
};

struct CompileError {
    std::string text;
};

// Brackets and expressions nest at most this deep: a shader needs far less, and the front end recurses per level.
constexpr int kMaxNesting = 64;

class Compiler {
public:
    bool Fail(int line, const std::string& what) {
        if (m_error.empty()) {
            char buf[64];
            std::snprintf(buf, sizeof(buf), "ERROR: shader(%d): ", line);
            m_error = buf + what + "\n";
        }
        return false;
    }
    std::string m_error;

    // Comments out, continuation lines joined; newlines kept for line numbers.
    bool StripComments(const std::string& in, std::string& out) {
        int line = 1;
        for (size_t i = 0; i < in.size(); ++i) {
            char c = in[i];
            if (c == '\n') ++line;
            if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
                while (i < in.size() && in[i] != '\n') ++i;
                if (i < in.size()) { out += '\n'; ++line; }
                continue;
            }
            if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
                size_t end = in.find("*/", i + 2);
                if (end == std::string::npos) return Fail(line, "unterminated comment");
                for (size_t k = i; k < end; ++k) if (in[k] == '\n') { out += '\n'; ++line; }
                out += ' ';
                i = end + 1;
                continue;
            }
            if (c == '\\' && i + 1 < in.size() && in[i + 1] == '\n') { ++i; ++line; continue; }
            out += c;
        }
        return true;
    }

    static void Lex(const std::string& s, int line, std::vector<Token>& out) {
        size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == '\n') { ++line; ++i; continue; }
            if (std::isspace(uint8_t(c))) { ++i; continue; }
            if (std::isalpha(uint8_t(c)) || c == '_') {
                size_t j = i;
                while (j < s.size() && (std::isalnum(uint8_t(s[j])) || s[j] == '_')) ++j;
                out.push_back({Token::kIdent, s.substr(i, j - i), line});
                i = j;
            } else if (std::isdigit(uint8_t(c)) || (c == '.' && i + 1 < s.size() && std::isdigit(uint8_t(s[i + 1])))) {
                size_t j = i;
                while (j < s.size() && (std::isalnum(uint8_t(s[j])) || s[j] == '.' ||
                                        ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E') && !(s[i] == '0' && j > i + 1 && (s[i + 1] == 'x' || s[i + 1] == 'X')))))
                    ++j;
                out.push_back({Token::kNumber, s.substr(i, j - i), line});
                i = j;
            } else if (c == '"') {
                size_t j = i + 1;
                while (j < s.size() && s[j] != '"' && s[j] != '\n') ++j;
                out.push_back({Token::kString, s.substr(i, j - i + 1), line});
                i = j + 1;
            } else {
                static const char* kTwo[] = {"==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=", "*=", "/=", "<<", ">>", "::"};
                std::string p(1, c);
                for (const char* t : kTwo) if (s.compare(i, 2, t) == 0) { p = t; break; }
                out.push_back({Token::kPunct, p, line});
                i += p.size();
            }
        }
    }

    // Preprocessor.
    std::map<std::string, std::string> m_macros;

    // Macros expanding into many copies of others grow exponentially: past this many tokens the text is refused.
    static constexpr size_t kMaxExpandedTokens = size_t(1) << 16;
    bool m_expansionTooLarge = false;

    void Expand(const std::vector<Token>& in, std::vector<Token>& out, int depth) {
        for (const Token& t : in) {
            if (out.size() > kMaxExpandedTokens) { m_expansionTooLarge = true; return; }
            auto it = t.kind == Token::kIdent ? m_macros.find(t.text) : m_macros.end();
            if (it == m_macros.end() || depth > 32) { out.push_back(t); continue; }
            std::vector<Token> body;
            Lex(it->second, t.line, body);
            for (Token& b : body) b.line = t.line;
            Expand(body, out, depth + 1);
        }
    }

    // Integer expressions of #if and array sizes.
    struct Eval {
        const std::vector<Token>& t;
        size_t i = 0;
        bool ok = true;
        int depth = 0;
        const Token* Peek() { return i < t.size() ? &t[i] : nullptr; }
        bool Is(const char* p) { return Peek() && Peek()->kind == Token::kPunct && Peek()->text == p; }
        long long Primary() {
            const Token* k = Peek();
            if (!k || depth > kMaxNesting) { ok = false; return 0; }
            struct Deeper { int& d; explicit Deeper(int& v) : d(++v) {} ~Deeper() { --d; } } deeper(depth);
            if (Is("(")) { ++i; long long v = Cond(); if (!Is(")")) ok = false; else ++i; return v; }
            if (Is("!")) { ++i; return !Primary(); }
            if (Is("-")) { ++i; return -Primary(); }
            if (Is("+")) { ++i; return Primary(); }
            if (Is("~")) { ++i; return ~Primary(); }
            ++i;
            if (k->kind == Token::kNumber) return std::strtoll(k->text.c_str(), nullptr, 0);
            if (k->kind == Token::kIdent) return 0;
            ok = false;
            return 0;
        }
        long long Bin(int level) {
            static const std::vector<std::vector<std::string>> kOps = {
                {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
            if (level == int(kOps.size())) return Primary();
            long long v = Bin(level + 1);
            for (;;) {
                const Token* k = Peek();
                if (!k || k->kind != Token::kPunct) return v;
                const auto& ops = kOps[size_t(level)];
                if (std::find(ops.begin(), ops.end(), k->text) == ops.end()) return v;
                std::string op = k->text;
                ++i;
                long long r = Bin(level + 1);
                if (op == "||") v = v || r; else if (op == "&&") v = v && r; else if (op == "|") v |= r;
                else if (op == "^") v ^= r; else if (op == "&") v &= r; else if (op == "==") v = v == r;
                else if (op == "!=") v = v != r; else if (op == "<") v = v < r; else if (op == ">") v = v > r;
                else if (op == "<=") v = v <= r; else if (op == ">=") v = v >= r; else if (op == "<<") v <<= (r & 63);
                else if (op == ">>") v >>= (r & 63); else if (op == "+") v += r; else if (op == "-") v -= r;
                else if (op == "*") v *= r;
                else { if (r == 0) { ok = false; return 0; } v = op == "/" ? v / r : v % r; }
            }
        }
        long long Cond() {
            if (depth > kMaxNesting) { ok = false; return 0; }
            long long c = Bin(0);
            if (Is("?")) { ++i; long long a = Cond(); if (!Is(":")) { ok = false; return 0; } ++i; long long b = Cond(); return c ? a : b; }
            return c;
        }
    };

    bool EvalIf(const std::vector<Token>& raw, int line, long long& value) {
        std::vector<Token> resolved;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i].kind == Token::kIdent && raw[i].text == "defined") {
                size_t j = i + 1;
                bool paren = j < raw.size() && raw[j].text == "(";
                if (paren) ++j;
                if (j >= raw.size() || raw[j].kind != Token::kIdent) return Fail(line, "bad defined() in #if");
                resolved.push_back({Token::kNumber, m_macros.count(raw[j].text) ? "1" : "0", line});
                if (paren) { ++j; if (j >= raw.size() || raw[j].text != ")") return Fail(line, "bad defined() in #if"); }
                i = j;
                continue;
            }
            resolved.push_back(raw[i]);
        }
        std::vector<Token> expanded;
        Expand(resolved, expanded, 0);
        if (m_expansionTooLarge) return Fail(line, "macros expand to too many tokens in #if");
        Eval e{expanded};
        value = e.Cond();
        if (!e.ok || e.i != expanded.size()) return Fail(line, "bad expression in #if");
        return true;
    }

    bool Preprocess(const std::string& text, std::vector<Token>& out, std::string& processed) {
        std::string clean;
        if (!StripComments(text, clean)) return false;
        struct Cond { bool active, taken, parentActive; bool sawElse; };
        std::vector<Cond> conds;
        auto active = [&] { return conds.empty() || conds.back().active; };
        int line = 0;
        size_t pos = 0;
        while (pos <= clean.size()) {
            size_t nl = clean.find('\n', pos);
            if (nl == std::string::npos) nl = clean.size();
            std::string l = clean.substr(pos, nl - pos);
            pos = nl + 1;
            ++line;
            size_t f = l.find_first_not_of(" \t\r");
            if (f != std::string::npos && l[f] == '#') {
                std::vector<Token> toks;
                Lex(l.substr(f + 1), line, toks);
                processed += '\n';
                if (toks.empty()) continue;
                const std::string d = toks[0].text;
                std::vector<Token> rest(toks.begin() + 1, toks.end());
                if (d == "ifdef" || d == "ifndef") {
                    if (rest.empty() || rest[0].kind != Token::kIdent) return Fail(line, "#" + d + " without a name");
                    bool v = m_macros.count(rest[0].text) != 0;
                    if (d == "ifndef") v = !v;
                    bool pa = active();
                    conds.push_back({pa && v, v, pa, false});
                } else if (d == "if") {
                    long long v = 0;
                    bool pa = active();
                    if (pa && !EvalIf(rest, line, v)) return false;
                    conds.push_back({pa && v != 0, v != 0, pa, false});
                } else if (d == "elif") {
                    if (conds.empty() || conds.back().sawElse) return Fail(line, "#elif without #if");
                    Cond& c = conds.back();
                    long long v = 0;
                    if (c.parentActive && !c.taken && !EvalIf(rest, line, v)) return false;
                    c.active = c.parentActive && !c.taken && v != 0;
                    c.taken = c.taken || v != 0;
                } else if (d == "else") {
                    if (conds.empty() || conds.back().sawElse) return Fail(line, "#else without #if");
                    Cond& c = conds.back();
                    c.active = c.parentActive && !c.taken;
                    c.taken = true;
                    c.sawElse = true;
                } else if (d == "endif") {
                    if (conds.empty()) return Fail(line, "#endif without #if");
                    conds.pop_back();
                } else if (!active()) {
                    continue;
                } else if (d == "define") {
                    if (rest.empty() || rest[0].kind != Token::kIdent) return Fail(line, "#define without a name");
                    size_t name = l.find(rest[0].text, f);
                    size_t after = name + rest[0].text.size();
                    if (after < l.size() && l[after] == '(') return Fail(line, "function-like macros are not supported");
                    m_macros[rest[0].text] = after < l.size() ? l.substr(after) : std::string();
                } else if (d == "undef") {
                    if (!rest.empty()) m_macros.erase(rest[0].text);
                } else if (d == "pragma" || d == "line") {
                } else if (d == "error") {
                    return Fail(line, "#error" + l.substr(f + 6));
                } else if (d == "include") {
                    return Fail(line, "#include needs an include handler");
                } else {
                    return Fail(line, "unknown directive #" + d);
                }
                continue;
            }
            if (!active()) { processed += '\n'; continue; }
            std::vector<Token> toks, expanded;
            Lex(l, line, toks);
            Expand(toks, expanded, 0);
            if (m_expansionTooLarge || out.size() + expanded.size() > kMaxExpandedTokens)
                return Fail(line, "macros expand to more than " + std::to_string(kMaxExpandedTokens) + " tokens");
            for (const Token& t : expanded) { processed += t.text; processed += ' '; }
            processed += '\n';
            out.insert(out.end(), expanded.begin(), expanded.end());
        }
        if (!conds.empty()) return Fail(line, "#if without #endif");
        return true;
    }

    // Parsing of the global scope.
    struct Var {
        std::string name, type;
        bool rowMajor = false;
        uint32_t elements = 1;
        bool isArray = false;
        int explicitReg = -1;
        char regLetter = 0;
        int line = 0;
    };
    struct TypeInfo {
        bool ok = false;
        uint32_t set = 0, cls = 0, type = 0, rows = 1, cols = 1, regsPerElement = 1, members = 0, bytes = 0;
    };
    struct Function {
        size_t begin = 0, end = 0; // body tokens
    };

    std::vector<Token> t;
    size_t i = 0;
    std::map<std::string, std::vector<Var>> m_structs;
    std::multimap<std::string, Function> m_functions;
    std::vector<Var> m_uniforms;

    bool AtPunct(const char* p) const { return i < t.size() && t[i].kind == Token::kPunct && t[i].text == p; }
    int Line() const { return i < t.size() ? t[i].line : (t.empty() ? 1 : t.back().line); }

    static bool IsModifier(const std::string& s) {
        static const std::set<std::string> k = {"static", "uniform", "extern", "const", "shared", "volatile", "row_major",
                                                "column_major", "inline", "precise", "groupshared", "nointerpolation",
                                                "linear", "centroid", "noperspective", "in", "out", "inout"};
        return k.count(s) != 0;
    }
    static bool IsTextureType(const std::string& s) {
        return s == "texture" || s == "Texture" || s.rfind("texture", 0) == 0 || s.rfind("Texture", 0) == 0;
    }

    TypeInfo Resolve(const std::string& name, bool rowMajor) {
        TypeInfo ti;
        static const std::pair<const char*, uint32_t> kBases[] = {{"bool", kGfxTypeBool}, {"int", kGfxTypeInt}, {"uint", kGfxTypeInt},
            {"dword", kGfxTypeInt}, {"half", kGfxTypeFloat}, {"float", kGfxTypeFloat}, {"double", kGfxTypeFloat}};
        std::string n = name == "matrix" ? "float4x4" : (name == "vector" ? "float4" : name);
        if (n == "sampler" || n == "sampler1D" || n == "sampler2D" || n == "sampler3D" || n == "samplerCUBE") {
            ti.ok = true; ti.set = kGfxRegSetSampler; ti.cls = kGfxClassObject;
            ti.type = n == "sampler" ? kGfxTypeSampler : n == "sampler1D" ? kGfxTypeSampler1D : n == "sampler2D" ? kGfxTypeSampler2D
                      : n == "sampler3D" ? kGfxTypeSampler3D : kGfxTypeSamplerCube;
            ti.bytes = 4;
            return ti;
        }
        auto st = m_structs.find(n);
        if (st != m_structs.end()) {
            ti.ok = true; ti.set = kGfxRegSetFloat4; ti.cls = kGfxClassStruct; ti.type = kGfxTypeVoid;
            ti.members = uint32_t(st->second.size());
            ti.regsPerElement = 0;
            for (const Var& m : st->second) {
                TypeInfo mi = Resolve(m.type, m.rowMajor);
                if (!mi.ok || mi.set == kGfxRegSetSampler) { ti.ok = false; return ti; }
                ti.regsPerElement += mi.regsPerElement * m.elements;
                ti.bytes += mi.bytes * m.elements;
            }
            return ti;
        }
        for (const auto& b : kBases) {
            size_t bl = std::strlen(b.first);
            if (n.compare(0, bl, b.first) != 0) continue;
            std::string suffix = n.substr(bl);
            uint32_t rows = 1, cols = 1;
            if (suffix.empty()) ti.cls = kGfxClassScalar;
            else if (suffix.size() == 1 && suffix[0] >= '1' && suffix[0] <= '4') { cols = uint32_t(suffix[0] - '0'); ti.cls = kGfxClassVector; }
            else if (suffix.size() == 3 && suffix[1] == 'x' && suffix[0] >= '1' && suffix[0] <= '4' && suffix[2] >= '1' && suffix[2] <= '4') {
                rows = uint32_t(suffix[0] - '0'); cols = uint32_t(suffix[2] - '0');
                ti.cls = rowMajor ? kGfxClassMatrixRows : kGfxClassMatrixColumns;
            } else continue;
            ti.ok = true;
            ti.type = b.second;
            ti.rows = rows; ti.cols = cols;
            ti.set = b.second == kGfxTypeBool ? kGfxRegSetBool : b.second == kGfxTypeInt ? kGfxRegSetInt4 : kGfxRegSetFloat4;
            bool matrix = ti.cls == kGfxClassMatrixRows || ti.cls == kGfxClassMatrixColumns;
            ti.regsPerElement = matrix ? (rowMajor ? rows : cols) : 1;
            ti.bytes = rows * cols * 4;
            return ti;
        }
        return ti;
    }

    bool KnownType(const std::string& s) {
        return Resolve(s, false).ok || IsTextureType(s) || s == "void" || s == "sampler_state";
    }

    // Skips a balanced group starting at an opening bracket. In a function's parameters and body (code), type
    // declarations are refused: shaders need none there, and the front end is not safe against malformed ones.
    bool SkipGroup(bool code = false) {
        std::vector<char> stack;
        do {
            if (i >= t.size()) return Fail(Line(), "unexpected end of file");
            const Token& k = t[i];
            if (code && k.kind == Token::kIdent && (k.text == "struct" || k.text == "typedef" || k.text == "class" ||
                                                    k.text == "interface" || k.text == "cbuffer" || k.text == "tbuffer" ||
                                                    k.text == "namespace"))
                return Fail(k.line, "'" + k.text + "' inside a function");
            if (k.kind == Token::kPunct) {
                char c = k.text[0];
                if (k.text.size() == 1 && (c == '(' || c == '[' || c == '{') && stack.size() >= size_t(kMaxNesting))
                    return Fail(k.line, "brackets nested deeper than " + std::to_string(kMaxNesting));
                if (k.text.size() == 1 && (c == '(' || c == '[' || c == '{')) stack.push_back(c);
                else if (k.text.size() == 1 && (c == ')' || c == ']' || c == '}')) {
                    char want = c == ')' ? '(' : c == ']' ? '[' : '{';
                    if (stack.empty() || stack.back() != want) return Fail(k.line, "unbalanced '" + k.text + "'");
                    stack.pop_back();
                }
            }
            ++i;
        } while (!stack.empty());
        return true;
    }

    bool ParseArray(Var& v) {
        while (AtPunct("[")) {
            size_t start = ++i;
            while (i < t.size() && !AtPunct("]")) ++i;
            if (i >= t.size()) return Fail(v.line, "unterminated array size");
            std::vector<Token> e(t.begin() + long(start), t.begin() + long(i));
            ++i;
            Eval ev{e};
            long long n = ev.Cond();
            if (!ev.ok || ev.i != e.size() || n < 1 || n > 65536) return Fail(v.line, "array size of '" + v.name + "' is not a positive constant");
            v.elements *= uint32_t(n);
            v.isArray = true;
        }
        return true;
    }

    bool ParseStruct() {
        int line = Line();
        ++i;
        if (i >= t.size() || t[i].kind != Token::kIdent) return Fail(line, "struct without a name");
        std::string name = t[i++].text;
        if (!AtPunct("{")) return Fail(line, "struct '" + name + "' without a body");
        ++i;
        std::vector<Var> members;
        while (!AtPunct("}")) {
            if (i >= t.size()) return Fail(line, "unterminated struct '" + name + "'");
            Var m;
            m.line = Line();
            while (i < t.size() && t[i].kind == Token::kIdent && IsModifier(t[i].text)) { if (t[i].text == "row_major") m.rowMajor = true; ++i; }
            if (i >= t.size() || t[i].kind != Token::kIdent) return Fail(m.line, "expected a member type in struct '" + name + "'");
            m.type = t[i++].text;
            if (!KnownType(m.type)) return Fail(m.line, "unknown type '" + m.type + "'");
            for (;;) {
                Var d = m;
                if (i >= t.size() || t[i].kind != Token::kIdent) return Fail(m.line, "expected a member name in struct '" + name + "'");
                d.name = t[i++].text;
                if (!ParseArray(d)) return false;
                if (AtPunct(":")) { i += 2; }
                members.push_back(d);
                if (AtPunct(",")) { ++i; continue; }
                break;
            }
            if (!AtPunct(";")) return Fail(m.line, "expected ';' after a member of struct '" + name + "'");
            ++i;
        }
        ++i;
        if (!AtPunct(";")) return Fail(Line(), "expected ';' after struct '" + name + "'");
        ++i;
        m_structs[name] = members;
        return true;
    }

    bool ParseRegister(Var& v) {
        // : register( [profile,] xN )
        ++i;
        if (!AtPunct("(")) return Fail(v.line, "expected '(' after register");
        ++i;
        std::string reg;
        while (i < t.size() && !AtPunct(")")) {
            if (t[i].kind == Token::kIdent) reg = t[i].text;
            ++i;
        }
        if (i >= t.size()) return Fail(v.line, "unterminated register()");
        ++i;
        if (reg.size() < 2 || !std::strchr("cbis", reg[0]) || !std::all_of(reg.begin() + 1, reg.end(), ::isdigit))
            return Fail(v.line, "bad register binding '" + reg + "' of '" + v.name + "'");
        v.regLetter = reg[0];
        v.explicitReg = std::atoi(reg.c_str() + 1);
        return true;
    }

    bool ParseGlobal() {
        int line = Line();
        bool isStatic = false, rowMajor = false;
        while (i < t.size() && t[i].kind == Token::kIdent && IsModifier(t[i].text)) {
            if (t[i].text == "static") isStatic = true;
            if (t[i].text == "row_major") rowMajor = true;
            ++i;
        }
        if (i >= t.size() || t[i].kind != Token::kIdent) return Fail(line, "expected a declaration");
        std::string type = t[i++].text;
        if (AtPunct("<")) { // matrix<float, 4, 4> and vector<float, 4>
            std::string inner;
            ++i;
            while (i < t.size() && !AtPunct(">")) inner += t[i++].text;
            ++i;
            if (type == "matrix" && inner.size() == 9) type = inner.substr(0, inner.find(',')) + inner[inner.size() - 3] + "x" + inner.back();
            else if (type == "vector") type = inner.substr(0, inner.find(',')) + inner.back();
        }
        if (!KnownType(type)) return Fail(line, "unknown type '" + type + "'");
        if (i >= t.size() || t[i].kind != Token::kIdent) return Fail(line, "expected a name after '" + type + "'");
        std::string name = t[i++].text;
        if (AtPunct("(")) {
            if (!SkipGroup(true)) return false;
            if (AtPunct(":")) i += 2;
            if (AtPunct(";")) { ++i; return true; }
            if (!AtPunct("{")) return Fail(line, "expected a body for function '" + name + "'");
            Function f;
            f.begin = i;
            if (!SkipGroup(true)) return false;
            f.end = i;
            m_functions.insert({name, f});
            return true;
        }
        for (;;) {
            Var v;
            v.name = name; v.type = type; v.rowMajor = rowMajor; v.line = line;
            if (!ParseArray(v)) return false;
            while (AtPunct(":")) {
                ++i;
                if (i < t.size() && t[i].kind == Token::kIdent && t[i].text == "register") { if (!ParseRegister(v)) return false; }
                else if (i < t.size() && t[i].kind == Token::kIdent) ++i;
                else return Fail(line, "expected a semantic or register after ':'");
            }
            if (AtPunct("<")) { while (i < t.size() && !AtPunct(">")) ++i; ++i; }
            if (AtPunct("=")) {
                ++i;
                while (i < t.size() && !AtPunct(";") && !AtPunct(",")) {
                    if (AtPunct("{") || AtPunct("(") || AtPunct("[")) { if (!SkipGroup()) return false; }
                    else if (AtPunct(")") || AtPunct("]") || AtPunct("}")) return Fail(t[i].line, "unbalanced '" + t[i].text + "'");
                    else ++i;
                }
            }
            if (!isStatic && !IsTextureType(type)) {
                if (!Resolve(type, rowMajor).ok) return Fail(line, "type '" + type + "' cannot be a shader constant");
                m_uniforms.push_back(v);
            }
            if (AtPunct(",")) {
                ++i;
                if (i >= t.size() || t[i].kind != Token::kIdent) return Fail(line, "expected a name after ','");
                name = t[i++].text;
                continue;
            }
            break;
        }
        if (!AtPunct(";")) return Fail(line, "expected ';' after '" + name + "'");
        ++i;
        return true;
    }

    bool Parse() {
        while (i < t.size()) {
            if (AtPunct(";")) { ++i; continue; }
            if (t[i].kind == Token::kIdent && t[i].text == "struct") { if (!ParseStruct()) return false; continue; }
            if (t[i].kind == Token::kIdent && t[i].text == "typedef") return Fail(Line(), "typedef is not supported");
            if (t[i].kind != Token::kIdent) return Fail(Line(), "syntax error: unexpected '" + t[i].text + "'");
            if (!ParseGlobal()) return false;
        }
        return true;
    }

    std::map<std::string, int> DeclarationLines() const {
        std::map<std::string, int> out;
        for (const Var& v : m_uniforms) out.emplace(v.name, v.line);
        return out;
    }
    // The register() bindings of the uniform globals: name to register letter and index.
    std::map<std::string, std::pair<char, int>> ExplicitRegisters() const {
        std::map<std::string, std::pair<char, int>> out;
        for (const Var& v : m_uniforms)
            if (v.explicitReg >= 0) out[v.name] = {v.regLetter, v.explicitReg};
        return out;
    }
};

// Keeps the explicit registers and gives the others the lowest free run, in table order. False with the reason.
bool AssignRegisters(std::vector<GfxShaderConstantDesc>& cs, const std::vector<int32_t>& explicitRegs, bool vertex,
                     std::string& error) {
    const uint32_t limits[4] = {kGfxBoolRegs, kGfxIntRegs, vertex ? kGfxVsFloatRegs : kGfxPsFloatRegs,
                                vertex ? kGfxVertexSamplers : kGfxPixelSamplers};
    std::vector<std::vector<bool>> taken(4);
    for (int s = 0; s < 4; ++s) taken[size_t(s)].assign(limits[s], false);
    auto claim = [&](uint32_t set, uint32_t first, uint32_t count) {
        if (uint64_t(first) + count > limits[set]) return false;
        for (uint32_t r = first; r < first + count; ++r) if (taken[set][r]) return false;
        for (uint32_t r = first; r < first + count; ++r) taken[set][r] = true;
        return true;
    };
    std::vector<bool> placed(cs.size(), false);
    for (size_t k = 0; k < cs.size(); ++k) {
        if (explicitRegs[k] < 0) continue;
        if (!claim(cs[k].registerSet, uint32_t(explicitRegs[k]), cs[k].registerCount)) {
            error = "error: register of '" + cs[k].name + "' overlaps or is out of range\n";
            return false;
        }
        cs[k].registerIndex = uint32_t(explicitRegs[k]);
        placed[k] = true;
    }
    for (size_t k = 0; k < cs.size(); ++k) {
        for (uint32_t r = 0; !placed[k] && r + cs[k].registerCount <= limits[cs[k].registerSet]; ++r)
            if (claim(cs[k].registerSet, r, cs[k].registerCount)) { cs[k].registerIndex = r; placed[k] = true; }
        if (!placed[k]) {
            error = "error: out of registers for '" + cs[k].name + "'\n";
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> WriteBlob(uint32_t stage, uint32_t major, uint32_t minor, const std::vector<GfxShaderConstantDesc>& cs,
                               const std::vector<uint32_t>& spirv, const std::string& entry) {
    ByteWriter strings;
    std::vector<uint32_t> nameOffsets;
    for (const auto& c : cs) { nameOffsets.push_back(uint32_t(strings.Size())); strings.Bytes(c.name.c_str(), c.name.size() + 1); }
    uint32_t entryOffset = uint32_t(strings.Size());
    strings.Bytes(entry.c_str(), entry.size() + 1);
    while (strings.Size() % 4) strings.U8(0);
    uint32_t recordsAt = kGfxShaderBlobHeaderBytes;
    uint32_t stringsAt = recordsAt + uint32_t(cs.size()) * 24;
    uint32_t spirvAt = stringsAt + uint32_t(strings.Size());
    uint32_t spirvBytes = uint32_t(spirv.size()) * 4;
    uint32_t total = spirvAt + spirvBytes;
    ByteWriter w;
    w.U32(kGfxShaderBlobMagic);
    w.U32((stage << 16) | (major << 8) | minor);
    w.U32(total);
    w.U32(uint32_t(cs.size()));
    w.U32(recordsAt);
    w.U32(stringsAt);
    w.U32(uint32_t(strings.Size()));
    w.U32(spirvAt);
    w.U32(spirvBytes);
    w.U32(entryOffset);
    for (size_t k = 0; k < cs.size(); ++k) {
        const auto& c = cs[k];
        w.U32(nameOffsets[k]);
        w.U16(uint16_t(c.registerSet)); w.U16(uint16_t(c.registerIndex)); w.U16(uint16_t(c.registerCount));
        w.U16(uint16_t(c.constantClass)); w.U16(uint16_t(c.type)); w.U8(uint8_t(c.rows)); w.U8(uint8_t(c.columns));
        w.U16(uint16_t(std::min<uint32_t>(c.elements, 0xFFFF))); w.U16(uint16_t(c.structMembers)); w.U32(c.bytes);
    }
    w.Bytes(strings.Bytes().data(), strings.Size());
    for (uint32_t word : spirv) w.U32(word);
    return w.Bytes();
}

} // namespace

GfxBlob* GfxCreateBlob(const void* data, uint32_t size) { return new Blob(data, size); }

const char* D3DXGetVertexShaderProfile(GfxDevice* device) { return device ? "vs_3_0" : nullptr; }
const char* D3DXGetPixelShaderProfile(GfxDevice* device) { return device ? "ps_3_0" : nullptr; }

GfxResult D3DXCompileShader(const char* source, uint32_t length, const GfxShaderMacro* macros, void* include,
                            const char* function, const char* profile, uint32_t, GfxBlob** shader, GfxBlob** errors,
                            GfxConstantTable** constants) {
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
    if (constants) *constants = nullptr;
    auto fail = [&](const std::string& text, GfxResult code) {
        if (errors) *errors = GfxCreateBlob(text.c_str(), uint32_t(text.size() + 1));
        return code;
    };
    if (!source || !function || !profile || !shader) return fail("error: missing source, entry point or profile\n", kGfxErrInvalidCall);
    if (include) return fail("error: include handlers are not supported\n", kGfxErrInvalidCall);
    uint32_t stage = 0, major = 0, minor = 0;
    static const struct { const char* name; uint32_t stage, major, minor; } kProfiles[] = {
        {"vs_1_1", 0, 1, 1}, {"vs_2_0", 0, 2, 0}, {"vs_2_a", 0, 2, 1}, {"vs_3_0", 0, 3, 0},
        {"ps_2_0", 1, 2, 0}, {"ps_2_a", 1, 2, 1}, {"ps_2_b", 1, 2, 2}, {"ps_3_0", 1, 3, 0}};
    bool known = false;
    for (const auto& p : kProfiles)
        if (std::strcmp(p.name, profile) == 0) { stage = p.stage; major = p.major; minor = p.minor; known = true; }
    if (!known) return fail(std::string("error: unknown profile '") + profile + "'\n", kGfxErrCompile);
    size_t n = 0;
    while (n < length && source[n]) ++n;
    const std::string text(source, n);
    std::vector<std::pair<std::string, std::string>> macroList;
    for (const GfxShaderMacro* m = macros; m && m->name; ++m) macroList.push_back({m->name, m->definition ? m->definition : ""});
    // The declaration scan runs first: the front end is not safe against every malformed text (some crash it), and
    // what the scan refuses never reaches it. The scan also reads the register() letters, which the front end keeps
    // only for float, sampler and bool registers (it drops int registers with a warning).
    Compiler scan;
    for (const auto& m : macroList) scan.m_macros[m.first] = m.second;
    std::string processed;
    if (!scan.Preprocess(text, scan.t, processed) || !scan.Parse()) return fail(scan.m_error, kGfxErrCompile);
    GfxHlslOutput front;
    if (!GfxHlslCompile(text, macroList, function, stage == 0, &front)) return fail(front.log, kGfxErrCompile);
    std::map<std::string, std::pair<char, int>> letters = scan.ExplicitRegisters();

    // Constants without a line from the front end take the scanner's, so the table is in declaration order.
    std::map<std::string, int> lines = scan.DeclarationLines();
    for (GfxHlslConstant& c : front.constants)
        if (c.line == 0 && lines.count(c.desc.name)) c.line = lines[c.desc.name];
    std::stable_sort(front.constants.begin(), front.constants.end(), [](const GfxHlslConstant& a, const GfxHlslConstant& b) {
        return (a.line == 0 ? INT32_MAX : a.line) < (b.line == 0 ? INT32_MAX : b.line);
    });
    static const char kLetters[4] = {'b', 'i', 'c', 's'};
    std::vector<GfxShaderConstantDesc> table;
    std::vector<int32_t> explicitRegs;
    for (const GfxHlslConstant& c : front.constants) {
        int32_t reg = c.explicitRegister;
        auto it = letters.find(c.desc.name);
        if (it != letters.end()) {
            if (it->second.first != kLetters[c.desc.registerSet])
                return fail("error: register of '" + c.desc.name + "' does not fit its type\n", kGfxErrCompile);
            if (c.desc.registerSet == kGfxRegSetInt4) reg = it->second.second;
        }
        table.push_back(c.desc);
        explicitRegs.push_back(reg);
    }
    std::string error;
    if (!AssignRegisters(table, explicitRegs, stage == 0, error)) return fail(error, kGfxErrCompile);
    std::vector<uint8_t> blob = WriteBlob(stage, major, minor, table, front.spirv, function);
    *shader = GfxCreateBlob(blob.data(), uint32_t(blob.size()));
    if (constants) *constants = new ConstantTable(table);
    return kGfxOk;
}

int GfxShaderBlobInfo(const void* function, uint32_t available, uint32_t* size, uint32_t* stage) {
    if (!function || available < kGfxShaderBlobHeaderBytes) return 0;
    ByteReader r(function, kGfxShaderBlobHeaderBytes);
    uint32_t magic, version, total;
    r.U32(magic); r.U32(version); r.U32(total);
    if (magic != kGfxShaderBlobMagic || total < kGfxShaderBlobHeaderBytes || (total & 3) || (version >> 16) > 1) return 0;
    if (size) *size = total;
    if (stage) *stage = version >> 16;
    return 1;
}

GfxResult GfxGetShaderConstantTable(const void* function, uint32_t size, GfxConstantTable** constants) {
    if (!constants) return kGfxErrInvalidCall;
    *constants = nullptr;
    uint32_t total = 0;
    if (!GfxShaderBlobInfo(function, size, &total, nullptr) || total > size) {
        ConsolePrint("gfx: shader code is not a compiled shader\n");
        return kGfxErrInvalidData;
    }
    ByteReader r(function, total);
    uint32_t word[10];
    for (uint32_t& w : word) r.U32(w);
    uint32_t count = word[3], recordsAt = word[4], stringsAt = word[5], stringsBytes = word[6];
    uint32_t spirvAt = word[7], spirvBytes = word[8];
    if (recordsAt < kGfxShaderBlobHeaderBytes || uint64_t(recordsAt) + uint64_t(count) * 24 > total ||
        uint64_t(stringsAt) + stringsBytes > total || uint64_t(spirvAt) + spirvBytes > total || (spirvBytes & 3) ||
        word[9] >= stringsBytes) {
        ConsolePrint("gfx: shader code has a damaged constant table\n");
        return kGfxErrInvalidData;
    }
    const uint8_t* strings = static_cast<const uint8_t*>(function) + stringsAt;
    std::vector<GfxShaderConstantDesc> table;
    r.Seek(recordsAt);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t nameAt, bytes;
        uint16_t set, index, regs, cls, type, elements, members;
        uint8_t rows, cols;
        r.U32(nameAt); r.U16(set); r.U16(index); r.U16(regs); r.U16(cls); r.U16(type); r.U8(rows); r.U8(cols);
        r.U16(elements); r.U16(members); r.U32(bytes);
        const void* end = nameAt < stringsBytes ? std::memchr(strings + nameAt, 0, stringsBytes - nameAt) : nullptr;
        if (r.Failed() || !end || set > kGfxRegSetSampler) {
            ConsolePrint("gfx: shader code has a damaged constant table\n");
            return kGfxErrInvalidData;
        }
        GfxShaderConstantDesc d;
        d.name = reinterpret_cast<const char*>(strings + nameAt);
        d.registerSet = set; d.registerIndex = index; d.registerCount = regs; d.constantClass = cls; d.type = type;
        d.rows = rows; d.columns = cols; d.elements = elements; d.structMembers = members; d.bytes = bytes;
        table.push_back(d);
    }
    *constants = new ConstantTable(std::move(table));
    return kGfxOk;
}

GfxResult D3DXGetShaderConstantTable(const uint32_t* function, GfxConstantTable** constants) {
    uint32_t total = 0;
    if (!GfxShaderBlobInfo(function, kGfxShaderBlobHeaderBytes, &total, nullptr)) {
        if (constants) *constants = nullptr;
        ConsolePrint("gfx: shader code is not a compiled shader\n");
        return kGfxErrInvalidData;
    }
    return GfxGetShaderConstantTable(function, total, constants);
}
