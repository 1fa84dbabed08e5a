#pragma once
// The effector scripts of the arena's surfaces that the arena pictures are
// drawn with: the sample scripts, with the floor given an additive scrolling
// layer when asked, and the water blended without culling. The extra text is
// appended; a first line "Water:<layer>" replaces the water's layer.
#include <string>

std::string LevelScript(bool floorLayer, const std::string& extra = "");
