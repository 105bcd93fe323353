#include "render/shader/fragments.h"

#include <strings.h>

#include <cstring>

namespace {

// What a fragment's strings may hold. Their text is pasted into generated HLSL, so anything else is damage.
bool IsIdentifier(const char* s) {
    if (!s || !((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z') || *s == '_')) return false;
    for (++s; *s; ++s)
        if (!((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9') || *s == '_')) return false;
    return true;
}

bool IsDigits(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Printable ASCII; lines allows tabs and line ends (source text), otherwise tabs only.
bool IsPrintable(const char* s, bool lines) {
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if ((c < 0x20 || c > 0x7E) && c != '\t' && !(lines && (c == '\n' || c == '\r'))) return false;
    }
    return true;
}

// A semantic the generator may write after ':': a known name with an optional index, or register(xN).
bool IsSemantic(const char* s) {
    if (!*s) return true;
    static const char* const kNames[] = {"POSITION", "POSITIONT", "NORMAL", "TEXCOORD", "COLOR", "DEPTH", "PSIZE",
                                         "FOG", "TANGENT", "BINORMAL", "BLENDINDICES", "BLENDWEIGHT", "TESSFACTOR",
                                         "VPOS", "VFACE", "SPRITETEXCOORD", "SV_POSITION", "SV_TARGET", "SV_DEPTH"};
    size_t name = 0;
    while (s[name] && !(s[name] >= '0' && s[name] <= '9')) ++name;
    if (!s[name] || IsDigits(s + name))
        for (const char* known : kNames)
            if (std::strlen(known) == name && strncasecmp(s, known, name) == 0) return true;
    if (strncasecmp(s, "register(", 9) != 0 || !s[9] || !std::strchr("cbisCBIS", s[9])) return false;
    size_t i = 10;
    while (s[i] >= '0' && s[i] <= '9') ++i;
    return i > 10 && s[i] == ')' && s[i + 1] == 0;
}

bool IsValidEntry(const KLShaderFragmentEntry& e) {
    return IsIdentifier(e.localName) && (!*e.interfaceName || IsIdentifier(e.interfaceName)) && IsIdentifier(e.type) &&
           (!*e.arraySize || IsDigits(e.arraySize) || IsIdentifier(e.arraySize)) && IsPrintable(e.suffix, false) &&
           IsSemantic(e.semantic) && (e.argument == 0 || e.argument == 1) && e.kind >= kEntryConstantLocal &&
           e.kind <= kEntryLocal;
}

void FreeText(const char*& field) {
    if (field != kNoFragmentText) delete[] field;
    field = kNoFragmentText;
}

void WriteText(ByteWriter& out, const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    out.U32(uint32_t(n));
    out.Bytes(text, n);
}

}  // namespace

char* ReadCountedString(ByteReader& cursor) {
    uint32_t n = 0;
    if (!cursor.U32(n) || n > cursor.Remaining()) return nullptr;
    // A zero byte inside the count would cut the text short of what the file holds.
    if (n && std::memchr(cursor.Data() + cursor.Pos(), 0, n)) return nullptr;
    char* text = new char[size_t(n) + 1]();
    cursor.ReadBytes(text, n);
    return text;
}

void SetFragmentString(const char*& field, const char* text) {
    FreeText(field);
    const size_t n = text ? std::strlen(text) : 0;
    char* copy = new char[n + 1]();
    if (n) std::memcpy(copy, text, n);
    field = copy;
}

uint32_t FragmentChecksum(const uint8_t* bytes, size_t size, size_t available) {
    if (available < size) available = size;
    uint32_t sum = 0;
    for (size_t at = 0; at < size; at += 4) {
        uint8_t word[4] = {};
        std::memcpy(word, bytes + at, available - at < 4 ? available - at : 4);
        sum = ((sum << 5) | (sum >> 27)) ^ LoadLE32(word);
    }
    return sum;
}

bool KLShaderFragmentStage::Parse(ByteReader& cursor) {
    Free();
    int32_t n = 0;
    if (!cursor.I32(n) || n < 0 || n > kMaxEntries) return false;
    for (int32_t i = 0; i < n; ++i) {
        KLShaderFragmentEntry& e = entries[i];
        e = KLShaderFragmentEntry();
        entryCount = i + 1;  // so that Free releases what this entry got
        const char** texts[6] = {&e.localName, &e.interfaceName, &e.type, &e.arraySize, &e.suffix, &e.semantic};
        for (const char** t : texts) {
            char* s = ReadCountedString(cursor);
            if (!s) return false;
            *t = s;
        }
        if (!cursor.I32(e.argument) || !cursor.I32(e.kind) || !IsValidEntry(e)) return false;
    }
    char* function = ReadCountedString(cursor);
    if (!function) return false;
    functionName = function;
    char* source = ReadCountedString(cursor);
    if (!source) return false;
    sourceText = source;
    return (!*functionName || IsIdentifier(functionName)) && IsPrintable(sourceText, true);
}

void KLShaderFragmentStage::Write(ByteWriter& out) const {
    const int32_t n = entryCount < 0 ? 0 : entryCount > kMaxEntries ? kMaxEntries : entryCount;
    out.I32(n);
    for (int32_t i = 0; i < n; ++i) {
        const KLShaderFragmentEntry& e = entries[i];
        for (const char* t : {e.localName, e.interfaceName, e.type, e.arraySize, e.suffix, e.semantic}) WriteText(out, t);
        out.I32(e.argument);
        out.I32(e.kind);
    }
    WriteText(out, functionName);
    WriteText(out, sourceText);
}

void KLShaderFragmentStage::Free() {
    for (int32_t i = 0; i < entryCount && i < kMaxEntries; ++i) {
        KLShaderFragmentEntry& e = entries[i];
        for (const char** t : {&e.localName, &e.interfaceName, &e.type, &e.arraySize, &e.suffix, &e.semantic})
            FreeText(*t);
        e = KLShaderFragmentEntry();
    }
    entryCount = 0;
    FreeText(functionName);
    FreeText(sourceText);
}

bool KLShaderFragment::Parse(const char* fileName, ByteReader& cursor, uint32_t fileKey) {
    const uint32_t previous = checksum;
    Free();
    std::memset(name, 0, sizeof name);
    if (fileName) std::strncpy(name, fileName, kNameSize - 1);
    key = fileKey;
    checksum = 0;
    const size_t start = cursor.Pos();
    char* text = ReadCountedString(cursor);
    if (!text || !IsPrintable(text, false) || !vertex.Parse(cursor) || !pixel.Parse(cursor)) {
        delete[] text;
        Free();
        return false;
    }
    description = text;
    checksum = FragmentChecksum(cursor.Data() + start, cursor.Pos() - start, cursor.Size() - start);
    changed = checksum != previous ? 1 : 0;
    return true;
}

void KLShaderFragment::Write(ByteWriter& out) const {
    WriteText(out, description);
    vertex.Write(out);
    pixel.Write(out);
}

void KLShaderFragment::TakeFrom(KLShaderFragment& other) {
    Free();
    key = other.key;
    checksum = other.checksum;
    std::memcpy(name, other.name, sizeof name);
    reserved = other.reserved;
    changed = other.changed;
    description = other.description;
    other.description = kNoFragmentText;
    for (int32_t s = 0; s < 2; ++s) {
        KLShaderFragmentStage& to = s ? pixel : vertex;
        KLShaderFragmentStage& from = s ? other.pixel : other.vertex;
        to = from;  // the pointers move; from forgets them below
        from.entryCount = 0;
        from.functionName = kNoFragmentText;
        from.sourceText = kNoFragmentText;
        for (KLShaderFragmentEntry& e : from.entries) e = KLShaderFragmentEntry();
    }
}

void KLShaderFragment::Free() {
    FreeText(description);
    vertex.Free();
    pixel.Free();
}
