// A sprite as a script object: its properties ("_x", "_alpha", ...), its named children, its
// variables and the movie-clip methods.
#include "app/core/maths.h"
#include "vantalib/characters/renderer.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/records.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/as_calls.h"
#include "vantalib/script/as_rules.h"
#include "vantalib/script/global_object.h"
#include "vantalib/script/script_hooks.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace vantalib {

namespace {

float XScale(const CMatrix& m) { return m.GetXScale(); }
float YScale(const CMatrix& m) { return m.GetYScale(); }
float Rotation(const CMatrix& m) { return m.GetRotation(); }
void Rebuild(CMatrix& m, float s, float t, float r) { m.SetScaleRotation(s, t, r); }

enum Property {
    kNone, kAlpha, kBlend, kCurrentFrame, kDropTarget, kFocusRect, kFramesLoaded, kHeight, kHighQuality, kName,
    kOverrideTexture, kParent, kQuality, kRotation, kShader, kSoundBufTime, kTarget, kTotalFrames, kUrl, kVisible,
    kWidth, kX, kXMouse, kXScale, kY, kYMouse, kYScale,
};

Property PropertyOf(const CPooledString& name) {
    if (!HasPathCharacters(name, CStringPool::kStartsWithUnderscore)) return kNone;
    static const struct {
        const char* name;
        Property p;
    } kTable[] = {{"_alpha", kAlpha}, {"_blend", kBlend}, {"_currentframe", kCurrentFrame},
                  {"_droptarget", kDropTarget}, {"_focusrect", kFocusRect}, {"_framesloaded", kFramesLoaded},
                  {"_height", kHeight}, {"_highquality", kHighQuality}, {"_name", kName},
                  {"_overrideTexture", kOverrideTexture}, {"_parent", kParent}, {"_quality", kQuality},
                  {"_rotation", kRotation}, {"_shader", kShader}, {"_soundbuftime", kSoundBufTime},
                  {"_target", kTarget}, {"_totalframes", kTotalFrames}, {"_url", kUrl}, {"_visible", kVisible},
                  {"_width", kWidth}, {"_x", kX}, {"_xmouse", kXMouse}, {"_xscale", kXScale}, {"_y", kY},
                  {"_ymouse", kYMouse}, {"_yscale", kYScale}};
    for (const auto& e : kTable)
        if (name.Equals(e.name)) return e.p;
    return kNone;
}

// --- Movie-clip methods ----------------------------------------------------------------------

CCHARACTER* MethodClip(CASFunctionCall* call) { return dynamic_cast<CCHARACTER*>(CallClip(*call)); }

void MPlay(CASFunctionCall* call) {
    if (CCHARACTER* c = MethodClip(call)) c->SetPlayState(kPlaying);
}
void MStop(CASFunctionCall* call) {
    if (CCHARACTER* c = MethodClip(call)) c->SetPlayState(kStopped);
}

// The leading decimal integer of a text, as atoi reads it but held to the 32-bit range.
int32_t LeadingInteger(const CPooledString& text) {
    const long long v = std::strtoll(ToPrintable(text).c_str(), nullptr, 10);
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

void GotoFrameOf(CCHARACTER* clip, const CASValue& frame) {
    const CASValue& v = Dereference(frame);
    if (v.GetType() == kASString) {
        if (clip->GotoLabel(v.Text())) return;
        if (v.Text().Length() > 0) clip->GotoFrame(FrameIndexOf(LeadingInteger(v.Text())), false);
    } else if (v.GetType() == kASNumber) {
        clip->GotoFrame(FrameIndexOf(ToInt32(v.GetNumber())), false);
    }
}

void MGotoAndStop(CASFunctionCall* call) {
    if (call->argumentCount < 1) {
        PlayerDebugPrint("error: sprite_goto_and_stop needs one arg\n");
        return;
    }
    CCHARACTER* clip = MethodClip(call);
    if (!clip) return;
    CRef<CCHARACTER> hold(clip);
    const CASValue& v = Dereference(CallArgument(*call, 0));
    if (v.GetType() == kASUndefined) {
        clip->GotoFrame(0, false);
        PlayerDebugPrint("error: sprite_goto_and_stop undefined arg\n");
    } else if (v.GetType() == kASObject) {
        PlayerDebugPrint("error: sprite_goto_and_stop undefined arg\n");
    } else {
        GotoFrameOf(clip, v);
    }
    clip->SetPlayState(kStopped);
}

void MGotoAndPlay(CASFunctionCall* call) {
    if (call->argumentCount < 1) {
        PlayerDebugPrint("error: sprite_goto_and_play needs one arg\n");
        return;
    }
    CCHARACTER* clip = MethodClip(call);
    if (!clip) return;
    CRef<CCHARACTER> hold(clip);
    GotoFrameOf(clip, CallArgument(*call, 0));
    clip->SetPlayState(kPlaying);
}

int32_t FrameCountOf(CCHARACTER* clip) {
    CMovieDefinitionSub* d = clip->GetMovieDefinition();
    return d ? d->GetFrameCount() : 0;
}

void MNextFrame(CASFunctionCall* call) {
    CCHARACTER* clip = MethodClip(call);
    if (!clip) return;
    CRef<CCHARACTER> hold(clip);
    if (clip->GetCurrentFrame() < FrameCountOf(clip)) clip->GotoFrame(clip->GetCurrentFrame() + 1, false);
    clip->SetPlayState(kStopped);
}

void MPrevFrame(CASFunctionCall* call) {
    CCHARACTER* clip = MethodClip(call);
    if (!clip) return;
    CRef<CCHARACTER> hold(clip);
    if (clip->GetCurrentFrame() > 0) clip->GotoFrame(clip->GetCurrentFrame() - 1, false);
    clip->SetPlayState(kStopped);
}

// The byte count of the clip's movie (the root's definition).
void MBytes(CASFunctionCall* call) {
    CCHARACTER* clip = MethodClip(call);
    CMovieRoot* root = clip ? clip->GetRoot() : nullptr;
    const CMovieDefinitionImpl* movie = root ? root->GetDefinition() : nullptr;
    if (call->result) call->result->SetNumber(movie ? float(movie->GetMovieByteCount()) : 0.0f);
}

void MapPoint(CASFunctionCall* call, bool inverse) {
    MapPointThroughClip(MethodClip(call), ObjectOfValue(CallArgument(*call, 0)), inverse);
}
void MLocalToGlobal(CASFunctionCall* call) { MapPoint(call, false); }
void MGlobalToLocal(CASFunctionCall* call) { MapPoint(call, true); }

void MDuplicate(CASFunctionCall* call) {
    CCHARACTER* clip = MethodClip(call);
    if (!clip || !clip->GetParent()) return;
    CRef<CCHARACTER> hold(clip);
    clip->GetParent()->DuplicateMovieClip(clip->GetName(), CPooledString(CallArgument(*call, 0).ToString()),
                                          ToInt32(CallArgument(*call, 1).ToNumber()));
}

void MRemove(CASFunctionCall* call) {
    auto* clip = call->self ? dynamic_cast<CCHARACTER*>(call->self->AsMovie()) : nullptr;
    if (!clip || !clip->GetParent()) return;
    CRef<CCHARACTER> hold(clip);
    clip->GetParent()->RemoveDisplayObject(clip->GetDepth(), false);
}

void MAttachMovie(CASFunctionCall* call) {
    CCHARACTER* clip = MethodClip(call);
    if (!clip) return;
    CSpriteInstance* root = clip->GetRootSprite();
    CMovieDefinitionSub* definition = root ? root->GetMovieDefinition() : nullptr;
    CCHARACTERDEF* exported =
        definition ? definition->FindExport(CPooledString(CallArgument(*call, 0).ToString())) : nullptr;
    if (!exported || !exported->AsSpriteDefinition()) return;
    const int64_t depth = int64_t(ToInt32(CallArgument(*call, 2).ToNumber())) + 16384;
    if (depth > INT32_MAX) return;
    CRef<CCHARACTER> hold(clip);
    CCHARACTER* placed = clip->PlaceCharacter(exported->GetId(), CPooledString(CallArgument(*call, 1).ToString()),
                                              nullptr, int32_t(depth), CCxform{}, CMatrix{}, 0, 0);
    if (placed && call->result) call->result->SetObject(placed);
}

void ShapeChildren(CCHARACTER* clip, CArray<CCHARACTER*>& out) {
    auto* sprite = dynamic_cast<CSpriteInstance*>(clip);
    if (!sprite) return;
    CDisplayList& list = sprite->GetDisplayList();
    for (int32_t i = 0; i < list.Count(); ++i) {
        CCHARACTER* c = list[i].character.Get();
        if (c->GetCharacterDef() && c->GetCharacterDef()->AsShape()) out.Append(c);
    }
}

void Corners(CCHARACTER* c, float x[4], float y[4]) {
    CRect r;
    c->GetCharacterDef()->GetBounds(r);
    CMatrix m;
    c->GetWorldMatrix(m);
    m.Transform(r.xmin, r.ymin, x[0], y[0]);
    m.Transform(r.xmax, r.ymin, x[1], y[1]);
    m.Transform(r.xmax, r.ymax, x[2], y[2]);
    m.Transform(r.xmin, r.ymax, x[3], y[3]);
}

bool SegmentsCross(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
    const float rx = bx - ax, ry = by - ay, sx = dx - cx, sy = dy - cy;
    const float cross = rx * sy - ry * sx;
    if (std::fabs(cross) <= 0.0005f) return false;
    const float t = ((cx - ax) * sy - (cy - ay) * sx) / cross;
    const float u = ((cx - ax) * ry - (cy - ay) * rx) / cross;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

void MHitTest(CASFunctionCall* call) {
    CCHARACTER* clip = MethodClip(call);
    if (!clip || !call->result) return;
    if (call->argumentCount == 3) {
        call->result->SetBool(clip->HitTest(CallArgument(*call, 0).ToNumber() * 20.0f,
                                            CallArgument(*call, 1).ToNumber() * 20.0f));
        return;
    }
    if (call->argumentCount != 1) return;
    CASObjectInterface* o = ObjectOfValue(CallArgument(*call, 0));
    auto* other = o ? dynamic_cast<CCHARACTER*>(o->AsMovie()) : nullptr;
    call->result->SetBool(false);
    if (!other) return;
    CMatrix ma, mb;
    clip->GetWorldMatrix(ma);
    other->GetWorldMatrix(mb);
    CArray<CCHARACTER*> mine, theirs;
    ShapeChildren(clip, mine);
    ShapeChildren(other, theirs);
    const bool axisAligned = ma.b == 0.0f && ma.c == 0.0f && mb.b == 0.0f && mb.c == 0.0f;
    for (CCHARACTER* p : mine)
        for (CCHARACTER* q : theirs) {
            float px[4], py[4], qx[4], qy[4];
            Corners(p, px, py);
            Corners(q, qx, qy);
            if (axisAligned) {
                CRect a, b;
                for (int k = 0; k < 4; ++k) {
                    if (k == 0) {
                        a = CRect{px[0], py[0], px[0], py[0]};
                        b = CRect{qx[0], qy[0], qx[0], qy[0]};
                    }
                    a.Include(px[k], py[k]);
                    b.Include(qx[k], qy[k]);
                }
                if (a.Overlaps(b)) {
                    call->result->SetBool(true);
                    return;
                }
                continue;
            }
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    if (SegmentsCross(px[i], py[i], px[(i + 1) % 4], py[(i + 1) % 4], qx[j], qy[j], qx[(j + 1) % 4],
                                      qy[(j + 1) % 4])) {
                        call->result->SetBool(true);
                        return;
                    }
        }
}

void MGetDepth(CASFunctionCall* call) {
    if (CCHARACTER* c = MethodClip(call))
        if (call->result) call->result->SetNumber(float(c->GetDepth()));
}

}  // namespace

CASObject* SpriteMethods() {
    static CASObject* methods = [] {
        auto* m = new CASObject;
        m->AddRef();
        m->PutNative("play", MPlay);
        m->PutNative("stop", MStop);
        m->PutNative("gotoAndStop", MGotoAndStop);
        m->PutNative("gotoAndPlay", MGotoAndPlay);
        m->PutNative("nextFrame", MNextFrame);
        m->PutNative("prevFrame", MPrevFrame);
        m->PutNative("getBytesLoaded", MBytes);
        m->PutNative("getBytesTotal", MBytes);
        m->PutNative("localToGlobal", MLocalToGlobal);
        m->PutNative("globalToLocal", MGlobalToLocal);
        m->PutNative("duplicateMovieClip", MDuplicate);
        m->PutNative("removeMovieClip", MRemove);
        m->PutNative("attachMovie", MAttachMovie);
        m->PutNative("hitTest", MHitTest);
        m->PutNative("getDepth", MGetDepth);
        return m;
    }();
    return methods;
}

bool CSpriteInstance::GetMember(const CPooledString& name, CASValue& value, bool inherit) {
    switch (PropertyOf(name)) {
    case kNone:
    case kBlend:
    case kQuality:
    case kShader: break;
    case kAlpha: value.SetNumber(GetCxform().am * 100.0f); return true;
    case kCurrentFrame: value.SetNumber(float(GetCurrentFrame() + 1)); return true;
    case kDropTarget:
    case kTarget: value.SetString("/_root"); return true;
    case kFocusRect: value.SetBool(false); return true;
    case kFramesLoaded:
    case kTotalFrames: value.SetNumber(float(FrameCount())); return true;
    case kHeight: {
        CRect r;
        GetBounds(r);
        value.SetNumber(r.Height() / 20.0f);
        return true;
    }
    case kWidth: {
        CRect r;
        GetBounds(r);
        value.SetNumber(r.Width() / 20.0f);
        return true;
    }
    case kHighQuality: value.SetBool(true); return true;
    case kName: value.SetString(GetName()); return true;
    case kOverrideTexture: value.SetNumber(float(m_textureOverride)); return true;
    case kParent: value.SetObject(GetParent()); if (!GetParent()) value.SetUndefined(); return true;
    case kRotation: value.SetNumber(Rotation(GetMatrix()) * 57.295776f); return true;
    case kSoundBufTime: value.SetNumber(0.0f); return true;
    case kUrl: value.SetString("Vanta"); return true;
    case kVisible: value.SetBool(IsVisible()); return true;
    case kX: value.SetNumber(GetMatrix().tx / 20.0f); return true;
    case kY: value.SetNumber(GetMatrix().ty / 20.0f); return true;
    case kXScale: value.SetNumber(XScale(GetMatrix()) * 100.0f); return true;
    case kYScale: value.SetNumber(YScale(GetMatrix()) * 100.0f); return true;
    case kXMouse:
    case kYMouse: {
        int32_t mx = 0, my = 0, buttons = 0;
        GetMouseState(mx, my, buttons);
        CMatrix world;
        GetWorldMatrix(world);
        float x = 0.0f, y = 0.0f;
        world.TransformInverse(float(mx) * 20.0f, float(my) * 20.0f, x, y);
        value.SetNumber((PropertyOf(name) == kXMouse ? x : y) / 20.0f);
        return true;
    }
    }
    if (CCHARACTER* child = m_displayList.FindByName(name)) {
        value.SetObject(child);
        return true;
    }
    if (m_environment.GetVariables().Get(name, value)) return true;
    if (SpriteMethods()->GetMember(name, value, false)) return true;
    if (inherit && GetParent()) return GetParent()->GetMember(name, value, inherit);
    return false;
}

void CSpriteInstance::SetMember(const CPooledString& name, const CASValue& valueIn) {
    const CASValue value(Dereference(valueIn));
    CMatrix m = GetMatrix();
    const auto transform = [&]() {
        SetMatrix(m);
        m_acceptsTimelineTransforms = false;
    };
    switch (PropertyOf(name)) {
    case kAlpha: {
        CCxform cx = GetCxform();
        cx.am = value.ToNumber() / 100.0f;
        SetCxform(cx);
        m_acceptsTimelineTransforms = false;
        return;
    }
    case kBlend: SetBlendMode(ToInt32(value.ToNumber())); return;
    case kFocusRect:
    case kHighQuality:
    case kQuality:
    case kSoundBufTime:
    case kXMouse:
    case kYMouse: return;
    case kHeight: {
        CRect r;
        GetBounds(r);
        if (r.Height() != 0.0f) m.d = value.ToNumber() * 20.0f * m.d / r.Height();
        transform();
        return;
    }
    case kWidth: {
        CRect r;
        GetBounds(r);
        if (r.Width() != 0.0f) m.a = value.ToNumber() * 20.0f * m.a / r.Width();
        transform();
        return;
    }
    case kOverrideTexture: m_textureOverride = uint32_t(ToInt32(value.ToNumber())); return;
    case kRotation:
        Rebuild(m, XScale(m), YScale(m), value.ToNumber() * kPi / 180.0f);
        transform();
        return;
    case kShader:
        SetVisible(false);
        m_acceptsTimelineTransforms = false;
        return;
    case kVisible:
        SetVisible(ToBoolean(value));
        m_acceptsTimelineTransforms = false;
        return;
    case kX:
        m.tx = value.ToNumber() * 20.0f;
        transform();
        return;
    case kY:
        m.ty = value.ToNumber() * 20.0f;
        transform();
        return;
    case kXScale:
        Rebuild(m, value.ToNumber() / 100.0f, YScale(m), Rotation(m));
        transform();
        return;
    case kYScale:
        Rebuild(m, XScale(m), value.ToNumber() / 100.0f, Rotation(m));
        transform();
        return;
    default: break;
    }
    if (value.GetType() == kASString || value.GetType() == kASNumber) {
        bool taken = false;
        for (int32_t i = 0; i < m_displayList.Count(); ++i) {
            CRef<CCHARACTER> child = m_displayList[i].character;
            if (child->GetVariableName().Length() > 0 && child->GetVariableName().Equals(name)) {
                child->SetVariableText(value);
                taken = true;
            }
        }
        if (taken) return;
    }
    StoreVariableInEnvironment(m_environment, name, value);
}

CASValue* CSpriteInstance::FindVariableCell(const CPooledString& name) {
    if (PropertyOf(name) != kNone || m_displayList.FindByName(name)) return nullptr;
    return m_environment.GetVariables().Find(name);
}

bool CSpriteInstance::BindsTextField(const CPooledString& name) {
    for (int32_t i = 0; i < m_displayList.Count(); ++i) {
        const CPooledString& bound = m_displayList[i].character->GetVariableName();
        if (bound.Length() > 0 && bound.Equals(name)) return true;
    }
    return false;
}

}  // namespace vantalib
