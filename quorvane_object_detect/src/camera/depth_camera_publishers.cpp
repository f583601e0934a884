/*
 * Creates every publisher of one camera, each with a depth-1 QoS, and deduces each message type
 * from the type of the publisher member it fills. Most topics are relative names prefixed with
 * "cam<N>_"; a few are shared by all cameras or absolute. It has to run before any callback
 * publishes: sendErrorCode uses exception_handle_pub_ and publishGroundLineMarkers uses
 * ground_line_pub_.
 */
#include <string>
#include <type_traits>

#include "quorvane_object_detect/depth_camera.hpp"

void DepthCamera::initializePublisher()
{
  QLOG_DEBUG("initialize Publisher start");
  // The message type is the publisher member's.
  const auto advertise = [this](auto & publisher, const std::string & topic) {
    using Message = typename std::decay_t<decltype(publisher)>::element_type::ROSMessageType;
    // A depth of 1 keeps only the newest message queued for slow subscribers.
    publisher = node_->create_publisher<Message>(topic, rclcpp::QoS(1));
  };
  // The camera's own topics: "cam" + N + "_" + name.
  const std::string prefix = "cam" + std::to_string(camera_id_) + "_";
  // For example, camera 3 and "base_cloud" give the topic "cam3_base_cloud".
  const auto advertiseOwn = [&](auto & publisher, const char * name) {
    advertise(publisher, prefix + name);
  };
  advertiseOwn(data_status_pub_, "data_status");
  advertiseOwn(base_cloud_pub_, "base_cloud");
  advertiseOwn(obstacle_cloud_pub_, "obstacle_cloud");
  advertiseOwn(ground_cloud_pub_, "ground_cloud");
  advertiseOwn(cluster_cloud_pub_, "cluster_cloud");
  advertiseOwn(detect_bbox_image_pub_, "detect_bbox_image");
  advertiseOwn(cloud_bbox_image_pub_, "cloud_bbox_image");
  advertiseOwn(detect_bbox_cloud_pub_, "detect_bbox_cloud");
  advertiseOwn(class_cloud_info_pub_, "class_cloud_info");
  advertiseOwn(no_remove_ground_cloud_info_pub_, "no_remove_ground_cloud_info");
  advertiseOwn(ori_static_obstacle_cloud_pub_, "ori_static_obstacle_cloud");
  advertiseOwn(ori_dynamic_obstacle_cloud_pub_, "ori_dynamic_obstacle_cloud");
  advertiseOwn(ori_stain_cloud_pub_, "ori_stain_cloud");
  advertiseOwn(static_obstacle_cloud_pub_, "static_obstacle_cloud");
  advertiseOwn(dynamic_obstacle_cloud_pub_, "dynamic_obstacle_cloud");
  advertiseOwn(stain_cloud_pub_, "stain_cloud");
  advertiseOwn(people_info_pub_, "people_info");
  advertiseOwn(web_trash_pub_, "web_trash");
  // Shared topic: every camera has its own publisher on it.
  advertise(robot_event_pub_, "robot_event");
  // The leading slash makes this topic absolute, so the node's namespace is not applied; camera 2
  // gets "/objects_rgbd_2".
  advertise(objects_rgbd_pub_, "/objects_rgbd_" + std::to_string(camera_id_));
  // Only camera 2 creates objects_rgb_pub_; for other ids it is not created here.
  if (camera_id_ == 2) {
    // Camera 2 also serves the colour-camera object list.
    advertise(objects_rgb_pub_, "/objects_rgb");
  }
  advertiseOwn(dangerous_ori_region_cloud_pub_, "dangerous_ori_region_cloud");
  advertiseOwn(lethal_region_cloud_pub_, "lethal_region_cloud");
  advertiseOwn(dangerous_region_cloud_pub_, "dangerous_region_cloud");
  advertiseOwn(lethal_region_sem_cloud_pub_, "lethal_region_sem_cloud");
  advertiseOwn(dangerous_region_sem_cloud_pub_, "dangerous_region_sem_cloud");
  // The three map-image topics and the erode topic keep the "_topic" suffix in their names.
  advertiseOwn(dangerous_region_map_image_pub_, "dangerous_region_map_image_topic");
  advertiseOwn(dangerous_region_map_dilate_image_pub_, "dangerous_region_map_dilate_image_topic");
  advertiseOwn(lethal_region_map_dilate_image_pub_, "lethal_region_map_dilate_image_topic");
  // This relative topic has no camera prefix, so every camera's error codes from sendErrorCode go
  // to the same "exception_handle" topic.
  advertise(exception_handle_pub_, "exception_handle");
  advertiseOwn(ground_line_pub_, "ground_line");
  advertiseOwn(outlier_points_pub_, "outlier_points");
  advertiseOwn(dangerous_region_erode_image_pub_, "dangerous_region_erode_image_topic");
  advertiseOwn(dangerous_region_odom_cloud_pub_, "dangerous_region_odom_cloud");
  advertiseOwn(dangerous_region_base_cloud_pub_, "dangerous_region_base_cloud");
  QLOG_DEBUG("initialize Publisher end");
}
