#pragma once
// A terrain element over a height map the test gives (size x size cells,
// (size + 1)^2 heights), its sectors and tree built, for a driver's test
// build to draw.
class CRETerrain;

CRETerrain* NewTestTerrain(int size, const float* heights);
