/*
 * Builds and publishes one camera's semantic point cloud message. Each cloud record becomes an
 * item with its label, its bbox flag and a PointCloud2 that declares only x, y and z. The camera's
 * field-of-view corners are added when the shared CameraFrame holds them.
 * publishSemanticPointCloud sends this message, then a coloured cloud if asked for it, then logs
 * the record and point counts when debug is on. Trace times come from the wall clock and not from
 * the message stamp.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "pelorin/perception/time_conversions.hpp"
#include "quorvane_object_detect/cloud_message.hpp"
#include "quorvane_object_detect/colored_cloud.hpp"
#include "quorvane_object_detect/depth_camera.hpp"
#include "sensor_msgs/point_cloud2_iterator.hpp"

namespace
{

// Trace times count from a fixed day so that milliseconds fit in 32 bits.
constexpr int64_t kTraceEpochMs = 1712920435612;

int64_t systemMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(
           std::chrono::system_clock::now().time_since_epoch())
    .count();
}

}  // namespace

quorvane_protocol::msg::SemanticPointCloud semanticPointCloud(
  const std::vector<CloudInfo> & records, int camera_id, bool trace,
  const std::shared_ptr<CameraFrame> & frame, double time)
{
  quorvane_protocol::msg::SemanticPointCloud message;
  message.header.frame_id = kBaseFrame;
  message.header.stamp = DoubleToStamp(time);
  // Only the low byte of the id is kept, so larger ids wrap; 257 becomes 1.
  message.camera_id = static_cast<uint8_t>(camera_id & 0xFF);
  message.items.reserve(records.size());
  for (const CloudInfo & record : records) {
    quorvane_protocol::msg::SemanticCloudItem item;
    item.label = record.label;
    // Each item reads the clock separately, so the items of one message may carry different trace
    // times; without tracing the field is 0.
    item.trace_time_ms = trace ? static_cast<uint32_t>(systemMs() - kTraceEpochMs) : 0U;
    item.has_bbox = record.has_bbox;
    item.cloud = toCloudMessage(record.cloud, message.header.stamp);
    // Receivers expect exactly x, y, z; the points keep their 16-byte step.
    sensor_msgs::PointCloud2Modifier(item.cloud).setPointCloud2FieldsByString(1, "xyz");
    message.items.push_back(std::move(item));
  }
  FovPoints fov;
  // A missing frame, or one whose corners were never set, leaves fov_points empty instead of four
  // zero points; otherwise rows 0 to 2 of columns 0 to 3 become the four points.
  if (frame && frame->getFovPoints(fov)) {
    message.fov_points.resize(4);
    for (int i = 0; i < 4; ++i) {
      message.fov_points[static_cast<std::size_t>(i)].x = fov(0, i);
      message.fov_points[static_cast<std::size_t>(i)].y = fov(1, i);
      message.fov_points[static_cast<std::size_t>(i)].z = fov(2, i);
    }
  }
  return message;
}

void DepthCamera::publishSemanticPointCloud(
  const std::vector<CloudInfo> & records,
  const rclcpp::Publisher<quorvane_protocol::msg::SemanticPointCloud>::SharedPtr & semantic_pub,
  rclcpp::Publisher<sensor_msgs::msg::PointCloud2>::SharedPtr colour_pub, bool colour, double time)
{
  // Without a semantic publisher the colour cloud and the debug log are skipped as well.
  if (!semantic_pub) {
    return;
  }
  semantic_pub->publish(
    std::make_unique<quorvane_protocol::msg::SemanticPointCloud>(semanticPointCloud(
      records, camera_id_, config_.data_flow_trace, getCameraFrame(camera_id_), time)));
  if (colour) {
    publishColoredCloud(records, colour_pub, time);
  }
  if (config_.debug) {
    // Counts the points of all records for the log line only.
    std::size_t points = 0;
    for (const CloudInfo & record : records) {
      points += record.cloud.size();
    }
    QLOG_AS(
      "publishSemanticPointCloud", spdlog::level::debug,
      "trace perception send data timestamp: {} (ms), camera_id: {}, cluster_size: {}, points: {}",
      systemMs(), camera_id_, records.size(), points);
  }
}
