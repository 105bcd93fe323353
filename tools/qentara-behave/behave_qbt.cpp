#include "tools/qentara-behave/behave_qbt.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "tools/qentara-behave/behave_lexer.h"

namespace {

// ---- writer ---------------------------------------------------------------------------------

bool IsPlainWord(const char* name) {
    if (!name || !*name || *name == '@') return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == '"' || c == '#' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' ||
            c == '}' || c == 0x7f)
            return false;
    }
    return true;
}

// The plain quiet NaN is "nan" (or "-nan"); any other NaN carries its 23-bit payload: "nan:0x400001" (one word: the
// lexer takes brackets as structure).
constexpr uint32_t kQuietNanBits = 0x7FC00000u, kNanPayload = 0x7FFFFFu;

std::string FloatText(float v) {
    if (std::isnan(v)) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        std::string text = (bits >> 31) ? "-nan" : "nan";
        if ((bits & ~0x80000000u) == kQuietNanBits) return text;
        char payload[16];
        std::snprintf(payload, sizeof payload, ":0x%x", unsigned(bits & kNanPayload));
        return text + payload;
    }
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
    return buffer;
}

class TextWriter final : public BhvFieldVisitor {
public:
    TextWriter(std::string& out, const std::unordered_map<const BhvObject*, uint32_t>& index)
        : m_out(out), m_index(index) {}

    std::string cause;
    int depth = 1;

    void Bool(const char* n, bool& v) override { Line(n, v ? "true" : "false"); }
    void Int16(const char* n, int16_t& v) override { Line(n, std::to_string(v)); }
    void Int32(const char* n, int32_t& v) override { Line(n, std::to_string(v)); }
    void Int64(const char* n, int64_t& v) override { Line(n, std::to_string(v)); }
    void Float(const char* n, float& v) override { Line(n, FloatText(v)); }
    void String(const char* n, std::string& v) override { Line(n, BehaveQuote(v)); }
    void Vector(const char* n, Vec4& v) override { Line(n, Quad(v)); }
    void Quaternion(const char* n, Vec4& v) override { Line(n, Quad(v)); }
    void Transform(const char* n, BhvQsTransform& v) override { Line(n, Qs(v)); }
    void Bytes(const char* n, std::vector<uint8_t>& v) override {
        std::string hex = "\"";
        static const char kDigits[] = "0123456789abcdef";
        for (uint8_t b : v) { hex += kDigits[b >> 4]; hex += kDigits[b & 15]; }
        Line(n, hex + "\"");
    }
    void Reference(const char* n, BhvRefSlot& slot) override {
        std::string v = "none";
        if (BhvObject* o = slot.Get()) {
            auto it = m_index.find(o);
            if (it == m_index.end()) {
                if (cause.empty()) cause = std::string("field '") + n + "' refers to an object outside the file";
            } else {
                v = "@" + std::to_string(it->second);
            }
        }
        if (m_element) m_elements.push_back(v);
        else Line(n, v);
    }

    void BoolArray(const char* n, std::vector<uint8_t>& v) override {
        Array(n, v, [](uint8_t b) { return std::string(b ? "true" : "false"); });
    }
    void Int16Array(const char* n, std::vector<int16_t>& v) override { Array(n, v, [](int16_t x) { return std::to_string(x); }); }
    void Int32Array(const char* n, std::vector<int32_t>& v) override { Array(n, v, [](int32_t x) { return std::to_string(x); }); }
    void FloatArray(const char* n, std::vector<float>& v) override { Array(n, v, FloatText); }
    void StringArray(const char* n, std::vector<std::string>& v) override { Array(n, v, BehaveQuote, 4); }
    void VectorArray(const char* n, std::vector<Vec4>& v) override { Array(n, v, Quad, 1); }
    void QuaternionArray(const char* n, std::vector<Vec4>& v) override { Array(n, v, Quad, 1); }
    void TransformArray(const char* n, std::vector<BhvQsTransform>& v) override { Array(n, v, Qs, 1); }
    void ReferenceArray(const char* n, BhvArraySlot& slot) override {
        std::vector<std::string> elements;
        std::swap(elements, m_elements);
        m_element = true;
        for (uint32_t i = 0, count = slot.Count(); i < count; ++i) slot.VisitElement(i, *this);
        m_element = false;
        std::swap(elements, m_elements);
        Array(n, elements, [](const std::string& s) { return s; });
    }
    void Struct(const char* n, void (*visitFields)(void*, BhvFieldVisitor&), void* record) override {
        Indent();
        m_out += Name(n) + " {\n";
        ++depth;
        visitFields(record, *this);
        --depth;
        Indent();
        m_out += "}\n";
    }
    void StructArray(const char* n, BhvArraySlot& slot) override {
        const uint32_t count = slot.Count();
        Indent();
        m_out += Name(n) + (count ? " [\n" : " [ ]\n");
        if (!count) return;
        ++depth;
        for (uint32_t i = 0; i < count; ++i) {
            Indent();
            m_out += "{\n";
            ++depth;
            slot.VisitElement(i, *this);
            --depth;
            Indent();
            m_out += "}\n";
        }
        --depth;
        Indent();
        m_out += "]\n";
    }

private:
    static std::string Name(const char* n) { return IsPlainWord(n) ? std::string(n) : BehaveQuote(n ? n : ""); }
    static std::string Quad(const Vec4& v) {
        return "( " + FloatText(v.x) + " " + FloatText(v.y) + " " + FloatText(v.z) + " " + FloatText(v.w) + " )";
    }
    static std::string Qs(const BhvQsTransform& t) {
        std::string s = "(";
        const char* gap = " ";
        for (const Vec4* v : {&t.translation, &t.rotation, &t.scale}) {
            s += gap + FloatText(v->x) + " " + FloatText(v->y) + " " + FloatText(v->z) + " " + FloatText(v->w);
            gap = "  ";
        }
        return s + " )";
    }
    void Indent() { m_out.append(size_t(depth) * 4, ' '); }
    void Line(const char* n, const std::string& value) {
        Indent();
        m_out += Name(n) + " " + value + "\n";
    }
    // Short arrays on one line, longer ones perLine elements a line.
    template <class T, class F>
    void Array(const char* n, const std::vector<T>& v, F&& text, size_t perLine = 8) {
        Indent();
        m_out += Name(n) + " [";
        if (v.size() <= perLine) {
            for (const T& x : v) m_out += " " + text(x);
            m_out += " ]\n";
            return;
        }
        for (size_t i = 0; i < v.size(); ++i) {
            if (i % perLine == 0) {
                m_out += "\n";
                ++depth;
                Indent();
                --depth;
            } else {
                m_out += " ";
            }
            m_out += text(v[i]);
        }
        m_out += "\n";
        Indent();
        m_out += "]\n";
    }

    std::string& m_out;
    const std::unordered_map<const BhvObject*, uint32_t>& m_index;
    bool m_element = false;
    std::vector<std::string> m_elements;
};

// ---- reader: the parse tree -----------------------------------------------------------------

struct Field;

struct Value {
    enum Kind : uint8_t { kWord, kText, kVector, kArray, kStruct };
    Kind kind = kWord;
    int line = 0;
    std::string text;               // a word or a text
    std::vector<std::string> words;  // the numbers of a vector
    std::vector<Value> elements;     // an array
    std::vector<Field> fields;       // a struct
};

struct Field {
    std::string name;
    int line = 0;
    Value value;
    bool used = false;
};

struct Block {
    uint32_t index = 0;
    std::string className;
    int line = 0;
    std::vector<Field> fields;
};

class Parser {
public:
    Parser(const std::vector<BehaveToken>& tokens, const char* fileName) : m_t(tokens), m_file(fileName) {}
    std::string error;

    bool Blocks(std::vector<Block>& out) {
        while (Peek().kind != BehaveToken::kEnd) {
            const BehaveToken& at = Next();
            if (at.kind != BehaveToken::kWord || at.text.size() < 2 || at.text[0] != '@')
                return Fail(at.line, "a block must start with @N");
            Block b;
            b.line = at.line;
            if (!ParseIndex(at.text, b.index)) return Fail(at.line, "'" + at.text + "' is not an object number");
            const BehaveToken& cls = Next();
            if (cls.kind != BehaveToken::kWord) return Fail(cls.line, "a class name must follow " + at.text);
            b.className = cls.text;
            const BehaveToken& open = Next();
            if (open.kind != BehaveToken::kOpen || open.bracket != '{') return Fail(open.line, "'{' must follow the class name");
            if (!Fields(b.fields, 1)) return false;
            if (out.size() >= kBhvFileMaxObjects) return Fail(at.line, "more objects than a file holds");
            out.push_back(std::move(b));
        }
        return true;
    }

    // One struct `{ ... }` and the end of the text.
    bool Body(std::vector<Field>& out) {
        const BehaveToken& open = Next();
        if (open.kind != BehaveToken::kOpen || open.bracket != '{') return Fail(open.line, "'{' must open the fields");
        if (!Fields(out, 1)) return false;
        const BehaveToken& end = Next();
        if (end.kind != BehaveToken::kEnd) return Fail(end.line, "nothing may follow the fields' '}'");
        return true;
    }

    static bool ParseIndex(const std::string& word, uint32_t& index) {
        if (word.size() < 2 || word.size() > 8 || word[0] != '@') return false;
        uint32_t v = 0;
        for (size_t i = 1; i < word.size(); ++i) {
            if (word[i] < '0' || word[i] > '9') return false;
            v = v * 10 + uint32_t(word[i] - '0');
        }
        if (v >= kBhvFileMaxObjects) return false;
        index = v;
        return true;
    }

private:
    const BehaveToken& Peek() const { return m_t[m_at]; }
    const BehaveToken& Next() { return m_at + 1 < m_t.size() ? m_t[m_at++] : m_t[m_at]; }
    bool Fail(int line, const std::string& cause) {
        if (error.empty()) error = BehaveWhere(m_file, line, cause);
        return false;
    }

    // Fields up to the closing '}'.
    bool Fields(std::vector<Field>& out, int depth) {
        for (;;) {
            const BehaveToken& t = Next();
            if (t.kind == BehaveToken::kClose && t.bracket == '}') return true;
            if (t.kind == BehaveToken::kEnd) return Fail(t.line, "the text ends inside a '{'");
            if (t.kind != BehaveToken::kWord && t.kind != BehaveToken::kText) return Fail(t.line, "a field name is missing");
            Field f;
            f.name = t.text;
            f.line = t.line;
            if (!ParseValue(f.value, depth)) return false;
            out.push_back(std::move(f));
        }
    }

    bool ParseValue(Value& v, int depth) {
        const BehaveToken& t = Next();
        v.line = t.line;
        switch (t.kind) {
            case BehaveToken::kWord: v.kind = Value::kWord; v.text = t.text; return true;
            case BehaveToken::kText: v.kind = Value::kText; v.text = t.text; return true;
            case BehaveToken::kEnd: return Fail(t.line, "the text ends where a value belongs");
            case BehaveToken::kClose: return Fail(t.line, std::string("'") + t.bracket + "' where a value belongs");
            case BehaveToken::kOpen: break;
        }
        if (depth >= kQbtMaxNesting) return Fail(t.line, "brackets nested too deep");
        if (t.bracket == '{') { v.kind = Value::kStruct; return Fields(v.fields, depth + 1); }
        if (t.bracket == '(') {
            v.kind = Value::kVector;
            for (;;) {
                const BehaveToken& n = Next();
                if (n.kind == BehaveToken::kClose && n.bracket == ')') return true;
                if (n.kind != BehaveToken::kWord) return Fail(n.line, "a vector holds numbers only");
                if (v.words.size() >= 12) return Fail(n.line, "a vector of more than 12 numbers");
                v.words.push_back(n.text);
            }
        }
        v.kind = Value::kArray;
        for (;;) {
            const BehaveToken& n = Peek();
            if (n.kind == BehaveToken::kClose && n.bracket == ']') { Next(); return true; }
            if (n.kind == BehaveToken::kEnd) return Fail(n.line, "the text ends inside a '['");
            Value e;
            if (!ParseValue(e, depth + 1)) return false;
            v.elements.push_back(std::move(e));
        }
    }

    const std::vector<BehaveToken>& m_t;
    const char* m_file;
    size_t m_at = 0;
};

// ---- reader: assigning the declared fields --------------------------------------------------

bool ParseInteger(const std::string& w, int64_t lo, int64_t hi, int64_t& out) {
    if (w.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(w.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// "nan", "-nan" and the forms with a payload, as FloatText writes them.
bool ParseNan(const std::string& w, float& out) {
    const bool negative = !w.empty() && w[0] == '-';
    const std::string rest = w.substr(negative ? 1 : 0);
    uint32_t bits = kQuietNanBits;
    if (rest != "nan") {
        if (rest.size() < 7 || rest.compare(0, 6, "nan:0x") != 0) return false;
        const std::string digits = rest.substr(6);
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        const uint32_t payload = uint32_t(std::strtoul(digits.c_str(), nullptr, 16));
        if (payload == 0 || payload > kNanPayload) return false;  // payload 0 is an infinity, not a NaN
        bits = 0x7F800000u | payload;
    }
    if (negative) bits |= 0x80000000u;
    std::memcpy(&out, &bits, 4);
    return true;
}

bool ParseFloat(const std::string& w, float& out) {
    if (w.empty() || std::isspace(static_cast<unsigned char>(w[0]))) return false;
    if (w.find("nan") != std::string::npos) return ParseNan(w, out);
    char* end = nullptr;
    const float v = std::strtof(w.c_str(), &end);
    if (*end != '\0' || end == w.c_str()) return false;
    if (std::isinf(v) && w.find_first_of("iI") == std::string::npos) return false;  // out of range
    out = v;
    return true;
}

class TextReader final : public BhvFieldVisitor {
public:
    TextReader(const char* fileName, const std::vector<Block>& blocks, const std::vector<BhvObject*>& objects,
               const std::unordered_map<uint32_t, uint32_t>& byIndex, const QbtLookup* lookup = nullptr)
        : m_file(fileName), m_blocks(blocks), m_objects(objects), m_byIndex(byIndex), m_lookup(lookup),
          m_referenceForm(lookup ? "@NAME or none" : "@N or none") {}

    std::string cause;
    std::vector<uint32_t> edges;  // blocks the current object refers to

    // Reads one block's fields into its object; false on the first fault.
    bool ReadBlock(Block& block, BhvObject& object) {
        m_fields = &block.fields;
        m_owner = block.className;
        object.Describe(*this);
        if (!cause.empty()) return false;
        return CheckAllUsed(block.fields, block.className);
    }

    void Bool(const char* n, bool& v) override {
        if (const Value* x = Take(n, Value::kWord, "true or false")) {
            if (x->text == "true") v = true;
            else if (x->text == "false") v = false;
            else Wrong(*x, n, "true or false");
        }
    }
    void Int16(const char* n, int16_t& v) override { Integer(n, v, INT16_MIN, INT16_MAX, "an int16"); }
    void Int32(const char* n, int32_t& v) override { Integer(n, v, INT32_MIN, INT32_MAX, "an int32"); }
    void Int64(const char* n, int64_t& v) override { Integer(n, v, INT64_MIN, INT64_MAX, "an int64"); }
    void Float(const char* n, float& v) override {
        if (const Value* x = Take(n, Value::kWord, "a float")) FloatOf(*x, n, v);
    }
    void String(const char* n, std::string& v) override {
        if (const Value* x = Take(n, Value::kText, "a \"text\"")) v = x->text;
    }
    void Vector(const char* n, Vec4& v) override {
        if (const Value* x = Take(n, Value::kVector, "a vector ( x y z w )")) QuadOf(*x, n, v);
    }
    void Quaternion(const char* n, Vec4& v) override {
        if (const Value* x = Take(n, Value::kVector, "a quaternion ( x y z w )")) QuadOf(*x, n, v);
    }
    void Transform(const char* n, BhvQsTransform& v) override {
        if (const Value* x = Take(n, Value::kVector, "a transform of 12 numbers")) QsOf(*x, n, v);
    }
    void Bytes(const char* n, std::vector<uint8_t>& v) override {
        const Value* x = Take(n, Value::kText, "bytes as a \"hex\" text");
        if (!x) return;
        if (x->text.size() % 2) return Wrong(*x, n, "bytes as a \"hex\" text");
        std::vector<uint8_t> bytes(x->text.size() / 2);
        for (size_t i = 0; i < bytes.size(); ++i) {
            const int hi = Hex(x->text[2 * i]), lo = Hex(x->text[2 * i + 1]);
            if (hi < 0 || lo < 0) return Wrong(*x, n, "bytes as a \"hex\" text");
            bytes[i] = uint8_t(hi * 16 + lo);
        }
        v = std::move(bytes);
    }
    void Reference(const char* n, BhvRefSlot& slot) override {
        if (m_element) {
            m_element = false;  // consumed
            Resolve(*m_pending, n, slot);
            return;
        }
        if (const Value* x = Take(n, Value::kWord, m_referenceForm.c_str())) Resolve(*x, n, slot);
    }

    void BoolArray(const char* n, std::vector<uint8_t>& v) override {
        Elements(n, v, Value::kWord, "true or false", [&](const Value& e, uint8_t& out) {
            if (e.text == "true" || e.text == "false") { out = e.text == "true"; return true; }
            return false;
        });
    }
    void Int16Array(const char* n, std::vector<int16_t>& v) override { IntegerArray(n, v, INT16_MIN, INT16_MAX, "int16"); }
    void Int32Array(const char* n, std::vector<int32_t>& v) override { IntegerArray(n, v, INT32_MIN, INT32_MAX, "int32"); }
    void FloatArray(const char* n, std::vector<float>& v) override {
        Elements(n, v, Value::kWord, "floats", [](const Value& e, float& out) { return ParseFloat(e.text, out); });
    }
    void StringArray(const char* n, std::vector<std::string>& v) override {
        Elements(n, v, Value::kText, "\"texts\"", [](const Value& e, std::string& out) { out = e.text; return true; });
    }
    void VectorArray(const char* n, std::vector<Vec4>& v) override {
        Elements(n, v, Value::kVector, "vectors", [](const Value& e, Vec4& out) { return Quad(e, out); });
    }
    void QuaternionArray(const char* n, std::vector<Vec4>& v) override {
        Elements(n, v, Value::kVector, "quaternions", [](const Value& e, Vec4& out) { return Quad(e, out); });
    }
    void TransformArray(const char* n, std::vector<BhvQsTransform>& v) override {
        Elements(n, v, Value::kVector, "transforms", [](const Value& e, BhvQsTransform& out) { return Qs(e, out); });
    }
    void ReferenceArray(const char* n, BhvArraySlot& slot) override {
        const std::string wants = "an array of " + m_referenceForm;
        const Value* x = Take(n, Value::kArray, wants.c_str());
        if (!x) return;
        for (const Value& e : x->elements)
            if (e.kind != Value::kWord) return Wrong(e, n, wants.c_str());
        slot.Resize(uint32_t(x->elements.size()));
        for (uint32_t i = 0; i < x->elements.size() && cause.empty(); ++i) {
            m_pending = &x->elements[i];
            m_element = true;
            slot.VisitElement(i, *this);
            if (m_element && cause.empty()) Wrong(e0(x), n, "one reference per element");
            m_element = false;
        }
    }
    void Struct(const char* n, void (*visitFields)(void*, BhvFieldVisitor&), void* record) override {
        const Value* x = Take(n, Value::kStruct, "a struct { ... }");
        if (!x) return;
        Within(const_cast<Value&>(*x).fields, n, [&] { visitFields(record, *this); });
    }
    void StructArray(const char* n, BhvArraySlot& slot) override {
        const Value* x = Take(n, Value::kArray, "an array of structs");
        if (!x) return;
        for (const Value& e : x->elements)
            if (e.kind != Value::kStruct) return Wrong(e, n, "an array of structs { ... }");
        slot.Resize(uint32_t(x->elements.size()));
        for (uint32_t i = 0; i < x->elements.size() && cause.empty(); ++i)
            Within(const_cast<Value&>(x->elements[i]).fields, n, [&] { slot.VisitElement(i, *this); });
    }

private:
    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    static const Value& e0(const Value* x) { return x->elements.empty() ? *x : x->elements[0]; }
    static bool Quad(const Value& x, Vec4& out) {
        return x.words.size() == 4 && ParseFloat(x.words[0], out.x) && ParseFloat(x.words[1], out.y) &&
               ParseFloat(x.words[2], out.z) && ParseFloat(x.words[3], out.w);
    }
    static bool Qs(const Value& x, BhvQsTransform& out) {
        if (x.words.size() != 12) return false;
        Vec4* parts[3] = {&out.translation, &out.rotation, &out.scale};
        for (int p = 0; p < 3; ++p) {
            Value q;
            q.words.assign(x.words.begin() + 4 * p, x.words.begin() + 4 * p + 4);
            if (!Quad(q, *parts[p])) return false;
        }
        return true;
    }

    void Fail(int line, const std::string& what) {
        if (cause.empty()) cause = BehaveWhere(m_file, line, what);
    }
    void Wrong(const Value& x, const char* n, const char* wants) {
        Fail(x.line, "field '" + std::string(n) + "' of " + m_owner + " wants " + wants);
    }
    // The first unused field of the name at this level, of the kind wanted; null when absent.
    const Value* Take(const char* n, Value::Kind kind, const char* wants) {
        if (!cause.empty() || !m_fields) return nullptr;
        for (Field& f : *m_fields) {
            if (f.used || f.name != n) continue;
            f.used = true;
            if (f.value.kind != kind) { Wrong(f.value, n, wants); return nullptr; }
            return &f.value;
        }
        return nullptr;
    }
    bool CheckAllUsed(const std::vector<Field>& fields, const std::string& owner) {
        for (const Field& f : fields)
            if (!f.used) { Fail(f.line, "'" + f.name + "' is not a field of " + owner); return false; }
        return true;
    }
    template <class F>
    void Within(std::vector<Field>& fields, const char* n, F&& visit) {
        std::vector<Field>* outer = m_fields;
        const std::string owner = m_owner;
        m_fields = &fields;
        m_owner = owner + "." + n;
        visit();
        if (cause.empty()) CheckAllUsed(fields, m_owner);
        m_fields = outer;
        m_owner = owner;
    }
    template <class T>
    void Integer(const char* n, T& v, int64_t lo, int64_t hi, const char* wants) {
        const Value* x = Take(n, Value::kWord, wants);
        if (!x) return;
        int64_t value = 0;
        if (!ParseInteger(x->text, lo, hi, value)) return Wrong(*x, n, wants);
        v = T(value);
    }
    template <class T>
    void IntegerArray(const char* n, std::vector<T>& v, int64_t lo, int64_t hi, const char* what) {
        Elements(n, v, Value::kWord, what, [&](const Value& e, T& out) {
            int64_t value = 0;
            if (!ParseInteger(e.text, lo, hi, value)) return false;
            out = T(value);
            return true;
        });
    }
    template <class T, class F>
    void Elements(const char* n, std::vector<T>& v, Value::Kind kind, const char* what, F&& parse) {
        const std::string wants = std::string("an array of ") + what;
        const Value* x = Take(n, Value::kArray, wants.c_str());
        if (!x) return;
        std::vector<T> out(x->elements.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const Value& e = x->elements[i];
            if (e.kind != kind || !parse(e, out[i])) return Wrong(e, n, wants.c_str());
        }
        v = std::move(out);
    }
    void FloatOf(const Value& x, const char* n, float& v) {
        float f = 0.0f;
        if (!ParseFloat(x.text, f)) return Wrong(x, n, "a float");
        v = f;
    }
    void QuadOf(const Value& x, const char* n, Vec4& v) {
        Vec4 q;
        if (!Quad(x, q)) return Wrong(x, n, "4 numbers ( x y z w )");
        v = q;
    }
    void QsOf(const Value& x, const char* n, BhvQsTransform& v) {
        BhvQsTransform t;
        if (!Qs(x, t)) return Wrong(x, n, "12 numbers ( translation rotation scale )");
        v = t;
    }
    void Resolve(const Value& x, const char* n, BhvRefSlot& slot) {
        if (x.kind == Value::kWord && x.text == "none") { slot.Set(nullptr); return; }
        if (m_lookup) {
            if (x.kind != Value::kWord || x.text.size() < 2 || x.text[0] != '@') return Wrong(x, n, m_referenceForm.c_str());
            BhvObject* object = (*m_lookup)(x.text);
            if (!object) return Fail(x.line, "field '" + std::string(n) + "' refers to " + x.text + ", which is not defined above");
            if (!slot.Set(object))
                return Fail(x.line, "field '" + std::string(n) + "' of " + m_owner + " cannot hold " + x.text + ", a " +
                                        object->ClassName());
            return;
        }
        uint32_t index = 0;
        if (x.kind != Value::kWord || !Parser::ParseIndex(x.text, index)) return Wrong(x, n, "@N or none");
        auto it = m_byIndex.find(index);
        if (it == m_byIndex.end()) return Fail(x.line, "field '" + std::string(n) + "' refers to " + x.text + ", which no block has");
        if (!slot.Set(m_objects[it->second]))
            return Fail(x.line, "field '" + std::string(n) + "' of " + m_owner + " cannot hold " + x.text + ", a " +
                                    m_blocks[it->second].className);
        edges.push_back(it->second);
    }

    const char* m_file;
    const std::vector<Block>& m_blocks;
    const std::vector<BhvObject*>& m_objects;
    const std::unordered_map<uint32_t, uint32_t>& m_byIndex;  // @N to block position
    const QbtLookup* m_lookup;  // set: references are names, not block numbers
    std::string m_referenceForm;
    std::vector<Field>* m_fields = nullptr;
    std::string m_owner;
    bool m_element = false;
    const Value* m_pending = nullptr;
};

}  // namespace

int QbtWrite(const BhvFileContents& contents, std::string& text, std::string& error) {
    text.clear();
    if (contents.objects.empty() || contents.rootIndex + 1 != contents.objects.size()) {
        error = "the root is not the last object";
        return 0;
    }
    std::unordered_map<const BhvObject*, uint32_t> index;
    for (uint32_t i = 0; i < contents.objects.size(); ++i) index.emplace(contents.objects[i].Get(), i);
    text = "# behaviour object text: one block per object, the last block is the root\n";
    for (uint32_t i = 0; i < contents.objects.size(); ++i) {
        BhvObject& o = *contents.objects[i];
        text += "@" + std::to_string(i) + " " + o.ClassName() + " {\n";
        TextWriter writer(text, index);
        o.Describe(writer);
        if (!writer.cause.empty()) {
            error = "@" + std::to_string(i) + " " + o.ClassName() + ": " + writer.cause;
            text.clear();
            return 0;
        }
        text += "}\n";
    }
    return 1;
}

int QbtRead(const char* data, size_t size, const char* fileName, BhvFileContents& out, std::string& error) {
    out = BhvFileContents{};
    if (size > kQbtMaxBytes) {
        error = std::string(fileName) + ": larger than " + std::to_string(kQbtMaxBytes) + " bytes";
        return 0;
    }
    std::vector<BehaveToken> tokens;
    if (!BehaveTokenize(data, size, fileName, tokens, error)) return 0;
    std::vector<Block> blocks;
    Parser parser(tokens, fileName);
    if (!parser.Blocks(blocks)) { error = parser.error; return 0; }
    if (blocks.empty()) { error = BehaveWhere(fileName, tokens.back().line, "no object"); return 0; }

    std::unordered_map<uint32_t, uint32_t> byIndex;
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        if (!byIndex.emplace(blocks[i].index, i).second) {
            error = BehaveWhere(fileName, blocks[i].line, "@" + std::to_string(blocks[i].index) + " given twice");
            return 0;
        }
        if (!BhvClassRegistry::Get().Find(blocks[i].className.c_str())) {
            error = BehaveWhere(fileName, blocks[i].line, "'" + blocks[i].className + "' is not a registered class");
            return 0;
        }
    }
    std::vector<BhvRef<BhvObject>> objects;
    std::vector<BhvObject*> raw;
    for (const Block& b : blocks) {
        objects.push_back(BhvRef<BhvObject>::Adopt(BhvClassRegistry::Get().Create(b.className.c_str())));
        raw.push_back(objects.back().Get());
    }
    std::vector<std::vector<uint32_t>> edges(blocks.size());
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        TextReader reader(fileName, blocks, raw, byIndex);
        if (!reader.ReadBlock(blocks[i], *raw[i])) {
            error = reader.cause;
            BhvReleaseObjects(objects);
            return 0;
        }
        edges[i] = std::move(reader.edges);
    }
    // Every block must be reachable from the root, or writing would drop it.
    std::vector<uint8_t> seen(blocks.size(), 0);
    std::vector<uint32_t> stack{uint32_t(blocks.size() - 1)};
    seen.back() = 1;
    while (!stack.empty()) {
        const uint32_t b = stack.back();
        stack.pop_back();
        for (uint32_t e : edges[b])
            if (!seen[e]) { seen[e] = 1; stack.push_back(e); }
    }
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        if (seen[i]) continue;
        error = BehaveWhere(fileName, blocks[i].line,
                            "@" + std::to_string(blocks[i].index) + " is not reachable from the root (the last block)");
        BhvReleaseObjects(objects);
        return 0;
    }
    out.objects = std::move(objects);
    out.rootIndex = uint32_t(blocks.size() - 1);
    return 1;
}

int QbtReadFields(const char* data, size_t size, const char* fileName, int firstLine, BhvObject& object,
                  const QbtLookup& lookup, std::string& error) {
    std::vector<BehaveToken> tokens;
    if (!BehaveTokenize(data, size, fileName, tokens, error, firstLine)) return 0;
    Block block;
    block.className = object.ClassName();
    Parser parser(tokens, fileName);
    if (!parser.Body(block.fields)) { error = parser.error; return 0; }
    const std::vector<Block> noBlocks;
    const std::vector<BhvObject*> noObjects;
    const std::unordered_map<uint32_t, uint32_t> noIndex;
    TextReader reader(fileName, noBlocks, noObjects, noIndex, &lookup);
    if (!reader.ReadBlock(block, object)) { error = reader.cause; return 0; }
    return 1;
}

int QbtBuild(const char* data, size_t size, const char* fileName, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    BhvFileContents contents;
    if (!QbtRead(data, size, fileName, contents, error)) return 0;
    const int ok = BhvFileWriter().Write(*contents.Root(), bytes);
    BhvReleaseObjects(contents.objects);
    if (!ok) { error = std::string(fileName) + ": the objects cannot be written (see above)"; bytes.clear(); }
    return ok;
}

int QbtDump(const uint8_t* data, size_t size, const char* fileName, std::string& text, std::string& error) {
    text.clear();
    BhvFileContents contents;
    if (!BhvFileReader().Read(data, size, fileName, contents)) {
        error = std::string(fileName) + ": refused (see above)";
        return 0;
    }
    const int ok = QbtWrite(contents, text, error);
    if (!ok) error = std::string(fileName) + ": " + error;
    BhvReleaseObjects(contents.objects);
    return ok;
}
