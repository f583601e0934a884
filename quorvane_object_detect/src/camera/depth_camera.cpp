/*
 * Builds and tears down one depth camera's processing. The constructor reads the configuration,
 * builds the cloud pipeline and voxel filter, sets up the transform buffer and waits for camera
 * info. It then loads the AI setup and the moving-obstacle detector and starts the worker threads,
 * and only after that subscribes, publishes and registers the parameter callback. stopWorkers
 * raises a shared stop flag, wakes each hand-off and joins every joinable thread; both a failing
 * constructor and the destructor end through it. The queue sizes are read under the same mutexes
 * their writers hold.
 */
#include "quorvane_object_detect/depth_camera.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include <Eigen/Geometry>

#include "geometry_msgs/msg/pose.hpp"
#include "quorvane_object_detect/camera_config.hpp"
#include "quorvane_object_detect/pose_of_matrix.hpp"

namespace
{

// The voxel sampling of every frame; leaves it cannot work with stop start-up.
std::unique_ptr<pelorin::perception::VoxelGridFilter> makeVoxelFilter(const CloudPara & para)
{
  // std::max clamps a negative cloud_min_point to 0 before the unsigned cast, so -5 becomes 0
  // instead of wrapping to about four billion.
  try {
    return std::make_unique<pelorin::perception::VoxelGridFilter>(
      para.cloud_x_leafSize, para.cloud_y_leafSize, para.cloud_z_leafSize,
      static_cast<unsigned int>(std::max(para.cloud_min_point, 0)));
  } catch (const std::invalid_argument & error) {
    // Rethrowing as ConfigFileError reports a filter rejection like any other configuration fault,
    // naming the three leaf-size parameters.
    throw quorvane::camera_config::ConfigFileError(
      "parameters \"cloud_x_leafSize\", \"cloud_y_leafSize\", \"cloud_z_leafSize\": " +
      std::string(error.what()));
  }
}

}  // namespace

DepthCamera::DepthCamera(
  std::shared_ptr<rclcpp_lifecycle::LifecycleNode> node, int camera_id,
  const std::string & depth_topic, const std::string & rgb_topic,
  const std::string & camera_info_topic,
  std::shared_ptr<pelorin::perception::TrashTracker> trash_tracker)
: trash_tracker_(std::move(trash_tracker)),
  node_(std::move(node)),
  camera_id_(camera_id),
  dangerous_region_history_cloud_(new pcl::PointCloud<pcl::PointXYZ>())
{
  // These readers fill config_ and the parameter structs that cloud_ and the voxel filter are
  // built from just below, so they must run first.
  getConfigParameters();
  getRemoveGroundPara();
  getGroundHeightPara();
  getPointCloudClusterPara();

  cloud_ = std::make_shared<Cloud>(
    config_.cloud, std::make_shared<pelorin::perception::CloudCluster>(cloud_cluster_para_),
    std::make_shared<pelorin::perception::RemoveGroundLineFit>(remove_ground_params_));
  voxel_filter_ = makeVoxelFilter(config_.cloud);

  // The 10 s cache bounds how far back a transform can be looked up.
  tf_buffer_ = std::make_unique<tf2_ros::Buffer>(
    node_->get_clock(), tf2::durationFromSec(10.0), rclcpp::Node::SharedPtr());
  tf_listener_ = std::make_shared<tf2_ros::TransformListener>(*tf_buffer_, true);

  wait_callback_group_ =
    node_->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive, false);
  const auto context = node_->get_node_options().context();
  // Each failed attempt logs an error and tries again. A shutdown of the node's context ends the
  // wait with StartUpInterrupted instead of looping forever.
  while (!get_cam_para(camera_info_topic)) {
    if (!rclcpp::ok(context)) {
      throw StartUpInterrupted(
        "shut down while camera " + std::to_string(camera_id_) + " waited for its camera info");
    }
    QLOG_ERROR("ErrorCode:{}, camera param info initialize failed.", kErrCamParamInit);
    // get_cam_para fails at once on an empty topic name; keep the retry from
    // spinning and let a shutdown end it.
    if (camera_info_topic.empty() && !rclcpp::sleep_for(std::chrono::seconds(1), context)) {
      throw StartUpInterrupted(
        "shut down while camera " + std::to_string(camera_id_) + " had no camera-info topic");
    }
  }

  initializeAi();
  // The moving-obstacle detector is set up from the image size, which only the camera-info wait
  // above supplies.
  initializeDynamicCloudDetector();

  try {
    startWorkers();
    setUpAfterWorkers(depth_topic, rgb_topic);
  } catch (...) {
    // A throwing constructor runs no destructor: joinable threads would end the process.
    stopWorkers();
    throw;
  }
}

DepthCamera::~DepthCamera()
{
  stopWorkers();
}

void DepthCamera::startWorkers()
{
  // The tracker thread and its registration exist only when a tracker was given. Registration uses
  // the intrinsics and image size read during the camera-info wait.
  if (trash_tracker_) {
    trash_thread_ = std::thread(&DepthCamera::trashDetectionCallback, this, &trash_thread_input_);
    registerWithTracker();
  }
  dangerous_thread_ = std::thread(
    &DepthCamera::dangerousMapCallback, this, &lethal_region_input_, &dangerous_region_input_);
  if (config_.use_ai_thread) {
    ai_thread_ = std::thread(&DepthCamera::aiInferenceCallback, this, &ai_thread_input_);
  }
}

// A rejection is only logged, not thrown: start-up carries on and the rest of this camera's
// pipeline still runs.
void DepthCamera::registerWithTracker()
{
  // The tracker takes {fx, cx, fy, cy}.
  if (!trash_tracker_->AddCamera(
        poseOfMatrix(cam_to_base_matrix_), image_width_, image_height_,
        {intrinsics_[0], intrinsics_[2], intrinsics_[1], intrinsics_[3]}))
  {
    // Nothing was registered: without this line the camera would go untracked silently.
    QLOG_WARN(
      "cam_{0:d} trash tracker rejected the camera geometry, its trash will not be tracked",
      camera_id_);
  }
}

void DepthCamera::setUpAfterWorkers(const std::string & depth_topic, const std::string & rgb_topic)
{
  initializeSubscriber(depth_topic, rgb_topic);
  initializePublisher();
  // Only camera 2 builds the floor table.
  if (camera_id_ == 2) {
    buildGroundTable();
  }
  // Parameter changes reach dynamicParametersCallback only while this handle is kept alive.
  param_callback_handle_ = node_->add_on_set_parameters_callback(
    std::bind(&DepthCamera::dynamicParametersCallback, this, std::placeholders::_1));
}

void DepthCamera::stopWorkers()
{
  // The flag is set before the wakes, so a woken worker finds it and exits rather than waiting
  // again.
  stop_workers_.store(true);
  wakeToStop(trashHandOff());
  wakeToStop(aiHandOff());
  wakeToStop(dangerousHandOff());
  // A thread that was never started is not joinable and is skipped, such as the trash thread
  // without a tracker or the AI thread with use_ai_thread off.
  for (std::thread * worker : {&trash_thread_, &dangerous_thread_, &ai_thread_}) {
    if (worker->joinable()) {
      worker->join();
    }
  }
}

std::size_t DepthCamera::rgbQueueSize() const
{
  std::lock_guard<std::mutex> lock(rgb_mutex_);
  return rgb_queue_.size();
}

std::size_t DepthCamera::depthQueueSize() const
{
  std::lock_guard<std::mutex> lock(depth_mutex_);
  return depth_queue_.size();
}
