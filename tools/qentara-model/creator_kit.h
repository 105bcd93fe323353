#pragma once
// The character creator's demo kit: the body, head, eye, teeth and hair models of boxes on the body skeleton, the
// skeletons, a few face and the four body morph targets, the layers' JPEG images and one preset head, under the
// file names the creator reads.
#include <string>

// Writes the kit under root; bodySkeleton is the body skeleton file the head and preset skeletons are copied from.
bool WriteCreatorKit(const std::string& root, const std::string& bodySkeleton);
