/*
 * Turns a sensor_msgs Image into an OpenCV matrix of the encoding's own type. The size fields are
 * checked against each other and against the data length before any pixel is touched. Matching
 * byte order yields a view into the message bytes. Other byte orders yield a packed copy with
 * every element's bytes reversed. Empty images yield a fresh owning matrix.
 */
#include "message_pixels.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "cv_bridge/cv_bridge.h"

namespace cv_bridge
{
namespace detail
{
namespace
{

constexpr bool kHostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Builds the detail text for error messages, such as "[mono16] 640x480 step 1280 data 614400".
std::string describe(const sensor_msgs::msg::Image & source)
{
  return "[" + source.encoding + "] " + std::to_string(source.width) + "x" +
         std::to_string(source.height) + " step " + std::to_string(source.step) + " data " +
         std::to_string(source.data.size());
}

}  // namespace

MessagePixels messagePixels(const sensor_msgs::msg::Image & source)
{
  const int cv_type = getCvType(source.encoding);
  // These are bytes per channel and the channel count, so CV_16UC3 gives 2 and 3.
  const uint64_t element_bytes = CV_ELEM_SIZE1(cv_type);
  const uint64_t channels = CV_MAT_CN(cv_type);

  // cv::Mat takes int rows and columns, so larger dimensions are refused before the casts below.
  if (
    source.width > static_cast<uint32_t>(INT_MAX) || source.height > static_cast<uint32_t>(INT_MAX))
  {
    throw Exception("Image is wrongly formed: dimensions too large, " + describe(source));
  }
  // The product is computed in 64 bits so it cannot wrap. For example, 640 x 2 x 3 = 3840, and a
  // larger step is accepted as row padding.
  const uint64_t row_bytes = uint64_t{source.width} * element_bytes * channels;
  if (uint64_t{source.step} < row_bytes) {
    throw Exception(
      "Image is wrongly formed: step < width * byte_depth * num_channels, " + describe(source));
  }
  // The data size must equal height times step exactly, e.g. 480 x 3840 = 1843200; extra or short
  // data is refused.
  if (uint64_t{source.height} * source.step != source.data.size()) {
    throw Exception("Image is wrongly formed: height * step != data size, " + describe(source));
  }

  const int rows = static_cast<int>(source.height);
  const int cols = static_cast<int>(source.width);
  // OpenCV itself refuses a step that is not a multiple of one channel's
  // size (cv::Exception), empty images included, as under the real bridge.
  auto * data = const_cast<uint8_t *>(source.data.data());
  const cv::Mat view(rows, cols, cv_type, data, source.step);
  if (rows == 0 || cols == 0) {
    // An empty image gets its own matrix of the right shape and type instead of the view.
    return {cv::Mat(rows, cols, cv_type), false};
  }

  // Single-byte elements have no byte order, so 8-bit images are never swapped.
  const bool swap_bytes = element_bytes > 1 && (source.is_bigendian != 0) != kHostIsBigEndian;
  if (!swap_bytes) {
    // The message outlives this view only through the caller's tracking.
    return {view, true};
  }

  // compact has no row padding. Only row_bytes per row are copied, so padding bytes in the message
  // are skipped.
  cv::Mat compact(rows, cols, cv_type);
  const uint64_t elements_per_row = uint64_t{source.width} * channels;
  for (int r = 0; r < rows; ++r) {
    uint8_t * out = compact.ptr<uint8_t>(r);
    std::memcpy(out, view.ptr<uint8_t>(r), row_bytes);
    for (uint64_t e = 0; e < elements_per_row; ++e) {
      // This reverses each element in place, so a 16-bit element stored as 0x12 0x34 becomes 0x34
      // 0x12.
      std::reverse(out + e * element_bytes, out + (e + 1) * element_bytes);
    }
  }
  return {compact, false};
}

}  // namespace detail
}  // namespace cv_bridge
