#pragma once
// The "views" level: two rooms joined by a corridor with a door (two
// areas), a mirror on room A's west wall, a camera portal on an inline
// model in room B and a sky-zone world effect in room B, built by the level
// generator and loaded with the test's effectors. Views are prepared as the
// driver does: view record, both surface counters, world matrix, frustum,
// then the passes.
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "RenderCoreSupport.h"
#include "LevelBuild.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderView.h"

// A room side of the level by x: room A (west), the corridor, room B (east).
enum ESide { SIDE_A, SIDE_CORRIDOR, SIDE_B };
ESide SideOf(float x);

class ViewLevel : public RenderCore
{
protected:
    CModelBsp*         mpWorld = nullptr;
    std::vector<ESide> mClusterSide;        // per cluster, from its leaves
    unsigned char      mAreaBits[32] = {};

    void SetUp() override;
    void TearDown() override;

    // Builds and loads the level; rows (when given) answer which clusters
    // a cluster sees, else every cluster sees every other.
    void Load(std::function<bool(int from, int to)> rows = nullptr);
    // Starts a frame and prepares one view at origin looking along yaw.
    void Look(float x, float y, float z, float yaw, int viewFlags = 0, float fov = 90);
    // The same, without starting a frame.
    void LookAgain(float x, float y, float z, float yaw, int viewFlags = 0, float fov = 90);
    // Face entries (kind 1) whose centre passes the test.
    int Faces(std::function<bool(const float* centre, uint32_t key)> test) const;
    int Area(float x, float y, float z) const;
    int Cluster(float x, float y, float z) const;
};
