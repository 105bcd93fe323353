#pragma once
// Quaternion and vector helpers of the animation runtime.
//
// Quaternions are (x, y, z, w) with w the scalar part; a (x) b is the Hamilton product and R(q)
// the standard rotation matrix of q. Rotating a vector by q means v' = R(q)^T v, so a child's
// absolute rotation is its relative rotation (x) the parent's absolute rotation.
#include "app/core/maths.h"

using KinVector = Vec3;
using KinQuaternion = Vec4;

inline KinQuaternion QuaternionIdentity() { return KinQuaternion{0.0f, 0.0f, 0.0f, 1.0f}; }
inline KinQuaternion QuaternionConjugate(const KinQuaternion& q) { return KinQuaternion{-q.x, -q.y, -q.z, q.w}; }
KinQuaternion QuaternionMultiply(const KinQuaternion& a, const KinQuaternion& b);
float QuaternionDot(const KinQuaternion& a, const KinQuaternion& b);

// The one interpolation of tracks, mixer and poses: a cubic-corrected linear blend along the
// shorter arc, renormalised by one Newton step.
KinQuaternion QuaternionBlend(const KinQuaternion& q0, const KinQuaternion& q1, float t);
// Keeps w and rescales x, y, z so that x^2 + y^2 + z^2 = 1 - w^2; the identity when x, y and z
// are all 0 or w^2 >= 1.
KinQuaternion QuaternionRescaleAxis(const KinQuaternion& q);

// r[row][column] = R(q).
void QuaternionToMatrix(const KinQuaternion& q, float r[3][3]);
// The quaternion q with R(q) = r (trace method; with a small trace the largest diagonal element
// picks the branch, x winning ties over y and y over z).
KinQuaternion MatrixToQuaternion(const float r[3][3]);
// The rotation part of m read as R (m.m[row][column]).
KinQuaternion MatrixToQuaternion(const Matrix4& m);

// v rotated by q: R(q)^T v.
KinVector QuaternionRotate(const KinVector& v, const KinQuaternion& q);
