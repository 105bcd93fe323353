#pragma once
// The camera object: a requested view that callers and the driving fragment write, and a current
// view (the requested one after the modifier fragments) that is rendered. Fragments plug into 16
// slots; one fragment of kind 1 drives, the others modify. Positions are game units (up is -z),
// the field of view radians; update dt counts frames of 1/30 s.
#include <cstdint>

#include "app/core/maths.h"
#include "world/regions/camera_flags.h"

// What changed, handed to ZWCameraFragment::OnViewChanged; fragments test the bits, so -1 (a whole
// view handed over on activation) matches every bit.
enum ZWCameraChange : int {
    kCameraChangeFov = 1,
    kCameraChangePosition = 2,
    kCameraChangeTarget = 4,
    kCameraChangeUp = 8,
    kCameraChangeAuxValue = 16,
    kCameraChangeWholeView = -1,
};

// Look-direction masks: the components zeroed before normalising.
enum ZWCameraAxisMask : int { kCameraMaskX = 1, kCameraMaskY = 2, kCameraMaskZ = 4 };

struct ZWCameraView {
    Vec3 position;  // w is 1.0 when taken from the matrix
    Vec3 target;    // with MatrixDriven: the forward axis of the matrix, not a point
    Vec3 up;
    Matrix4 viewMatrix;  // left-handed look-at, row vectors
    float fov;
    float auxValue;  // stored and copied only
    uint32_t flags;  // the camera's flags in the requested view; copies carry it along
    uint32_t userWords[5];

    void Copy(const ZWCameraView& from) { *this = from; }
    // Normalised target - position with the masked components zeroed; (1, 0, 0) when all are 0.
    Vec3 GetLookDirection(int mask) const;
    Vec3 GetLookDirectionFull() const { return GetLookDirection(0); }
    // (d.y, -d.x, 0) normalised, or (0, -d.z, d.y) when looking straight up or down.
    Vec3 GetSide(int mask) const;
    // normalise(look x side); along +x with up -z: side (0, -1, 0), up (0, 0, -1).
    Vec3 GetUp() const;
    Vec3 ComputeUp() const { return GetUp(); }
    float GetDistance() const;
};

class ZWCameraFragment {
public:
    static constexpr int kDriving = 1;
    static constexpr int kModifier = 2;

    ZWCameraFragment(int fragmentId, int fragmentKind) : id(fragmentId), kind(fragmentKind) {}
    virtual ~ZWCameraFragment() = default;
    // The driving fragment gets the requested view, a modifier the current view.
    virtual void Update(float dt, ZWCameraView& view) = 0;
    virtual void OnRemove() {}
    virtual int IsFinished() = 0;
    virtual void OnViewChanged(const ZWCameraView& view, int change) { (void)view, (void)change; }
    // A modifier that disturbs the view for a moment (a shake, a kick) takes what it added at its last
    // update back out of a view, so that a camera taking the view over starts from the steady one.
    virtual void TakeBackDisturbance(ZWCameraView& view) const { (void)view; }

    int32_t id;
    int32_t kind;
};

class ZWCameraObject {
public:
    static constexpr int kFragmentSlots = 16;
    static constexpr int kNameLength = 32;

    ZWCameraObject();
    // Removes (deletes) the fragments still held.
    virtual ~ZWCameraObject();

    // Flags 0 and every slot empty; held fragments are not deleted (the creator calls it once).
    virtual void Reset();
    virtual void RemoveAllFragments();
    virtual void Update(float dt);
    // A camera id moved onto this camera from previous (null on a first binding).
    virtual void OnActivated(int id, ZWCameraObject* previous);

    // The slot it went into. -1 and nothing stored for null and for a second driving fragment
    // while one is active; 16 and nothing stored when every slot is taken. When nothing is stored
    // the fragment stays the caller's.
    int AddFragment(ZWCameraFragment* fragment);
    ZWCameraFragment* FindFragment(int id) const;
    int FindFragmentSlot(int id) const;
    // Deletes the first fragment with the id; nothing when none has it.
    void RemoveFragment(int id);
    ZWCameraFragment* GetActiveFragment() const;

    // Both views; then the matrices (KeepMatrices) and the active fragment told.
    void SetPosition(const Vec3& position);
    void SetTarget(const Vec3& target);
    void SetUp(const Vec3& up);
    void SetFov(float radians);
    void SetAuxValue(float value);
    void SetViewExtraWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);

    // Of the current view.
    Vec3 GetPosition() const { return current.position; }
    Vec3 GetTarget() const { return current.target; }
    Vec3 GetUpVector() const { return current.up; }
    float GetFov() const { return current.fov; }
    float GetAuxValue() const { return current.auxValue; }
    const ZWCameraView* GetCurrentView() const { return &current; }
    // The current view without what the modifiers' passing disturbances (shake, kick) added at the last update:
    // the view a camera taking over, or a blend away from this one, starts from.
    ZWCameraView GetSteadyView() const;
    // The look direction of the steady view: a passing shake or kick moves what is seen, not where she goes.
    Vec3 GetForward(int mask) const { return GetSteadyView().GetLookDirection(mask); }
    Vec3 GetUp() const { return current.GetUp(); }
    Vec3 GetSide() const { return current.GetSide(0); }
    // The current view's frustum with the renderer's aspect, near and far; the planes written.
    int GetFrustum(VolumePlane* planes, int mask) const;

    bool TestFlags(uint32_t mask) const { return (requested.flags & mask) != 0; }
    void SetFlags(uint32_t mask, bool on);
    void SetName(const char* text);
    const char* GetName() const { return name; }

    // which: 1 the requested view, 2 the current view.
    void RefreshMatrices(int which);

    ZWCameraView requested;
    ZWCameraView current;
    ZWCameraFragment* fragments[kFragmentSlots];
    int32_t activeFragment;
    int32_t fragmentCount;
    char name[kNameLength];

private:
    void AfterChange(int change, bool refresh);
};

// A camera that sequences drive; it behaves as the base camera.
class QenSequenceCamera : public ZWCameraObject {
public:
    void OnActivated(int id, ZWCameraObject* previous) override { ZWCameraObject::OnActivated(id, previous); }
};
