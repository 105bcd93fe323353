#include "vantalib/script/builtin_objects.h"

#include "vantalib/characters/renderer.h"
#include "vantalib/movie/character.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/as_calls.h"
#include "vantalib/script/global_object.h"
#include "vantalib/script/script_hooks.h"

#include <cmath>
#include <cstdlib>

namespace vantalib {

namespace {

float Num(const CASFunctionCall& call, int32_t i) { return CallArgument(call, i).ToNumber(); }

void Result(CASFunctionCall* call, float value) {
    if (call->result) call->result->SetNumber(value);
}

template <float (*F)(float)>
void Unary(CASFunctionCall* call) {
    Result(call, F(Num(*call, 0)));
}

// Movies expect the generator's 0..32767 range whatever the C library's own is.
void MathRandom(CASFunctionCall* call) { Result(call, float(std::rand() % 32768) / 32767.0f); }
void MathRound(CASFunctionCall* call) { Result(call, std::floor(Num(*call, 0) + 0.5f)); }
void MathAtan2(CASFunctionCall* call) { Result(call, std::atan2(Num(*call, 0), Num(*call, 1))); }
void MathMax(CASFunctionCall* call) {
    const float a = Num(*call, 0), b = Num(*call, 1);
    Result(call, b < a ? a : b);
}
void MathMin(CASFunctionCall* call) {
    const float a = Num(*call, 0), b = Num(*call, 1);
    Result(call, b > a ? a : b);
}
void MathPow(CASFunctionCall* call) { Result(call, std::pow(Num(*call, 0), Num(*call, 1))); }

float Abs(float v) { return std::fabs(v); }
float Acos(float v) { return std::acos(v); }
float Asin(float v) { return std::asin(v); }
float Atan(float v) { return std::atan(v); }
float Ceil(float v) { return std::ceil(v); }
float Cos(float v) { return std::cos(v); }
float Exp(float v) { return std::exp(v); }
float Floor(float v) { return std::floor(v); }
float Log(float v) { return std::log(v); }
float Sin(float v) { return std::sin(v); }
float Sqrt(float v) { return std::sqrt(v); }
float Tan(float v) { return std::tan(v); }

// --- Color -----------------------------------------------------------------------------------

CCHARACTER* ColorTarget(CASFunctionCall* call) {
    auto* self = call->self ? dynamic_cast<CASColorObject*>(call->self) : nullptr;
    if (!self || !self->target) return nullptr;
    return dynamic_cast<CCHARACTER*>(self->target->AsMovie());
}

void ColorGetTransform(CASFunctionCall* call) {
    CCHARACTER* clip = ColorTarget(call);
    if (!clip || !call->result) return;
    const CCxform& cx = clip->GetCxform();
    auto* o = new CASObject;
    call->result->SetObject(o);
    o->PutMember("aa", CASValue(cx.am * 100.0f));
    o->PutMember("ab", CASValue(cx.aa));
    o->PutMember("ra", CASValue(cx.rm * 100.0f));
    o->PutMember("rb", CASValue(cx.ra));
    o->PutMember("ga", CASValue(cx.gm * 100.0f));
    o->PutMember("gb", CASValue(cx.ga));
    o->PutMember("ba", CASValue(cx.bm * 100.0f));
    o->PutMember("bb", CASValue(cx.ba));
}

void ColorSetTransform(CASFunctionCall* call) {
    CCHARACTER* clip = ColorTarget(call);
    CASObjectInterface* from = ObjectOfValue(CallArgument(*call, 0));
    if (!clip) return;
    CCxform cx;
    if (from) {
        CRef<CASObjectInterface> hold(from);
        struct Field {
            const char* name;
            float* slot;
            bool multiplier;
        } fields[] = {{"aa", &cx.am, true}, {"ab", &cx.aa, false}, {"ra", &cx.rm, true}, {"rb", &cx.ra, false},
                      {"ga", &cx.gm, true}, {"gb", &cx.ga, false}, {"ba", &cx.bm, true}, {"bb", &cx.ba, false}};
        for (const Field& f : fields) {
            CASValue v;
            if (from->GetMember(CPooledString(f.name), v, true)) *f.slot = f.multiplier ? v.ToNumber() / 100.0f : v.ToNumber();
        }
    }
    clip->SetCxform(cx);
}

// --- Sound -----------------------------------------------------------------------------------

CASSoundObject* ThisSound(CASFunctionCall* call) {
    return call->self ? dynamic_cast<CASSoundObject*>(call->self) : nullptr;
}

void SoundAttach(CASFunctionCall* call) {
    CASSoundObject* self = ThisSound(call);
    if (!self || call->argumentCount < 1) return;
    self->name = CallArgument(*call, 0).ToString();
    CMovie* target = call->environment ? dynamic_cast<CMovie*>(call->environment->GetTarget()) : nullptr;
    CSpriteInstance* root = target ? target->GetRootSprite() : nullptr;
    CMovieDefinitionSub* definition = root ? root->GetMovieDefinition() : nullptr;
    CCHARACTERDEF* exported = definition ? definition->FindExport(self->name) : nullptr;
    if (!exported || !exported->AsSound()) return;
    self->soundId = int64_t(SoundId(exported->AsSound()));
    if (CSoundHandler* handler = GetCurrentSoundHandler()) handler->AttachSound(SoundId(self->soundId));
}

CSoundHandler* SoundFor(CASFunctionCall* call, CASSoundObject*& self) {
    self = ThisSound(call);
    if (!self || self->soundId == -1) return nullptr;
    return GetCurrentSoundHandler();
}

void SoundStart(CASFunctionCall* call) {
    CASSoundObject* self;
    if (CSoundHandler* h = SoundFor(call, self))
        h->PlaySound(SoundId(self->soundId), call->argumentCount >= 2 && ToInt32(Num(*call, 1)) != 0);
}
void SoundStop(CASFunctionCall* call) {
    CASSoundObject* self;
    if (CSoundHandler* h = SoundFor(call, self)) h->StopSound(SoundId(self->soundId));
}
void SoundSetPan(CASFunctionCall* call) {
    CASSoundObject* self;
    if (CSoundHandler* h = SoundFor(call, self))
        if (call->argumentCount >= 1) h->SetPan(SoundId(self->soundId), Num(*call, 0) * 0.01f);
}
void SoundGetPan(CASFunctionCall* call) {
    CASSoundObject* self;
    if (CSoundHandler* h = SoundFor(call, self)) Result(call, h->GetPan(SoundId(self->soundId)) * 100.0f);
}
void SoundSetVolume(CASFunctionCall* call) {
    CASSoundObject* self;
    if (CSoundHandler* h = SoundFor(call, self))
        if (call->argumentCount >= 1) h->SetVolume(SoundId(self->soundId), Num(*call, 0) * 0.01f);
}
void SoundGetVolume(CASFunctionCall* call) {
    CASSoundObject* self;
    if (CSoundHandler* h = SoundFor(call, self)) Result(call, h->GetVolume(SoundId(self->soundId)) * 100.0f);
}

// --- Key -------------------------------------------------------------------------------------

CASKeyObject* ThisKey(CASFunctionCall* call) {
    return call->self ? dynamic_cast<CASKeyObject*>(call->self) : nullptr;
}

void Squeeze(CArray<CRef<CASObjectInterface>>& list) {
    for (int32_t i = list.Count() - 1; i >= 0; --i)
        if (!list[i]) list.EraseAt(i);
}

void KeyAddListener(CASFunctionCall* call) {
    CASKeyObject* self = ThisKey(call);
    CASObjectInterface* o = ObjectOfValue(CallArgument(*call, 0));
    if (!self || !o) return;
    Squeeze(self->listeners);
    for (const CRef<CASObjectInterface>& l : self->listeners)
        if (l.Get() == o) return;
    self->listeners.Append(CRef<CASObjectInterface>(o));
}

void KeyRemoveListener(CASFunctionCall* call) {
    CASKeyObject* self = ThisKey(call);
    CASObjectInterface* o = ObjectOfValue(CallArgument(*call, 0));
    if (!self || !o) return;
    CRef<CASObjectInterface> hold(o);
    Squeeze(self->listeners);
    for (int32_t i = self->listeners.Count() - 1; i >= 0; --i)
        if (self->listeners[i].Get() == o) self->listeners.EraseAt(i);
}

void KeyGetAscii(CASFunctionCall* call) {
    CASKeyObject* self = ThisKey(call);
    if (!self || !call->result || self->lastCode <= 0) return;
    const uint16_t c[2] = {uint16_t(self->lastCode), 0};
    call->result->SetWideString(c);
}

void KeyGetCode(CASFunctionCall* call) {
    if (CASKeyObject* self = ThisKey(call)) Result(call, float(self->lastCode));
}

void KeyIsDown(CASFunctionCall* call) {
    CASKeyObject* self = ThisKey(call);
    if (!self || call->argumentCount < 1 || !call->result) return;
    call->result->SetBool(self->IsDown(ToInt32(Num(*call, 0))));
}

void KeyIsToggled(CASFunctionCall* call) {
    if (call->result) call->result->SetBool(false);
}

void KeyGetJoypadButtons(CASFunctionCall* call) { Result(call, float(GetJoypadButtons())); }

void CallListeners(CASKeyObject& key, int eventId) {
    const CPooledString& event = GetEventName(eventId);
    const int32_t count = key.listeners.Count();
    for (int32_t i = 0; i < count && i < key.listeners.Count(); ++i) {
        CRef<CASObjectInterface> listener = key.listeners[i];
        if (!listener) continue;
        CASValue handler;
        if (!listener->GetMember(event, handler, true)) continue;
        CASEnvironment temporary;
        CASValue ignored;
        if (ScriptHooks.callFunction) ScriptHooks.callFunction(handler, &ignored, temporary, listener.Get());
    }
}

}  // namespace

CASObject* MakeMathObject() {
    auto* math = new CASObject;
    const struct {
        const char* name;
        float value;
    } constants[] = {{"e", 2.7182817f},       {"ln2", 0.6931472f},  {"log2e", 1.442695f}, {"ln10", 2.3025851f},
                     {"log10e", 0.4342945f}, {"pi", 3.1415927f},   {"sqrt1_2", 0.70710677f},
                     {"sqrt2", 1.4142135f}};
    for (const auto& c : constants) math->PutMember(c.name, CASValue(c.value));
    math->PutNative("abs", Unary<Abs>);
    math->PutNative("acos", Unary<Acos>);
    math->PutNative("asin", Unary<Asin>);
    math->PutNative("atan", Unary<Atan>);
    math->PutNative("ceil", Unary<Ceil>);
    math->PutNative("cos", Unary<Cos>);
    math->PutNative("exp", Unary<Exp>);
    math->PutNative("floor", Unary<Floor>);
    math->PutNative("log", Unary<Log>);
    math->PutNative("random", MathRandom);
    math->PutNative("round", MathRound);
    math->PutNative("sin", Unary<Sin>);
    math->PutNative("sqrt", Unary<Sqrt>);
    math->PutNative("tan", Unary<Tan>);
    math->PutNative("atan2", MathAtan2);
    math->PutNative("max", MathMax);
    math->PutNative("min", MathMin);
    math->PutNative("pow", MathPow);
    return math;
}

CASKeyObject* MakeKeyObject() {
    auto* key = new CASKeyObject;
    const struct {
        const char* name;
        int32_t code;
    } codes[] = {{"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40}, {"END", 35},
                 {"ENTER", 13},    {"ESCAPE", 27},   {"HOME", 36},    {"INSERT", 45},    {"LEFT", 37}, {"PGDN", 34},
                 {"PGUP", 33},     {"RIGHT", 39},    {"SHIFT", 16},   {"SPACE", 32},     {"TAB", 9},   {"UP", 38}};
    for (const auto& c : codes) key->PutMember(c.name, CASValue(float(c.code)));
    key->PutNative("addListener", KeyAddListener);
    key->PutNative("getAscii", KeyGetAscii);
    key->PutNative("getCode", KeyGetCode);
    key->PutNative("isDown", KeyIsDown);
    key->PutNative("isToggled", KeyIsToggled);
    key->PutNative("removeListener", KeyRemoveListener);
    key->PutNative("getJoypadButtons", KeyGetJoypadButtons);
    return key;
}

void ColorConstructor(CASFunctionCall* call) {
    auto* color = new CASColorObject;
    CASValue v;
    v.SetObject(color);
    color->target.Reset(ObjectOfValue(CallArgument(*call, 0)));
    color->PutNative("getRGB", [](CASFunctionCall*) {});
    color->PutNative("setRGB", [](CASFunctionCall*) {});
    color->PutNative("getTransform", ColorGetTransform);
    color->PutNative("setTransform", ColorSetTransform);
    if (call->result) *call->result = v;
}

void SoundConstructor(CASFunctionCall* call) {
    auto* sound = new CASSoundObject;
    CASValue v;
    v.SetObject(sound);
    sound->PutNative("attachSound", SoundAttach);
    sound->PutNative("start", SoundStart);
    sound->PutNative("stop", SoundStop);
    sound->PutNative("setPan", SoundSetPan);
    sound->PutNative("getPan", SoundGetPan);
    sound->PutNative("setVolume", SoundSetVolume);
    sound->PutNative("getVolume", SoundGetVolume);
    if (call->result) *call->result = v;
}

void CASKeyObject::KeyDown(int32_t code) {
    if (uint32_t(code) > uint32_t(kMaxCode)) return;
    CRef<CASKeyObject> hold(this);
    lastCode = code;
    keyState[code / 8] = uint8_t(keyState[code / 8] | (1 << (code % 8)));
    CallListeners(*this, kEventKeyDown);
    SetJoypadButtonBit(code, true);
}

void CASKeyObject::KeyUp(int32_t code) {
    if (uint32_t(code) > uint32_t(kMaxCode)) return;
    CRef<CASKeyObject> hold(this);
    keyState[code / 8] = uint8_t(keyState[code / 8] & ~(1 << (code % 8)));
    CallListeners(*this, kEventKeyUp);
    SetJoypadButtonBit(code, false);
}

void NotifyKeyEvent(int32_t code, bool down) {
    CASObject* global = EnsureGlobalObject();
    CASValue key;
    if (!global->GetMember(CPooledString("Key"), key, false)) return;
    auto* object = dynamic_cast<CASKeyObject*>(ObjectOfValue(key));
    if (!object) return;
    if (down) object->KeyDown(code);
    else object->KeyUp(code);
}

}  // namespace vantalib
