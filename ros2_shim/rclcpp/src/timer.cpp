/*
 * Keeps a timer's period, cancel flag and next firing time under one mutex. The executor side asks
 * is_ready(), time_until_trigger() or next_call_time(), then calls call(), which claims one firing
 * and moves the schedule forward. cancel() and reset() change the state and then wake the callback
 * group. Firing times are kept on steady_clock; the clock passed in is only held and returned by
 * get_clock().
 */
#include "rclcpp/timer.hpp"

#include <stdexcept>

#include "rclcpp/callback_group.hpp"
#include "refusal.hpp"

namespace rclcpp
{

TimerBase::TimerBase(
  Clock::SharedPtr clock, std::chrono::nanoseconds period, rclcpp::Context::SharedPtr context)
: clock_(std::move(clock)), context_(std::move(context)), period_(period)
{
  // Zero is accepted and leaves the timer ready again right after each call.
  if (period < std::chrono::nanoseconds::zero()) {
    throw std::invalid_argument("timer period cannot be negative");
  }
  // rcl gives each timer a guard condition on the context.
  detail::refuse_unless_initialised(*context_, "Couldn't initialize rcl timer handle");
  // The first firing is one period after construction.
  next_call_ = std::chrono::steady_clock::now() + period_;
}

TimerBase::~TimerBase() = default;

void TimerBase::cancel()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    canceled_ = true;
  }
  // notify_owner takes mutex_ itself, so it runs after the lock above is released.
  notify_owner();
}

bool TimerBase::is_canceled()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return canceled_;
}

void TimerBase::reset()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    canceled_ = false;
    // Restarts the schedule from now rather than keeping the old phase.
    next_call_ = std::chrono::steady_clock::now() + period_;
  }
  notify_owner();
}

Clock::SharedPtr TimerBase::get_clock()
{
  return clock_;
}

std::chrono::nanoseconds TimerBase::time_until_trigger()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (canceled_) {
    return std::chrono::nanoseconds::max();
  }
  // Negative once the firing time has passed; a canceled timer reports the maximum instead.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
    next_call_ - std::chrono::steady_clock::now());
}

bool TimerBase::is_ready()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return !canceled_ && std::chrono::steady_clock::now() >= next_call_;
}

bool TimerBase::call()
{
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (canceled_ || now < next_call_) {
    return false;
  }
  next_call_ += period_;
  // Example: period 100 ms, next_call_ 1000 ms, now 1350 ms. next_call_ becomes 1100 and behind is
  // 250, so 250/100 + 1 = 3 periods are added, giving 1400, the first slot after now.
  if (next_call_ <= now) {
    if (period_.count() == 0) {
      // With a zero period, the timer stays due at now.
      next_call_ = now;
    } else {
      // Keep the phase but drop the periods that were missed entirely.
      const auto behind = now - next_call_;
      next_call_ += (behind / period_ + 1) * period_;
    }
  }
  return true;
}

bool TimerBase::exchange_in_use_by_wait_set_state(bool in_use_state)
{
  return in_use_by_wait_set_.exchange(in_use_state);
}

std::chrono::steady_clock::time_point TimerBase::next_call_time() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // time_point::max() makes a canceled timer sort after every pending one.
  return canceled_ ? std::chrono::steady_clock::time_point::max() : next_call_;
}

void TimerBase::set_callback_group(const std::shared_ptr<CallbackGroup> & group)
{
  std::lock_guard<std::mutex> lock(mutex_);
  callback_group_ = group;
}

void TimerBase::notify_owner() const
{
  std::shared_ptr<CallbackGroup> group;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    group = callback_group_.lock();
  }
  if (group) {
    group->notify();
  }
}

}  // namespace rclcpp
