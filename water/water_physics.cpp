#include "water/water_physics.h"

#include <algorithm>

#include "physics/water/water_forces.h"
#include "water/water_game.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"
#include "world/water_surface.h"

namespace {

int GridColumn(const Vec3& p, PhysicsWaterColumn* out) {
    ScopedLock lock(WaterGridLock);
    const QenWaterGridManager& m = GetWaterGridManager();
    int32_t grid = -1, cx = 0, cy = 0;
    if (!m.FindCellAtPoint({p.x, p.y, p.z, 0.0f}, grid, cx, cy)) return 0;
    const WaterGrid* g = m.Grid(grid);
    if (!g) return 0;
    out->grid = grid;
    if (g->flat) {
        out->flat = 1;
        out->depth = g->flatDepth, out->floor = g->flatGround;
        out->flowX = g->flatVelocityX, out->flowY = g->flatVelocityY;
        return 1;
    }
    if (!g->savedDepthBuffer[0] || g->cols <= 0 || g->rows <= 0) return 0;
    const int64_t i = g->Index(std::clamp(cx, 0, g->cols - 1), std::clamp(cy, 0, g->rows - 1));
    out->depth = g->SavedDepthAt(i);
    out->floor = g->GroundAt(i);
    out->flowX = g->SavedVelocityXAt(i);
    out->flowY = g->SavedVelocityYAt(i);
    return 1;
}

int RegionColumn(const Vec3& p, PhysicsWaterColumn* out) {
    ScopedLock lock(WaterGridLock);
    float depth = 0.0f, floor = 0.0f;
    if (GetWaterGridManager().GetRegionWaterLevel({p.x, p.y, p.z, 0.0f}, depth, floor) < 0) return 0;
    out->depth = depth, out->floor = floor;
    return 1;
}

// The grids and the droplet pool belong to the water's jobs while the step runs: the splash's droplets and
// the wake wait for the next update.
void QueueStepWake(const Vec3& p, const Vec3& v) { GetWaterGridManager().QueueBodyWake(p, v); }
void QueueStepSpray(int grid, const Vec3& p, const Vec3& v) { GetWaterGridManager().QueueStepDroplet(grid, p, v); }

}  // namespace

void InstallWaterPhysics() {
    g_PhysicsWater.gridColumn = GridColumn;
    g_PhysicsWater.regionColumn = RegionColumn;
    g_PhysicsWater.spawnSpray = QueueStepSpray;
    g_PhysicsWater.bodyWake = QueueStepWake;
}
