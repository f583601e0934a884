/*
 * Implements a time point as signed nanoseconds tagged with a clock type. Comparisons and
 * Time-minus-Time require both sides to share a clock type and throw std::runtime_error otherwise.
 * Adding or subtracting a Duration keeps this time's clock type and throws overflow_error or
 * underflow_error before int64 arithmetic would wrap. Conversion to and from
 * builtin_interfaces::msg::Time splits the count into whole seconds and a nanosecond part in [0,
 * 1e9).
 */
#include "rclcpp/time.hpp"

#include <limits>
#include <stdexcept>
#include <string>

#include "rclcpp/utilities.hpp"

namespace rclcpp
{
namespace
{
constexpr int64_t kNanosPerSecond = 1000000000LL;

void require_same_clock(rcl_clock_type_t lhs, rcl_clock_type_t rhs, const char * what)
{
  if (lhs != rhs) {
    // Clock types are printed as their integer values.
    throw std::runtime_error(
      std::string("can't ") + what + " times with different time sources [" + std::to_string(lhs) +
      " != " + std::to_string(rhs) + "]");
  }
}
}  // namespace

Time::Time(int32_t seconds, uint32_t nanoseconds, rcl_clock_type_t clock_type)
{
  // Only the seconds are checked. Nanoseconds are added unchecked, so (1, 1500000000) stores
  // 2500000000 ns.
  if (seconds < 0) {
    throw std::runtime_error("cannot store a negative time point in rclcpp::Time");
  }
  // Widening before the multiply keeps int32 seconds times 1e9 inside int64.
  rcl_time_.nanoseconds = static_cast<int64_t>(seconds) * kNanosPerSecond + nanoseconds;
  rcl_time_.clock_type = clock_type;
}

Time::Time(int64_t nanoseconds, rcl_clock_type_t clock_type)
{
  rcl_time_.nanoseconds = nanoseconds;
  rcl_time_.clock_type = clock_type;
}

Time::Time(const builtin_interfaces::msg::Time & time_msg, rcl_clock_type_t clock_type)
: Time(time_msg.sec, time_msg.nanosec, clock_type)
{
}

Time::Time(const rcl_time_point_t & time_point) : rcl_time_(time_point)
{
}

Time::operator builtin_interfaces::msg::Time() const
{
  builtin_interfaces::msg::Time msg;
  // Division truncates toward zero, so a negative remainder is shifted into [0, 1e9). Example: -1
  // ns gives seconds 0 and rest -1, which become rest 999999999 and seconds -1.
  int64_t seconds = rcl_time_.nanoseconds / kNanosPerSecond;
  int64_t rest = rcl_time_.nanoseconds % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --seconds;
  }
  msg.sec = static_cast<int32_t>(seconds);
  msg.nanosec = static_cast<uint32_t>(rest);
  return msg;
}

// Goes through the message constructor, so negative seconds throw, and the clock type becomes that
// constructor's default rather than this object's.
Time & Time::operator=(const builtin_interfaces::msg::Time & time_msg)
{
  *this = Time(time_msg);
  return *this;
}

bool Time::operator==(const rclcpp::Time & rhs) const
{
  require_same_clock(rcl_time_.clock_type, rhs.rcl_time_.clock_type, "compare");
  return rcl_time_.nanoseconds == rhs.rcl_time_.nanoseconds;
}

bool Time::operator!=(const rclcpp::Time & rhs) const
{
  return !(*this == rhs);
}

bool Time::operator<(const rclcpp::Time & rhs) const
{
  require_same_clock(rcl_time_.clock_type, rhs.rcl_time_.clock_type, "compare");
  return rcl_time_.nanoseconds < rhs.rcl_time_.nanoseconds;
}

bool Time::operator<=(const rclcpp::Time & rhs) const
{
  // The derived operators all go through operator<, so they also throw on mismatched clock types.
  return !(rhs < *this);
}
bool Time::operator>=(const rclcpp::Time & rhs) const
{
  return !(*this < rhs);
}
bool Time::operator>(const rclcpp::Time & rhs) const
{
  return rhs < *this;
}

Time Time::operator+(const rclcpp::Duration & rhs) const
{
  // There is no clock check: a Duration has no clock type, and the result keeps this one's.
  if (add_will_overflow(rcl_time_.nanoseconds, rhs.nanoseconds())) {
    throw std::overflow_error("addition leads to int64_t overflow");
  }
  if (add_will_underflow(rcl_time_.nanoseconds, rhs.nanoseconds())) {
    throw std::underflow_error("addition leads to int64_t underflow");
  }
  return Time(rcl_time_.nanoseconds + rhs.nanoseconds(), rcl_time_.clock_type);
}

Duration Time::operator-(const rclcpp::Time & rhs) const
{
  require_same_clock(rcl_time_.clock_type, rhs.rcl_time_.clock_type, "subtract");
  if (sub_will_overflow(rcl_time_.nanoseconds, rhs.rcl_time_.nanoseconds)) {
    throw std::overflow_error("time subtraction leads to int64_t overflow");
  }
  if (sub_will_underflow(rcl_time_.nanoseconds, rhs.rcl_time_.nanoseconds)) {
    throw std::underflow_error("time subtraction leads to int64_t underflow");
  }
  return Duration::from_nanoseconds(rcl_time_.nanoseconds - rhs.rcl_time_.nanoseconds);
}

Time Time::operator-(const rclcpp::Duration & rhs) const
{
  if (sub_will_overflow(rcl_time_.nanoseconds, rhs.nanoseconds())) {
    throw std::overflow_error("time subtraction leads to int64_t overflow");
  }
  if (sub_will_underflow(rcl_time_.nanoseconds, rhs.nanoseconds())) {
    throw std::underflow_error("time subtraction leads to int64_t underflow");
  }
  return Time(rcl_time_.nanoseconds - rhs.nanoseconds(), rcl_time_.clock_type);
}

Time & Time::operator+=(const rclcpp::Duration & rhs)
{
  *this = *this + rhs;
  return *this;
}

Time & Time::operator-=(const rclcpp::Duration & rhs)
{
  *this = *this - rhs;
  return *this;
}

rcl_time_point_value_t Time::nanoseconds() const
{
  return rcl_time_.nanoseconds;
}

double Time::seconds() const
{
  // Converted to double, so values above 2^53 ns lose precision.
  return static_cast<double>(rcl_time_.nanoseconds) * 1e-9;
}

rcl_clock_type_t Time::get_clock_type() const
{
  return rcl_time_.clock_type;
}

Time Time::max(rcl_clock_type_t clock_type)
{
  // The largest value the message form can carry: int32 max seconds plus 999999999 ns.
  return Time(std::numeric_limits<int32_t>::max(), 999999999, clock_type);
}

Time operator+(const rclcpp::Duration & lhs, const rclcpp::Time & rhs)
{
  // Duration plus Time gives the same result as Time plus Duration.
  return rhs + lhs;
}

}  // namespace rclcpp
