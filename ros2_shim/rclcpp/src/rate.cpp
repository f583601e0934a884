/*
 * Paces a loop on the steady clock. The constructors fix a positive period, and sleep() waits
 * until one period after the last interval, keeping the phase when the loop is on time and
 * restarting it when the loop is late.
 */
#include "rclcpp/rate.hpp"

#include <stdexcept>
#include <thread>

namespace rclcpp
{

// Example: a rate of 10 gives 100000000 ns. A rate above 1e9 truncates to 0 ns, which the
// delegated constructor rejects. NaN fails the comparison and throws here.
WallRate::WallRate(double rate)
: WallRate(std::chrono::nanoseconds(
    rate > 0.0 ? static_cast<int64_t>(1e9 / rate)
               : throw std::invalid_argument("rate must be greater than 0")))
{
}

WallRate::WallRate(std::chrono::nanoseconds period)
: period_(period), last_interval_(std::chrono::steady_clock::now())
{
  if (period_ <= std::chrono::nanoseconds::zero()) {
    throw std::invalid_argument("period must be greater than 0");
  }
}

bool WallRate::sleep()
{
  const auto now = std::chrono::steady_clock::now();
  const auto next = last_interval_ + period_;
  // When the loop is late by any amount, the schedule restarts from now and no missed periods are
  // made up.
  if (now >= next) {
    last_interval_ = now;
    return false;
  }
  std::this_thread::sleep_until(next);
  last_interval_ = next;
  return true;
}

void WallRate::reset()
{
  last_interval_ = std::chrono::steady_clock::now();
}

std::chrono::nanoseconds WallRate::period() const
{
  return period_;
}

}  // namespace rclcpp
