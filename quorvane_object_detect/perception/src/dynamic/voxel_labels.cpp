/*
 * Turns per-point motion flags into a set of moving voxel keys. Points are binned into cubic
 * voxels, each keyed by packing three offset 21-bit indices into one int64. Voxels with enough
 * moving points, by count and by fraction, are candidates. Groups of candidates that touch,
 * including diagonally, and have at least min_moving_voxels_per_cluster voxels seed a
 * breadth-first growth through occupied voxels up to grow_distance / voxel_size steps, and every
 * voxel reached is returned. VoxelKeyOf builds the same keys, so DivideCloud can look its points
 * up.
 */
#include "voxel_labels.hpp"

#include <cmath>
#include <deque>
#include <unordered_map>

namespace pelorin
{
namespace perception
{
namespace
{

constexpr int kCellBits = 21;
// Indices from -2^20 to 2^20 - 1 shift to 0 .. 2^21 - 1, so each field is non-negative and fits
// its bits; 63 bits in all keep the key positive.
constexpr int64_t kCellOffset = int64_t{1} << (kCellBits - 1);
constexpr int64_t kCellMask = (int64_t{1} << kCellBits) - 1;

int64_t Pack(int64_t ix, int64_t iy, int64_t iz)
{
  return ((ix + kCellOffset) << (2 * kCellBits)) | ((iy + kCellOffset) << kCellBits) |
         (iz + kCellOffset);
}

void Unpack(int64_t key, int64_t & ix, int64_t & iy, int64_t & iz)
{
  ix = ((key >> (2 * kCellBits)) & kCellMask) - kCellOffset;
  iy = ((key >> kCellBits) & kCellMask) - kCellOffset;
  iz = (key & kCellMask) - kCellOffset;
}

// Dividing in double keeps large coordinates over small voxels in their cell; out-of-range or
// non-finite cells are refused rather than wrapped. Example: -0.01 with voxel 0.05 gives
// floor(-0.2) = -1.
bool CellIndex(float coordinate, float voxel_size, int64_t & index)
{
  const double cell = std::floor(static_cast<double>(coordinate) / voxel_size);
  if (
    !std::isfinite(cell) || cell < -static_cast<double>(kCellOffset) ||
    cell >= static_cast<double>(kCellOffset))
  {
    return false;
  }
  index = static_cast<int64_t>(cell);
  return true;
}

struct Cell
{
  int points = 0;
  int moving = 0;
  int seed_group = -1;  // connected group of candidate cells
  int grow_steps = -1;  // cells from the nearest seed, -1 when not reached
};

template<typename Visit>
void ForEachNeighbour(int64_t key, Visit && visit)
{
  int64_t ix = 0;
  int64_t iy = 0;
  int64_t iz = 0;
  Unpack(key, ix, iy, iz);
  for (int64_t dx = -1; dx <= 1; ++dx) {
    for (int64_t dy = -1; dy <= 1; ++dy) {
      for (int64_t dz = -1; dz <= 1; ++dz) {
        const int64_t nx = ix + dx;
        const int64_t ny = iy + dy;
        const int64_t nz = iz + dz;
        // Skips the cell itself and any neighbour outside the packable range, so Pack never wraps.
        if (
          (dx == 0 && dy == 0 && dz == 0) || nx < -kCellOffset || nx >= kCellOffset ||
          ny < -kCellOffset || ny >= kCellOffset || nz < -kCellOffset || nz >= kCellOffset)
        {
          continue;
        }
        visit(Pack(nx, ny, nz));
      }
    }
  }
}

}  // namespace

bool VoxelKeyOf(const pcl::PointXYZ & point, float voxel_size, int64_t & key)
{
  int64_t ix = 0;
  int64_t iy = 0;
  int64_t iz = 0;
  if (
    !CellIndex(point.x, voxel_size, ix) || !CellIndex(point.y, voxel_size, iy) ||
    !CellIndex(point.z, voxel_size, iz))
  {
    return false;
  }
  key = Pack(ix, iy, iz);
  return true;
}

std::unordered_set<int64_t> LabelVoxels(
  const pcl::PointCloud<pcl::PointXYZ> & cloud, const std::vector<uint8_t> & point_moving,
  const DynamicDetectorParams & params)
{
  std::unordered_map<int64_t, Cell> cells;
  cells.reserve(cloud.size() / 2 + 1);
  for (std::size_t i = 0; i < cloud.size(); ++i) {
    int64_t key = 0;
    if (!VoxelKeyOf(cloud[i], params.voxel_size, key)) {
      continue;
    }
    Cell & cell = cells[key];
    ++cell.points;
    // Points beyond the flag vector count as still.
    cell.moving += (i < point_moving.size() && point_moving[i]) ? 1 : 0;
  }

  // Count and fraction must both hold: 3 moving of 10 points, with a minimum of 2 and a fraction
  // of 0.5, fails.
  auto is_candidate = [&params](const Cell & cell) {
    return cell.moving >= params.min_moving_points_per_voxel &&
           static_cast<float>(cell.moving) >=
             params.min_moving_fraction_per_voxel * static_cast<float>(cell.points);
  };

  // Connected groups of candidates; only groups of sufficient count seed the growth,
  // which keeps isolated noisy cells (flying pixels, edges) from spreading.
  std::deque<int64_t> grow_queue;
  std::vector<int64_t> group;
  int group_count = 0;
  // The loop body only looks cells up and never inserts, so iterating the map stays valid. `group`
  // serves as both result and queue and is walked by index, because push_back may reallocate it.
  for (auto & entry : cells) {
    if (entry.second.seed_group >= 0 || !is_candidate(entry.second)) {
      continue;
    }
    group.clear();
    group.push_back(entry.first);
    entry.second.seed_group = group_count;
    for (std::size_t g = 0; g < group.size(); ++g) {
      ForEachNeighbour(group[g], [&](int64_t neighbour) {
        auto found = cells.find(neighbour);
        if (found != cells.end() && found->second.seed_group < 0 && is_candidate(found->second)) {
          found->second.seed_group = group_count;
          group.push_back(neighbour);
        }
      });
    }
    ++group_count;
    // Smaller groups keep their group number, so they are not flood-filled again, but they seed
    // nothing.
    if (static_cast<int>(group.size()) >= params.min_moving_voxels_per_cluster) {
      for (int64_t key : group) {
        cells[key].grow_steps = 0;
        grow_queue.push_back(key);
      }
    }
  }

  // Example: grow_distance 0.1 over voxel 0.04 gives 2 steps; 0 keeps only the seed groups.
  const int max_steps = static_cast<int>(std::floor(params.grow_distance / params.voxel_size));
  // Breadth-first order makes grow_steps the fewest steps from any seed and queues each cell at
  // most once. Growth crosses any occupied cell, candidate or not, but never empty space.
  while (!grow_queue.empty()) {
    const int64_t key = grow_queue.front();
    grow_queue.pop_front();
    const int steps = cells[key].grow_steps;
    if (steps >= max_steps) {
      continue;
    }
    ForEachNeighbour(key, [&](int64_t neighbour) {
      auto found = cells.find(neighbour);
      if (found != cells.end() && found->second.grow_steps < 0) {
        found->second.grow_steps = steps + 1;
        grow_queue.push_back(neighbour);
      }
    });
  }

  // Seeds hold 0 and grown cells a positive count, so every reached cell is returned.
  std::unordered_set<int64_t> moving_cells;
  for (const auto & entry : cells) {
    if (entry.second.grow_steps >= 0) {
      moving_cells.insert(entry.first);
    }
  }
  return moving_cells;
}

}  // namespace perception
}  // namespace pelorin
