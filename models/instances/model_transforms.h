#pragma once
// Placement of model instances: position, orientation, pivot and scale, the cached world matrix (row vectors:
// rows 0-2 the scaled axes, row 3 the translation), bounds and world centre, level-of-detail chains, merging of
// small instances into a parent, and the change counter that announces significant changes.
#include <atomic>
#include <cstdint>

#include "app/core/maths.h"
#include "models/instances/model_instance_table.h"

// Squared distances: moves at or below the first change nothing; the change stamp follows moves beyond the second.
extern float g_fModelMoveThreshold;
extern float g_fModelSignificantMoveThreshold;
extern std::atomic<uint32_t> g_ModelChangeCounter;  // pose updates on the workers move instances too

int SetModelInstancePosition(ModelInstanceHandle handle, const Vec4& position);
int SetModelInstancePivotPosition(ModelInstanceHandle handle, const Vec4& point);
int MoveModelInstanceBy(ModelInstanceHandle handle, const Vec4& offset);
int GetModelInstancePosition(ModelInstanceHandle handle, Vec4& out);
int ReadModelInstancePosition(ModelInstanceHandle handle, Vec4& out);
int GetModelInstancePivotWorld(ModelInstanceHandle handle, Vec4& out);
int SetModelInstancePivot(ModelInstanceHandle handle, const Vec4& pivot);
int SetModelInstanceOrientation(ModelInstanceHandle handle, float fx, float fy, float fz, float fw, float ux, float uy,
                                float uz, float uw);
int GetModelInstanceOrientation(ModelInstanceHandle handle, Vec4& forward, Vec4& up);
int SetModelInstanceRotationDegrees(ModelInstanceHandle handle, const Vec3& degrees);
int SetModelInstanceZRotationDegrees(ModelInstanceHandle handle, float degrees);
int SetModelInstanceScale(ModelInstanceHandle handle, float x, float y, float z);
int SetModelInstanceUniformScale(ModelInstanceHandle handle, float s);
int SetModelInstanceRootOffsetZ(ModelInstanceHandle handle, float z);
int GetModelInstanceRootOffset(ModelInstanceHandle handle, Vec4& out);
// Builds the world matrix unless cached; copies it to out when given. Returns the cached matrix.
const Matrix4* ComputeModelInstanceMatrix(ModelInstanceRecord* record, Matrix4* out);
const Matrix4* GetModelInstanceMatrix(ModelInstanceHandle handle, Matrix4* out);
void TransformPointByModelInstance(ModelInstanceRecord* record, Vec4& out, const Vec4& point);
int GetModelInstanceRotationMatrix(ModelInstanceRecord* record, Matrix4& out);
void BuildPivotMatrix(Matrix4& out, const Vec4& pivot, const Vec4& forward, const Vec4& position, const Vec4& up);
void ComputePlacementMatrix(const ModelPlacement& placement, Matrix4& out, const Matrix4& instanceMatrix);
int GetModelInstanceBounds(ModelInstanceHandle handle, Vec4& max, Vec4& min);
int GetModelInstanceBoundsSize(ModelInstanceHandle handle, Vec4& out);
// The bounding sphere from the box: its centre and half its diagonal; the world centre is computed again.
int UpdateModelInstanceSphere(ModelInstanceHandle handle);
// The sphere update, then the instance is published and shown.
int CompleteModelInstanceBounds(ModelInstanceHandle handle);
// Mode 1: world centre and radius; any other mode: local sphere centre and radius.
int GetModelInstanceCentre(Vec4& out, ModelInstanceHandle handle, int mode);
// The radius of the instance's world sphere (a skinned character's from its pose), computed without touching the
// centre cache: for readers off the frame's thread (the physics step), where the frame reads that cache. 0 for a
// dead handle.
float GetModelInstanceRadius(ModelInstanceHandle handle);
int IsModelInstanceOrientationIdentity(const ModelInstanceRecord* record);
ModelInstanceHandle SelectModelInstanceLod(ModelInstanceHandle handle, float x, float y, float z);
int SetModelInstanceNextLod(ModelInstanceHandle handle, ModelInstanceHandle next, float squaredDistance);
int MergeModelInstance(ModelInstanceHandle child, ModelInstanceHandle parent);
int32_t GetMergedChildCount(ModelInstanceHandle handle);
ModelInstanceHandle GetMergedChild(ModelInstanceHandle handle, int32_t index);
int DetachAllMergedChildren(ModelInstanceHandle parent);
// The child is placed by the parent's skeleton from now on (each draw takes its place from it); 0 when either is
// not live.
int AttachModelInstanceToSkeleton(ModelInstanceHandle child, ModelInstanceHandle parent);
// The live instances placed by the parent's skeleton (their attachedTo is the parent), in slot order: up to max
// handles into out; returns how many there are (more than max when out was too small). Off the main loop's thread
// it is called under the global frame lock, as the character loader's services change instances.
int32_t GetAttachedModelInstances(ModelInstanceHandle parent, ModelInstanceHandle* out, int32_t max);
// A character's models: `model` itself first, then the instances attached to its skeleton; at most
// kMostCharacterModels are written, their count returned.
constexpr int32_t kMostCharacterModels = 17;
int32_t GetCharacterModelInstances(ModelInstanceHandle model, ModelInstanceHandle (&out)[kMostCharacterModels]);
uint32_t GetModelInstanceChangeStamp(ModelInstanceHandle handle);
int StampModelInstance(ModelInstanceHandle handle);
int StampModelInstanceRecord(ModelInstanceRecord* record);
