/*
 * Converts between PCL and ROS message types, one layer on top of the next: stamps, headers,
 * images, point fields, then whole clouds. Each copy and move pair shares a metadata helper and
 * differs only in the data buffer. Copies duplicate the buffer. Moves swap it, leaving the source
 * holding the destination's former bytes while its own size fields stay as they were. The pcl
 * namespace adds field lookup and templated cloud conversions that pass through PCLPointCloud2.
 */
#pragma once

// PCL types to and from their ROS message counterparts.  PCL stamps count
// microseconds; ROS stamps are nanoseconds (sub-microsecond parts are dropped).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <pcl/PCLHeader.h>
#include <pcl/PCLImage.h>
#include <pcl/PCLPointCloud2.h>
#include <pcl/PCLPointField.h>
#include <pcl/conversions.h>
#include <pcl/exceptions.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include "pcl_conversions/detail/point_cloud2_check.hpp"
#include "rclcpp/time.hpp"
#include "sensor_msgs/msg/image.hpp"
#include "sensor_msgs/msg/point_cloud2.hpp"
#include "sensor_msgs/msg/point_field.hpp"
#include "std_msgs/msg/header.hpp"

namespace pcl_conversions
{

/** rclcpp::Time <=> PCL stamp (microseconds) **/

inline void fromPCL(const std::uint64_t & pcl_stamp, rclcpp::Time & stamp)
{
  // Microseconds are multiplied by 1000, so 1500 becomes 1500000 nanoseconds.
  stamp = rclcpp::Time(static_cast<rcl_time_point_value_t>(pcl_stamp * 1000ull));
}

inline void toPCL(const rclcpp::Time & stamp, std::uint64_t & pcl_stamp)
{
  // Integer division truncates, so 1999 nanoseconds become 1 microsecond.
  pcl_stamp = static_cast<std::uint64_t>(stamp.nanoseconds()) / 1000ull;
}

inline rclcpp::Time fromPCL(const std::uint64_t & pcl_stamp)
{
  rclcpp::Time stamp;
  fromPCL(pcl_stamp, stamp);
  return stamp;
}

inline std::uint64_t toPCL(const rclcpp::Time & stamp)
{
  std::uint64_t pcl_stamp = 0;
  toPCL(stamp, pcl_stamp);
  return pcl_stamp;
}

/** PCLHeader <=> Header **/

inline void fromPCL(const pcl::PCLHeader & pcl_header, std_msgs::msg::Header & header)
{
  header.stamp = fromPCL(pcl_header.stamp);
  header.frame_id = pcl_header.frame_id;
}

inline void toPCL(const std_msgs::msg::Header & header, pcl::PCLHeader & pcl_header)
{
  // The message stamp converts to rclcpp::Time to reach the stamp overload above.
  toPCL(header.stamp, pcl_header.stamp);
  // ROS 2 headers carry no sequence number.
  pcl_header.seq = 0;
  pcl_header.frame_id = header.frame_id;
}

inline std_msgs::msg::Header fromPCL(const pcl::PCLHeader & pcl_header)
{
  std_msgs::msg::Header header;
  fromPCL(pcl_header, header);
  return header;
}

inline pcl::PCLHeader toPCL(const std_msgs::msg::Header & header)
{
  pcl::PCLHeader pcl_header;
  toPCL(header, pcl_header);
  return pcl_header;
}

/** PCLImage <=> Image **/

inline void copyPCLImageMetaData(const pcl::PCLImage & pcl_image, sensor_msgs::msg::Image & image)
{
  fromPCL(pcl_image.header, image.header);
  image.height = pcl_image.height;
  image.width = pcl_image.width;
  image.encoding = pcl_image.encoding;
  image.is_bigendian = pcl_image.is_bigendian;
  image.step = pcl_image.step;
}

inline void fromPCL(const pcl::PCLImage & pcl_image, sensor_msgs::msg::Image & image)
{
  copyPCLImageMetaData(pcl_image, image);
  image.data = pcl_image.data;
}

inline void moveFromPCL(pcl::PCLImage & pcl_image, sensor_msgs::msg::Image & image)
{
  copyPCLImageMetaData(pcl_image, image);
  // After the swap, pcl_image.data holds the old contents of image.data.
  image.data.swap(pcl_image.data);
}

inline void copyImageMetaData(const sensor_msgs::msg::Image & image, pcl::PCLImage & pcl_image)
{
  toPCL(image.header, pcl_image.header);
  pcl_image.height = image.height;
  pcl_image.width = image.width;
  pcl_image.encoding = image.encoding;
  pcl_image.is_bigendian = image.is_bigendian;
  pcl_image.step = image.step;
}

inline void toPCL(const sensor_msgs::msg::Image & image, pcl::PCLImage & pcl_image)
{
  copyImageMetaData(image, pcl_image);
  pcl_image.data = image.data;
}

inline void moveToPCL(sensor_msgs::msg::Image & image, pcl::PCLImage & pcl_image)
{
  copyImageMetaData(image, pcl_image);
  pcl_image.data.swap(image.data);
}

/** PCLPointField <=> PointField **/

inline void fromPCL(const pcl::PCLPointField & pcl_pf, sensor_msgs::msg::PointField & pf)
{
  pf.name = pcl_pf.name;
  pf.offset = pcl_pf.offset;
  pf.datatype = pcl_pf.datatype;
  pf.count = pcl_pf.count;
}

inline void fromPCL(
  const std::vector<pcl::PCLPointField> & pcl_pfs, std::vector<sensor_msgs::msg::PointField> & pfs)
{
  // After the resize the destination has exactly as many fields as the source, and each one is
  // overwritten in turn.
  pfs.resize(pcl_pfs.size());
  for (size_t i = 0; i < pcl_pfs.size(); ++i) {
    fromPCL(pcl_pfs[i], pfs[i]);
  }
}

inline void toPCL(const sensor_msgs::msg::PointField & pf, pcl::PCLPointField & pcl_pf)
{
  pcl_pf.name = pf.name;
  pcl_pf.offset = pf.offset;
  pcl_pf.datatype = pf.datatype;
  pcl_pf.count = pf.count;
}

inline void toPCL(
  const std::vector<sensor_msgs::msg::PointField> & pfs, std::vector<pcl::PCLPointField> & pcl_pfs)
{
  pcl_pfs.resize(pfs.size());
  for (size_t i = 0; i < pfs.size(); ++i) {
    toPCL(pfs[i], pcl_pfs[i]);
  }
}

/** PCLPointCloud2 <=> PointCloud2 **/

inline void copyPCLPointCloud2MetaData(
  const pcl::PCLPointCloud2 & pcl_pc2, sensor_msgs::msg::PointCloud2 & pc2)
{
  fromPCL(pcl_pc2.header, pc2.header);
  pc2.height = pcl_pc2.height;
  pc2.width = pcl_pc2.width;
  fromPCL(pcl_pc2.fields, pc2.fields);
  pc2.is_bigendian = pcl_pc2.is_bigendian;
  pc2.point_step = pcl_pc2.point_step;
  pc2.row_step = pcl_pc2.row_step;
  pc2.is_dense = pcl_pc2.is_dense;
}

inline void fromPCL(const pcl::PCLPointCloud2 & pcl_pc2, sensor_msgs::msg::PointCloud2 & pc2)
{
  copyPCLPointCloud2MetaData(pcl_pc2, pc2);
  pc2.data = pcl_pc2.data;
}

inline void moveFromPCL(pcl::PCLPointCloud2 & pcl_pc2, sensor_msgs::msg::PointCloud2 & pc2)
{
  copyPCLPointCloud2MetaData(pcl_pc2, pc2);
  pc2.data.swap(pcl_pc2.data);
}

inline void copyPointCloud2MetaData(
  const sensor_msgs::msg::PointCloud2 & pc2, pcl::PCLPointCloud2 & pcl_pc2)
{
  toPCL(pc2.header, pcl_pc2.header);
  pcl_pc2.height = pc2.height;
  pcl_pc2.width = pc2.width;
  toPCL(pc2.fields, pcl_pc2.fields);
  pcl_pc2.is_bigendian = pc2.is_bigendian;
  pcl_pc2.point_step = pc2.point_step;
  pcl_pc2.row_step = pc2.row_step;
  pcl_pc2.is_dense = pc2.is_dense;
}

inline void toPCL(const sensor_msgs::msg::PointCloud2 & pc2, pcl::PCLPointCloud2 & pcl_pc2)
{
  copyPointCloud2MetaData(pc2, pcl_pc2);
  pcl_pc2.data = pc2.data;
}

inline void moveToPCL(sensor_msgs::msg::PointCloud2 & pc2, pcl::PCLPointCloud2 & pcl_pc2)
{
  copyPointCloud2MetaData(pc2, pcl_pc2);
  pcl_pc2.data.swap(pc2.data);
}

namespace detail
{
// PCL's reader trusts the size fields, so they are checked first; a cloud
// without points is filled here because PCL's row walk would index `data`.
template<typename T>
void fromCheckedPCL(const pcl::PCLPointCloud2 & pcl_pc2, pcl::PointCloud<T> & pcl_cloud)
{
  // The product is computed in 64 bits so that, for example, 65536 x 65536 cannot wrap to zero. A
  // cloud with width 0 and height 10 gets no points but keeps both dimensions.
  if (uint64_t{pcl_pc2.width} * pcl_pc2.height == 0) {
    pcl_cloud.header = pcl_pc2.header;
    pcl_cloud.points.clear();
    pcl_cloud.width = pcl_pc2.width;
    pcl_cloud.height = pcl_pc2.height;
    // The message field is a byte, so only the value 1 counts as dense.
    pcl_cloud.is_dense = pcl_pc2.is_dense == 1;
    return;
  }
  pcl::fromPCLPointCloud2(pcl_pc2, pcl_cloud);
}
}  // namespace detail

}  // namespace pcl_conversions

namespace pcl
{

// Returns the index of the first field with that name, or -1 when none matches.
inline int getFieldIndex(
  const sensor_msgs::msg::PointCloud2 & cloud, const std::string & field_name)
{
  for (size_t i = 0; i < cloud.fields.size(); ++i) {
    if (cloud.fields[i].name == field_name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Joins the names with single spaces, e.g. "x y z rgb"; a cloud without fields gives an empty
// string.
inline std::string getFieldsList(const sensor_msgs::msg::PointCloud2 & cloud)
{
  std::string result;
  for (const auto & field : cloud.fields) {
    result += (result.empty() ? "" : " ") + field.name;
  }
  return result;
}

/** pcl::PointCloud<T> <=> PointCloud2; the field layout is PCL's own. **/

template<typename T>
void toROSMsg(const pcl::PointCloud<T> & pcl_cloud, sensor_msgs::msg::PointCloud2 & cloud)
{
  // The temporary's buffer is swapped into the message rather than copied a second time.
  pcl::PCLPointCloud2 pcl_pc2;
  pcl::toPCLPointCloud2(pcl_cloud, pcl_pc2);
  pcl_conversions::moveFromPCL(pcl_pc2, cloud);
}

template<typename T>
void fromROSMsg(const sensor_msgs::msg::PointCloud2 & cloud, pcl::PointCloud<T> & pcl_cloud)
{
  // The check runs before anything is copied, so a rejected message costs no data copy.
  pcl_conversions::detail::checkPointCloud2(cloud);
  pcl::PCLPointCloud2 pcl_pc2;
  pcl_conversions::toPCL(cloud, pcl_pc2);
  pcl_conversions::detail::fromCheckedPCL(pcl_pc2, pcl_cloud);
}

// After the call, cloud.data holds the empty buffer of the fresh pcl_pc2, while cloud's other
// fields are left as they were.
template<typename T>
void moveFromROSMsg(sensor_msgs::msg::PointCloud2 & cloud, pcl::PointCloud<T> & pcl_cloud)
{
  // The check comes before the swap, so if it throws, cloud keeps its data.
  pcl_conversions::detail::checkPointCloud2(cloud);
  pcl::PCLPointCloud2 pcl_pc2;
  pcl_conversions::moveToPCL(cloud, pcl_pc2);
  pcl_conversions::detail::fromCheckedPCL(pcl_pc2, pcl_cloud);
}

}  // namespace pcl
