#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <Eigen/Core>

#include "quorvane_object_detect/logger.hpp"
#include "quorvane_object_detect/worker_hand_off.hpp"

// Escalator dangerous region: the pieces of the escalator stage and of its
// region worker that need no camera.

// Most points the escalator history keeps.  At the 2.5 cm grid that is
// 12.5 m^2 of entrance floor, and the worker inflates at most 100 000 points
// per region and frame however long the robot works beside an escalator.
constexpr std::size_t kDangerousHistoryMaxPoints = 20000;

// Whether camera `camera_id` keeps an escalator history: cameras 1 and 2, or
// camera 2 alone.
bool runsDangerousRegion(int camera_id, bool use_two_cameras);

// Records one stage run in the detection window of `window` runs.  True when
// this run completes a window without any detection: the history must go.
// Windows do not overlap; one of no runs never completes, so it keeps no entries.
bool windowWithoutDetection(std::vector<bool> & status, bool detected, int window);

// Bounds a history whose points come newest first: keeps the first point of
// every `leaf`-sized cell of a grid fixed to the cloud's frame, then at most
// `max_points` of them, so the oldest go first.  Points with a non-finite
// coordinate go too.  Height 1, width = size, dense.
void boundHistory(
  pcl::PointCloud<pcl::PointXYZ> & cloud, const Eigen::Vector3f & leaf, std::size_t max_points);

// Inflates `in` into `out`: per point, in order, the point itself and its four
// neighbours at +-d in x and in y.  `out` keeps its header.
void dilateCloud(
  const std::shared_ptr<pcl::PointCloud<pcl::PointXYZ>> & in,
  std::shared_ptr<pcl::PointCloud<pcl::PointXYZ>> & out, float d);

// Where the escalator stage and its region worker meet; the stage hands a
// frame over with tryHandOver.
using RegionHandOver = WorkerHandOff;

// The region worker's loop: `work` for every hand-over until `stop`.  What a
// frame throws drops that frame with one error line; the worker goes on.
template<typename Work>
void serveHandOvers(const RegionHandOver & hand_over, int camera_id, Work && work)
{
  serveUntilStop(hand_over, std::forward<Work>(work), [camera_id](const char * what) {
    if (what) {
      QLOG_AS(
        "dangerousMapCallback", spdlog::level::err, "cam_{0:d} dangerous region dropped: {1:s}",
        camera_id, what);
    } else {
      QLOG_AS(
        "dangerousMapCallback", spdlog::level::err, "cam_{0:d} dangerous region dropped",
        camera_id);
    }
  });
}
