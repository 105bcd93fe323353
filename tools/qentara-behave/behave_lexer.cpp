#include "tools/qentara-behave/behave_lexer.h"

#include <cstdio>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsBracket(char c) { return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string BehaveWhere(const char* fileName, int line, const std::string& cause) {
    return std::string(fileName) + ":" + std::to_string(line) + ": " + cause;
}

int BehaveTokenize(const char* data, size_t size, const char* fileName, std::vector<BehaveToken>& out,
                   std::string& error, int firstLine) {
    out.clear();
    int line = firstLine;
    size_t i = 0;
    auto fail = [&](const std::string& cause) {
        error = BehaveWhere(fileName, line, cause);
        out.clear();
        return 0;
    };
    while (i < size) {
        const char c = data[i];
        if (c == '\n') { ++line; ++i; continue; }
        if (IsSpace(c)) { ++i; continue; }
        if (c == '#') {
            while (i < size && data[i] != '\n') ++i;
            continue;
        }
        if (c == '\0') return fail("a zero byte");
        BehaveToken t;
        t.line = line;
        if (IsBracket(c)) {
            t.kind = (c == '(' || c == '[' || c == '{') ? BehaveToken::kOpen : BehaveToken::kClose;
            t.bracket = c;
            ++i;
        } else if (c == '"') {
            t.kind = BehaveToken::kText;
            ++i;
            for (;;) {
                if (i >= size || data[i] == '\n') return fail("a text without its closing quote");
                const char d = data[i++];
                if (d == '"') break;
                if (d == '\0') return fail("a zero byte");
                if (d != '\\') { t.text += d; continue; }
                if (i >= size) return fail("a text without its closing quote");
                const char e = data[i++];
                if (e == '"' || e == '\\') t.text += e;
                else if (e == 'n') t.text += '\n';
                else if (e == 't') t.text += '\t';
                else if (e == 'x' && i + 1 < size && HexDigit(data[i]) >= 0 && HexDigit(data[i + 1]) >= 0) {
                    const int v = HexDigit(data[i]) * 16 + HexDigit(data[i + 1]);
                    if (v == 0) return fail("a text holding a zero byte");
                    t.text += char(v);
                    i += 2;
                } else {
                    return fail("an unknown escape in a text");
                }
            }
        } else {
            t.kind = BehaveToken::kWord;
            while (i < size && !IsSpace(data[i]) && !IsBracket(data[i]) && data[i] != '"' && data[i] != '#' &&
                   data[i] != '\0')
                t.text += data[i++];
        }
        out.push_back(std::move(t));
    }
    BehaveToken end;
    end.line = line;
    out.push_back(end);
    return 1;
}

std::string BehaveQuote(const std::string& text) {
    std::string q = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') { q += '\\'; q += char(c); }
        else if (c == '\n') q += "\\n";
        else if (c == '\t') q += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            q += hex;
        } else {
            q += char(c);
        }
    }
    return q + "\"";
}

int BehaveReadFile(const char* path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    FILE* f = std::fopen(path, "rb");
    if (!f) { error = std::string(path) + ": cannot be opened"; return 0; }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (out.size() + n > maxBytes) {
            std::fclose(f);
            out.clear();
            error = std::string(path) + ": larger than " + std::to_string(maxBytes) + " bytes";
            return 0;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) { out.clear(); error = std::string(path) + ": cannot be read"; return 0; }
    return 1;
}

int BehaveWriteFile(const char* path, const void* data, size_t size, std::string& error) {
    FILE* f = std::fopen(path, "wb");
    if (!f) { error = std::string(path) + ": cannot be created"; return 0; }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) { error = std::string(path) + ": cannot be written"; return 0; }
    return 1;
}
