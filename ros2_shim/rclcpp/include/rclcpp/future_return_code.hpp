/*
 * Result of spin_until_future_complete: SUCCESS when the future became ready, TIMEOUT when the
 * time ran out, and INTERRUPTED when cancel() or a shutdown ended the spin.
 */
#pragma once

#include <ostream>
#include <string>

namespace rclcpp
{

enum class FutureReturnCode
{
  SUCCESS,
  INTERRUPTED,
  TIMEOUT
};

std::string to_string(const FutureReturnCode & future_return_code);
std::ostream & operator<<(std::ostream & os, const FutureReturnCode & future_return_code);

}  // namespace rclcpp
