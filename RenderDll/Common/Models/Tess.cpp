// Curved-surface tessellation in one fixed working grid.
#include "RenderDll/Common/Models/Tess.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>

namespace {

// Turns a grid of quadratic control points into a vertex grid as dense as the bend of the surface
// asks for. mfTessCurve copies the points into one static work grid, splits spans in both
// directions, pulls the remaining control points onto the curve, drops flat columns and rows, and
// makes the longer side the width. Normals then fills in the normals and mfCreateRE copies the
// result into a new element. All steps edit the shared grid in place, so one call must finish
// before another begins, and the error arrays must follow each move of columns or rows.
struct STessWork
{
    SCurveVertex grid[MAX_TESS_GRID][MAX_TESS_GRID];   // [row][column]
    // Holds 1 / deviation for a measured column or row, 999 for a flat one that is to be removed,
    // and 0 where nothing was recorded.
    float        errors[2][MAX_TESS_GRID];             // 0 columns, 1 rows
};

STessWork gTess;

// Averages ten floats in a row starting at xyz, so those members must stay contiguous; anything
// behind them is not written.
void Mid(const SCurveVertex& a, const SCurveVertex& b, SCurveVertex& out)
{
    const float* pa = &a.xyz[0];
    const float* pb = &b.xyz[0];
    float* po = &out.xyz[0];
    for (int k = 0; k < 10; k++)
        po[k] = (pa[k] + pb[k]) * 0.5f;
}

// Swaps the whole square of the longer side, so that a 5 x 3 block fits its 3 x 5 place. Cells
// outside the block trade leftovers that are not read. The caller must swap its own width and
// height.
void Transpose(int width, int height)
{
    int n = width > height ? width : height;
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
        {
            SCurveVertex t = gTess.grid[i][j];
            gTess.grid[i][j] = gTess.grid[j][i];
            gTess.grid[j][i] = t;
        }
}

// The largest deviation from the chord that is left unsplit, so a higher value gives a coarser
// grid; 4 when the variable or the lookup is absent.
float Subdivisions()
{
    CVariable* v = gServices.fnFindVar ? gServices.fnFindVar("r_CurveSubdivisions") : nullptr;
    return v ? v->mValue : 4.0f;
}

// Each vertex looks for a neighbour in eight directions and adds up the unit normals of the
// triangles formed with adjacent pairs of them.
void Normals(int width, int height)
{
    static const int dirs[8][2] = { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 1, -1 }, { 0, -1 }, { -1, -1 }, { -1, 0 }, { -1, 1 } };
    // When the first and last columns lie within one unit of each other in every row, the surface
    // is closed, and neighbours are then sought across the seam so that both sides shade alike.
    // The same goes for rows.
    bool wrapW = true, wrapH = true;
    for (int j = 0; j < height && wrapW; j++)
    {
        const float* a = gTess.grid[j][0].xyz;
        const float* b = gTess.grid[j][width - 1].xyz;
        float d = sqrtf((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
        if (d > 1.0f)
            wrapW = false;
    }
    for (int i = 0; i < width && wrapH; i++)
    {
        const float* a = gTess.grid[0][i].xyz;
        const float* b = gTess.grid[height - 1][i].xyz;
        float d = sqrtf((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
        if (d > 1.0f)
            wrapH = false;
    }
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
        {
            const float* base = gTess.grid[j][i].xyz;
            float around[8][3];
            bool good[8] = {};
            for (int k = 0; k < 8; k++)
                for (int dist = 1; dist <= 3; dist++)
                {
                    int x = i + dirs[k][0] * dist, y = j + dirs[k][1] * dist;
                    if (wrapW)
                    {
                        // The end columns are the same place, so the step is width - 1: with width
                        // 9, x = -1 becomes 7, since column 8 would be the vertex itself.
                        if (x < 0)
                            x += width - 1;
                        else if (x >= width)
                            x -= width - 1;
                    }
                    if (wrapH)
                    {
                        if (y < 0)
                            y += height - 1;
                        else if (y >= height)
                            y -= height - 1;
                    }
                    if (x < 0 || x >= width || y < 0 || y >= height)
                        break;
                    const float* p = gTess.grid[y][x].xyz;
                    float d[3] = { p[0] - base[0], p[1] - base[1], p[2] - base[2] };
                    float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    // A coincident point, as on an edge collapsed to one spot, gives no direction,
                    // so the next one out is tried, up to three steps.
                    if (len == 0)
                        continue;
                    for (int c = 0; c < 3; c++)
                        around[k][c] = d[c] / len;
                    good[k] = true;
                    break;
                }
            float sum[3] = { 0, 0, 0 };
            for (int k = 0; k < 8; k++)
            {
                int k2 = (k + 1) & 7;
                // Both directions must exist. A corner of an open grid has three, which make two
                // pairs.
                if (!good[k] || !good[k2])
                    continue;
                const float* a = around[k2];
                const float* b = around[k];
                float n[3] = { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
                float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (len == 0)
                    continue;
                for (int c = 0; c < 3; c++)
                    sum[c] += n[c] / len;
            }
            float len = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            float* out = gTess.grid[j][i].normal;
            for (int c = 0; c < 3; c++)
                out[c] = len > 0 ? sum[c] / len : 0;
        }
}

} // namespace

// Each span has three points and shares its end with the next, so both sides must be odd and at
// least 3. The input points are copied and not changed.
CRECurvePatch* CTess::mfTessCurve(int width, int height, const SCurveVertex* points)
{
    TRACE_TRY
    if (width <= 2 || height <= 2 || !(width & 1) || !(height & 1) || width > MAX_TESS_GRID || height > MAX_TESS_GRID)
    {
        gpSystem->mfPrintf(3, "Invalid patch matrix (%d x %d)\n", width, height);
        return nullptr;
    }
    memset(gTess.errors, 0, sizeof(gTess.errors));
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            gTess.grid[j][i] = points[j * width + i];

    const float limit = Subdivisions();
    // Both passes split along the width. The transpose at the end of a pass turns rows into
    // columns for the second one, and the second transpose restores the orientation.
    for (int dir = 0; dir < 2; dir++)
    {
        float* err = gTess.errors[dir];
        memset(err, 0, sizeof(gTess.errors[dir]));
        // i moves on only when a span is settled; after a split the same i is measured again, now
        // on the first half.
        for (int i = 0; i + 2 < width;)
        {
            // The largest deviation over all rows, because a column can only be split in every row
            // at once.
            float L = 0;
            for (int j = 0; j < height; j++)
            {
                const float* a = gTess.grid[j][i].xyz;
                const float* b = gTess.grid[j][i + 1].xyz;
                const float* c = gTess.grid[j][i + 2].xyz;
                float mid[3], d[3], am[3];
                for (int k = 0; k < 3; k++)
                {
                    // The curve's point at its middle. The part of it perpendicular to the chord
                    // is the deviation: (0,0,0), (8,8,0), (16,0,0) give (8,4,0), which is 4 off
                    // the chord and, at a limit of 4, not split.
                    mid[k] = (a[k] + 2 * b[k] + c[k]) * 0.25f;
                    d[k] = c[k] - a[k];
                    am[k] = mid[k] - a[k];
                }
                float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (len > 0)
                    for (int k = 0; k < 3; k++)
                        d[k] /= len;
                float proj = am[0] * d[0] + am[1] * d[1] + am[2] * d[2];
                float off[3] = { am[0] - proj * d[0], am[1] - proj * d[1], am[2] - proj * d[2] };
                float dev = sqrtf(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
                if (dev > L)
                    L = dev;
            }
            if (L < 0.1f)
            {
                // Nearly straight: the middle column is marked for removal. Taking 1 / L only
                // below this test also keeps a zero L out of the division.
                err[i + 1] = 999;
                i += 2;
                continue;
            }
            // A split adds two columns, so a span that is still too curved is accepted as it is
            // once the grid has no room for them.
            if (width + 2 > MAX_TESS_GRID || L <= limit)
            {
                err[i + 1] = 1.0f / L;
                i += 2;
                continue;
            }
            err[i + 2] = 1.0f / L;
            for (int j = 0; j < height; j++)
            {
                // Runs from the right end, so that no column is overwritten before it has been
                // moved.
                for (int k = width - 1; k > i + 2; k--)
                    gTess.grid[j][k + 2] = gTess.grid[j][k];
                SCurveVertex a = gTess.grid[j][i], b = gTess.grid[j][i + 1], c = gTess.grid[j][i + 2];
                SCurveVertex p, q, r;
                // Cuts the curve at its middle into two quadratics of the same shape: a, b, c
                // become a, p, r, q, c. Heights 0, 8, 0 turn into 0, 4, 4, 4, 0, where r is on the
                // curve and p and q are new control points.
                Mid(a, b, p);
                Mid(b, c, q);
                Mid(p, q, r);
                gTess.grid[j][i + 1] = p;
                gTess.grid[j][i + 2] = r;
                gTess.grid[j][i + 3] = q;
                gTess.grid[j][i + 4] = c;
            }
            for (int k = width - 1; k > i + 2; k--)
                err[k + 2] = err[k];
            err[i + 3] = 0;
            err[i + 4] = 0;
            width += 2;
        }
        Transpose(width, height);
        int t = width;
        width = height;
        height = t;
    }

    // Move the approximating points onto the curve.
    for (int i = 0; i < width; i++)
        for (int j = 1; j < height; j += 2)
        {
            SCurveVertex p, q;
            // The two averages combine to (previous + 2 * current + next) / 4, so heights 0, 8, 0
            // put the middle at 4. Only odd indices need this, as even ones are already on the
            // curve.
            Mid(gTess.grid[j][i], gTess.grid[j + 1][i], p);
            Mid(gTess.grid[j][i], gTess.grid[j - 1][i], q);
            Mid(p, q, gTess.grid[j][i]);
        }
    for (int j = 0; j < height; j++)
        for (int i = 1; i < width; i += 2)
        {
            SCurveVertex p, q;
            Mid(gTess.grid[j][i], gTess.grid[j][i + 1], p);
            Mid(gTess.grid[j][i], gTess.grid[j][i - 1], q);
            Mid(p, q, gTess.grid[j][i]);
        }

    // Remove flat columns, then flat rows.
    for (int i = 1; i < width - 1; i++)
    {
        // Marks are set on odd columns only, so two never stand side by side, and the column that
        // slides into place i needs no test. A flat 3 x 3 patch shrinks to 2 x 2.
        if (gTess.errors[0][i] != 999)
            continue;
        for (int k = i + 1; k < width; k++)
        {
            for (int j = 0; j < height; j++)
                gTess.grid[j][k - 1] = gTess.grid[j][k];
            gTess.errors[0][k - 1] = gTess.errors[0][k];
        }
        width--;
    }
    for (int j = 1; j < height - 1; j++)
    {
        if (gTess.errors[1][j] != 999)
            continue;
        for (int k = j + 1; k < height; k++)
        {
            for (int i = 0; i < width; i++)
                gTess.grid[k - 1][i] = gTess.grid[k][i];
            gTess.errors[1][k - 1] = gTess.errors[1][k];
        }
        height--;
    }

    // A transpose alone would mirror the surface and turn its facing, so the rows are also
    // reversed below.
    if (height > width)
    {
        Transpose(width, height);
        float cols[MAX_TESS_GRID], rows[MAX_TESS_GRID];
        memcpy(cols, gTess.errors[0], sizeof(cols));
        memcpy(rows, gTess.errors[1], sizeof(rows));
        // The old row errors become column errors and are reversed like the vertices: with 5 rows,
        // column 0 takes the error of row 4.
        for (int k = 0; k < height; k++)
            gTess.errors[0][k] = rows[height - 1 - k];
        for (int k = 0; k < width; k++)
            gTess.errors[1][k] = cols[k];
        int t = width;
        width = height;
        height = t;
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width / 2; i++)
            {
                SCurveVertex v = gTess.grid[j][i];
                gTess.grid[j][i] = gTess.grid[j][width - 1 - i];
                gTess.grid[j][width - 1 - i] = v;
            }
    }
    // Comes last because moving, removing and reordering vertices changes the neighbours that the
    // normals are built from.
    Normals(width, height);
    return mfCreateRE(width, height, gTess.grid, gTess.errors);
    TRACE_CATCH("CTess::mfTessCurve")
}

// Packs rows that lie MAX_TESS_GRID vertices apart into tight rows of width vertices. The element
// gets its own copies, so the work grid is free for the next patch.
CRECurvePatch* CTess::mfCreateRE(int width, int height, SCurveVertex (*grid)[MAX_TESS_GRID],
                                 const float (*errors)[MAX_TESS_GRID])
{
    TRACE_TRY
    CRECurvePatch* e = new CRECurvePatch;
    e->mpVerts = (SCurveVertex*)gpMalloc->Malloc(sizeof(SCurveVertex) * (size_t)width * height, "malloc");
    for (int j = 0; j < height; j++)
        memcpy(e->mpVerts + j * width, grid[j], sizeof(SCurveVertex) * (size_t)width);
    e->mpColErrors = (float*)gpMalloc->Malloc(sizeof(float) * (size_t)width, "malloc");
    e->mpRowErrors = (float*)gpMalloc->Malloc(sizeof(float) * (size_t)height, "malloc");
    memcpy(e->mpColErrors, errors[0], sizeof(float) * (size_t)width);
    memcpy(e->mpRowErrors, errors[1], sizeof(float) * (size_t)height);
    e->mnWidth = width;
    e->mnHeight = height;
    for (int k = 0; k < 3; k++)
    {
        // The box starts inside out, so that the first vertex sets both ends.
        e->mMins[k] = 99999;
        e->mMaxs[k] = -99999;
    }
    for (int v = 0; v < width * height; v++)
        for (int k = 0; k < 3; k++)
        {
            float x = e->mpVerts[v].xyz[k];
            if (x < e->mMins[k])
                e->mMins[k] = x;
            if (x > e->mMaxs[k])
                e->mMaxs[k] = x;
        }
    float d2 = 0;
    for (int k = 0; k < 3; k++)
    {
        // The radius is half the box's diagonal: half sides of 3, 4 and 0 give 5.
        e->mCentre[k] = (e->mMins[k] + e->mMaxs[k]) * 0.5f;
        d2 += (e->mCentre[k] - e->mMins[k]) * (e->mCentre[k] - e->mMins[k]);
    }
    e->mfRadius = sqrtf(d2);
    memcpy(e->mLodCentre, e->mCentre, sizeof(e->mLodCentre));
    e->mfLodRadius = e->mfRadius;
    return e;
    TRACE_CATCH("CTess::mfCreateRE")
}
