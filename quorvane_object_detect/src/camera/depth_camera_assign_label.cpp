/*
 * Labels one frame's clusters against the ground-plane detections and publishes the results.
 * cloudDynamicStaticSplit turns the clusters into class records. pointCloudPostcress then sorts
 * those records into static, dynamic and stain lists, using the moving-obstacle detector's
 * division when one is available for this frame. Each list is published as a semantic cloud, and
 * only the dynamic list also becomes people and object messages. In debug mode the times of the
 * split, the sorting and the publishing are logged.
 */
#include <vector>

#include "quorvane_object_detect/colored_cloud.hpp"
#include "quorvane_object_detect/depth_camera.hpp"
#include "quorvane_object_detect/object_lists.hpp"
#include "quorvane_object_detect/obstacle_sort.hpp"

#define PUBLIC_LOG(...) QLOG_AS("dynamicAndStaticPublic", spdlog::level::debug, __VA_ARGS__)

void DepthCamera::pointCloudAssignLable(
  const std::vector<pcl::PointCloud<pcl::PointXYZ>> & clusters, const AiDetectResult & ground_plane,
  std::vector<CloudInfo> & class_cloud_info, double time)
{
  const StageTimes::Stamp t0 = StageTimes::now();
  cloud_->cloudDynamicStaticSplit(
    clusters, ground_plane, intrinsics_, base_to_cam_matrix_, image_width_, image_height_,
    class_cloud_info);
  QLOG_DEBUG("class_cloud_info size = {0:d} of the cam_{1:d}", class_cloud_info.size(), camera_id_);
  const StageTimes::Stamp t1 = StageTimes::now();
  publishColoredCloud(class_cloud_info, class_cloud_info_pub_, time);

  // The detector and this stage share the depth-callback thread: no lock.
  DivideCloud divide;
  // When the detector has nothing for this frame, divide stays an empty function.
  if (dynamic_cloud_detector_->division_available_) {
    // The lambda captures this and is used only by pointCloudPostcress below, within this call.
    divide = [this](const auto & cluster, auto & moving, auto & still) {
      dynamic_cloud_detector_->DivideCloud(cluster, moving, still);
    };
  }
  const SortedRecords sorted = pointCloudPostcress(
    class_cloud_info,
    {config_.dynamic_obstacle_class_type, config_.static_obstacle_class_type,
     config_.groud_stain_class_type},
    divide);
  // The labels belong to the frame just sorted; the next one must bring its own.
  dynamic_cloud_detector_->division_available_ = false;
  QLOG_DEBUG(
    "class_cluster_clouds = {} static_cloud_info size = {}, dynamic_cloud_info size = {}, "
    "ground_stain_cloud_info size = {} of the cam_{}",
    class_cloud_info.size(), sorted.static_records.size(), sorted.dynamic_records.size(),
    sorted.stain_records.size(), camera_id_);
  const StageTimes::Stamp t2 = StageTimes::now();

  // Only the dynamic records become people and object messages.
  const ObjectLists lists = objectLists(sorted.dynamic_records, camera_id_, time);
  people_info_pub_->publish(lists.people);
  objects_rgbd_pub_->publish(lists.objects);
  publishSemanticPointCloud(
    sorted.static_records, static_obstacle_cloud_pub_, ori_static_obstacle_cloud_pub_,
    config_.debug, time);
  PUBLIC_LOG("public static obstacle of the cam_{0:d}", camera_id_);
  publishSemanticPointCloud(
    sorted.dynamic_records, dynamic_obstacle_cloud_pub_, ori_dynamic_obstacle_cloud_pub_,
    config_.debug, time);
  PUBLIC_LOG("public dynamic obstacle of the cam_{0:d}", camera_id_);
  publishSemanticPointCloud(
    sorted.stain_records, stain_cloud_pub_, ori_stain_cloud_pub_, config_.debug, time);
  PUBLIC_LOG("public stain cloud of the cam_{0:d}", camera_id_);
  const StageTimes::Stamp t3 = StageTimes::now();

  if (config_.debug) {
    QLOG_DEBUG(
      "cam_{0:d} :Func<cloudDynamicStaticSplit> runtime = {1:d}(us)", camera_id_,
      microseconds(t0, t1));
    QLOG_DEBUG(
      "cam_{0:d} :Func<pointCloudPostcress> runtime = {1:d}(us)", camera_id_, microseconds(t1, t2));
    QLOG_DEBUG(
      "cam_{0:d} :Func<dynamicAndStaticPublic> runtime = {1:d}(us)", camera_id_,
      microseconds(t2, t3));
  }
}
