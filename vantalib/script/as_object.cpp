#include "vantalib/script/as_object.h"

#include "vantalib/movie/character.h"

#include <cstdint>

namespace vantalib {

namespace {

CHashMap<uintptr_t, int32_t, FixedKeyTraits<uintptr_t>>& LiveTable() {
    static auto* table = new CHashMap<uintptr_t, int32_t, FixedKeyTraits<uintptr_t>>;
    return *table;
}

// A prototype chain that loops back on itself ends after this many links.
constexpr int kMaxPrototypeDepth = 64;
int g_prototypeDepth = 0;

const CPooledString& PrototypeName() {
    static const CPooledString name = InternedName("prototype");
    return name;
}

}  // namespace

void MarkLive(const void* address) {
    if (!address) return;
    int32_t* count = LiveTable().Find(uintptr_t(address));
    if (count) ++*count;
    else LiveTable().Insert(uintptr_t(address), 1);
}

void MarkDead(const void* address) {
    int32_t* count = address ? LiveTable().Find(uintptr_t(address)) : nullptr;
    if (count && --*count <= 0) LiveTable().Erase(uintptr_t(address));
}

bool IsLive(const void* address) { return address && LiveTable().Find(uintptr_t(address)) != nullptr; }

// --- Plain objects ---------------------------------------------------------------------------

void CASObject::SetMember(const CPooledString& name, const CASValue& value) {
    if (name.Equals(PrototypeName())) {
        CASObjectInterface* prototype = nullptr;
        if (value.GetEffectiveType() == kASObject) {
            const CASValue* v = value.GetType() == kASReference ? value.GetReferenced() : &value;
            prototype = v ? v->GetObject() : nullptr;
        } else if (CASASFunction* f = value.GetScriptFunction()) {
            prototype = f->EnsureFunctionObject();
        }
        m_prototype.Reset(prototype);
        return;
    }
    if (CASMember* m = m_members.Find(name)) {
        if (m->flags & 4) return;
        m->value = value;
        return;
    }
    CASMember entry;
    entry.value = value;
    m_members.Insert(name, entry);
}

bool CASObject::GetMember(const CPooledString& name, CASValue& value, bool inherit) {
    if (name.Equals(PrototypeName())) {
        value.SetObject(m_prototype.Get());
        return true;
    }
    if (const CASMember* m = m_members.Find(name)) {
        value = m->value;
        return true;
    }
    if (!m_prototype || g_prototypeDepth >= kMaxPrototypeDepth) return false;
    ++g_prototypeDepth;
    CRef<CASObjectInterface> prototype = m_prototype;
    const bool found = prototype->GetMember(name, value, inherit);
    --g_prototypeDepth;
    return found;
}

bool CASObject::FindMember(const CPooledString& name, CASMember& out) { return m_members.Get(name, out); }

bool CASObject::SetMemberFlags(const CPooledString& name, uint32_t bits) {
    CASMember* m = m_members.Find(name);
    if (!m) return false;
    if ((m->lock & 0xFF) == 0) m->flags |= bits;
    return true;
}

void CASObject::PutMember(const char* name, const CASValue& value) {
    const CPooledString key(name);
    if (CASMember* m = m_members.Find(key)) {
        m->value = value;
        return;
    }
    CASMember entry;
    entry.value = value;
    m_members.Insert(key, entry);
}

void CASObject::PutNative(const char* name, CASNativeFunction function) {
    CASValue v;
    v.SetNativeFunction(function);
    PutMember(name, v);
}

// --- Script functions ------------------------------------------------------------------------

CASASFunction::CASASFunction(const CASASFunction& other)
    : CRefCount(other), withStack(other.withStack), parameters(other.parameters), isFunction2(other.isFunction2),
      registerCount(other.registerCount), flags(other.flags), running(other.running), locals(other.locals),
      parent(other.GetParentFrame()), parentEnvironment(other.parentEnvironment), registerStack(other.registerStack),
      homeClip(other.homeClip), functionObject(other.functionObject), m_buffer(other.m_buffer),
      m_codeStart(other.m_codeStart), m_codeLength(other.m_codeLength), m_name(other.m_name),
      m_environment(other.m_environment) {
    for (int i = 0; i < 4; ++i) registers[i] = other.registers[i];
    SetCounted(true);
}

CASASFunction::~CASASFunction() {
    if (CurrentFrame() == this) CurrentFrame() = nullptr;
    // A global frame lives inside its environment: once that is gone there is nothing left to release.
    if (parentEnvironment && !IsLive(parentEnvironment)) parent.Forget();
}

CASASFunction* CASASFunction::GetParentFrame() const {
    if (!parent) return nullptr;
    if (parentEnvironment && !IsLive(parentEnvironment)) return nullptr;
    return parent.Get();
}

CASValue& CASASFunction::GetRegisterCell(int32_t reg) {
    const int32_t n = registerStack.Count();
    if (reg >= 1 && reg <= n) return registerStack[n - reg];
    return registers[0];
}

void CASASFunction::AddParameter(int32_t reg, const CPooledString& name) {
    CASParameter p;
    p.reg = reg;
    p.name = name;
    parameters.Append(p);
}

CASObject* CASASFunction::EnsureFunctionObject() {
    if (!functionObject) {
        functionObject.Reset(new CASObject);
        CASValue prototype;
        prototype.SetObject(new CASObject);
        functionObject->SetMember(PrototypeName(), prototype);
    }
    return functionObject.Get();
}

// --- Environments and paths ------------------------------------------------------------------

CASEnvironment::CASEnvironment() {
    m_globalFrame.SetCounted(false);
    m_globalFrame.globalOf = this;
    MarkLive(this);
}

CASEnvironment::~CASEnvironment() {
    MarkDead(this);
    if (CurrentFrame() == &m_globalFrame) CurrentFrame() = nullptr;
}

CASObjectInterface* ObjectOfClip(CMovieInterface* clip) {
    return clip ? clip->AsClip() : nullptr;
}

int32_t FindPathSeparator(int32_t position, const CPooledString& text) {
    const int32_t n = text.Length();
    for (int32_t i = position < 0 ? 0 : position; i < n; ++i) {
        const uint32_t c = text.CharAt(i);
        if (c == '.' && text.CharAt(i + 1) == '.') {
            ++i;
            continue;
        }
        if (c == '.' || c == '/') return i;
    }
    return -1;
}

CMovieInterface* ResolveTargetPath(CASEnvironment& environment, const CPooledString& path) {
    const int32_t n = path.Length();
    if (n == 0) return environment.GetHomeClip() ? environment.GetHomeClip() : environment.GetTarget();
    CMovie* clip = environment.GetTarget() ? environment.GetTarget()->AsClip() : nullptr;
    int32_t at = 0;
    if (path.CharAt(0) == '/') {
        if (!clip) return nullptr;
        static const CPooledString kLevel0 = InternedName("_level0");
        clip = clip->FindTarget(kLevel0);
        at = 1;
    }
    while (clip && at < n) {
        int32_t end = FindPathSeparator(at, path);
        if (end < 0) end = n;
        if (end == at) break;
        CPooledString segment(path);
        segment.Keep(end - at, at);
        clip = clip->FindTarget(segment);
        at = end + 1;
    }
    return clip;
}

bool SplitVariablePath(const CPooledString& path, CPooledString& target, CPooledString& name) {
    if (!HasPathCharacters(path, CStringPool::kHasColon | CStringPool::kHasDot)) return false;
    // Scripts read the same few paths again and again: each is split once, and the parts are shared.
    struct Split {
        CPooledString target, name;
    };
    constexpr int32_t kMaxSplits = 1024;
    static auto* splits = new CHashMap<CPooledString, Split, PooledStringKeyTraits>;
    if (const Split* known = splits->Find(path)) {
        target = known->target;
        name = known->name;
        return true;
    }
    int32_t at = -1;
    if (!path.FindChar(':', 0, at)) {
        at = -1;
        for (int32_t i = path.Length() - 1; i >= 0; --i)
            if (path.CharAt(i) == '.') {
                at = i;
                break;
            }
        if (at < 0) return false;
    }
    name = path;
    name.Keep(path.Length() - at - 1, at + 1);
    int32_t cut = at;
    if (cut > 0 && path.CharAt(cut - 1) == '/') --cut;
    target = path;
    target.Keep(cut, 0);
    if (splits->Count() >= kMaxSplits) splits->Clear();
    splits->Insert(path, Split{target, name});
    return true;
}

}  // namespace vantalib
