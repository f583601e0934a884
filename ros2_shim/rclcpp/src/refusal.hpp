// What rcl answers when an entity is made on a context that was never
// initialised or has been shut down, thrown as rclcpp throws it.
#pragma once

#include <string>

#include "rclcpp/context.hpp"
#include "rclcpp/node_interfaces/node_base_interface.hpp"

namespace rclcpp
{
namespace detail
{

// Guard conditions, wait sets and timers (through their guard condition):
// RCL_RET_NOT_INIT.  `prefix` is rclcpp's, empty where it adds none.
void refuse_unless_initialised(const rclcpp::Context & context, const std::string & prefix);

// Publishers and subscriptions: their node is invalid once its context is,
// RCL_RET_NODE_INVALID; checked before the topic name, as rcl does.
std::string resolve_topic_of_new_entity(
  rclcpp::node_interfaces::NodeBaseInterface & node_base, const std::string & topic,
  const std::string & prefix);

}  // namespace detail
}  // namespace rclcpp
