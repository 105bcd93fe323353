// The "Math" and "Vector" script classes. Angles are degrees at the script side; vectors are
// tables {x, y, z} with "VectorMeta", whose metamethods give ==, +, -, unary -, *, ^ and tostring.
#include <cmath>
#include <cstdio>

#include <lua.h>

#include "app/core/random.h"
#include "script/classes/script_classes.h"
#include "script/script_object.h"

namespace {

float Sin(float degrees) { return float(std::sin(double(degrees * kDegreesToRadians))); }
float Cos(float degrees) { return float(std::cos(double(degrees * kDegreesToRadians))); }

Vec4 V(float x, float y, float z) { return Vec4{x, y, z, 0.0f}; }
Vec4 Add(const Vec4& a, const Vec4& b) { return V(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec4 Sub(const Vec4& a, const Vec4& b) { return V(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec4 Scale(const Vec4& a, float s) { return V(a.x * s, a.y * s, a.z * s); }
float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec4 Cross(const Vec4& a, const Vec4& b) {
    return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// --- Math -----------------------------------------------------------------------------------------

void MathSqrt(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddFloat(std::sqrt(a.GetFloat(0))); }
void MathSin(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddFloat(Sin(a.GetFloat(0))); }
void MathCos(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddFloat(Cos(a.GetFloat(0))); }
void MathTan(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddFloat(float(std::tan(double(a.GetFloat(0) * kDegreesToRadians))));
}
void MathASin(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddFloat(float(std::asin(double(a.GetFloat(0)))) * kRadiansToDegrees);
}
void MathACos(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddFloat(float(std::acos(double(a.GetFloat(0)))) * kRadiansToDegrees);
}
void MathATan(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddFloat(float(std::atan(double(a.GetFloat(0)))) * kRadiansToDegrees);
}
void MathATan2(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddFloat(float(std::atan2(double(a.GetFloat(0)), double(a.GetFloat(1)))) * kRadiansToDegrees);
}
void MathRandom(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(RandomFloat()); }
void MathRandomRange(ScriptValueBlock& a, ScriptValueBlock& r) {
    float x = a.GetFloat(0), y = a.GetFloat(1), t = RandomFloat();
    r.AddFloat(x > y ? y + t * (x - y) : x + t * (y - x));
}
void MathInterpolate(ScriptValueBlock& a, ScriptValueBlock& r) {
    float x = a.GetFloat(0), y = a.GetFloat(1);
    r.AddFloat(x + (y - x) * FloatClamp(a.GetFloat(2), 0.0f, 1.0f));
}

// --- Vector ---------------------------------------------------------------------------------------

void VectorSet(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddVector(V(a.GetFloat(0), a.GetFloat(1), a.GetFloat(2))); }
void VectorMagnitude(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 v = a.GetVector(0);
    r.AddFloat(std::sqrt(Dot(v, v)));
}
void VectorMagnitudeSquared(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 v = a.GetVector(0);
    r.AddFloat(Dot(v, v));
}
void VectorNegate(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 v = a.GetVector(0);
    r.AddVector(V(-v.x, -v.y, -v.z));
}
void VectorAdd(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddVector(Add(a.GetVector(0), a.GetVector(1))); }
void VectorSub(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddVector(Sub(a.GetVector(0), a.GetVector(1))); }
void VectorDot(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddFloat(Dot(a.GetVector(0), a.GetVector(1))); }
void VectorCross(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddVector(Cross(a.GetVector(0), a.GetVector(1))); }
// Equal points give non-finite components, as for the zero vector's Normalise.
void VectorDirection(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 d = Sub(a.GetVector(1), a.GetVector(0));
    r.AddVector(Scale(d, 1.0f / std::sqrt(Dot(d, d))));
}
void VectorDistance(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 d = Sub(a.GetVector(1), a.GetVector(0));
    float squared = Dot(d, d);
    r.AddFloat(squared > 0.0f ? std::sqrt(squared) : 0.0f);
}
void VectorScale(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddVector(Scale(a.GetVector(0), a.GetFloat(1))); }
void VectorNormalise(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 v = a.GetVector(0);
    r.AddVector(Scale(v, 1.0f / std::sqrt(Dot(v, v))));
}
void VectorEulerX(ScriptValueBlock& a, ScriptValueBlock& r) {
    float angle = a.GetFloat(0);
    r.AddVector(V(1.0f, 0.0f, -0.0f));
    r.AddVector(V(0.0f, Cos(angle), Sin(angle)));
}
void VectorEulerY(ScriptValueBlock& a, ScriptValueBlock& r) {
    float angle = a.GetFloat(0);
    r.AddVector(V(Cos(angle), 0.0f, -Sin(angle)));
    r.AddVector(V(0.0f, 1.0f, -0.0f));
}
void VectorEulerZ(ScriptValueBlock& a, ScriptValueBlock& r) {
    float angle = a.GetFloat(0);
    r.AddVector(V(Cos(angle), -Sin(angle), -0.0f));
    r.AddVector(V(Sin(angle), Cos(angle), -0.0f));
}
// r = v c + (v x k) s + k (k.v)(1 - c); the axis k is used as given.
void VectorRotateAboutVector(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 v = a.GetVector(0), k = a.GetVector(1);
    long double theta = (long double)(a.GetFloat(2) * kDegreesToRadians);
    float c = float(cosl(theta)), s = float(sinl(theta));
    r.AddVector(Add(Add(Scale(v, c), Scale(Cross(v, k), s)), Scale(k, Dot(k, v) * (1.0f - c))));
}
void VectorInterpolate(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 x = a.GetVector(0), y = a.GetVector(1);
    r.AddVector(Add(x, Scale(Sub(y, x), FloatClamp(a.GetFloat(2), 0.0f, 1.0f))));
}
void VectorToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 v = a.GetVector(0);
    char text[96];
    std::snprintf(text, sizeof text, "( %.5g, %.5g, %.5g )", double(v.x), double(v.y), double(v.z));
    r.AddString(text);
}
void VectorEquals(ScriptValueBlock& a, ScriptValueBlock& r) {
    Vec4 x = a.GetVector(0), y = a.GetVector(1);
    r.AddInt(x.x == y.x && x.y == y.y && x.z == y.z ? 1 : 0);
}
// "__mul": a vector times a number is the scaled vector, times a table their dot product; the
// result is pushed here and recorded as a table reference.
void VectorMult(ScriptValueBlock& a, ScriptValueBlock& r) {
    ScriptTableRef other;
    bool table = a.GetTableRef(1, other);
    lua_State* L = other.state;
    if (!L) return;
    Vec4 v = a.GetVector(0);
    if (table) {
        Vec4 w;
        ReadScriptVector(L, other.index, w);
        lua_pushnumber(L, Dot(v, w));
    } else if (lua_isnumber(L, other.index)) {
        PushScriptVector(L, Scale(v, float(lua_tonumber(L, other.index))));
    } else {
        return;
    }
    r.AddTableRef(L, lua_gettop(L));
}

}  // namespace

void RegisterMathClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("Sqrt", "Math_Sqrt", "f f", MathSqrt),
        QEN_SCRIPT_FUNC("Sin", "Math_Sin", "f f", MathSin),
        QEN_SCRIPT_FUNC("Cos", "Math_Cos", "f f", MathCos),
        QEN_SCRIPT_FUNC("Tan", "Math_Tan", "f f", MathTan),
        QEN_SCRIPT_FUNC("ASin", "Math_ASin", "f f", MathASin),
        QEN_SCRIPT_FUNC("ACos", "Math_ACos", "f f", MathACos),
        QEN_SCRIPT_FUNC("ATan", "Math_ATan", "f f", MathATan),
        QEN_SCRIPT_FUNC("ATan2", "Math_ATan2", "ff f", MathATan2),
        QEN_SCRIPT_FUNC("Random", "Math_Random", "v f", MathRandom),
        QEN_SCRIPT_FUNC("RandomRange", "Math_RandomRange", "ff f", MathRandomRange),
        QEN_SCRIPT_FUNC("Interpolate", "Math_Interpolate", "fff f", MathInterpolate),
    };
    RegisterScriptClassFuncs(L, "Math", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}

void RegisterVectorClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("Set", "Vector_Set", "fff z", VectorSet),
        QEN_SCRIPT_FUNC("Magnitude", "Vector_Magnitude", "z f", VectorMagnitude),
        QEN_SCRIPT_FUNC("MagnitudeSquared", "Vector_MagnitudeSquared", "z f", VectorMagnitudeSquared),
        QEN_SCRIPT_FUNC("Negate", "Vector_Negate", "z z", VectorNegate),
        QEN_SCRIPT_FUNC("Add", "Vector_Add", "zz z", VectorAdd),
        QEN_SCRIPT_FUNC("Sub", "Vector_Sub", "zz z", VectorSub),
        QEN_SCRIPT_FUNC("Dot", "Vector_Dot", "zz f", VectorDot),
        QEN_SCRIPT_FUNC("Cross", "Vector_Cross", "zz z", VectorCross),
        QEN_SCRIPT_FUNC("Direction", "Vector_Direction", "zz z", VectorDirection),
        QEN_SCRIPT_FUNC("Distance", "Vector_Distance", "zz f", VectorDistance),
        QEN_SCRIPT_FUNC("Scale", "Vector_Scale", "zf z", VectorScale),
        QEN_SCRIPT_FUNC("Normalise", "Vector_Normalise", "z z", VectorNormalise),
        QEN_SCRIPT_FUNC("OrientationX", "Vector_EulerXToOrientation", "f zz", VectorEulerX),
        QEN_SCRIPT_FUNC("OrientationY", "Vector_EulerYToOrientation", "f zz", VectorEulerY),
        QEN_SCRIPT_FUNC("OrientationZ", "Vector_EulerZToOrientation", "f zz", VectorEulerZ),
        QEN_SCRIPT_FUNC("RotateByVector", "Vector_RotateAboutVector", "zzf z", VectorRotateAboutVector),
        QEN_SCRIPT_FUNC("Interpolate", "Vector_Interpolate", "zzf z", VectorInterpolate),
        QEN_SCRIPT_FUNC("ToString", "Vector_ToString", "z s", VectorToString),
        QEN_SCRIPT_FUNC("Equals", "Vector_Equals", "zz b", VectorEquals),
    };
    static const ScriptClassFunc metas[] = {
        QEN_SCRIPT_META("__eq", "Vector_Equals", "zz b", VectorEquals),
        QEN_SCRIPT_META("__add", "Vector_Add", "zz z", VectorAdd),
        QEN_SCRIPT_META("__sub", "Vector_Sub", "zz z", VectorSub),
        QEN_SCRIPT_META("__unm", "Vector_Negate", "z z", VectorNegate),
        QEN_SCRIPT_META("__mul", "Vector_Mult", "zt t", VectorMult),
        QEN_SCRIPT_META("__pow", "Vector_Cross", "zz z", VectorCross),
        QEN_SCRIPT_META("__tostring", "Vector_ToString", "z s", VectorToString),
    };
    RegisterScriptClassFuncs(L, "Vector", funcs, int(sizeof funcs / sizeof funcs[0]), metas,
                             int(sizeof metas / sizeof metas[0]));
}
