/*
 * Helpers for the escalator dangerous-region path: which cameras run it, a detection window that
 * decides when the history is cleared, and a thinning pass that keeps at most one point per grid
 * cell, up to a cap. Cells are triples of floored doubles hashed by CellHash.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <unordered_set>

#include "quorvane_object_detect/dangerous_region.hpp"

namespace
{

using Cell = std::array<double, 3>;

struct CellHash
{
  std::size_t operator()(const Cell & cell) const
  {
    std::size_t seed = 0;
    for (double index : cell) {
      // Mixes each index's hash into the seed with shifts and adds, so equal cells always hash
      // equally and the order of x, y, z matters.
      seed ^= std::hash<double>()(index) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};

}  // namespace

bool runsDangerousRegion(int camera_id, bool use_two_cameras)
{
  // Camera 2 always runs the region; camera 1 only in two-camera mode; no other id does.
  return camera_id == 2 || (use_two_cameras && camera_id == 1);
}

// One flag is recorded per call, and a full window reports true only when none of its flags was a
// detection; either way a new window starts. With window 3, three misses give true on the third
// call, while miss, hit, miss gives false. A window of zero or less records nothing and never
// reports.
bool windowWithoutDetection(std::vector<bool> & status, bool detected, int window)
{
  if (window <= 0) {
    return false;
  }
  status.push_back(detected);
  if (status.size() < static_cast<std::size_t>(window)) {
    return false;
  }
  const bool seen = std::find(status.begin(), status.end(), true) != status.end();
  status.clear();
  return !seen;
}

void boundHistory(
  pcl::PointCloud<pcl::PointXYZ> & cloud, const Eigen::Vector3f & leaf, std::size_t max_points)
{
  // Cell indices stay doubles: no coordinate can overflow them, and the grid
  // stays where it is whatever the cloud's extent (unlike a voxel filter's).
  std::unordered_set<Cell, CellHash> taken;
  taken.reserve(std::min(cloud.size(), max_points));
  std::size_t kept = 0;
  // Earlier points take their cells first, and the loop stops at the cap, so a caller that puts
  // the newest points first keeps the newest.
  for (std::size_t i = 0; i < cloud.size() && kept < max_points; ++i) {
    const pcl::PointXYZ & p = cloud.points[i];
    // A non-finite coordinate would floor to a meaningless cell, so such points are dropped.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      continue;
    }
    const Cell cell{
      std::floor(static_cast<double>(p.x) / leaf.x()),
      std::floor(static_cast<double>(p.y) / leaf.y()),
      std::floor(static_cast<double>(p.z) / leaf.z())};
    if (taken.insert(cell).second) {
      // kept never exceeds i, so the in-place compaction never writes over a point it has yet to
      // read.
      cloud.points[kept++] = p;
    }
  }
  cloud.points.resize(kept);
  cloud.width = static_cast<uint32_t>(kept);
  cloud.height = 1;
  // Every non-finite point was skipped, so the result is dense.
  cloud.is_dense = true;
}
