#pragma once
// Curved-surface tessellation: a quadratic Bezier control grid turned into
// the vertex grid of a curve-patch element.
#include "RenderDll/Common/RendElements/RECurvePatch.h"

enum { MAX_TESS_GRID = 65 };

class CTess
{
public:
    // width x height control points, row 0 first; null for an invalid grid.
    static CRECurvePatch* mfTessCurve(int width, int height, const SCurveVertex* points);
    static CRECurvePatch* mfCreateRE(int width, int height, SCurveVertex (*grid)[MAX_TESS_GRID],
                                     const float (*errors)[MAX_TESS_GRID]);
};
