#pragma once
// Render elements that the OpenGL driver draws itself: the two geometry
// elements of a procedural tree (declared with the common tree code, drawn
// here), the point and line particle sprays, and the corona occlusion test.
#include <cstdint>
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/RendElements/RETree.h"
#include "Shared/TArray.h"



