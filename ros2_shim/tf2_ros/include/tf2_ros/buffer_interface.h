/*
 * Converts times between tf2's chrono types, builtin_interfaces messages and rclcpp types, and
 * declares the look-ups every ROS-facing buffer offers. The message converters go through the
 * tf2::detail stamp helpers, and the rclcpp converters go through signed nanosecond counts.
 * BufferInterface declares a single-time and a fixed-frame form of both lookupTransform and
 * canTransform, each taking a timeout.
 */
#ifndef TF2_ROS__BUFFER_INTERFACE_H_
#define TF2_ROS__BUFFER_INTERFACE_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "builtin_interfaces/msg/duration.hpp"
#include "builtin_interfaces/msg/time.hpp"
#include "geometry_msgs/msg/transform_stamped.hpp"
#include "rclcpp/duration.hpp"
#include "rclcpp/time.hpp"
#include "tf2/buffer_core.h"
#include "tf2/detail/stamp_conversion.h"
#include "tf2/exceptions.h"
#include "tf2/time.h"

namespace tf2_ros
{

inline builtin_interfaces::msg::Time toMsg(const tf2::TimePoint & t)
{
  return tf2::detail::toStamp(t);
}

inline tf2::TimePoint fromMsg(const builtin_interfaces::msg::Time & time_msg)
{
  return tf2::detail::fromStamp(time_msg);
}

inline builtin_interfaces::msg::Duration toMsg(const tf2::Duration & t)
{
  // Treating the duration as a time since the epoch reuses toStamp's split into sec and nanosec.
  const tf2::TimePoint as_time(t);
  const builtin_interfaces::msg::Time parts = toMsg(as_time);
  builtin_interfaces::msg::Duration duration_msg;
  duration_msg.sec = parts.sec;
  duration_msg.nanosec = parts.nanosec;
  return duration_msg;
}

inline tf2::Duration fromMsg(const builtin_interfaces::msg::Duration & duration_msg)
{
  // For example, sec 2 with nanosec 500000000 gives 2.5 s.
  return std::chrono::seconds(duration_msg.sec) + std::chrono::nanoseconds(duration_msg.nanosec);
}

inline double timeToSec(const builtin_interfaces::msg::Time & time_msg)
{
  return tf2::timeToSec(fromMsg(time_msg));
}

inline tf2::TimePoint fromRclcpp(const rclcpp::Time & time)
{
  // Only the nanosecond count is kept; the clock type of the rclcpp::Time is dropped.
  return tf2::TimePoint(std::chrono::nanoseconds(time.nanoseconds()));
}

inline rclcpp::Time toRclcpp(const tf2::TimePoint & time)
{
  // The result carries rclcpp::Time's default clock type, whatever clock the value came from.
  return rclcpp::Time(static_cast<std::int64_t>(time.time_since_epoch().count()));
}

inline tf2::Duration fromRclcpp(const rclcpp::Duration & duration)
{
  return tf2::Duration(std::chrono::nanoseconds(duration.nanoseconds()));
}

inline rclcpp::Duration toRclcpp(const tf2::Duration & duration)
{
  return rclcpp::Duration(std::chrono::nanoseconds(duration));
}

// What every ROS-facing buffer offers: look-ups that may block up to a timeout.
class BufferInterface
{
public:
  // Virtual, so deleting a buffer through this interface runs the derived destructor.
  virtual ~BufferInterface() = default;

  virtual geometry_msgs::msg::TransformStamped lookupTransform(
    const std::string & target_frame, const std::string & source_frame, const tf2::TimePoint & time,
    const tf2::Duration timeout) const = 0;

  virtual geometry_msgs::msg::TransformStamped lookupTransform(
    const std::string & target_frame, const tf2::TimePoint & target_time,
    const std::string & source_frame, const tf2::TimePoint & source_time,
    const std::string & fixed_frame, const tf2::Duration timeout) const = 0;

  // With a null errstr no failure message is returned.
  virtual bool canTransform(
    const std::string & target_frame, const std::string & source_frame, const tf2::TimePoint & time,
    const tf2::Duration timeout, std::string * errstr = nullptr) const = 0;

  virtual bool canTransform(
    const std::string & target_frame, const tf2::TimePoint & target_time,
    const std::string & source_frame, const tf2::TimePoint & source_time,
    const std::string & fixed_frame, const tf2::Duration timeout,
    std::string * errstr = nullptr) const = 0;
};

}  // namespace tf2_ros

#endif  // TF2_ROS__BUFFER_INTERFACE_H_
