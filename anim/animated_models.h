#pragma once
// The least form of the animation glue of model instances, until model instances exist: the game
// initialisation step that switches the runtime to the engine file layer and loads the body core
// model, a table of runtime models that the frame's model-animation step advances and poses, and
// the demo figure that the demo data provides.
#include <cstdint>

class KinCoreModel;
class KinModel;

// Seconds one animation tick advances a newly started model: 1/60 until game initialisation sets 1/30.
extern float AnimStateSecondsPerTick;

// The figure the demo data makes: the body skeleton plays this animation as a cycle.
inline constexpr const char* kDemoFigureAnimation = "animations\\demo\\figure_walk.anm";
constexpr int kMaxAnimatedModels = 64;

// Registers the game-initialisation and shut-down steps of the animation runtime; 1 on success.
int RegisterAnimationSteps();
// The frame's model-animation step: every model in the table advances by the frame's animation
// tick count and is posed; a finished mix restarts its cycles. Main thread.
void UpdateAnimatedModels();

// The table the model instances will fill. Add: 1, or 0 when full or model is null; remove: 1
// when it was there.
int AddAnimatedModel(KinModel* model);
int RemoveAnimatedModel(KinModel* model);
int AnimatedModelCount();

// The shared body core model (skeleton kBodySkeletonPath), loaded at game initialisation; null
// until then or when the skeleton file is missing.
KinCoreModel* GetBodyCoreModel();
// The demo figure's runtime model; null when its files are missing.
KinModel* GetDemoFigure();
