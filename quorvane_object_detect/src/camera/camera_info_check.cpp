#include "quorvane_object_detect/camera_info_check.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace quorvane
{
namespace
{

// Larger than any depth camera's image: camera 2's floor table holds 12 bytes
// a pixel, 200 MB at the limit.
constexpr uint32_t kMaxImageSide = 8192;
constexpr uint64_t kMaxImagePixels = 4096 * 4096;
// Below one pixel a focal length is a driver's placeholder: every ray would
// leave the camera almost sideways, and no frame would give a point.
constexpr float kMinFocalLength = 1.0F;

}  // namespace

std::string intrinsicsFault(const sensor_msgs::msg::CameraInfo & info)
{
  // Every depth pixel is divided by the focal lengths: a driver that has not
  // been calibrated yet (all zero) would turn each frame into infinities.
  const struct
  {
    const char * name;
    float value;
    bool focal;
  } values[] = {
    {"fx", static_cast<float>(info.k[0]), true},
    {"fy", static_cast<float>(info.k[4]), true},
    {"cx", static_cast<float>(info.k[2]), false},
    {"cy", static_cast<float>(info.k[5]), false}};
  for (const auto & v : values) {
    if (!std::isfinite(v.value)) {
      return fmt::format("has {} = {}, not a finite number", v.name, v.value);
    }
    if (v.focal && v.value < kMinFocalLength) {
      return fmt::format(
        "has {} = {}, a focal length under {} pixel", v.name, v.value, kMinFocalLength);
    }
  }
  return {};
}

std::string imageSizeFault(const sensor_msgs::msg::CameraInfo & info)
{
  // The moving-obstacle detector, the trash tracker and camera 2's floor
  // table are set up once, from this size: without one they would never be;
  // a corrupt one would ask for the machine's memory.
  if (info.width == 0 || info.height == 0) {
    return fmt::format("has no image size: {}x{}", info.width, info.height);
  }
  if (info.width > kMaxImageSide || info.height > kMaxImageSide) {
    return fmt::format(
      "claims a {}x{} image, more than {} pixels a side", info.width, info.height, kMaxImageSide);
  }
  if (uint64_t{info.width} * info.height > kMaxImagePixels) {
    return fmt::format(
      "claims a {}x{} image, more than {} pixels", info.width, info.height, kMaxImagePixels);
  }
  return {};
}

}  // namespace quorvane
