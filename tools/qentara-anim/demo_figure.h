#pragma once
// The demo figure: a small biped (z up, facing +y) and a one-second walk cycle with root motion.
#include "anim/anim_file_writer.h"

#include <vector>

// Fills the figure's bones and its walk; every track is of the given kind. Hash-tagged files name
// bones by hash.
void MakeDemoFigure(int32_t kind, bool boneHashes, std::vector<KinBoneSource>& bones, KinAnimationSource& walk);
