/*
 * Turns dynamic cloud records into two RGBD object lists in the base frame: one holds every record
 * that has enough points, the other only the people among them. objectItem takes each item's
 * position from the cloud centroid, its polygon from the convex hull of the points' x and y, and
 * its height from the largest z. Records with fewer than five points give no item. Both lists get
 * the same header and source from emptyList.
 */
#include "quorvane_object_detect/object_lists.hpp"

#include <cmath>
#include <string>

#include <pcl/common/centroid.h>
#include <opencv2/imgproc.hpp>

#include "pelorin/perception/time_conversions.hpp"
#include "semantic.pb.h"

namespace
{

constexpr std::size_t kMinObjectPoints = 5;

// The outline of the points on the floor.  Points without finite x and y are
// left out: they would break the ordering the hull sorts by.
geometry_msgs::msg::Polygon groundOutline(const pcl::PointCloud<pcl::PointXYZ> & cloud)
{
  std::vector<cv::Point2f> points;
  points.reserve(cloud.size());
  for (const pcl::PointXYZ & p : cloud) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) {
      points.emplace_back(p.x, p.y);
    }
  }
  geometry_msgs::msg::Polygon outline;
  if (points.empty()) {
    return outline;
  }
  std::vector<cv::Point2f> hull;
  // Clockwise false and returnPoints true: the hull comes back as its vertex points, not as
  // indices.
  cv::convexHull(points, hull, false, true);
  for (const cv::Point2f & vertex : hull) {
    geometry_msgs::msg::Point32 point;
    point.x = vertex.x;
    point.y = vertex.y;
    outline.points.push_back(point);
  }
  return outline;
}

quorvane_protocol::msg::ObjectList emptyList(int camera_id, double time)
{
  quorvane_protocol::msg::ObjectList list;
  list.header.frame_id = kBaseFrame;
  list.header.stamp = DoubleToStamp(time);
  list.source = "camera_" + std::to_string(camera_id) + "_rgbd";
  list.source_type = quorvane_protocol::msg::ObjectList::SOURCE_TYPE_RGBD;
  return list;
}

}  // namespace

std::optional<quorvane_protocol::msg::ObjectItem> objectItem(const CloudInfo & record)
{
  if (record.cloud.size() < kMinObjectPoints) {
    return std::nullopt;
  }
  quorvane_protocol::msg::ObjectItem item;
  // Stays at the origin when no point is finite.
  Eigen::Vector4f centroid = Eigen::Vector4f::Zero();
  pcl::compute3DCentroid(record.cloud, centroid);
  item.pose.position.x = centroid.x();
  // Position z stays unset; the object's top is carried in height instead.
  item.pose.position.y = centroid.y();
  item.pose.orientation.w = 1.0;
  item.polygon = groundOutline(record.cloud);
  item.pixel_bbox = {
    static_cast<double>(record.bbox.x1), static_cast<double>(record.bbox.y1),
    static_cast<double>(record.bbox.x2), static_cast<double>(record.bbox.y2)};
  item.is_person = record.label == semantic::PERSON ? 1 : 0;
  // Starting at 0 means that a cloud lying wholly below z = 0 reports height 0.
  double height = 0.0;
  for (const pcl::PointXYZ & p : record.cloud) {
    // Written so that a NaN z is passed over.
    if (p.z > height) {
      height = p.z;
    }
  }
  item.height = height;
  return item;
}

ObjectLists objectLists(const std::vector<CloudInfo> & dynamic_records, int camera_id, double time)
{
  ObjectLists lists{emptyList(camera_id, time), emptyList(camera_id, time)};
  for (const CloudInfo & record : dynamic_records) {
    const auto item = objectItem(record);
    if (!item) {
      continue;
    }
    // People go into both lists.
    if (item->is_person == 1) {
      lists.people.objects.push_back(*item);
    }
    lists.objects.objects.push_back(*item);
  }
  return lists;
}
