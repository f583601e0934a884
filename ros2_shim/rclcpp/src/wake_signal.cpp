/*
 * A generation counter with a condition variable lets a wait set sleep until something notifies
 * it, and a WakeLink holds a weak pointer to the signal an entity should wake, so a link never
 * keeps a signal alive.
 */
#include "rclcpp/detail/wake_signal.hpp"

namespace rclcpp
{
namespace detail
{

void WakeSignal::notify()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under the mutex so a waiter cannot miss it between its check and its sleep;
    // notify_all runs after unlocking.
    ++generation_;
  }
  cv_.notify_all();
}

std::uint64_t WakeSignal::generation() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

void WakeSignal::wait_until(std::uint64_t seen, Clock::time_point deadline) const
{
  std::unique_lock<std::mutex> lock(mutex_);
  auto changed = [&] { return generation_ != seen; };
  // An untimed wait serves the maximum time point that wait_for uses for an unlimited wait.
  if (deadline == Clock::time_point::max()) {
    cv_.wait(lock, changed);
  } else {
    cv_.wait_until(lock, deadline, changed);
  }
}

void WakeLink::set(const std::shared_ptr<WakeSignal> & signal)
{
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = signal;
}

void WakeLink::clear_if(const std::shared_ptr<WakeSignal> & signal)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Clears only when the link still targets this signal; a link set to another signal is left
  // alone.
  if (target_.lock() == signal) {
    target_.reset();
  }
}

bool WakeLink::is(const std::shared_ptr<WakeSignal> & signal) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return target_.lock() == signal;
}

// Locks the target under the link mutex but notifies outside it; returns false when no signal is
// linked or the linked one is gone.
bool WakeLink::notify() const
{
  std::shared_ptr<WakeSignal> target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = target_.lock();
  }
  if (!target) {
    return false;
  }
  target->notify();
  return true;
}

}  // namespace detail
}  // namespace rclcpp
