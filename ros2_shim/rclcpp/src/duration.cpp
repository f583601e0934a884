/*
 * Stores a signed duration as one int64 count of nanoseconds and converts it to and from seconds,
 * std::chrono, rcl and message forms. Arithmetic throws instead of wrapping: sums and differences
 * are checked with the overflow helpers, and scaling is computed in long double before its range
 * checks.
 */
#include "rclcpp/duration.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "rclcpp/utilities.hpp"

namespace rclcpp
{
namespace
{
constexpr int64_t kNanosPerSecond = 1000000000LL;
}  // namespace

// nanoseconds is not limited to below one second, so (1, 1500000000) gives 2.5 s.
Duration::Duration(int32_t seconds, uint32_t nanoseconds)
: nanoseconds_(static_cast<int64_t>(seconds) * kNanosPerSecond + nanoseconds)
{
}

Duration::Duration(std::chrono::nanoseconds nanoseconds) : nanoseconds_(nanoseconds.count())
{
}

Duration::Duration(const builtin_interfaces::msg::Duration & duration_msg)
: Duration(duration_msg.sec, duration_msg.nanosec)
{
}

Duration::Duration(const rcl_duration_t & duration) : nanoseconds_(duration.nanoseconds)
{
}

Duration & Duration::operator=(const builtin_interfaces::msg::Duration & duration_msg)
{
  *this = Duration(duration_msg);
  return *this;
}

Duration::operator builtin_interfaces::msg::Duration() const
{
  builtin_interfaces::msg::Duration msg;
  // Floor division: -1.5 s is {sec: -2, nanosec: 5e8}; saturate at the int32 range.
  int64_t seconds = nanoseconds_ / kNanosPerSecond;
  // Division truncates toward zero, so -1.5 s first gives seconds -1 and rest -500000000 before
  // the adjustment below moves them to -2 and 500000000.
  int64_t rest = nanoseconds_ % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --seconds;
  }
  // Out-of-range values clamp to the largest or smallest message, keeping nanosec within [0, 1e9).
  if (seconds > std::numeric_limits<int32_t>::max()) {
    msg.sec = std::numeric_limits<int32_t>::max();
    msg.nanosec = static_cast<uint32_t>(kNanosPerSecond - 1);
  } else if (seconds < std::numeric_limits<int32_t>::min()) {
    msg.sec = std::numeric_limits<int32_t>::min();
    msg.nanosec = 0;
  } else {
    msg.sec = static_cast<int32_t>(seconds);
    msg.nanosec = static_cast<uint32_t>(rest);
  }
  return msg;
}

bool Duration::operator==(const Duration & rhs) const
{
  return nanoseconds_ == rhs.nanoseconds_;
}
bool Duration::operator!=(const Duration & rhs) const
{
  return nanoseconds_ != rhs.nanoseconds_;
}
bool Duration::operator<(const Duration & rhs) const
{
  return nanoseconds_ < rhs.nanoseconds_;
}
bool Duration::operator<=(const Duration & rhs) const
{
  return nanoseconds_ <= rhs.nanoseconds_;
}
bool Duration::operator>=(const Duration & rhs) const
{
  return nanoseconds_ >= rhs.nanoseconds_;
}
bool Duration::operator>(const Duration & rhs) const
{
  return nanoseconds_ > rhs.nanoseconds_;
}

Duration Duration::operator+(const Duration & rhs) const
{
  if (add_will_overflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::overflow_error("addition leads to int64_t overflow");
  }
  if (add_will_underflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::underflow_error("addition leads to int64_t underflow");
  }
  return from_nanoseconds(nanoseconds_ + rhs.nanoseconds_);
}

Duration & Duration::operator+=(const Duration & rhs)
{
  *this = *this + rhs;
  return *this;
}

Duration Duration::operator-(const Duration & rhs) const
{
  if (sub_will_overflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::overflow_error("duration subtraction leads to int64_t overflow");
  }
  if (sub_will_underflow(nanoseconds_, rhs.nanoseconds_)) {
    throw std::underflow_error("duration subtraction leads to int64_t underflow");
  }
  return from_nanoseconds(nanoseconds_ - rhs.nanoseconds_);
}

Duration & Duration::operator-=(const Duration & rhs)
{
  *this = *this - rhs;
  return *this;
}

Duration Duration::operator*(double scale) const
{
  // NaN or infinite scales throw before any multiplication.
  if (!std::isfinite(scale)) {
    throw std::runtime_error("abnormal scale in rclcpp::Duration");
  }
  // long double keeps the product from wrapping so the range checks can compare it; the final cast
  // truncates toward zero, so 3 ns times 0.5 gives 1 ns.
  const long double scaled = static_cast<long double>(nanoseconds_) * scale;
  if (scaled > static_cast<long double>(std::numeric_limits<int64_t>::max())) {
    throw std::overflow_error("duration scaling leads to int64_t overflow");
  }
  if (scaled < static_cast<long double>(std::numeric_limits<int64_t>::min())) {
    throw std::underflow_error("duration scaling leads to int64_t underflow");
  }
  return from_nanoseconds(static_cast<int64_t>(scaled));
}

Duration & Duration::operator*=(double scale)
{
  *this = *this * scale;
  return *this;
}

Duration Duration::max()
{
  // int32 max seconds plus 999999999 ns, the largest duration a message can hold and far below the
  // int64 limit.
  return Duration(std::numeric_limits<int32_t>::max(), 999999999);
}

Duration Duration::from_seconds(double seconds)
{
  // Rounds to the nearest nanosecond, so 1e-10 s gives 0 and 2.6e-9 s gives 3 ns.
  return from_nanoseconds(static_cast<int64_t>(std::llround(seconds * 1e9)));
}

Duration Duration::from_nanoseconds(rcl_duration_value_t nanoseconds)
{
  // Sets the count directly, with no split into seconds and nanoseconds.
  Duration duration;
  duration.nanoseconds_ = nanoseconds;
  return duration;
}

rcl_duration_value_t Duration::nanoseconds() const
{
  return nanoseconds_;
}

double Duration::seconds() const
{
  // A double holds whole nanoseconds exactly only up to 2^53, about 104 days.
  return static_cast<double>(nanoseconds_) * 1e-9;
}

}  // namespace rclcpp
