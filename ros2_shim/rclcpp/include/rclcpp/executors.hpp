/*
 * Free spin helpers for a single node. spin_node_until_future_complete lends a node to a caller's
 * executor for one wait and takes it back afterwards, even when the spin throws. The
 * spin_until_future_complete overloads wrap it with an executor of their own, and the second
 * overload accepts any node type that offers get_node_base_interface().
 */
#pragma once

#include <chrono>
#include <future>
#include <memory>

#include "rclcpp/executor.hpp"
#include "rclcpp/executors/multi_threaded_executor.hpp"
#include "rclcpp/executors/single_threaded_executor.hpp"
#include "rclcpp/node_interfaces/node_base_interface.hpp"

namespace rclcpp
{

class Node;

/// Runs the node's ready work once on a temporary single-threaded executor.
void spin_some(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr);
void spin_some(std::shared_ptr<rclcpp::Node> node_ptr);

/// Spins the node on a temporary single-threaded executor until shutdown.
void spin(rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr);
void spin(std::shared_ptr<rclcpp::Node> node_ptr);

namespace executors
{

template<typename FutureT, typename TimeRepT = int64_t, typename TimeT = std::milli>
rclcpp::FutureReturnCode spin_node_until_future_complete(
  rclcpp::Executor & executor, rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr,
  const FutureT & future,
  std::chrono::duration<TimeRepT, TimeT> timeout = std::chrono::duration<TimeRepT, TimeT>(-1))
{
  // add_node is called with notify left at true, and it throws std::runtime_error when the node
  // already belongs to an executor, in which case nothing is spun.
  executor.add_node(node_ptr);
  auto code = rclcpp::FutureReturnCode::INTERRUPTED;
  try {
    code = executor.spin_until_future_complete(future, timeout);
  } catch (...) {
    // Removing the node before rethrowing leaves it free, so a later add_node on this executor or
    // another one does not fail because of it.
    executor.remove_node(node_ptr);
    throw;
  }
  executor.remove_node(node_ptr);
  return code;
}

using rclcpp::executors::MultiThreadedExecutor;
using rclcpp::executors::SingleThreadedExecutor;

}  // namespace executors

template<typename FutureT, typename TimeRepT = int64_t, typename TimeT = std::milli>
rclcpp::FutureReturnCode spin_until_future_complete(
  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_ptr, const FutureT & future,
  std::chrono::duration<TimeRepT, TimeT> timeout = std::chrono::duration<TimeRepT, TimeT>(-1))
{
  // The executor exists only for this call, so once the call returns the node no longer belongs to
  // any executor.
  rclcpp::executors::SingleThreadedExecutor executor;
  return executors::spin_node_until_future_complete<FutureT>(executor, node_ptr, future, timeout);
}

template<typename NodeT, typename FutureT, typename TimeRepT = int64_t, typename TimeT = std::milli>
rclcpp::FutureReturnCode spin_until_future_complete(
  std::shared_ptr<NodeT> node_ptr, const FutureT & future,
  std::chrono::duration<TimeRepT, TimeT> timeout = std::chrono::duration<TimeRepT, TimeT>(-1))
{
  return rclcpp::spin_until_future_complete(node_ptr->get_node_base_interface(), future, timeout);
}

}  // namespace rclcpp
