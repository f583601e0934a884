/*
 * Checks that a PointCloud2's size fields agree before any code reads its bytes. It checks that
 * the point count fits in 32 bits, that the data holds exactly row_step times height bytes, that
 * each row has room for width points of point_step bytes, and that every field lies inside one
 * point. Any failure throws pcl::InvalidConversionException through reject, with a message naming
 * the sizes involved.
 */
#include "pcl_conversions/detail/point_cloud2_check.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <pcl/exceptions.h>

#include "sensor_msgs/msg/point_field.hpp"
#include "sensor_msgs/point_cloud2_iterator.hpp"

namespace pcl_conversions
{
namespace detail
{
namespace
{

[[noreturn]] void reject(const std::string & why)
{
  throw pcl::InvalidConversionException(
    "malformed PointCloud2, " + why, nullptr, "pcl_conversions");
}

}  // namespace

void checkPointCloud2(const sensor_msgs::msg::PointCloud2 & cloud)
{
  // Multiplying in 64 bits keeps two uint32 values from wrapping; for example, 70000 x 70000 =
  // 4.9e9 exceeds 4294967295 and is rejected.
  const uint64_t points = uint64_t{cloud.width} * cloud.height;
  if (points > std::numeric_limits<uint32_t>::max()) {
    reject(
      "width " + std::to_string(cloud.width) + " x height " + std::to_string(cloud.height) +
      " points exceed 32 bits");
  }
  const uint64_t expected = uint64_t{cloud.row_step} * cloud.height;
  // This runs before the empty-cloud return, so even a cloud with no points must have data.size()
  // equal to row_step x height.
  if (cloud.data.size() != expected) {
    reject(
      "data holds " + std::to_string(cloud.data.size()) + " bytes, row_step " +
      std::to_string(cloud.row_step) + " x height " + std::to_string(cloud.height) + " = " +
      std::to_string(expected));
  }
  // The remaining checks only guard reads of points, so a cloud with no points has nothing left to
  // check.
  if (points == 0) {
    return;
  }
  // Rows may be padded but never short; for example, width 10 and point_step 16 need row_step of
  // at least 160.
  if (uint64_t{cloud.width} * cloud.point_step > cloud.row_step) {
    reject(
      "row_step " + std::to_string(cloud.row_step) + " is less than width " +
      std::to_string(cloud.width) + " x point_step " + std::to_string(cloud.point_step));
  }
  for (const auto & field : cloud.fields) {
    uint64_t bytes = 0;
    try {
      // sizeOfPointField throws std::runtime_error for an unknown datatype, and that is turned
      // into the same exception that every other rejection uses.
      bytes = static_cast<uint64_t>(sensor_msgs::sizeOfPointField(field.datatype));
    } catch (const std::runtime_error &) {
      reject("field " + field.name + " has unknown datatype " + std::to_string(field.datatype));
    }
    // A count of 0 counts as one element; for example, FLOAT32 (4 bytes) with count 3 at offset 8
    // needs a point_step of at least 20.
    const uint64_t count = field.count == 0 ? 1 : field.count;
    if (uint64_t{field.offset} + count * bytes > cloud.point_step) {
      reject(
        "field " + field.name + " at offset " + std::to_string(field.offset) +
        " does not fit in point_step " + std::to_string(cloud.point_step));
    }
  }
}

}  // namespace detail
}  // namespace pcl_conversions
