#pragma once

#include <string>

#include "sensor_msgs/msg/camera_info.hpp"

// The camera-info values a camera refuses at start-up, where it then waits
// for a better one.  Each check names the value and the rule it breaks, or
// is empty; object_detect_replay checks its cameras with these before it
// starts the node, so that a bad value stops it instead of a silent wait.
namespace quorvane
{

// fx, fy, cx, cy as the camera keeps them (floats): finite, focal lengths of
// one pixel or more.  "has fx = 0.8, a focal length under 1 pixel".
std::string intrinsicsFault(const sensor_msgs::msg::CameraInfo & info);

// The image size the camera sizes its tables by: neither side 0, none too
// large.  "claims a 65536x65536 image, more than 8192 pixels a side".
std::string imageSizeFault(const sensor_msgs::msg::CameraInfo & info);

}  // namespace quorvane
