/*
 * Builds a PCL-only counterpart of the ground and clustering stages for comparison. The
 * constructor fixes the voxel grid to the node's default leaf sizes and minimum and sets up a
 * RANSAC plane fit and a kd-tree Euclidean clustering. run samples and transforms a depth cloud
 * into sampled and base, then calls groundAndClusters, which can also be called alone on any base
 * cloud and fills verdicts and clusters for it.
 */
#include "pcl_baseline.hpp"

#include <pcl/ModelCoefficients.h>
#include <pcl/common/transforms.h>
#include <pcl/search/kdtree.h>

#include "quorvane_object_detect/cloud.hpp"

namespace frame_chain
{
namespace
{

// Floor band of the plane, as wide as our ground band.
constexpr float kPlaneDistance = 0.02F;
// Upper bound on plane hypotheses tried per frame.
constexpr int kRansacIterations = 200;
// Points within 5 cm of one another join the same cluster.
constexpr float kClusterTolerance = 0.05F;
// As many voxels as a cell of our grid needs.
constexpr int kMinClusterPoints = 3;

}  // namespace

// Points above max_obstacle_height are never counted as obstacle.
PclBaseline::PclBaseline(const FrameInput & input)
: ceiling_(input.ground.max_obstacle_height), cam_to_base_(input.camera.base_from_optical.matrix())
{
  // A default CloudPara, so these match the node's sampler, which changes only depth_max.
  const CloudPara node;
  voxel_grid_.setLeafSize(node.cloud_x_leafSize, node.cloud_y_leafSize, node.cloud_z_leafSize);
  voxel_grid_.setMinimumPointsNumberPerVoxel(static_cast<unsigned int>(node.cloud_min_point));
  ransac_.setModelType(pcl::SACMODEL_PLANE);
  ransac_.setMethodType(pcl::SAC_RANSAC);
  ransac_.setDistanceThreshold(kPlaneDistance);
  ransac_.setMaxIterations(kRansacIterations);
  ransac_.setOptimizeCoefficients(true);
  euclid_.setSearchMethod(std::make_shared<pcl::search::KdTree<pcl::PointXYZ>>());
  euclid_.setClusterTolerance(kClusterTolerance);
  euclid_.setMinClusterSize(kMinClusterPoints);
}

void PclBaseline::run(const std::shared_ptr<const Points> & depth_cloud)
{
  voxel_grid_.setInputCloud(depth_cloud);
  voxel_grid_.filter(*sampled);
  pcl::transformPointCloud(*sampled, *base, cam_to_base_, true);
  groundAndClusters(base);
}

void PclBaseline::groundAndClusters(const std::shared_ptr<const Points> & cloud)
{
  pcl::PointIndices floor;
  pcl::ModelCoefficients plane;
  ransac_.setInputCloud(cloud);
  ransac_.segment(floor, plane);
  // One verdict per point of this cloud, reset every call so stale entries of a larger earlier
  // cloud never remain.
  verdicts.assign(cloud->size(), scene::Verdict::kNeither);
  for (const int i : floor.indices) {
    verdicts[static_cast<std::size_t>(i)] = scene::Verdict::kGround;
  }
  // Heights above the plane with its normal turned up; without a plane,
  // above z = 0.
  Eigen::Vector4f up = Eigen::Vector4f::UnitZ();
  // The four coefficients a, b, c, d make the height a x + b y + c z + d; flipping keeps the
  // normal's z positive. For the plane (0, 0, 1, 0) a point at z = 0.1 has height 0.1, above the
  // 0.02 band.
  if (plane.values.size() == 4) {
    up = Eigen::Vector4f(plane.values.data());
    up *= up.z() < 0.0F ? -1.0F : 1.0F;
  }
  obstacle_->clear();
  for (std::size_t i = 0; i < cloud->size(); ++i) {
    const pcl::PointXYZ & p = cloud->points[i];
    const float height = up.dot(Eigen::Vector4f(p.x, p.y, p.z, 1.0F));
    // Only points not already ground can become obstacle; points in the band, below it or above
    // the ceiling stay neither.
    if (verdicts[i] == scene::Verdict::kNeither && height > kPlaneDistance && height <= ceiling_) {
      verdicts[i] = scene::Verdict::kObstacle;
      obstacle_->push_back(static_cast<int>(i));
    }
  }
  euclid_.setInputCloud(cloud);
  // Restricts clustering to the obstacle points; the resulting indices still refer to the whole
  // cloud.
  euclid_.setIndices(obstacle_);
  clusters.clear();  // extract appends
  euclid_.extract(clusters);
}

}  // namespace frame_chain
