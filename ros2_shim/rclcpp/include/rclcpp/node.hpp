/*
 * Declares Node, the object through which user code creates its publishers, subscriptions, timers
 * and parameters. Creating a publisher or subscription is handed to the free create_publisher or
 * create_subscription function together with node_base_. A timer is built here from a checked
 * period and the base's context, then passed to add_timer to be placed in its callback group.
 * Parameter calls forward to the NodeParameters object, and the template forms convert between
 * ParameterT and the stored parameters.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rcl_interfaces/msg/set_parameters_result.hpp"
#include "rclcpp/callback_group.hpp"
#include "rclcpp/clock.hpp"
#include "rclcpp/context.hpp"
#include "rclcpp/create_publisher.hpp"
#include "rclcpp/create_subscription.hpp"
#include "rclcpp/logger.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/node_interfaces/node_base_interface.hpp"
#include "rclcpp/node_interfaces/node_parameters.hpp"
#include "rclcpp/node_interfaces/node_parameters_interface.hpp"
#include "rclcpp/node_options.hpp"
#include "rclcpp/parameter.hpp"
#include "rclcpp/parameter_value.hpp"
#include "rclcpp/publisher.hpp"
#include "rclcpp/publisher_options.hpp"
#include "rclcpp/qos.hpp"
#include "rclcpp/subscription.hpp"
#include "rclcpp/subscription_options.hpp"
#include "rclcpp/time.hpp"
#include "rclcpp/timer.hpp"

namespace rclcpp
{

class TimeSource;

/// A node: a name in a namespace, its parameters, clock and logger, and the
/// publishers, subscriptions and timers created through it.  Executors take
/// it through get_node_base_interface().
class Node : public std::enable_shared_from_this<Node>
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(Node)

  explicit Node(const std::string & node_name, const NodeOptions & options = NodeOptions());
  explicit Node(
    const std::string & node_name, const std::string & namespace_,
    const NodeOptions & options = NodeOptions());
  virtual ~Node();

  // Copying is disabled; the node is shared by pointer, and enable_shared_from_this lets the
  // node's own code obtain that pointer.
  Node(const Node &) = delete;
  Node & operator=(const Node &) = delete;

  const char * get_name() const;
  const char * get_namespace() const;
  const char * get_fully_qualified_name() const;
  rclcpp::Logger get_logger() const;

  rclcpp::CallbackGroup::SharedPtr create_callback_group(
    rclcpp::CallbackGroupType group_type, bool automatically_add_to_executor_with_node = true);

  template<
    typename MessageT, typename AllocatorT = std::allocator<void>,
    typename PublisherT = rclcpp::Publisher<MessageT, AllocatorT>>
  std::shared_ptr<PublisherT> create_publisher(
    const std::string & topic_name, const rclcpp::QoS & qos,
    const PublisherOptionsWithAllocator<AllocatorT> & options =
      PublisherOptionsWithAllocator<AllocatorT>())
  {
    // The template arguments pass through unchanged, so a custom PublisherT or allocator reaches
    // the free function.
    return rclcpp::create_publisher<MessageT, AllocatorT, PublisherT>(
      node_base_, topic_name, qos, options);
  }

  template<
    typename MessageT, typename CallbackT, typename AllocatorT = std::allocator<void>,
    typename SubscriptionT = rclcpp::Subscription<MessageT, AllocatorT>>
  std::shared_ptr<SubscriptionT> create_subscription(
    const std::string & topic_name, const rclcpp::QoS & qos, CallbackT && callback,
    const SubscriptionOptionsWithAllocator<AllocatorT> & options =
      SubscriptionOptionsWithAllocator<AllocatorT>())
  {
    return rclcpp::create_subscription<MessageT, CallbackT, AllocatorT, SubscriptionT>(
      node_base_, topic_name, qos, std::forward<CallbackT>(callback), options);
  }

  /// A timer on the steady clock in `group` (default: the node's default group).
  template<typename DurationRepT = int64_t, typename DurationT = std::milli, typename CallbackT>
  typename rclcpp::WallTimer<CallbackT>::SharedPtr create_wall_timer(
    std::chrono::duration<DurationRepT, DurationT> period, CallbackT callback,
    rclcpp::CallbackGroup::SharedPtr group = nullptr)
  {
    // to_period runs first, so a negative period throws std::invalid_argument before any timer is
    // built.
    auto timer = rclcpp::WallTimer<CallbackT>::make_shared(
      to_period(period), std::move(callback), node_base_->get_context());
    add_timer(timer, group);
    return timer;
  }

  // Parameters: see rclcpp::node_interfaces::NodeParameters.
  const rclcpp::ParameterValue & declare_parameter(
    const std::string & name, const rclcpp::ParameterValue & default_value,
    bool ignore_override = false);
  const rclcpp::ParameterValue & declare_parameter(
    const std::string & name, rclcpp::ParameterType type, bool ignore_override = false);

  template<typename ParameterT>
  auto declare_parameter(
    const std::string & name, const ParameterT & default_value, bool ignore_override = false)
  {
    // This forwards to NodeParameters, which decides the stored type for ParameterT, and auto
    // takes the return type from that call.
    return node_parameters_->declare_parameter<ParameterT>(name, default_value, ignore_override);
  }

  /// Declares "<namespace_>.<key>" for every entry; returns the values they got.
  template<typename ParameterT>
  std::vector<ParameterT> declare_parameters(
    const std::string & namespace_, const std::map<std::string, ParameterT> & parameters,
    bool ignore_overrides = false)
  {
    std::vector<ParameterT> values;
    for (const auto & entry : parameters) {
      // An empty namespace_ declares the bare key. Example: namespace_ "pid" with {"kp": 1.0,
      // "ki": 0.1} declares "pid.ki" and then "pid.kp", because std::map iterates in key order,
      // and the returned vector follows that same order.
      const std::string name = namespace_.empty() ? entry.first : namespace_ + "." + entry.first;
      // Declarations are not undone: if one throws, the ones made before it stay declared.
      values.push_back(declare_parameter<ParameterT>(name, entry.second, ignore_overrides));
    }
    return values;
  }

  void undeclare_parameter(const std::string & name);
  bool has_parameter(const std::string & name) const;
  rcl_interfaces::msg::SetParametersResult set_parameter(const rclcpp::Parameter & parameter);
  std::vector<rcl_interfaces::msg::SetParametersResult> set_parameters(
    const std::vector<rclcpp::Parameter> & parameters);
  rcl_interfaces::msg::SetParametersResult set_parameters_atomically(
    const std::vector<rclcpp::Parameter> & parameters);

  rclcpp::Parameter get_parameter(const std::string & name) const;
  bool get_parameter(const std::string & name, rclcpp::Parameter & parameter) const;

  /// False when absent; a parameter of another type raises
  /// rclcpp::exceptions::InvalidParameterTypeException.
  template<typename ParameterT>
  bool get_parameter(const std::string & name, ParameterT & parameter) const
  {
    return node_parameters_->get_parameter<ParameterT>(name, parameter);
  }

  template<typename ParameterT>
  bool get_parameter_or(
    const std::string & name, ParameterT & parameter, const ParameterT & alternative_value) const
  {
    return node_parameters_->get_parameter_or<ParameterT>(name, parameter, alternative_value);
  }

  template<typename ParameterT>
  ParameterT get_parameter_or(const std::string & name, const ParameterT & alternative_value) const
  {
    // ParameterT must be default-constructible, and the bool returned by the three-argument form
    // is discarded.
    ParameterT parameter;
    get_parameter_or(name, parameter, alternative_value);
    return parameter;
  }

  std::vector<rclcpp::Parameter> get_parameters(const std::vector<std::string> & names) const;

  /// Parameters under "<prefix>.", keyed by the rest of their name.
  template<typename ParameterT>
  bool get_parameters(const std::string & prefix, std::map<std::string, ParameterT> & values) const
  {
    // Entries already in values under other keys are kept, and entries with matching keys are
    // overwritten; operator[] requires ParameterT to be default-constructible. found is taken
    // straight from get_parameters_by_prefix.
    std::map<std::string, rclcpp::Parameter> parameters;
    const bool found = node_parameters_->get_parameters_by_prefix(prefix, parameters);
    for (const auto & entry : parameters) {
      values[entry.first] = static_cast<ParameterT>(entry.second.get_value<ParameterT>());
    }
    return found;
  }

  std::vector<rclcpp::ParameterType> get_parameter_types(
    const std::vector<std::string> & names) const;

  using OnSetParametersCallbackHandle = rclcpp::node_interfaces::OnSetParametersCallbackHandle;
  using OnParametersSetCallbackType =
    rclcpp::node_interfaces::NodeParametersInterface::OnParametersSetCallbackType;

  OnSetParametersCallbackHandle::SharedPtr add_on_set_parameters_callback(
    OnParametersSetCallbackType callback);
  void remove_on_set_parameters_callback(const OnSetParametersCallbackHandle * const handler);

  size_t count_publishers(const std::string & topic_name) const;
  size_t count_subscribers(const std::string & topic_name) const;

  rclcpp::Clock::SharedPtr get_clock();
  // The const overload returns a ConstSharedPtr, so the clock cannot be changed through a const
  // node.
  rclcpp::Clock::ConstSharedPtr get_clock() const;
  /// The node's ROS time: the system time, or "/clock" with use_sim_time.
  rclcpp::Time now() const;

  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr get_node_base_interface();
  rclcpp::node_interfaces::NodeParametersInterface::SharedPtr get_node_parameters_interface();

  const rclcpp::NodeOptions & get_node_options() const;

private:
  template<typename DurationRepT, typename DurationT>
  static std::chrono::nanoseconds to_period(std::chrono::duration<DurationRepT, DurationT> period)
  {
    // A zero period is accepted; only a negative period throws.
    if (period < std::chrono::duration<DurationRepT, DurationT>::zero()) {
      throw std::invalid_argument("timer period cannot be negative");
    }
    // Periods beyond the nanosecond range saturate instead of wrapping.
    constexpr auto max_period = std::chrono::nanoseconds::max();
    // The comparison is done in long double nanoseconds so that the comparison itself cannot
    // overflow. Example: std::chrono::hours(3000000) is 1.08e19 ns, above nanoseconds::max()
    // (about 9.22e18), so it becomes max instead of a wrapped value.
    if (
      std::chrono::duration<long double, std::nano>(period) >
      std::chrono::duration<long double, std::nano>(max_period))
    {
      return max_period;
    }
    // duration_cast truncates toward zero: a duration<double> of 1.5 ns gives 1 ns, and 100 ms
    // with the default milli ratio gives 100000000 ns.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(period);
  }

  void add_timer(
    const rclcpp::TimerBase::SharedPtr & timer, rclcpp::CallbackGroup::SharedPtr group);

  // Members are initialized in this declaration order, whatever order the constructor lists them
  // in; node_options_ keeps the options for get_node_options().
  const rclcpp::NodeOptions node_options_;
  rclcpp::node_interfaces::NodeBaseInterface::SharedPtr node_base_;
  std::shared_ptr<rclcpp::node_interfaces::NodeParameters> node_parameters_;
  rclcpp::Clock::SharedPtr clock_;
  // A unique_ptr to the forward-declared TimeSource needs the complete type wherever it is
  // destroyed, so ~Node must be defined where TimeSource is complete.
  std::unique_ptr<rclcpp::TimeSource> time_source_;
  rclcpp::Logger logger_;
};

}  // namespace rclcpp
