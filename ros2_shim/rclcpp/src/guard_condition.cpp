/*
 * Implements a guard condition as an atomic triggered flag plus a wake link. trigger sets the flag
 * and notifies whatever executor is linked, and take_triggered reads and clears the flag in one
 * step. Construction refuses a null or uninitialised context.
 */
#include "rclcpp/guard_condition.hpp"

#include <stdexcept>

#include "refusal.hpp"

namespace rclcpp
{

GuardCondition::GuardCondition(rclcpp::Context::SharedPtr context) : context_(std::move(context))
{
  if (!context_) {
    throw std::invalid_argument("context argument unexpectedly nullptr");
  }
  detail::refuse_unless_initialised(*context_, "failed to create guard condition");
}

GuardCondition::~GuardCondition() = default;

rclcpp::Context::SharedPtr GuardCondition::get_context() const
{
  return context_;
}

void GuardCondition::trigger()
{
  triggered_.store(true);
  wake_link_.notify();
}

bool GuardCondition::exchange_in_use_by_wait_set_state(bool in_use_state)
{
  // Returns the previous state, so a caller learns whether another wait set already holds this
  // guard condition.
  return in_use_by_wait_set_.exchange(in_use_state);
}

bool GuardCondition::is_triggered() const
{
  return triggered_.load();
}

bool GuardCondition::take_triggered()
{
  return triggered_.exchange(false);
}

detail::WakeLink & GuardCondition::wake_link()
{
  return wake_link_;
}

}  // namespace rclcpp
