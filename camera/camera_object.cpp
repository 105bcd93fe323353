#include "camera/camera_object.h"

#include <cmath>
#include <cstring>

#include "camera/camera_maths.h"
#include "render/view.h"

Vec3 ZWCameraView::GetLookDirection(int mask) const {
    Vec3 d = Vec3Sub(target, position);
    if (mask & kCameraMaskX) d.x = 0.0f;
    if (mask & kCameraMaskY) d.y = 0.0f;
    if (mask & kCameraMaskZ) d.z = 0.0f;
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return MakeVec3(1, 0, 0);
    return Vec3Normalise(d);
}

namespace {

// The unnormalised side of a look direction.
Vec3 RawSide(const Vec3& d) {
    Vec3 s = MakeVec3(d.y, -d.x, 0.0f);
    if (!std::isfinite(s.x + s.y + s.z) || Vec3LengthSquared(s) <= 1e-8f) s = MakeVec3(0.0f, -d.z, d.y);
    return s;
}

}  // namespace

Vec3 ZWCameraView::GetSide(int mask) const { return Vec3Normalise(RawSide(GetLookDirection(mask))); }

Vec3 ZWCameraView::GetUp() const {
    Vec3 d = GetLookDirectionFull();
    return Vec3Normalise(Vec3Cross(d, RawSide(d)));
}

float ZWCameraView::GetDistance() const { return Vec3Length(Vec3Sub(target, position)); }

ZWCameraObject::ZWCameraObject() {
    std::memset(static_cast<void*>(&requested), 0, sizeof requested);
    std::memset(static_cast<void*>(&current), 0, sizeof current);
    std::memset(fragments, 0, sizeof fragments);
    activeFragment = 0;
    fragmentCount = 0;
    std::memset(name, 0, sizeof name);
    SetName("DefaultCamName");
}

ZWCameraObject::~ZWCameraObject() { ZWCameraObject::RemoveAllFragments(); }

void ZWCameraObject::Reset() {
    requested.flags = 0;
    for (auto*& f : fragments) f = nullptr;
    activeFragment = -1;
    fragmentCount = 0;
}

void ZWCameraObject::RemoveAllFragments() {
    for (auto* f : fragments)
        if (f) RemoveFragment(f->id);
}

void ZWCameraObject::Update(float dt) {
    if (ZWCameraFragment* active = GetActiveFragment()) active->Update(dt, requested);
    if (TestFlags(ZWCameraFlags::KeepMatrices)) RefreshMatrices(1);
    current.Copy(requested);
    for (int s = 0; s < kFragmentSlots; ++s) {
        ZWCameraFragment* f = fragments[s];
        if (!f || s == activeFragment) continue;
        f->Update(dt, current);
        if (f->IsFinished()) RemoveFragment(f->id);
    }
    if (TestFlags(ZWCameraFlags::KeepMatrices)) RefreshMatrices(2);
}

void ZWCameraObject::OnActivated(int id, ZWCameraObject* previous) {
    (void)id;
    ZWCameraFragment* active = GetActiveFragment();
    if (!previous || !active || !TestFlags(ZWCameraFlags::InheritViewOnActivate)) return;
    // Without the previous camera's passing disturbances: a shake caught at the switch would otherwise stay
    // in the new camera's view for good.
    active->OnViewChanged(previous->GetSteadyView(), kCameraChangeWholeView);
}

int ZWCameraObject::AddFragment(ZWCameraFragment* fragment) {
    if (!fragment) return -1;
    // A second driving fragment is refused: the caller keeps it.
    if (fragment->kind == ZWCameraFragment::kDriving && GetActiveFragment()) return -1;
    for (int s = 0; s < kFragmentSlots; ++s) {
        if (fragments[s]) continue;
        fragments[s] = fragment;
        if (fragment->kind == ZWCameraFragment::kDriving) activeFragment = s;
        ++fragmentCount;
        return s;
    }
    return kFragmentSlots;
}

ZWCameraFragment* ZWCameraObject::FindFragment(int id) const {
    int s = FindFragmentSlot(id);
    return s < 0 ? nullptr : fragments[s];
}

int ZWCameraObject::FindFragmentSlot(int id) const {
    for (int s = 0; s < kFragmentSlots; ++s)
        if (fragments[s] && fragments[s]->id == id) return s;
    return -1;
}

void ZWCameraObject::RemoveFragment(int id) {
    int s = FindFragmentSlot(id);
    if (s < 0) return;
    ZWCameraFragment* f = fragments[s];
    if (s == activeFragment) activeFragment = -1;
    f->OnRemove();
    delete f;
    --fragmentCount;
    fragments[s] = nullptr;
}

ZWCameraView ZWCameraObject::GetSteadyView() const {
    ZWCameraView steady;
    steady.Copy(current);
    for (int s = 0; s < kFragmentSlots; ++s)
        if (fragments[s] && s != activeFragment) fragments[s]->TakeBackDisturbance(steady);
    return steady;
}

ZWCameraFragment* ZWCameraObject::GetActiveFragment() const {
    return activeFragment >= 0 && activeFragment < kFragmentSlots ? fragments[activeFragment] : nullptr;
}

void ZWCameraObject::AfterChange(int change, bool refresh) {
    if (refresh && TestFlags(ZWCameraFlags::KeepMatrices)) {
        RefreshMatrices(1);
        RefreshMatrices(2);
    }
    if (ZWCameraFragment* active = GetActiveFragment()) active->OnViewChanged(requested, change);
}

void ZWCameraObject::SetPosition(const Vec3& position) {
    requested.position = current.position = position;
    AfterChange(kCameraChangePosition, true);
}

void ZWCameraObject::SetTarget(const Vec3& target) {
    requested.target = current.target = target;
    AfterChange(kCameraChangeTarget, true);
}

void ZWCameraObject::SetUp(const Vec3& up) {
    requested.up = current.up = up;
    AfterChange(kCameraChangeUp, true);
}

void ZWCameraObject::SetFov(float radians) {
    requested.fov = current.fov = radians;
    AfterChange(kCameraChangeFov, false);
}

void ZWCameraObject::SetAuxValue(float value) {
    requested.auxValue = current.auxValue = value;
    AfterChange(kCameraChangeAuxValue, false);
}

void ZWCameraObject::SetViewExtraWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
    const uint32_t words[5] = {w0, w1, w2, w3, w4};
    std::memcpy(requested.userWords, words, sizeof words);
    std::memcpy(current.userWords, words, sizeof words);
}

int ZWCameraObject::GetFrustum(VolumePlane* planes, int mask) const {
    return BuildFrustumPlanes(current.position, current.GetLookDirectionFull(), current.up, current.fov,
                              CurrentView.aspect, mask, planes);
}

void ZWCameraObject::SetFlags(uint32_t mask, bool on) {
    if (on)
        requested.flags |= mask;
    else
        requested.flags &= ~mask;
}

void ZWCameraObject::SetName(const char* text) {
    if (!text) return;
    std::strncpy(name, text, kNameLength - 1);
    name[kNameLength - 1] = '\0';
}

void ZWCameraObject::RefreshMatrices(int which) {
    ZWCameraView* v = which == 1 ? &requested : which == 2 ? &current : nullptr;
    if (!v) return;
    if (!TestFlags(ZWCameraFlags::MatrixDriven)) {
        BuildLookAtMatrix(v->target, v->viewMatrix, v->position, v->up);
        return;
    }
    Matrix4 inv;
    Matrix4Invert(v->viewMatrix, inv);
    const auto& m = v->viewMatrix.m;
    v->position = Vec3{inv.m[3][0], inv.m[3][1], inv.m[3][2], 1.0f};
    v->target = MakeVec3(m[0][2], m[1][2], m[2][2]);
    v->up = MakeVec3(m[0][1], m[1][1], m[2][1]);
}
