#include "movie_builder.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qentara_movie {

namespace {

struct Token {
    std::string text;
    bool quoted = false;
    bool separator = false;  // a line end or ';'
    int line = 1;
};

const std::map<std::string, uint8_t>& ShortCodes() {
    static const std::map<std::string, uint8_t> codes = {
        {"end", 0x00},         {"nextframe", 0x04},   {"prevframe", 0x05},     {"play", 0x06},
        {"stop", 0x07},        {"add", 0x0A},         {"subtract", 0x0B},      {"multiply", 0x0C},
        {"divide", 0x0D},      {"equals", 0x0E},      {"less", 0x0F},          {"and", 0x10},
        {"or", 0x11},          {"not", 0x12},         {"stringequals", 0x13},  {"stringlength", 0x14},
        {"stringextract", 0x15}, {"pop", 0x17},       {"tointeger", 0x18},     {"getvariable", 0x1C},
        {"setvariable", 0x1D}, {"settarget2", 0x20},  {"stringadd", 0x21},     {"getproperty", 0x22},
        {"setproperty", 0x23}, {"clonesprite", 0x24}, {"removesprite", 0x25},  {"trace", 0x26},
        {"startdrag", 0x27},   {"enddrag", 0x28},     {"stringless", 0x29},    {"random", 0x30},
        {"chartoascii", 0x32}, {"asciitochar", 0x33}, {"gettime", 0x34},       {"delete2", 0x3B},
        {"definelocal", 0x3C}, {"callfunction", 0x3D}, {"return", 0x3E},       {"modulo", 0x3F},
        {"newobject", 0x40},   {"definelocal2", 0x41}, {"initarray", 0x42},    {"initobject", 0x43},
        {"typeof", 0x44},      {"targetpath", 0x45},  {"enumerate", 0x46},     {"add2", 0x47},
        {"less2", 0x48},       {"equals2", 0x49},     {"tonumber", 0x4A},      {"tostring", 0x4B},
        {"pushduplicate", 0x4C}, {"stackswap", 0x4D}, {"getmember", 0x4E},     {"setmember", 0x4F},
        {"increment", 0x50},   {"decrement", 0x51},   {"callmethod", 0x52},    {"enumerate2", 0x55},
        {"bitand", 0x60},      {"bitor", 0x61},       {"bitxor", 0x62},        {"bitlshift", 0x63},
        {"bitrshift", 0x64},   {"biturshift", 0x65},  {"strictequals", 0x66},  {"greater", 0x67},
        {"stringgreater", 0x68}, {"call", 0x9E},
    };
    return codes;
}

class Assembler {
public:
    bool Run(const std::string& text, std::vector<uint8_t>& out, std::string& error);

private:
    bool Fail(const std::string& m) {
        m_error = "script line " + std::to_string(m_at < m_tokens.size() ? m_tokens[m_at].line : m_lastLine) + ": " + m;
        return false;
    }
    bool Tokenise(const std::string& text);
    bool AtEnd() const { return m_at >= m_tokens.size() || m_tokens[m_at].separator; }
    bool Next(Token& t) {
        if (AtEnd()) return Fail("a value is missing");
        t = m_tokens[m_at++];
        return true;
    }
    bool Number(long long& v) {
        Token t;
        if (!Next(t)) return false;
        char* end = nullptr;
        v = std::strtoll(t.text.c_str(), &end, 0);
        if (t.text.empty() || *end) return Fail("\"" + t.text + "\" is not a whole number");
        return true;
    }
    void U8(uint32_t v) { m_out.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Text(const std::string& s) {
        for (char c : s) U8(uint8_t(c));
        U8(0);
    }
    // A long action: code, 16-bit length patched by Close.
    size_t Open(uint8_t code) {
        U8(code);
        U16(0);
        return m_out.size();
    }
    void Close(size_t operands) { Patch16(operands - 2, m_out.size() - operands); }
    void Patch16(size_t at, size_t v) {
        m_out[at] = uint8_t(v & 0xFF);
        m_out[at + 1] = uint8_t((v >> 8) & 0xFF);
    }
    bool Statement(const std::string& op);
    bool PushOperands();

    struct Fixup {
        size_t at;      // the 16-bit field to patch
        size_t from;    // the offset is relative to this position
        std::string label;
        bool size;      // a block size (with): unsigned
    };
    struct Function {
        size_t sizeField;
        size_t bodyStart;
    };
    std::vector<Token> m_tokens;
    size_t m_at = 0;
    int m_lastLine = 1;
    std::vector<uint8_t> m_out;
    std::map<std::string, size_t> m_labels;
    std::vector<Fixup> m_fixups;
    std::vector<Function> m_functions;
    std::string m_error;
};

bool Assembler::Tokenise(const std::string& text) {
    int line = 1;
    size_t i = 0;
    auto separator = [&]() {
        if (!m_tokens.empty() && !m_tokens.back().separator) m_tokens.push_back(Token{"", false, true, line});
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == ';') {
            separator();
            if (c == '\n') ++line;
            ++i;
        } else if (std::isspace(uint8_t(c))) {
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '"') {
            std::string word;
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                    word += text[i] == 'n' ? '\n' : text[i];
                    ++i;
                    continue;
                }
                word += text[i++];
            }
            if (i >= text.size()) {
                m_lastLine = line;
                return Fail("a string is not closed");
            }
            ++i;
            m_tokens.push_back(Token{word, true, false, line});
        } else {
            size_t j = i;
            while (j < text.size() && !std::isspace(uint8_t(text[j])) && text[j] != ';' && text[j] != '#' &&
                   text[j] != '"')
                ++j;
            m_tokens.push_back(Token{text.substr(i, j - i), false, false, line});
            i = j;
        }
    }
    separator();
    m_lastLine = line;
    return true;
}

bool Assembler::PushOperands() {
    const size_t operands = Open(0x96);
    if (AtEnd()) return Fail("push needs a value");
    while (!AtEnd()) {
        const Token t = m_tokens[m_at++];
        if (t.quoted) {
            U8(0);
            Text(t.text);
            continue;
        }
        const std::string& w = t.text;
        auto number = [&](size_t from, long long& v) {
            char* end = nullptr;
            v = std::strtoll(w.c_str() + from, &end, 0);
            return w.size() > from && !*end;
        };
        long long v = 0;
        if (w == "null") U8(2);
        else if (w == "undefined") U8(3);
        else if (w == "true" || w == "false") {
            U8(5);
            U8(w == "true" ? 1 : 0);
        } else if (w.rfind("r:", 0) == 0 && number(2, v)) {
            U8(4);
            U8(uint32_t(v));
        } else if (w.rfind("c:", 0) == 0 && number(2, v)) {
            U8(8);
            U8(uint32_t(v));
        } else if (w.rfind("cc:", 0) == 0 && number(3, v)) {
            U8(9);
            U16(uint32_t(v));
        } else if (w.rfind("i:", 0) == 0 && number(2, v)) {
            U8(7);
            U32(uint32_t(int32_t(v)));
        } else if (w.rfind("d:", 0) == 0) {
            char* end = nullptr;
            const double d = std::strtod(w.c_str() + 2, &end);
            if (w.size() == 2 || *end) return Fail("\"" + w + "\" is not a number");
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            U8(6);
            U32(uint32_t(bits >> 32));
            U32(uint32_t(bits));
        } else {
            char* end = nullptr;
            const float f = std::strtof(w.c_str(), &end);
            if (w.empty() || *end) return Fail("\"" + w + "\" is not a value of push");
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            U8(1);
            U32(bits);
        }
    }
    Close(operands);
    return true;
}

bool Assembler::Statement(const std::string& opIn) {
    std::string op;
    for (char c : opIn) op += char(std::tolower(uint8_t(c)));
    if (!op.empty() && op.back() == ':') {
        const std::string label = opIn.substr(0, opIn.size() - 1);
        if (m_labels.count(label)) return Fail("label \"" + label + "\" is defined twice");
        m_labels[label] = m_out.size();
        return true;
    }
    const auto& codes = ShortCodes();
    if (auto it = codes.find(op); it != codes.end()) {
        if (it->second >= 0x80) {
            const size_t operands = Open(it->second);
            Close(operands);
        } else {
            U8(it->second);
        }
        return true;
    }
    long long v = 0;
    if (op == "push") return PushOperands();
    if (op == "raw") {
        while (!AtEnd()) {
            const std::string w = m_tokens[m_at++].text;
            if (w.size() % 2) return Fail("\"" + w + "\" is not a run of hexadecimal bytes");
            for (size_t k = 0; k < w.size(); k += 2) {
                char* end = nullptr;
                const std::string pair = w.substr(k, 2);
                const long b = std::strtol(pair.c_str(), &end, 16);
                if (*end) return Fail("\"" + w + "\" is not a run of hexadecimal bytes");
                U8(uint32_t(b));
            }
        }
        return true;
    }
    if (op == "gotoframe" || op == "waitforframe") {
        const size_t operands = Open(op == "gotoframe" ? 0x81 : 0x8A);
        if (!Number(v)) return false;
        U16(uint32_t(v));
        if (op == "waitforframe") {
            if (!Number(v)) return false;
            U8(uint32_t(v));
        }
        Close(operands);
        return true;
    }
    if (op == "storeregister" || op == "gotoframe2" || op == "geturl2" || op == "waitforframe2") {
        const uint8_t code = op == "storeregister" ? 0x87 : op == "gotoframe2" ? 0x9F : op == "geturl2" ? 0x9A : 0x8D;
        const size_t operands = Open(code);
        if (!Number(v)) return false;
        U8(uint32_t(v));
        Close(operands);
        return true;
    }
    if (op == "constantpool" || op == "settarget" || op == "gotolabel" || op == "geturl") {
        const uint8_t code = op == "constantpool" ? 0x88 : op == "settarget" ? 0x8B : op == "gotolabel" ? 0x8C : 0x83;
        const size_t operands = Open(code);
        std::vector<std::string> texts;
        while (!AtEnd()) texts.push_back(m_tokens[m_at++].text);
        if (code == 0x88) U16(uint32_t(texts.size()));
        else if (texts.size() != (code == 0x83 ? 2u : 1u)) return Fail(op + " takes " + (code == 0x83 ? "two texts" : "one text"));
        for (const std::string& t : texts) Text(t);
        Close(operands);
        return true;
    }
    if (op == "jump" || op == "if" || op == "with") {
        const uint8_t code = op == "jump" ? 0x99 : op == "if" ? 0x9D : 0x94;
        const size_t operands = Open(code);
        Token label;
        if (!Next(label)) return false;
        U16(0);
        Close(operands);
        m_fixups.push_back(Fixup{operands, m_out.size(), label.text, code == 0x94});
        return true;
    }
    if (op == "function" || op == "function2") {
        const bool two = op == "function2";
        const size_t operands = Open(two ? 0x8E : 0x9B);
        Token name;
        if (!Next(name)) return false;
        Text(name.text);
        long long registers = 0, flags = 0;
        if (two && (!Number(registers) || !Number(flags))) return false;
        std::vector<Token> params;
        while (!AtEnd()) params.push_back(m_tokens[m_at++]);
        U16(uint32_t(params.size()));
        if (two) {
            U8(uint32_t(registers));
            U16(uint32_t(flags));
        }
        for (const Token& p : params) {
            if (two) {
                // "R:name" puts the parameter in register R; a bare name has none.
                const size_t colon = p.text.find(':');
                U8(colon == std::string::npos ? 0 : uint32_t(std::atoi(p.text.substr(0, colon).c_str())));
                Text(colon == std::string::npos ? p.text : p.text.substr(colon + 1));
            } else {
                Text(p.text);
            }
        }
        U16(0);
        Close(operands);
        m_functions.push_back(Function{m_out.size() - 2, m_out.size()});
        return true;
    }
    if (op == "endfunction") {
        if (m_functions.empty()) return Fail("endfunction without a function");
        const Function f = m_functions.back();
        m_functions.pop_back();
        Patch16(f.sizeField, m_out.size() - f.bodyStart);
        return true;
    }
    return Fail("\"" + opIn + "\" is not an action");
}

bool Assembler::Run(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    bool ok = Tokenise(text);
    while (ok && m_at < m_tokens.size()) {
        const Token t = m_tokens[m_at++];
        if (t.separator) continue;
        if (t.quoted) {
            ok = Fail("an action name is expected");
            break;
        }
        ok = Statement(t.text);
        // A label may share its line with the action it names.
        if (ok && t.text.size() > 1 && t.text.back() == ':') continue;
        if (ok && !AtEnd()) ok = Fail("\"" + m_tokens[m_at].text + "\" is left over");
    }
    if (ok && !m_functions.empty()) ok = Fail("a function has no endfunction");
    for (const Fixup& f : m_fixups) {
        if (!ok) break;
        auto it = m_labels.find(f.label);
        if (it == m_labels.end()) {
            ok = Fail("label \"" + f.label + "\" is not defined");
            break;
        }
        const long long offset = (long long)it->second - (long long)f.from;
        if (f.size ? (offset < 0 || offset > 0xFFFF) : (offset < -32768 || offset > 32767)) {
            ok = Fail("label \"" + f.label + "\" is out of reach");
            break;
        }
        Patch16(f.at, size_t(uint16_t(int16_t(offset))));
    }
    if (!ok) {
        error = m_error;
        return false;
    }
    out.insert(out.end(), m_out.begin(), m_out.end());
    return true;
}

}  // namespace

bool AssembleActions(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    Assembler assembler;
    return assembler.Run(text, out, error);
}

}  // namespace qentara_movie
