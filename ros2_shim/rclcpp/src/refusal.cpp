/*
 * Turns rcl-style refusals into thrown rclcpp::exceptions::RCLError values that carry the rcl
 * return code, a message and a source location in this file. Both public helpers check a context's
 * validity and throw before anything is created.
 */
#include "refusal.hpp"

#include "rcl/types.h"
#include "rclcpp/exceptions/exceptions.hpp"

namespace rclcpp
{
namespace detail
{
namespace
{

[[noreturn]] void refuse(rcl_ret_t ret, const char * message, const std::string & prefix, int line)
{
  // A non-empty prefix gets ": " appended so it reads as a lead-in; an empty one passes through
  // unchanged.
  throw rclcpp::exceptions::RCLError(
    rclcpp::exceptions::RCLErrorBase(ret, message, __FILE__, static_cast<size_t>(line)),
    prefix.empty() ? prefix : prefix + ": ");
}

}  // namespace

void refuse_unless_initialised(const rclcpp::Context & context, const std::string & prefix)
{
  if (!context.is_valid()) {
    refuse(
      RCL_RET_NOT_INIT,
      "the given context is not valid, either rcl_init() was not called or "
      "rcl_shutdown() was called.",
      prefix, __LINE__);
  }
}

std::string resolve_topic_of_new_entity(
  rclcpp::node_interfaces::NodeBaseInterface & node_base, const std::string & topic,
  const std::string & prefix)
{
  if (!node_base.get_context()->is_valid()) {
    refuse(RCL_RET_NODE_INVALID, "rcl node's context is invalid", prefix, __LINE__);
  }
  // Reached only with a valid context, so the name is resolved after the validity check.
  return node_base.resolve_topic_or_service_name(topic, false);
}

}  // namespace detail
}  // namespace rclcpp
