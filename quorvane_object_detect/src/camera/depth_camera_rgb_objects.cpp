/*
 * Turns RGB detector boxes into an RGB-sourced object list in the base frame, keeping only person
 * boxes. For each person, footPixel picks the foot pixel of the box, that pixel indexes the
 * detector's ground_points table, and the ground point found there becomes the object's position,
 * with a fixed square footprint drawn around it. DepthCamera::publishRgbObjects publishes the list
 * only when an RGB detector exists.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "pelorin/perception/time_conversions.hpp"
#include "quorvane_object_detect/depth_camera.hpp"
#include "quorvane_object_detect/rgb_objects.hpp"
#include "semantic.pb.h"

namespace
{

constexpr float kHalfFootprint = 0.25F;  // metres: a 0.5 m square around the foot point

}  // namespace

cv::Point footPixel(const BboxInfo & box, const pelorin::perception::RgbDetector & table)
{
  // The foot is the horizontal middle and the bottom edge of the box, clamped into the table's
  // width and height so that the column index below stays in range; x1 = 100 and x2 = 201 give x =
  // 150 by integer division.
  return {
    std::clamp((box.x1 + box.x2) / 2, 0, table.width - 1), std::clamp(box.y2, 0, table.height - 1)};
}

quorvane_protocol::msg::ObjectList rgbObjectList(
  const std::vector<BboxInfo> & boxes, const pelorin::perception::RgbDetector & table,
  int camera_id, double time)
{
  quorvane_protocol::msg::ObjectList list;
  list.header.frame_id = kBaseFrame;
  list.header.stamp = DoubleToStamp(time);
  list.source = "camera_" + std::to_string(camera_id) + "_rgb";
  list.source_type = quorvane_protocol::msg::ObjectList::SOURCE_TYPE_RGB;
  for (const BboxInfo & box : boxes) {
    if (box.class_id != semantic::PERSON) {
      continue;
    }
    const cv::Point foot = footPixel(box, table);
    // ground_points holds one column per pixel in row-major order, so pixel (x, y) is column y *
    // width + x; with width 640, pixel (150, 479) is column 306710.
    const Eigen::Vector3f ground =
      table.ground_points.col(static_cast<Eigen::Index>(foot.y) * table.width + foot.x);
    quorvane_protocol::msg::ObjectItem item;
    item.pose.position.x = ground.x();
    item.pose.position.y = ground.y();
    item.pose.position.z = ground.z();
    item.pose.orientation.w = 1.0;
    // The corners run (-,-), (-,+), (+,+), (+,-), one walk around the square, and only x and y of
    // each corner are set.
    for (const auto & [dx, dy] :
         {std::pair{-1.0F, -1.0F}, {-1.0F, 1.0F}, {1.0F, 1.0F}, {1.0F, -1.0F}}) {
      geometry_msgs::msg::Point32 corner;
      corner.x = ground.x() + dx * kHalfFootprint;
      corner.y = ground.y() + dy * kHalfFootprint;
      item.polygon.points.push_back(corner);
    }
    item.pixel_bbox = {
      static_cast<double>(box.x1), static_cast<double>(box.y1), static_cast<double>(box.x2),
      static_cast<double>(box.y2)};
    item.is_person = 1;
    list.objects.push_back(item);
  }
  return list;
}

void DepthCamera::publishRgbObjects(const FrameContext & frame)
{
  // Without a detector there is no ground table to index, so nothing is published.
  if (!rgb_detector_) {
    return;
  }
  objects_rgb_pub_->publish(
    rgbObjectList(frame.detection.bboxs_info, *rgb_detector_, camera_id_, frame.frame_stamp));
}
