#include "vantalib/script/interpreter.h"

#include "app/core/console.h"
#include "app/core/stop_request.h"
#include "vantalib/movie/character.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/array_string.h"
#include "vantalib/script/as_calls.h"
#include "vantalib/script/as_rules.h"
#include "vantalib/script/global_object.h"
#include "vantalib/script/script_hooks.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantalib {

namespace {

struct RunState {
    int32_t depth = 0;
    int32_t holds = 0;
    int64_t budget = kActionBudget;
    bool stopped = false;
    bool budgetReported = false;
};
RunState g_run;

// Reads the operands of one long action; a read past them fails and leaves the reader failed.
struct OperandReader {
    const uint8_t* p;
    int32_t n;
    int32_t at = 0;
    bool ok = true;

    [[gnu::always_inline]] bool Has(int32_t k) {
        if (at + k > n) ok = false;
        return ok;
    }
    [[gnu::always_inline]] uint8_t U8() { return Has(1) ? p[at++] : 0; }
    [[gnu::always_inline]] uint16_t U16() {
        if (!Has(2)) return 0;
        const uint16_t v = uint16_t(p[at] | (p[at + 1] << 8));
        at += 2;
        return v;
    }
    [[gnu::always_inline]] uint32_t U32() {
        if (!Has(4)) return 0;
        const uint32_t v = uint32_t(p[at]) | (uint32_t(p[at + 1]) << 8) | (uint32_t(p[at + 2]) << 16) |
                           (uint32_t(p[at + 3]) << 24);
        at += 4;
        return v;
    }
    [[gnu::always_inline]] float F32() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // The high half of the double first, each half little-endian.
    float F64() {
        const uint64_t high = U32();
        const uint64_t low = U32();
        const uint64_t bits = (high << 32) | low;
        double d;
        std::memcpy(&d, &bits, 8);
        return float(d);
    }
    // A NUL-terminated text, cut to the longest text an action may carry, and interned.
    bool Text(CASValue& out) {
        if (at >= n) {
            ok = false;
            return false;
        }
        at += int32_t(DecodeActionString(p + at, size_t(n - at), out));
        CPooledString text(out.Text());
        if (text.Length() > kMaxActionTextCodes) text.Keep(kMaxActionTextCodes, 0);
        InternText(text);
        out.SetString(text);
        return true;
    }
    CPooledString Name() {
        CASValue v;
        Text(v);
        return CPooledString(v.Text());
    }
};

CMovie* Clip(CMovieInterface* m) { return m ? m->AsClip() : nullptr; }

void ChargeStringWork(int64_t units) { ChargeActions(units); }

void RefuseString(const char* unit, uint32_t limit) {
    if (g_run.depth > 0 || g_run.holds > 0) StopActionRun("action error: the string pool is full at %u %s", limit, unit);
    else ConsolePrint("vantalib: the string pool is full at %u %s\n", limit, unit);
}

void ResetBudget() {
    g_run.budget = kActionBudget;
    g_run.budgetReported = false;
    StringPool().SetHooks(CStringPoolHooks{ChargeStringWork, RefuseString});
}

// The run stops; the message comes once for each budget.
void SpendBudget(int32_t position) {
    if (g_run.budgetReported) {
        g_run.stopped = true;
        return;
    }
    g_run.budgetReported = true;
    StopActionRun("action error: the action budget of %lld is spent at %d", (long long)kActionBudget, position);
}

class CRun {
public:
    CRun(CActionBuffer& buffer, CASEnvironment& environment, int32_t start, int32_t length, CASValue* result,
         const CWithStack& with, bool function2)
        : m_buffer(buffer), m_env(environment), m_stack(environment.GetStack()), m_result(result), m_with(with),
          m_function2(function2) {
        m_size = buffer.GetLength();
        m_code = buffer.GetCode().Data();
        m_begin = start;
        m_pc = start;
        const int64_t end = int64_t(start) + int64_t(length);
        m_end = int32_t(end > m_size ? m_size : end);
        m_entryTarget = environment.GetTarget();
        m_holdEntry.Reset(m_entryTarget);
        m_version = MovieVersionOf(environment);
    }

    void Run();
    CMovieInterface* EntryTarget() const { return m_entryTarget; }

private:
    // A simple name as the home clip's variable table answered it (cell null: the lookup goes on
    // past the table, or the name is no plain variable). An entry holds while no hash map changed
    // its layout and the home clip is the same; the with stack, the locals and the children are
    // asked again at every use.
    struct VariableCache {
        CPooledString name;  // holds a share, so the id keeps its text
        CMovieInterface* homeInterface = nullptr;
        CSpriteInstance* sprite = nullptr;
        uint64_t layout = 0;
        CASValue* cell = nullptr;
    };
    static constexpr uint32_t kVariableCacheSize = 8;
    [[gnu::always_inline]] const VariableCache* CachedVariable(const CASValue& nameValue);
    const VariableCache* FillVariableCache(VariableCache& c, const CPooledString& name, CMovieInterface* homeInterface,
                                           bool maybeLocal);

    bool Fail(const char* what) {
        StopActionRun("action error: %s at %d", what, m_pc);
        return false;
    }
    [[gnu::always_inline]] bool Need(int32_t n) { return (n >= 0 && m_stack.Count() >= n) || Fail("stack underflow"); }
    // n values above extra others; a count past what a stack holds is damage.
    bool NeedCounted(int32_t n, int32_t extra) {
        if (n < 0 || n > kMaxStackValues) return Fail("stack underflow");
        return Need(n + extra);
    }
    [[gnu::always_inline]] bool Room(int32_t n) { return m_stack.Count() + n <= kMaxStackValues || Fail("stack overflow"); }
    [[gnu::always_inline]] CASValue& A() { return m_stack[m_stack.Count() - 1]; }
    [[gnu::always_inline]] CASValue& B() { return m_stack[m_stack.Count() - 2]; }
    CASValue& Third() { return m_stack[m_stack.Count() - 3]; }
    CASValue& Nth(int32_t fromTop) { return m_stack[m_stack.Count() - fromTop]; }
    [[gnu::always_inline]] bool Push(const CASValue& v) { return Room(1) && m_stack.Append(v); }
    [[gnu::always_inline]] void Pop(int32_t n) { m_stack.Pop(n); }
    // B := v, then pop A.
    void IntoB(const CASValue& v) {
        CASValue copy(v);
        B() = std::move(copy);
        Pop(1);
    }
    [[gnu::always_inline]] void IntoBNumber(float f) {
        B().SetNumber(f);
        Pop(1);
    }
    [[gnu::always_inline]] void IntoBBool(bool b) {
        B().SetBool(b);
        Pop(1);
    }
    CMovie* Target() { return Clip(m_env.GetTarget()); }
    CMovie* Home() { return Clip(m_env.GetHomeClip() ? m_env.GetHomeClip() : m_env.GetTarget()); }
    CPooledString Str(const CASValue& v) { return CPooledString(v.ToString()); }
    CPooledString StrV(const CASValue& v) { return ToStringForVersion(v, m_version); }
    int32_t Int(const CASValue& v) { return ToInt32(v.ToNumber()); }
    bool IsString(const CASValue& v) { return v.GetEffectiveType() == kASString; }
    // The operators' plain case, done inline.
    [[gnu::always_inline]] bool BothNumbers() { return A().GetType() == kASNumber && B().GetType() == kASNumber; }
    void SetTarget(CMovieInterface* target) {
        m_holds.Append(CRef<CMovieInterface>(target));
        m_env.SetTarget(target);
    }
    bool Branch(int32_t next, int16_t offset) {
        const int32_t to = next + offset;
        if (to < m_begin || to > m_end) return Fail("branch out of range");
        m_pc = to;
        return true;
    }
    // Both are inlined into the action loop: one frame for every action.
    [[gnu::always_inline]] bool Short(uint8_t code);
    [[gnu::always_inline]] bool Long(uint8_t code, OperandReader& ops, int32_t next);
    bool StringAdd();
    [[gnu::always_inline]] bool PushValues(OperandReader& ops);
    bool PushVariableNamed(const CASValue& name, bool& pushed);
    bool DefineFunction(OperandReader& ops, int32_t next, bool function2);
    bool Call(const CASValue& function, CASObjectInterface* self, int32_t n, int32_t first, CASValue& result);
    void EnumerateObject(CASObjectInterface* o);
    void GotoFrameValue(const CASValue& frame, bool play);

    CActionBuffer& m_buffer;
    CASEnvironment& m_env;
    CASValueStack& m_stack;
    CASValue* m_result;
    CWithStack m_with;
    bool m_function2;
    const uint8_t* m_code = nullptr;
    int32_t m_size = 0;
    int32_t m_begin = 0;
    int32_t m_pc = 0;
    int32_t m_end = 0;
    int32_t m_version = 7;
    CMovieInterface* m_entryTarget = nullptr;
    CRef<CMovieInterface> m_holdEntry;
    CArray<CRef<CMovieInterface>> m_holds;
    bool m_done = false;
    VariableCache m_variableCache[kVariableCacheSize];
};

// The entry of a name that the with stack and the locals leave to the home clip's variable table,
// filled on first use; null when the lookup has to go the whole way.
inline const CRun::VariableCache* CRun::CachedVariable(const CASValue& nameValue) {
    if (nameValue.GetType() != kASString || m_with.Count() != 0) return nullptr;
    const CPooledString& name = nameValue.Text();
    if (!name.HasString()) return nullptr;
    CMovieInterface* const homeInterface = m_env.GetHomeClip() ? m_env.GetHomeClip() : m_env.GetTarget();
    VariableCache& c = m_variableCache[name.Handle() % kVariableCacheSize];
    // A frame without locals and parent holds no local of any name.
    const CASASFunction* frame = CurrentFrame();
    const bool maybeLocal = frame && (frame->locals.Count() > 0 || frame->parent);
    if (c.name.Handle() != name.Handle() || c.homeInterface != homeInterface || c.layout != g_hashMapLayoutCount)
        return FillVariableCache(c, name, homeInterface, maybeLocal);
    if (!c.cell || (maybeLocal && FindLocalVariable(name))) return nullptr;
    if (c.sprite->GetDisplayList().Count() > 0 && c.sprite->GetDisplayList().FindByName(name)) return nullptr;
    return &c;
}

const CRun::VariableCache* CRun::FillVariableCache(VariableCache& c, const CPooledString& name,
                                                   CMovieInterface* homeInterface, bool maybeLocal) {
    CMovie* home = Clip(homeInterface);
    if (!home || (maybeLocal && FindLocalVariable(name))) return nullptr;
    static const CPooledString kThis = InternedName("this");
    CSpriteInstance* sprite = nullptr;
    if (!HasPathCharacters(name, CStringPool::kHasColon | CStringPool::kHasDot) && !name.Equals(kThis))
        sprite = dynamic_cast<CSpriteInstance*>(home);
    c.name = name;
    c.homeInterface = homeInterface;
    c.sprite = sprite;
    c.cell = sprite ? sprite->FindVariableCell(name) : nullptr;
    c.layout = g_hashMapLayoutCount;
    return c.cell ? &c : nullptr;
}

void CRun::Run() {
    while (m_pc < m_end && !m_done && !g_run.stopped) {
        while (m_with.Count() > 0 && m_with.Last().end <= m_pc) m_with.Pop(1);
        if (--g_run.budget < 0) {
            SpendBudget(m_pc);
            break;
        }
        if (GameStopRequested()) {
            StopActionRun("action error: the game is ending at %d", m_pc);
            break;
        }
        if (!m_code) break;
        const uint8_t code = m_code[m_pc];
        if (code < 0x80) {
            ++m_pc;
            if (!Short(code)) break;
            continue;
        }
        if (m_pc + 3 > m_end) {
            Fail("truncated action");
            break;
        }
        const int32_t length = m_code[m_pc + 1] | (m_code[m_pc + 2] << 8);
        const int32_t next = m_pc + 3 + length;
        if (next > m_end) {
            Fail("action runs past the end");
            break;
        }
        OperandReader ops{m_code + m_pc + 3, length};
        const int32_t at = m_pc;
        m_pc = next;
        if (!Long(code, ops, next)) break;
        if (!ops.ok && !g_run.stopped) {
            m_pc = at;
            Fail("operands run past their action");
            break;
        }
    }
}

bool CRun::Call(const CASValue& function, CASObjectInterface* self, int32_t n, int32_t first, CASValue& result) {
    if (g_run.depth > kMaxCallDepth) return Fail("calls nested too deep");
    CallFunctionValue(function, &result, m_env, self, n, first);
    return !g_run.stopped;
}

void CRun::EnumerateObject(CASObjectInterface* o) {
    if (!o) return;
    if (CMovie* clip = o->AsMovie()) {
        if (auto* sprite = dynamic_cast<CSpriteInstance*>(clip)) {
            EnumerateSprite(sprite, [&](const CPooledString& name) {
                CASValue v;
                v.SetString(name);
                Push(v);
            });
        }
        return;
    }
    auto* object = dynamic_cast<CASObject*>(o);
    if (!object) return;
    for (int level = 0; level < 2 && object; ++level) {
        object->GetMembers().ForEach([&](const CPooledString& name, const CASMember& m) {
            if (m.flags & 1) return;
            CASValue v;
            v.SetString(name);
            Push(v);
        });
        object = dynamic_cast<CASObject*>(object->GetPrototype());
    }
}

void CRun::GotoFrameValue(const CASValue& frameIn, bool play) {
    CMovie* target = Target();
    const CASValue& frame = Dereference(frameIn);
    if (!target) return;
    CRef<CMovie> hold(target);
    const int32_t state = play ? kPlaying : kStopped;
    switch (frame.GetType()) {
    case kASString: {
        if (target->GotoLabel(frame.Text())) {
            target->SetPlayState(state);
            return;
        }
        const std::string text = ToPrintable(frame.Text());
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) return;
        target->GotoFrame(FrameIndexOf(ToInt32(float(number))), false);
        target->SetPlayState(state);
        return;
    }
    case kASNumber:
        target->GotoFrame(FrameIndexOf(ToInt32(frame.GetNumber())), false);
        target->SetPlayState(state);
        return;
    default: return;
    }
}

bool CRun::StringAdd() {
    if (!Need(2)) return false;
    CPooledString text = StrV(B());
    text.Append(StrV(A()));
    CASValue v;
    v.SetString(text);
    IntoB(v);
    return true;
}

inline bool CRun::Short(uint8_t code) {
    switch (code) {
    case 0x00: m_done = true; return true;
    case 0x04:
        if (CMovie* h = Home()) h->GotoFrame((Target() ? Target()->GetCurrentFrame() : 0) + 1, false);
        return true;
    case 0x05:
        if (CMovie* h = Home()) h->GotoFrame((Target() ? Target()->GetCurrentFrame() : 0) - 1, false);
        return true;
    case 0x06:
        if (CMovie* h = Home()) h->SetPlayState(kPlaying);
        return true;
    case 0x07:
        if (CMovie* h = Home()) h->SetPlayState(kStopped);
        return true;
    case 0x0A:
        if (!Need(2)) return false;
        IntoBNumber(BothNumbers() ? B().GetNumber() + A().GetNumber() : ASAdd(B(), A()));
        return true;
    case 0x0B:
        if (!Need(2)) return false;
        IntoBNumber(BothNumbers() ? B().GetNumber() - A().GetNumber() : ASSubtract(B(), A()));
        return true;
    case 0x0C:
        if (!Need(2)) return false;
        IntoBNumber(BothNumbers() ? B().GetNumber() * A().GetNumber() : ASMultiply(B(), A()));
        return true;
    case 0x0D: if (!Need(2)) return false; IntoBNumber(ASDivide(B(), A())); return true;
    case 0x0E:
    case 0x49: if (!Need(2)) return false; IntoBBool(AreEqual(B(), A())); return true;
    case 0x0F:
        if (!Need(2)) return false;
        IntoBBool(BothNumbers() ? B().GetNumber() < A().GetNumber() : ASLess(B(), A()));
        return true;
    case 0x10: if (!Need(2)) return false; IntoBBool(ToBoolean(B()) && ToBoolean(A())); return true;
    case 0x11: if (!Need(2)) return false; IntoBBool(ToBoolean(B()) || ToBoolean(A())); return true;
    case 0x12: {
        if (!Need(1)) return false;
        const bool v = !ToBoolean(A());
        A().SetBool(v);
        return true;
    }
    case 0x13: if (!Need(2)) return false; IntoBBool(Str(B()).Equals(Str(A()))); return true;
    case 0x14: {
        if (!Need(1)) return false;
        const int32_t n = StrV(A()).Length();
        A().SetNumber(float(n));
        return true;
    }
    case 0x15: {
        if (!Need(3)) return false;
        int32_t count = Int(A());
        int32_t index = Int(B());
        index = index == INT32_MIN ? 0 : index - 1;
        CPooledString text = StrV(Third());
        const int32_t length = text.Length();
        if (index < 0) index = 0;
        if (index > length) index = length;
        if (count < 0) {
            count = length;
            index = 0;
        }
        if (count > length - index) count = length - index;
        text.Keep(count, index);
        Pop(2);
        A().SetString(text);
        return true;
    }
    case 0x17: if (!Need(1)) return false; Pop(1); return true;
    case 0x18: {
        if (!Need(1)) return false;
        const float v = std::floor(A().ToNumber());
        A().SetNumber(v);
        return true;
    }
    case 0x1C: {
        if (!Need(1)) return false;
        // A lookup runs no script: the name may stay on the stack while it is looked up.
        CASValue v;
        if (const VariableCache* cached = CachedVariable(A())) v = *cached->cell;
        else if (A().GetType() == kASString) LookupVariable(m_env, A().Text(), v, &m_with);
        else LookupVariable(m_env, Str(A()), v, &m_with);
        if (CASASFunction* f = v.GetScriptFunction()) f->EnsureFunctionObject();
        A() = std::move(v);
        return true;
    }
    case 0x1D: {
        if (!Need(2)) return false;
        const VariableCache* cached = CachedVariable(B());
        const uint64_t layout = g_hashMapLayoutCount;
        const CPooledString name = B().GetType() == kASString ? B().TakeText() : Str(B());
        const CASValue value(Dereference(A()));
        Pop(2);
        // What the clip's SetMember would do by itself: replace the table's value.
        if (cached && layout == g_hashMapLayoutCount && value.GetType() != kASScriptFunction &&
            !((value.GetType() == kASString || value.GetType() == kASNumber) && cached->sprite->BindsTextField(name)))
            *cached->cell = value;
        else
            AssignVariable(m_env, name, value, &m_with);
        return true;
    }
    case 0x20: {
        if (!Need(1)) return false;
        CMovieInterface* t = TargetOfValue(m_env, A());
        Pop(1);
        SetTarget(t);
        return true;
    }
    case 0x21: return StringAdd();
    case 0x22: {
        if (!Need(2)) return false;
        CASValue v;
        if (CMovie* t = Clip(TargetOfValue(m_env, B()))) {
            CRef<CMovie> hold(t);
            GetPropertyByNumber(t, Int(A()), v);
        }
        IntoB(v);
        return true;
    }
    case 0x23: {
        if (!Need(3)) return false;
        CMovie* t = Clip(TargetOfValue(m_env, Third()));
        const int32_t number = Int(B());
        const CASValue value(Dereference(A()));
        Pop(3);
        if (t) {
            CRef<CMovie> hold(t);
            SetPropertyByNumber(number, t, value);
        }
        return true;
    }
    case 0x24: {
        if (!Need(3)) return false;
        const CPooledString source = Str(Third()), name = Str(B());
        const int32_t depth = Int(A());
        Pop(3);
        if (CMovie* t = Target()) {
            CRef<CMovie> hold(t);
            t->DuplicateMovieClip(source, name, depth);
        }
        return true;
    }
    case 0x25: {
        if (!Need(1)) return false;
        const CPooledString name = Str(A());
        Pop(1);
        CASValue found;
        CMovie* home = Home();
        if (home) home->GetMember(name, found, false);
        if (!ObjectOfValue(found) && Target()) {
            if (CSpriteInstance* root = Target()->GetRootSprite()) root->GetMemberByPath(name, found);
        }
        CASObjectInterface* o = ObjectOfValue(found);
        auto* clip = o ? dynamic_cast<CCHARACTER*>(o->AsMovie()) : nullptr;
        if (clip && clip->GetParent()) {
            CRef<CCHARACTER> hold(clip);
            clip->GetParent()->RemoveDisplayObject(clip->GetDepth(), false);
        }
        return true;
    }
    case 0x26: {
        if (!Need(1)) return false;
        const CASValue v(A());
        Pop(1);
        Trace(m_env, v);
        return !g_run.stopped;
    }
    case 0x27: {
        if (!Need(3)) return false;
        CDragState drag;
        auto* clip = dynamic_cast<CCHARACTER*>(Clip(TargetOfValue(m_env, A())));
        drag.lockCentre = ToBoolean(B());
        drag.bounded = ToBoolean(Third());
        if (drag.bounded) {
            if (!Need(7)) return false;
            drag.left = Nth(7).ToNumber();
            drag.top = Nth(6).ToNumber();
            drag.right = Nth(5).ToNumber();
            drag.bottom = Nth(4).ToNumber();
            Pop(4);
        }
        Pop(3);
        drag.character.Reset(clip);
        CSpriteInstance* root = Target() ? Target()->GetRootSprite() : nullptr;
        if (root && clip) root->SetDragState(drag);
        return true;
    }
    case 0x28:
        if (Target())
            if (CSpriteInstance* root = Target()->GetRootSprite()) root->StopDrag();
        return true;
    case 0x29: if (!Need(2)) return false; IntoBBool(Str(B()).Compare(Str(A())) < 0); return true;
    case 0x30: {
        if (!Need(1)) return false;
        int32_t max = Int(A());
        if (max < 1) max = 1;
        A().SetNumber(float(std::rand() % max));
        return true;
    }
    case 0x32: {
        if (!Need(1)) return false;
        const CPooledString text = Str(A());
        A().SetNumber(float(text.Length() > 0 ? text.CharAt(0) : 0));
        return true;
    }
    case 0x33: {
        if (!Need(1)) return false;
        const uint16_t c[2] = {uint16_t(Int(A()) & 0xFFFF), 0};
        A().SetWideString(c);
        return true;
    }
    case 0x34: {
        const float t = Target() ? Target()->GetTimer() : 0.0f;
        return Push(CASValue(float(std::floor(double(t) * 1000.0))));
    }
    case 0x3B: {
        if (!Need(1)) return false;
        CASValue ignored;
        LookupVariable(m_env, Str(A()), ignored, &m_with);
        return true;
    }
    case 0x3C: {
        if (!Need(2)) return false;
        const CPooledString name = Str(B());
        const CASValue value(Dereference(A()));
        Pop(2);
        SetLocalVariable(name, value);
        return true;
    }
    case 0x3D: {
        if (!Need(2)) return false;
        const CASValue& top = Dereference(A());
        CASValue f;
        if (top.GetType() == kASString) LookupVariable(m_env, top.Text(), f, &m_with);
        else f = top;
        const int32_t n = Int(B());
        if (!NeedCounted(n, 2)) return false;
        CASValue result;
        if (!Call(f, nullptr, n, m_stack.Count() - 3, result)) return false;
        if (!Need(n + 2)) return false;
        Pop(n + 1);
        A() = std::move(result);
        return true;
    }
    case 0x3E:
        if (!Need(1)) return false;
        if (m_result) *m_result = CASValue(Dereference(A()));
        Pop(1);
        m_done = true;
        return true;
    case 0x3F: {
        if (!Need(2)) return false;
        const float d = A().ToNumber();
        if (d == 0.0f) IntoB(CASValue());
        else IntoBNumber(std::fmod(B().ToNumber(), d));
        return true;
    }
    case 0x40: {
        if (!Need(2)) return false;
        const CPooledString name = Str(A());
        const int32_t n = Int(B());
        if (!NeedCounted(n, 2)) return false;
        CASValue k;
        LookupVariable(m_env, name, k, &m_with);
        CASValue made;
        if (k.GetNativeFunction()) {
            if (!Call(k, nullptr, n, m_stack.Count() - 3, made)) return false;
        } else if (CASASFunction* f = k.GetScriptFunction()) {
            CRef<CASASFunction> holdF(f);
            CASValue prototype;
            static const CPooledString kPrototype = InternedName("prototype"), kConstructor = InternedName("constructor");
            f->EnsureFunctionObject()->GetMember(kPrototype, prototype, true);
            auto* o = new CASObject(ObjectOfValue(prototype));
            made.SetObject(o);
            o->SetMember(kConstructor, k);
            o->SetMemberFlags(kConstructor, 1);
            CASValue ignored;
            if (!Call(k, o, n, m_stack.Count() - 3, ignored)) return false;
        } else if (name.Equals("String")) {
            PlayerDebugPrint("Created special String class\n");
        }
        if (!Need(n + 2)) return false;
        Pop(n + 1);
        A() = std::move(made);
        return true;
    }
    case 0x41: {
        if (!Need(1)) return false;
        const CPooledString name = Str(A());
        Pop(1);
        DeclareLocalVariable(name);
        return true;
    }
    case 0x42: {
        if (!Need(1)) return false;
        const int32_t n = Int(A());
        if (!NeedCounted(n, 1)) return false;
        auto* array = new CASArrayObject;
        CASValue v;
        v.SetObject(array);
        for (int32_t i = 0; i < n; ++i) array->elements.Append(CASValue(Dereference(Nth(i + 2))));
        Pop(n);
        A() = v;
        Trace(m_env, v);
        return !g_run.stopped;
    }
    case 0x43: {
        if (!Need(1)) return false;
        const int32_t n = Int(A());
        if (!NeedCounted(n, 0) || !Need(2 * n + 1)) return false;
        auto* object = new CASObject;
        CASValue v;
        v.SetObject(object);
        for (int32_t i = 0; i < n; ++i)
            object->SetMember(Str(Nth(3 + 2 * i)), CASValue(Dereference(Nth(2 + 2 * i))));
        Pop(2 * n);
        A() = v;
        return true;
    }
    case 0x44: if (!Need(1)) return false; TypeOfInPlace(A()); return true;
    case 0x45: {
        if (!Need(1)) return false;
        CASObjectInterface* o = ObjectOfValue(A());
        CMovie* clip = o ? o->AsMovie() : nullptr;
        if (clip) A().SetString(clip->GetText());
        else A().SetUndefined();
        return true;
    }
    case 0x46:
    case 0x55: {
        if (!Need(1)) return false;
        CASValue v;
        if (code == 0x46) LookupVariable(m_env, Str(A()), v, &m_with);
        else v = A();
        CRef<CASObjectInterface> o(ObjectOfValue(v));
        A().SetNull();
        EnumerateObject(o.Get());
        return !g_run.stopped;
    }
    case 0x47: {
        if (!Need(2)) return false;
        if (IsString(A()) || IsString(B())) return StringAdd();
        IntoBNumber(ASAdd(B(), A()));
        return true;
    }
    case 0x48:
        if (!Need(2)) return false;
        if (IsString(B())) IntoBBool(Str(B()).Compare(Str(A())) < 0);
        else IntoBBool(ASLess(B(), A()));
        return true;
    case 0x4A: if (!Need(1)) return false; ToNumberInPlace(A()); return true;
    case 0x4B: if (!Need(1)) return false; ToStringForVersionInPlace(A(), m_version); return true;
    case 0x4C: {
        if (!Need(1)) return false;
        const CASValue copy(A());
        return Push(copy);
    }
    case 0x4D: {
        if (!Need(2)) return false;
        CASValue a(std::move(A()));
        A() = std::move(B());
        B() = std::move(a);
        return true;
    }
    case 0x4E: {
        if (!Need(2)) return false;
        CRef<CASObjectInterface> o(ObjectOfValue(B()));
        const CPooledString name = Str(A());
        CASValue v;
        if (o) {
            o->GetMember(name, v, true);
            if (CASASFunction* f = v.GetScriptFunction()) f->EnsureFunctionObject();
        } else if (IsString(B()) && name.Equals("length")) {
            v.SetNumber(float(StrV(B()).Length()));
        }
        IntoB(v);
        return true;
    }
    case 0x4F: {
        if (!Need(3)) return false;
        CRef<CASObjectInterface> o(ObjectOfValue(Third()));
        const CPooledString name = Str(B());
        const CASValue value(Dereference(A()));
        Pop(3);
        if (o) o->SetMember(name, value);
        return true;
    }
    case 0x50: {
        if (!Need(1)) return false;
        const float v = A().ToNumber() + 1.0f;
        A().SetNumber(v);
        return true;
    }
    case 0x51: {
        if (!Need(1)) return false;
        const float v = A().ToNumber() - 1.0f;
        A().SetNumber(v);
        return true;
    }
    case 0x52: {
        if (!Need(3)) return false;
        const CPooledString name = Str(A());
        const int32_t n = Int(Third());
        if (!NeedCounted(n, 3)) return false;
        CRef<CASObjectInterface> o(ObjectOfValue(B()));
        const int32_t first = m_stack.Count() - 4;
        CASValue result;
        const CASValue& b = Dereference(B());
        if (o) {
            CASValue method;
            CASObjectInterface* self = nullptr;
            if (Dereference(A()).GetType() == kASUndefined) {
                method = b;
            } else {
                o->GetMember(name, method, true);
                self = o.Get();
            }
            if (method.GetNativeFunction() || method.GetScriptFunction())
                if (!Call(method, self, n, first, result)) return false;
        } else if (b.GetType() == kASString) {
            CASFunctionCall call{&result, nullptr, &m_env, n, first};
            CallStringMethod(name, &call, StrV(b));
        } else if (b.GetType() == kASNumber) {
            if (name.Equals("toString")) result.SetString(b.ToString());
        } else if (b.GetNativeFunction() == StringConstructor) {
            CASFunctionCall call{&result, nullptr, &m_env, n, first};
            CallStringMethod(name, &call, CPooledString());
        }
        if (g_run.stopped) return false;
        if (!Need(n + 3)) return false;
        Pop(n + 2);
        A() = std::move(result);
        return true;
    }
    case 0x60: if (!Need(2)) return false; IntoBNumber(float(ASBitAnd(B(), A()))); return true;
    case 0x61: if (!Need(2)) return false; IntoBNumber(float(ASBitOr(B(), A()))); return true;
    case 0x62:
        if (!Need(2)) return false;
        if (A().ToNumber() == 4294967296.0f) A().SetNumber(-1.0f);
        IntoBNumber(float(ASBitXor(B(), A())));
        return true;
    case 0x63: if (!Need(2)) return false; IntoBNumber(float(ASShiftLeft(B(), A()))); return true;
    case 0x64: if (!Need(2)) return false; IntoBNumber(float(ASShiftRight(B(), A()))); return true;
    case 0x65: if (!Need(2)) return false; IntoBNumber(ASShiftRightUnsigned(B(), A())); return true;
    case 0x66:
        if (!Need(2)) return false;
        IntoBBool(A().GetEffectiveType() == B().GetEffectiveType() && AreEqual(B(), A()));
        return true;
    case 0x67:
        if (!Need(2)) return false;
        if (IsString(B())) IntoBBool(Str(B()).Compare(Str(A())) > 0);
        else IntoBBool(B().ToNumber() > A().ToNumber());
        return true;
    case 0x68: if (!Need(2)) return false; IntoBBool(Str(B()).Compare(Str(A())) > 0); return true;
    default: return true;
    }
}

// A text that a Push leaves on top for the GetVariable right after it is looked up at once, the
// value pushed in its place: the name never goes on the stack. The GetVariable is still its own
// action to the loop's checks; false (nothing done) when any of them would stop at it.
bool CRun::PushVariableNamed(const CASValue& name, bool& pushed) {
    if (name.GetType() != kASString || m_pc >= m_end || m_code[m_pc] != 0x1C || m_done || g_run.stopped) return false;
    if (m_stack.Count() + 1 > kMaxStackValues) return false;
    while (m_with.Count() > 0 && m_with.Last().end <= m_pc) m_with.Pop(1);
    if (g_run.budget < 1 || GameStopRequested()) return false;
    --g_run.budget;
    ++m_pc;
    CASValue v;
    if (const VariableCache* cached = CachedVariable(name)) v = *cached->cell;
    else LookupVariable(m_env, name.Text(), v, &m_with);
    if (CASASFunction* f = v.GetScriptFunction()) f->EnsureFunctionObject();
    pushed = m_stack.Append(std::move(v));
    return true;
}

inline bool CRun::PushValues(OperandReader& ops) {
    const int32_t base = int32_t(ops.p - m_code);
    while (ops.ok && ops.at < ops.n) {
        const uint8_t type = ops.U8();
        if (type == 0) {
            // Text is decoded once per buffer; a push then shares the decoded string.
            const int32_t position = base + ops.at;
            if (const CActionLiteral* literal = m_buffer.FindLiteral(position, base + ops.n)) {
                ops.at += literal->bytes;
                bool pushed = true;
                if (ops.at == ops.n && PushVariableNamed(literal->value, pushed)) return pushed;
                if (!Push(literal->value)) return false;
                continue;
            }
            CActionLiteral literal;
            literal.actionEnd = base + ops.n;
            if (!ops.Text(literal.value)) return true;
            literal.bytes = base + ops.at - position;
            m_buffer.AddLiteral(position, literal);
            if (!Push(literal.value)) return false;
            continue;
        }
        if (type == 8 || type == 9) {
            const int32_t index = type == 8 ? ops.U8() : ops.U16();
            if (!ops.ok) return true;
            if (const CASValue* entry = m_buffer.GetConstantPool().At(index)) {
                bool pushed = true;
                if (ops.at == ops.n && PushVariableNamed(*entry, pushed)) return pushed;
                if (!Push(*entry)) return false;
            } else if (!Push(CASValue(0.0f))) {
                return false;
            }
            continue;
        }
        CASValue v;
        switch (type) {
        case 1: v.SetNumber(ops.F32()); break;
        case 2: v.SetNull(); break;
        case 3: break;
        case 4: {
            const int32_t reg = ops.U8();
            CASASFunction* frame = CurrentFrame();
            if (!frame) break;
            if (m_function2) v.SetReference(&frame->GetRegisterCell(reg));
            else if (reg <= 3) v.SetReference(&frame->registers[reg]);
            break;
        }
        case 5: v.SetBool(ops.U8() != 0); break;
        case 6: v.SetNumber(ops.F64()); break;
        case 7: v.SetNumber(float(int32_t(ops.U32()))); break;
        default: continue;
        }
        if (!ops.ok) return true;
        if (!Push(v)) return false;
    }
    return true;
}

bool CRun::DefineFunction(OperandReader& ops, int32_t next, bool function2) {
    const CPooledString name = ops.Name();
    const int32_t count = ops.U16();
    CRef<CASASFunction> f(new CASASFunction);
    if (function2) {
        f->isFunction2 = true;
        f->registerCount = ops.U8();
        f->flags = ops.U16();
        for (int32_t i = 0; i < count && ops.ok; ++i) {
            const int32_t reg = ops.U8();
            f->AddParameter(reg, ops.Name());
        }
    } else {
        for (int32_t i = 0; i < count && ops.ok; ++i) f->AddParameter(0, ops.Name());
    }
    const int32_t size = ops.U16();
    if (!ops.ok) return true;
    if (int64_t(next) + size > m_end) return Fail("function body runs past the end");
    f->SetCode(&m_buffer, next, size);
    f->SetName(name);
    f->SetEnvironment(&m_env);
    f->withStack = m_with;
    if (!function2) f->homeClip = m_env.GetTarget();
    CASASFunction* current = CurrentFrame();
    f->parent.Reset(current);
    f->parentEnvironment = current ? current->globalOf : nullptr;
    if (function2) f->registerStack.Resize(f->registerCount);
    m_pc = next + size;
    CASValue v;
    v.SetScriptFunction(f.Get());
    if (name.Length() > 0) StoreVariableInEnvironment(m_env, name, v);
    else return Push(v);
    return true;
}

inline bool CRun::Long(uint8_t code, OperandReader& ops, int32_t next) {
    switch (code) {
    case 0x81: {
        const int32_t frame = ops.U16();
        if (ops.ok && Target()) {
            CRef<CMovie> hold(Target());
            Target()->GotoFrame(frame, false);
        }
        return true;
    }
    case 0x87: {
        if (!Need(1)) return false;
        const int32_t reg = ops.U8();
        CASASFunction* frame = CurrentFrame();
        if (!ops.ok || !frame) return true;
        const CASValue value(Dereference(A()));
        if (m_function2) frame->GetRegisterCell(reg) = value;
        else if (reg <= 3) frame->registers[reg] = value;
        return true;
    }
    case 0x88: {
        if (m_buffer.GetPoolPosition() != -1) return true;
        m_buffer.SetPoolPosition(next - 3 - ops.n);
        const int32_t count = ops.U16();
        CASValueStack& pool = m_buffer.GetConstantPool();
        pool.Resize(count);
        for (int32_t i = 0; i < count && ops.at < ops.n; ++i) {
            CASValue text;
            ops.Text(text);
            pool[i] = std::move(text);
        }
        ops.ok = true;
        return true;
    }
    case 0x8B: {
        CASValue text;
        ops.Text(text);
        ops.ok = true;
        if (text.Text().Length() == 0) SetTarget(m_entryTarget);
        return true;
    }
    case 0x8C: {
        const CPooledString label = ops.Name();
        if (ops.ok)
            if (CMovie* h = Home()) {
                CRef<CMovie> hold(h);
                h->GotoLabel(label);
            }
        return true;
    }
    case 0x8D: if (!Need(1)) return false; Pop(1); return true;
    case 0x8E: return DefineFunction(ops, next, true);
    case 0x9B: return DefineFunction(ops, next, false);
    case 0x94: {
        if (!Need(1)) return false;
        const int32_t size = ops.U16();
        if (!ops.ok) return true;
        if (m_with.Count() < kMaxWithDepth) {
            CWithEntry entry;
            entry.object.Reset(ObjectOfValue(A()));
            entry.end = next + size;
            m_with.Append(entry);
        }
        Pop(1);
        return true;
    }
    case 0x96: return PushValues(ops);
    case 0x99: {
        const int16_t offset = int16_t(ops.U16());
        return !ops.ok || Branch(next, offset);
    }
    case 0x9A: if (!Need(2)) return false; Pop(2); return true;
    case 0x9D: {
        if (!Need(1)) return false;
        const int16_t offset = int16_t(ops.U16());
        if (!ops.ok) return true;
        const bool c = A().GetType() == kASBoolean ? A().GetBool() : ToBoolean(A());
        Pop(1);
        return !c || Branch(next, offset);
    }
    case 0x9E: {
        if (!Need(1)) return false;
        const CASValue frame(Dereference(A()));
        Pop(1);
        if (CMovie* t = Target()) {
            CRef<CMovie> hold(t);
            t->CallFrame(frame);
        }
        return !g_run.stopped;
    }
    case 0x9F: {
        if (!Need(1)) return false;
        const bool play = ops.U8() != 0;
        if (!ops.ok) return true;
        const CASValue frame(A());
        Pop(1);
        GotoFrameValue(frame, play);
        return true;
    }
    default: return true;
    }
}

}  // namespace

void StopActionRun(const char* format, ...) {
    if (g_run.stopped) return;
    g_run.stopped = true;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ConsolePrint("%s; the action stops\n", text);
}

bool ChargeActions(int64_t units) {
    if (g_run.stopped) return false;
    if (g_run.depth == 0 && g_run.holds == 0) return true;
    g_run.budget -= units;
    if (g_run.budget < 0) {
        SpendBudget(-1);
        return false;
    }
    return true;
}

CActionBudgetHold::CActionBudgetHold() {
    if (g_run.holds++ == 0 && g_run.depth == 0) ResetBudget();
}

CActionBudgetHold::~CActionBudgetHold() { --g_run.holds; }

bool ActionRunStopped() { return g_run.stopped; }

int32_t MovieVersionOf(CASEnvironment& environment) {
    CMovieInterface* target = environment.GetTarget();
    CMovieDefinitionSub* definition = target ? target->GetMovieDefinition() : nullptr;
    return definition ? definition->GetVersion() : 7;
}

void ActionInterpreter(CActionBuffer& buffer, CASEnvironment& environment, int32_t start, int32_t length,
                       CASValue* result, const CWithStack& with, bool function2) {
    if (start < 0 || length <= 0 || start >= buffer.GetLength()) return;
    if (g_run.depth == 0) {
        if (g_run.holds == 0) ResetBudget();
        g_run.stopped = false;
    } else if (g_run.stopped) {
        return;
    }
    if (g_run.depth >= kMaxCallDepth) {
        StopActionRun("action error: calls nested deeper than %d", kMaxCallDepth);
        return;
    }
    CRef<CASObject> global(EnsureGlobalObject());
    CRef<CMovieInterface> owner(environment.GetOwner());
    bool ownsFrame = false;
    if (!CurrentFrame()) {
        CurrentFrame() = &environment.GetGlobalFrame();
        ownsFrame = true;
    }
    ++g_run.depth;
    {
        CRun run(buffer, environment, start, length, result, with, function2);
        run.Run();
        if (IsLive(&environment)) environment.SetTarget(run.EntryTarget());
    }
    --g_run.depth;
    if (ownsFrame) CurrentFrame() = nullptr;
    if (g_run.depth == 0) g_run.stopped = false;
}

void RunActionBufferHook(CActionBuffer& buffer, CASEnvironment& environment) {
    ActionInterpreter(buffer, environment, 0, buffer.GetLength(), nullptr, CWithStack(), false);
}

void CallFunctionHook(const CASValue& function, CASValue* result, CASEnvironment& environment,
                      CASObjectInterface* self) {
    const bool top = g_run.depth == 0;
    if (top) {
        if (g_run.holds == 0) ResetBudget();
        g_run.stopped = false;
        ++g_run.depth;
    }
    CallFunctionValue(function, result, environment, self);
    if (top) {
        --g_run.depth;
        g_run.stopped = false;
    }
}

}  // namespace vantalib
