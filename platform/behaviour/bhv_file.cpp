#include "platform/behaviour/bhv_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include <zlib.h>

#include "app/core/byte_io.h"
#include "app/core/console.h"

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'B', 'H', 'F'};

uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// Bytes of one element of a kind; 0 for kinds that are not single values.
uint32_t ElementBytes(uint8_t type) {
    switch (type) {
        case kBhvFieldBool: return 1;
        case kBhvFieldInt16: return 2;
        case kBhvFieldInt32:
        case kBhvFieldFloat:
        case kBhvFieldString:
        case kBhvFieldObject: return 4;
        case kBhvFieldInt64: return 8;
        case kBhvFieldVector:
        case kBhvFieldQuaternion: return 16;
        case kBhvFieldTransform: return 48;
        default: return 0;
    }
}

const char* KindName(uint8_t type) {
    switch (type) {
        case kBhvFieldBool: return "bool";
        case kBhvFieldInt32: return "int32";
        case kBhvFieldFloat: return "float";
        case kBhvFieldString: return "string";
        case kBhvFieldObject: return "reference";
        case kBhvFieldVector: return "vector";
        case kBhvFieldQuaternion: return "quaternion";
        case kBhvFieldTransform: return "transform";
        case kBhvFieldArray: return "array";
        case kBhvFieldBytes: return "bytes";
        case kBhvFieldInt64: return "int64";
        case kBhvFieldInt16: return "int16";
        case kBhvFieldStruct: return "struct";
        default: return "unknown";
    }
}

std::string TypeText(uint8_t type, uint8_t element) {
    if (type != kBhvFieldArray) return KindName(type);
    return std::string("array of ") + KindName(element);
}

// Walks the reference fields of an object (through structs and arrays): lists them, or sets each
// to null.
class ReferenceWalker final : public BhvFieldVisitor {
public:
    explicit ReferenceWalker(std::vector<BhvObject*>* list) : m_list(list) {}

    void Bool(const char*, bool&) override {}
    void Int16(const char*, int16_t&) override {}
    void Int32(const char*, int32_t&) override {}
    void Int64(const char*, int64_t&) override {}
    void Float(const char*, float&) override {}
    void String(const char*, std::string&) override {}
    void Vector(const char*, Vec4&) override {}
    void Quaternion(const char*, Vec4&) override {}
    void Transform(const char*, BhvQsTransform&) override {}
    void Bytes(const char*, std::vector<uint8_t>&) override {}
    void BoolArray(const char*, std::vector<uint8_t>&) override {}
    void Int16Array(const char*, std::vector<int16_t>&) override {}
    void Int32Array(const char*, std::vector<int32_t>&) override {}
    void FloatArray(const char*, std::vector<float>&) override {}
    void StringArray(const char*, std::vector<std::string>&) override {}
    void VectorArray(const char*, std::vector<Vec4>&) override {}
    void QuaternionArray(const char*, std::vector<Vec4>&) override {}
    void TransformArray(const char*, std::vector<BhvQsTransform>&) override {}

    void Reference(const char*, BhvRefSlot& slot) override {
        if (!m_list) slot.Set(nullptr);
        else if (BhvObject* o = slot.Get()) m_list->push_back(o);
    }
    void ReferenceArray(const char*, BhvArraySlot& slot) override {
        for (uint32_t i = 0, n = slot.Count(); i < n; ++i) slot.VisitElement(i, *this);
    }
    void Struct(const char*, void (*visitFields)(void*, BhvFieldVisitor&), void* record) override {
        visitFields(record, *this);
    }
    void StructArray(const char*, BhvArraySlot& slot) override {
        for (uint32_t i = 0, n = slot.Count(); i < n; ++i) slot.VisitElement(i, *this);
    }

private:
    std::vector<BhvObject*>* m_list;  // null: clear
};

std::vector<BhvObject*> ListReferences(BhvObject& object) {
    std::vector<BhvObject*> refs;
    ReferenceWalker walker(&refs);
    object.Describe(walker);
    return refs;
}

// ---- writer ---------------------------------------------------------------------------------

class StringTable {
public:
    StringTable() : m_bytes(1, 0) {}
    // The text's offset; false when it holds a zero byte (it could not be read back whole).
    bool Intern(const std::string& text, uint32_t& offset) {
        if (text.empty()) { offset = 0; return true; }
        if (text.find('\0') != std::string::npos) return false;
        auto it = m_offsets.find(text);
        if (it != m_offsets.end()) { offset = it->second; return true; }
        offset = uint32_t(m_bytes.size());
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        m_offsets.emplace(text, offset);
        return true;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    void PadTo4() { m_bytes.resize(size_t(Align4(m_bytes.size())), 0); }

private:
    std::vector<uint8_t> m_bytes;
    std::unordered_map<std::string, uint32_t> m_offsets;
};

class WriteVisitor final : public BhvFieldVisitor {
public:
    WriteVisitor(ByteWriter& data, StringTable& strings, const std::unordered_map<const BhvObject*, uint32_t>& index)
        : m_data(data), m_strings(strings), m_index(index) {}

    // Fields written at the current level.
    uint32_t fieldCount = 0;
    std::string cause;  // empty while nothing failed

    void Bool(const char* name, bool& v) override { Header(name, kBhvFieldBool, 0, 1); m_data.U8(v ? 1 : 0); m_data.Zeros(3); }
    void Int16(const char* name, int16_t& v) override { Header(name, kBhvFieldInt16, 0, 1); m_data.I16(v); m_data.Zeros(2); }
    void Int32(const char* name, int32_t& v) override { Header(name, kBhvFieldInt32, 0, 1); m_data.I32(v); }
    void Int64(const char* name, int64_t& v) override { Header(name, kBhvFieldInt64, 0, 1); m_data.U64(uint64_t(v)); }
    void Float(const char* name, float& v) override { Header(name, kBhvFieldFloat, 0, 1); m_data.F32(v); }
    void String(const char* name, std::string& v) override { Header(name, kBhvFieldString, 0, 1); Text(name, v); }
    void Vector(const char* name, Vec4& v) override { Header(name, kBhvFieldVector, 0, 1); Put(v); }
    void Quaternion(const char* name, Vec4& v) override { Header(name, kBhvFieldQuaternion, 0, 1); Put(v); }
    void Transform(const char* name, BhvQsTransform& v) override { Header(name, kBhvFieldTransform, 0, 1); Put(v); }
    void Bytes(const char* name, std::vector<uint8_t>& v) override {
        Header(name, kBhvFieldBytes, 0, uint32_t(v.size()));
        m_data.Bytes(v.data(), v.size());
        Pad();
    }
    void Reference(const char* name, BhvRefSlot& slot) override {
        if (!m_inReferenceArray) Header(name, kBhvFieldObject, 0, 1);
        uint32_t index = kBhvFileNoObject;
        if (BhvObject* o = slot.Get()) {
            auto it = m_index.find(o);
            if (it == m_index.end()) Fail(name, "refers to an object outside the file");
            else index = it->second;
        }
        m_data.U32(index);
    }

    void BoolArray(const char* name, std::vector<uint8_t>& v) override {
        Header(name, kBhvFieldArray, kBhvFieldBool, uint32_t(v.size()));
        for (uint8_t b : v) m_data.U8(b ? 1 : 0);
        Pad();
    }
    void Int16Array(const char* name, std::vector<int16_t>& v) override {
        Header(name, kBhvFieldArray, kBhvFieldInt16, uint32_t(v.size()));
        for (int16_t x : v) m_data.I16(x);
        Pad();
    }
    void Int32Array(const char* name, std::vector<int32_t>& v) override {
        Header(name, kBhvFieldArray, kBhvFieldInt32, uint32_t(v.size()));
        for (int32_t x : v) m_data.I32(x);
    }
    void FloatArray(const char* name, std::vector<float>& v) override {
        Header(name, kBhvFieldArray, kBhvFieldFloat, uint32_t(v.size()));
        for (float x : v) m_data.F32(x);
    }
    void StringArray(const char* name, std::vector<std::string>& v) override {
        Header(name, kBhvFieldArray, kBhvFieldString, uint32_t(v.size()));
        for (const std::string& s : v) Text(name, s);
    }
    void VectorArray(const char* name, std::vector<Vec4>& v) override {
        Header(name, kBhvFieldArray, kBhvFieldVector, uint32_t(v.size()));
        for (const Vec4& x : v) Put(x);
    }
    void QuaternionArray(const char* name, std::vector<Vec4>& v) override {
        Header(name, kBhvFieldArray, kBhvFieldQuaternion, uint32_t(v.size()));
        for (const Vec4& x : v) Put(x);
    }
    void TransformArray(const char* name, std::vector<BhvQsTransform>& v) override {
        Header(name, kBhvFieldArray, kBhvFieldTransform, uint32_t(v.size()));
        for (const BhvQsTransform& x : v) Put(x);
    }
    void ReferenceArray(const char* name, BhvArraySlot& slot) override {
        const uint32_t n = slot.Count();
        Header(name, kBhvFieldArray, kBhvFieldObject, n);
        for (uint32_t i = 0; i < n; ++i) {
            const size_t before = m_data.Size();
            m_inReferenceArray = true;
            slot.VisitElement(i, *this);
            m_inReferenceArray = false;
            if (m_data.Size() != before + 4) Fail(name, "element is not one reference");
        }
    }
    void Struct(const char* name, void (*visitFields)(void*, BhvFieldVisitor&), void* record) override {
        Header(name, kBhvFieldStruct, 0, 0);
        Level(name, m_data.Size() - 4, [&] { visitFields(record, *this); });
    }
    void StructArray(const char* name, BhvArraySlot& slot) override {
        const uint32_t n = slot.Count();
        Header(name, kBhvFieldArray, kBhvFieldStruct, n);
        for (uint32_t i = 0; i < n; ++i) {
            const size_t countAt = m_data.Size();
            m_data.U32(0);
            Level(name, countAt, [&] { slot.VisitElement(i, *this); });
        }
    }

private:
    void Fail(const char* name, const char* what) {
        if (cause.empty()) cause = std::string("field '") + (name ? name : "") + "' " + what;
    }
    void Header(const char* name, uint8_t type, uint8_t element, uint32_t count) {
        ++fieldCount;
        uint32_t nameOffset = 0;
        if (!m_strings.Intern(name ? name : "", nameOffset)) Fail(name, "has a name holding a zero byte");
        m_data.U32(nameOffset);
        m_data.U8(type);
        m_data.U8(element);
        m_data.U16(0);
        m_data.U32(count);
    }
    void Text(const char* name, const std::string& v) {
        uint32_t offset = 0;
        if (!m_strings.Intern(v, offset)) Fail(name, "holds a text with a zero byte");
        m_data.U32(offset);
    }
    void Put(const Vec4& v) { m_data.F32(v.x); m_data.F32(v.y); m_data.F32(v.z); m_data.F32(v.w); }
    void Put(const BhvQsTransform& t) { Put(t.translation); Put(t.rotation); Put(t.scale); }
    void Pad() { m_data.Zeros(size_t(Align4(m_data.Size()) - m_data.Size())); }
    // The fields of one struct: counted apart and patched into the word at countAt.
    template <class F>
    void Level(const char* name, size_t countAt, F&& visit) {
        if (++m_depth > kBhvFileMaxNesting) Fail(name, "nests structs deeper than 16");
        const uint32_t outer = fieldCount;
        fieldCount = 0;
        if (cause.empty()) visit();
        m_data.PatchU32(countAt, fieldCount);
        fieldCount = outer;
        --m_depth;
    }

    ByteWriter& m_data;
    StringTable& m_strings;
    const std::unordered_map<const BhvObject*, uint32_t>& m_index;
    uint32_t m_depth = 0;
    bool m_inReferenceArray = false;
};

// Depth-first, each object after the objects it refers to; an object met again while its own
// references are being listed (a cycle) keeps its later place.
std::vector<BhvObject*> OrderObjects(BhvObject& root) {
    constexpr uint32_t kListing = 0xffffffffu;
    struct Frame {
        BhvObject* object;
        std::vector<BhvObject*> refs;
        size_t next;
    };
    std::unordered_map<const BhvObject*, uint32_t> state;
    std::vector<BhvObject*> order;
    std::vector<Frame> stack;
    auto push = [&](BhvObject* o) {
        state[o] = kListing;
        stack.push_back(Frame{o, ListReferences(*o), 0});
    };
    push(&root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.refs.size()) {
            BhvObject* o = top.refs[top.next++];
            if (!state.count(o)) push(o);
            continue;
        }
        state[top.object] = uint32_t(order.size());
        order.push_back(top.object);
        stack.pop_back();
    }
    return order;
}

// ---- reader ---------------------------------------------------------------------------------

struct FieldView {
    uint32_t name = 0;     // string offset
    uint8_t type = 0;
    uint8_t element = 0;
    uint32_t count = 0;
    uint32_t payload = 0;  // file offset
    bool used = false;
};

class ReadVisitor final : public BhvFieldVisitor {
public:
    ReadVisitor(const uint8_t* data, size_t size) : m_in(data, size), m_data(data) {}

    std::string cause;  // empty while nothing failed
    uint32_t unknownFields = 0;

    int Read(BhvFileContents& out, const char* rootClass);

    void Bool(const char* name, bool& v) override {
        FieldView f;
        if (Take(name, kBhvFieldBool, 0, f)) v = Byte(f.payload) != 0;
    }
    void Int16(const char* name, int16_t& v) override {
        FieldView f;
        if (Take(name, kBhvFieldInt16, 0, f)) v = int16_t(Word16(f.payload));
    }
    void Int32(const char* name, int32_t& v) override {
        FieldView f;
        if (Take(name, kBhvFieldInt32, 0, f)) v = int32_t(Word(f.payload));
    }
    void Int64(const char* name, int64_t& v) override {
        FieldView f;
        if (Take(name, kBhvFieldInt64, 0, f)) v = int64_t(uint64_t(Word(f.payload)) | (uint64_t(Word(f.payload + 4)) << 32));
    }
    void Float(const char* name, float& v) override {
        FieldView f;
        if (Take(name, kBhvFieldFloat, 0, f)) v = Real(f.payload);
    }
    void String(const char* name, std::string& v) override {
        FieldView f;
        if (Take(name, kBhvFieldString, 0, f)) v = Text(Word(f.payload));
    }
    void Vector(const char* name, Vec4& v) override {
        FieldView f;
        if (Take(name, kBhvFieldVector, 0, f)) v = Quad(f.payload);
    }
    void Quaternion(const char* name, Vec4& v) override {
        FieldView f;
        if (Take(name, kBhvFieldQuaternion, 0, f)) v = Quad(f.payload);
    }
    void Transform(const char* name, BhvQsTransform& v) override {
        FieldView f;
        if (Take(name, kBhvFieldTransform, 0, f)) v = Qs(f.payload);
    }
    void Bytes(const char* name, std::vector<uint8_t>& v) override {
        FieldView f;
        if (Take(name, kBhvFieldBytes, 0, f)) v.assign(m_data + f.payload, m_data + f.payload + f.count);
    }
    void Reference(const char* name, BhvRefSlot& slot) override {
        if (m_referenceElement) {
            m_referenceElement = false;
            Resolve(name, m_pendingReference, slot);
            return;
        }
        FieldView f;
        if (Take(name, kBhvFieldObject, 0, f)) Resolve(name, Word(f.payload), slot);
    }

    void BoolArray(const char* name, std::vector<uint8_t>& v) override {
        ReadArray(name, kBhvFieldBool, v, [&](uint32_t at) { return uint8_t(Byte(at) != 0); });
    }
    void Int16Array(const char* name, std::vector<int16_t>& v) override {
        ReadArray(name, kBhvFieldInt16, v, [&](uint32_t at) { return int16_t(Word16(at)); });
    }
    void Int32Array(const char* name, std::vector<int32_t>& v) override {
        ReadArray(name, kBhvFieldInt32, v, [&](uint32_t at) { return int32_t(Word(at)); });
    }
    void FloatArray(const char* name, std::vector<float>& v) override {
        ReadArray(name, kBhvFieldFloat, v, [&](uint32_t at) { return Real(at); });
    }
    void StringArray(const char* name, std::vector<std::string>& v) override {
        ReadArray(name, kBhvFieldString, v, [&](uint32_t at) { return Text(Word(at)); });
    }
    void VectorArray(const char* name, std::vector<Vec4>& v) override {
        ReadArray(name, kBhvFieldVector, v, [&](uint32_t at) { return Quad(at); });
    }
    void QuaternionArray(const char* name, std::vector<Vec4>& v) override {
        ReadArray(name, kBhvFieldQuaternion, v, [&](uint32_t at) { return Quad(at); });
    }
    void TransformArray(const char* name, std::vector<BhvQsTransform>& v) override {
        ReadArray(name, kBhvFieldTransform, v, [&](uint32_t at) { return Qs(at); });
    }
    void ReferenceArray(const char* name, BhvArraySlot& slot) override {
        FieldView f;
        if (!Take(name, kBhvFieldArray, kBhvFieldObject, f)) return;
        slot.Resize(f.count);
        for (uint32_t i = 0; i < f.count && cause.empty(); ++i) {
            m_pendingReference = Word(f.payload + 4 * i);
            m_referenceElement = true;
            slot.VisitElement(i, *this);
            m_referenceElement = false;
        }
    }
    void Struct(const char* name, void (*visitFields)(void*, BhvFieldVisitor&), void* record) override {
        FieldView f;
        if (!Take(name, kBhvFieldStruct, 0, f)) return;
        uint32_t at = f.payload;
        VisitLevel(at, f.count, [&] { visitFields(record, *this); });
    }
    void StructArray(const char* name, BhvArraySlot& slot) override {
        FieldView f;
        if (!Take(name, kBhvFieldArray, kBhvFieldStruct, f)) return;
        slot.Resize(f.count);
        uint32_t at = f.payload;
        for (uint32_t i = 0; i < f.count && cause.empty(); ++i) {
            const uint32_t fields = Word(at);
            at += 4;
            VisitLevel(at, fields, [&] { slot.VisitElement(i, *this); });
        }
    }

private:
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!cause.empty()) return false;
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        cause = text;
        return false;
    }

    // Reads of offsets the layout checks have already bounded; the reader stays bounded anyway.
    uint8_t Byte(uint32_t at) { uint8_t v = 0; m_in.Seek(at); m_in.U8(v); return v; }
    uint16_t Word16(uint32_t at) { uint16_t v = 0; m_in.Seek(at); m_in.U16(v); return v; }
    uint32_t Word(uint32_t at) { uint32_t v = 0; m_in.Seek(at); m_in.U32(v); return v; }
    float Real(uint32_t at) { float v = 0; m_in.Seek(at); m_in.F32(v); return v; }
    Vec4 Quad(uint32_t at) { return Vec4{Real(at), Real(at + 4), Real(at + 8), Real(at + 12)}; }
    BhvQsTransform Qs(uint32_t at) { return BhvQsTransform{Quad(at), Quad(at + 16), Quad(at + 32)}; }
    // Offsets below the table's size always end inside it: its last byte is checked to be zero.
    const char* Text(uint32_t offset) const {
        return offset < m_stringBytes ? reinterpret_cast<const char*>(m_data + kBhvFileHeaderBytes + offset) : "";
    }

    bool ParseHeader(size_t size);
    bool ParseFields(uint32_t& at, uint32_t count, uint32_t depth, std::vector<FieldView>* out);
    bool CheckValues(const FieldView& f, uint32_t elements);

    // The fields of one struct (or struct-array element) at `at`; `at` moves past them.
    template <class F>
    void VisitLevel(uint32_t& at, uint32_t count, F&& visit) {
        std::vector<FieldView> fields;
        if (!ParseFields(at, count, uint32_t(m_levels.size()), &fields)) return;
        m_levels.push_back(std::move(fields));
        visit();
        CountUnused();
        m_levels.pop_back();
    }
    void CountUnused() {
        for (const FieldView& f : m_levels.back())
            if (!f.used) ++unknownFields;
    }

    // The first unread field of that name at the current level; false when absent (the default
    // stays), or with a refusal when its type is not the declared one.
    bool Take(const char* name, uint8_t type, uint8_t element, FieldView& out) {
        if (!cause.empty() || m_levels.empty() || m_referenceElement) return false;
        for (FieldView& f : m_levels.back()) {
            if (f.used || std::strcmp(Text(f.name), name) != 0) continue;
            f.used = true;
            if (f.type != type || f.element != element)
                return Fail("object %u (%s): field '%s' is stored as %s, declared %s", m_object, m_className, name,
                            TypeText(f.type, f.element).c_str(), TypeText(type, element).c_str());
            out = f;
            return true;
        }
        return false;
    }
    template <class T, class Get>
    void ReadArray(const char* name, uint8_t element, std::vector<T>& v, Get&& get) {
        FieldView f;
        if (!Take(name, kBhvFieldArray, element, f)) return;
        v.resize(f.count);
        const uint32_t step = ElementBytes(element);
        for (uint32_t i = 0; i < f.count; ++i) v[i] = get(f.payload + i * step);
    }
    void Resolve(const char* name, uint32_t index, BhvRefSlot& slot) {
        if (!cause.empty()) return;
        BhvObject* target = index == kBhvFileNoObject ? nullptr : m_objects[index].Get();
        if (!slot.Set(target))
            Fail("object %u (%s): field '%s' cannot refer to object %u of class %s", m_object, m_className, name, index,
                 target->ClassName());
    }

    ByteReader m_in;
    const uint8_t* m_data;
    uint32_t m_stringBytes = 0;
    uint32_t m_objectCount = 0;
    uint32_t m_rootIndex = 0;
    uint32_t m_tableAt = 0;
    uint32_t m_dataAt = 0;
    uint32_t m_dataBytes = 0;
    // While an object's fields are read: its index, class, the end of its data and the open levels.
    uint32_t m_object = 0;
    const char* m_className = "";
    uint32_t m_objectEnd = 0;
    std::vector<std::vector<FieldView>> m_levels;
    std::vector<BhvRef<BhvObject>> m_objects;
    bool m_referenceElement = false;
    uint32_t m_pendingReference = kBhvFileNoObject;
};

bool ReadVisitor::ParseHeader(size_t size) {
    if (size < kBhvFileHeaderBytes) return Fail("%zu bytes, shorter than the 32-byte header", size);
    if (size > kBhvFileMaxBytes) return Fail("%zu bytes, over the limit of 64 MiB", size);
    uint8_t magic[4];
    uint16_t version = 0, flags = 0;
    uint32_t fileSize = 0, crc = 0;
    m_in.ReadBytes(magic, 4);
    m_in.U16(version);
    m_in.U16(flags);
    m_in.U32(fileSize);
    m_in.U32(m_stringBytes);
    m_in.U32(m_objectCount);
    m_in.U32(m_rootIndex);
    m_in.U32(m_dataBytes);
    m_in.U32(crc);
    if (std::memcmp(magic, kMagic, 4) != 0) return Fail("wrong magic (not a behaviour file)");
    if (version != kBhvFileVersion) return Fail("version %u, this runtime reads version 1", version);
    if (flags != 0) return Fail("unknown flags 0x%x", flags);
    if (fileSize != size) return Fail("header gives a size of %u bytes, %zu were read", fileSize, size);
    const uint32_t actual = uint32_t(crc32(0L, m_data + kBhvFileHeaderBytes, uInt(size - kBhvFileHeaderBytes)));
    if (actual != crc) return Fail("CRC mismatch (header 0x%08x, contents 0x%08x)", crc, actual);
    if (m_objectCount > kBhvFileMaxObjects) return Fail("%u objects, over the limit of 2^20", m_objectCount);
    const uint64_t layout = uint64_t(kBhvFileHeaderBytes) + m_stringBytes +
                            uint64_t(m_objectCount) * kBhvFileObjectEntryBytes + m_dataBytes;
    if (layout != size) return Fail("string, object and data sizes (%u, %u, %u) do not fill the %zu bytes",
                                     m_stringBytes, m_objectCount, m_dataBytes, size);
    if (m_stringBytes == 0 || m_stringBytes % 4 != 0)
        return Fail("string table of %u bytes is not a whole number of 4-byte words", m_stringBytes);
    if (m_rootIndex >= m_objectCount) return Fail("root object %u outside the object table of %u", m_rootIndex, m_objectCount);
    const uint8_t* strings = m_data + kBhvFileHeaderBytes;
    if (strings[0] != 0) return Fail("string at offset 0 is not the empty text");
    if (strings[m_stringBytes - 1] != 0) return Fail("last string of the table is without its zero");
    m_tableAt = kBhvFileHeaderBytes + m_stringBytes;
    m_dataAt = m_tableAt + m_objectCount * kBhvFileObjectEntryBytes;
    return true;
}

bool ReadVisitor::CheckValues(const FieldView& f, uint32_t elements) {
    const uint8_t kind = f.type == kBhvFieldArray ? f.element : f.type;
    for (uint32_t i = 0; i < elements; ++i) {
        const uint32_t v = Word(f.payload + 4 * i);
        if (kind == kBhvFieldString && v >= m_stringBytes)
            return Fail("object %u (%s): field '%s' has a string offset %u outside the string table", m_object,
                        m_className, Text(f.name), v);
        if (kind == kBhvFieldObject && v != kBhvFileNoObject && v >= m_objectCount)
            return Fail("object %u (%s): field '%s' refers to object %u outside the object table", m_object,
                        m_className, Text(f.name), v);
    }
    return true;
}

bool ReadVisitor::ParseFields(uint32_t& at, uint32_t count, uint32_t depth, std::vector<FieldView>* out) {
    if (depth > kBhvFileMaxNesting)
        return Fail("object %u (%s): structs nested deeper than 16", m_object, m_className);
    const uint32_t end = m_objectEnd;
    for (uint32_t k = 0; k < count; ++k) {
        if (end - at < kBhvFileFieldHeaderBytes)
            return Fail("object %u (%s): field %u of %u runs past the object's data", m_object, m_className, k, count);
        FieldView f;
        f.name = Word(at);
        f.type = Byte(at + 4);
        f.element = Byte(at + 5);
        const uint16_t reserved = Word16(at + 6);
        f.count = Word(at + 8);
        f.payload = at + kBhvFileFieldHeaderBytes;
        if (f.name >= m_stringBytes)
            return Fail("object %u (%s): field name offset %u outside the string table", m_object, m_className, f.name);
        const char* name = Text(f.name);
        if (reserved != 0) return Fail("object %u (%s): field '%s' has reserved bits set", m_object, m_className, name);
        const uint64_t room = end - f.payload;
        uint64_t bytes = 0;
        const uint32_t single = ElementBytes(f.type);
        if (single) {
            if (f.element != 0 || f.count != 1)
                return Fail("object %u (%s): field '%s' of one %s has count %u and element type %u", m_object,
                            m_className, name, KindName(f.type), f.count, f.element);
            bytes = Align4(single);
        } else if (f.type == kBhvFieldBytes) {
            if (f.element != 0) return Fail("object %u (%s): bytes field '%s' has an element type", m_object, m_className, name);
            bytes = Align4(f.count);
        } else if (f.type == kBhvFieldStruct) {
            if (f.element != 0) return Fail("object %u (%s): struct field '%s' has an element type", m_object, m_className, name);
            uint32_t inner = f.payload;
            if (!ParseFields(inner, f.count, depth + 1, nullptr)) return false;
            bytes = inner - f.payload;
        } else if (f.type == kBhvFieldArray) {
            if (f.element == kBhvFieldStruct) {
                uint32_t inner = f.payload;
                for (uint32_t i = 0; i < f.count; ++i) {
                    if (end - inner < 4)
                        return Fail("object %u (%s): element %u of struct array '%s' runs past the object's data",
                                    m_object, m_className, i, name);
                    const uint32_t fields = Word(inner);
                    inner += 4;
                    if (!ParseFields(inner, fields, depth + 1, nullptr)) return false;
                }
                bytes = inner - f.payload;
            } else {
                const uint32_t step = ElementBytes(f.element);
                if (!step)
                    return Fail("object %u (%s): array '%s' has element type %u", m_object, m_className, name, f.element);
                bytes = Align4(uint64_t(f.count) * step);
            }
        } else {
            return Fail("object %u (%s): field '%s' has unknown type %u", m_object, m_className, name, f.type);
        }
        if (bytes > room)
            return Fail("object %u (%s): field '%s' (%s, count %u) runs past the object's data", m_object, m_className,
                        name, TypeText(f.type, f.element).c_str(), f.count);
        const uint8_t kind = f.type == kBhvFieldArray ? f.element : f.type;
        if ((kind == kBhvFieldString || kind == kBhvFieldObject) &&
            !CheckValues(f, f.type == kBhvFieldArray ? f.count : 1))
            return false;
        at = f.payload + uint32_t(bytes);
        if (out) out->push_back(f);
    }
    return true;
}

int ReadVisitor::Read(BhvFileContents& out, const char* rootClass) {
    if (!ParseHeader(m_in.Size())) return 0;
    struct Entry {
        uint32_t className, dataOffset, dataSize, fieldCount;
    };
    std::vector<Entry> entries(m_objectCount);
    const BhvClassRegistry& registry = BhvClassRegistry::Get();
    for (uint32_t i = 0; i < m_objectCount; ++i) {
        const uint32_t at = m_tableAt + i * kBhvFileObjectEntryBytes;
        Entry& e = entries[i];
        e = Entry{Word(at), Word(at + 4), Word(at + 8), Word(at + 12)};
        if (e.className >= m_stringBytes)
            return Fail("object %u: class name offset %u outside the string table", i, e.className);
        if (uint64_t(e.dataOffset) + e.dataSize > m_dataBytes)
            return Fail("object %u: data at %u, %u bytes, outside the data of %u bytes", i, e.dataOffset, e.dataSize,
                        m_dataBytes);
        if (!registry.Find(Text(e.className))) return Fail("object %u: unknown class '%s'", i, Text(e.className));
    }
    const char* rootIs = Text(entries[m_rootIndex].className);
    if (rootClass && std::strcmp(rootIs, rootClass) != 0)
        return Fail("root object %u is a %s, not a %s", m_rootIndex, rootIs, rootClass);
    m_objects.reserve(m_objectCount);
    for (uint32_t i = 0; i < m_objectCount; ++i)
        m_objects.push_back(BhvRef<BhvObject>::Adopt(registry.Create(Text(entries[i].className))));
    for (uint32_t i = 0; i < m_objectCount && cause.empty(); ++i) {
        const Entry& e = entries[i];
        m_object = i;
        m_className = Text(e.className);
        m_objectEnd = m_dataAt + e.dataOffset + e.dataSize;
        uint32_t at = m_dataAt + e.dataOffset;
        VisitLevel(at, e.fieldCount, [&] { m_objects[i]->Describe(*this); });
        if (cause.empty() && at != m_objectEnd)
            Fail("object %u (%s): its fields end %u bytes before its data does", i, m_className, m_objectEnd - at);
    }
    if (!cause.empty()) {
        BhvReleaseObjects(m_objects);
        return 0;
    }
    for (BhvRef<BhvObject>& o : m_objects) o->Finish();
    out.objects = std::move(m_objects);
    out.rootIndex = m_rootIndex;
    out.unknownFieldCount = unknownFields;
    return 1;
}

}  // namespace

int BhvFileWriter::Write(BhvObject& root, std::vector<uint8_t>& out) {
    out.clear();
    const std::vector<BhvObject*> order = OrderObjects(root);
    if (order.size() > kBhvFileMaxObjects) {
        ConsolePrint("Behaviour file writer: %zu objects, over the limit of 2^20\n", order.size());
        return 0;
    }
    std::unordered_map<const BhvObject*, uint32_t> index;
    for (uint32_t i = 0; i < order.size(); ++i) index.emplace(order[i], i);

    StringTable strings;
    ByteWriter data;
    ByteWriter table;
    WriteVisitor visitor(data, strings, index);
    for (uint32_t i = 0; i < order.size(); ++i) {
        BhvObject& o = *order[i];
        if (!BhvClassRegistry::Get().Find(o.ClassName())) {
            ConsolePrint("Behaviour file writer: class %s is not registered\n", o.ClassName());
            return 0;
        }
        uint32_t classOffset = 0;
        strings.Intern(o.ClassName(), classOffset);
        const size_t begin = data.Size();
        visitor.fieldCount = 0;
        o.Describe(visitor);
        if (!visitor.cause.empty()) {
            ConsolePrint("Behaviour file writer: object %u (%s): %s\n", i, o.ClassName(), visitor.cause.c_str());
            return 0;
        }
        table.U32(classOffset);
        table.U32(uint32_t(begin));
        table.U32(uint32_t(data.Size() - begin));
        table.U32(visitor.fieldCount);
    }
    strings.PadTo4();
    const uint64_t total = kBhvFileHeaderBytes + strings.Bytes().size() + table.Size() + data.Size();
    if (total > kBhvFileMaxBytes) {
        ConsolePrint("Behaviour file writer: %llu bytes, over the limit of 64 MiB\n", (unsigned long long)total);
        return 0;
    }
    ByteWriter file;
    file.Bytes(kMagic, 4);
    file.U16(kBhvFileVersion);
    file.U16(0);
    file.U32(uint32_t(total));
    file.U32(uint32_t(strings.Bytes().size()));
    file.U32(uint32_t(order.size()));
    file.U32(uint32_t(order.size() - 1));
    file.U32(uint32_t(data.Size()));
    file.U32(0);
    file.Bytes(strings.Bytes().data(), strings.Bytes().size());
    file.Bytes(table.Bytes().data(), table.Size());
    file.Bytes(data.Bytes().data(), data.Size());
    out = std::move(file.Bytes());
    const uint32_t crc = uint32_t(crc32(0L, out.data() + kBhvFileHeaderBytes, uInt(out.size() - kBhvFileHeaderBytes)));
    StoreLE32(out.data() + 28, crc);
    return 1;
}

int BhvFileReader::Read(const uint8_t* data, size_t size, const char* fileName, BhvFileContents& out,
                        const char* rootClass) {
    out = BhvFileContents{};
    const char* name = fileName && *fileName ? fileName : "(memory)";
    ReadVisitor reader(data, size);
    if (reader.Read(out, rootClass)) return 1;
    ConsolePrint("Behaviour file %s refused: %s\n", name, reader.cause.c_str());
    return 0;
}

void BhvReleaseObjects(std::vector<BhvRef<BhvObject>>& objects) {
    std::unordered_map<const BhvObject*, uint32_t> at;
    std::vector<BhvObject*> unique;
    std::vector<int32_t> held;  // references not from the list itself
    for (const BhvRef<BhvObject>& r : objects) {
        if (!r) continue;
        auto [it, added] = at.emplace(r.Get(), uint32_t(unique.size()));
        if (added) {
            unique.push_back(r.Get());
            held.push_back(r->ReferenceCount());
        }
        --held[it->second];
    }
    std::vector<std::vector<uint32_t>> edges(unique.size());
    for (uint32_t i = 0; i < unique.size(); ++i)
        for (BhvObject* target : ListReferences(*unique[i])) {
            auto it = at.find(target);
            if (it == at.end()) continue;
            --held[it->second];
            edges[i].push_back(it->second);
        }
    // Whatever is held from outside stays whole, with everything it reaches.
    std::vector<uint8_t> live(unique.size(), 0);
    std::vector<uint32_t> pending;
    for (uint32_t i = 0; i < unique.size(); ++i)
        if (held[i] > 0) { live[i] = 1; pending.push_back(i); }
    while (!pending.empty()) {
        const uint32_t i = pending.back();
        pending.pop_back();
        for (uint32_t j : edges[i])
            if (!live[j]) { live[j] = 1; pending.push_back(j); }
    }
    ReferenceWalker clear(nullptr);
    for (uint32_t i = 0; i < unique.size(); ++i)
        if (!live[i]) unique[i]->Describe(clear);
    objects.clear();
}
