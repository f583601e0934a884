/*
 * Holds a subscription's resolved topic, QoS, message type and context, plus a mutex-guarded queue
 * of received messages stamped with their wall-clock receive time. deliver() queues a message,
 * trims the queue to the keep-last depth and wakes whoever waits: the callback group and, while
 * the flag is set, a wait set. Consumers check has_message() and pull messages with take_next().
 * Destruction removes the subscription from the bus.
 */
#include "rclcpp/subscription_base.hpp"

#include <chrono>

#include "rclcpp/detail/topic_bus.hpp"
#include "refusal.hpp"

namespace rclcpp
{
namespace
{

// Wall-clock nanoseconds since the epoch, used as the receive time of each message.
int64_t system_now_ns()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
           std::chrono::system_clock::now().time_since_epoch())
    .count();
}

}  // namespace

SubscriptionBase::SubscriptionBase(
  rclcpp::node_interfaces::NodeBaseInterface * node_base, const std::string & topic_name,
  const rclcpp::QoS & qos, std::type_index message_type)
: topic_name_(
    detail::resolve_topic_of_new_entity(*node_base, topic_name, "could not create subscription")),
  qos_(qos),
  message_type_(message_type),
  context_(node_base->get_context())
{
}

SubscriptionBase::~SubscriptionBase()
{
  detail::bus_remove_subscription(this);
}

const char * SubscriptionBase::get_topic_name() const
{
  return topic_name_.c_str();
}

rclcpp::QoS SubscriptionBase::get_actual_qos() const
{
  return qos_;
}

size_t SubscriptionBase::get_publisher_count() const
{
  return detail::bus_count_matched_publishers(*this);
}

// Returns the previous flag; the pointer argument is ignored.
bool SubscriptionBase::exchange_in_use_by_wait_set_state(void *, bool in_use_state)
{
  return in_use_by_wait_set_.exchange(in_use_state);
}

const std::type_index & SubscriptionBase::message_type() const
{
  return message_type_;
}

void SubscriptionBase::deliver(std::shared_ptr<const void> message)
{
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(Received{std::move(message), system_now_ns()});
    // Keep-last drops the oldest; depth 0 still keeps the newest message.
    if (qos_.history() != HistoryPolicy::KeepAll) {
      const size_t depth = qos_.depth() > 0 ? qos_.depth() : 1;
      // Example: depth 3 with four queued messages pops the oldest, leaving the newest three.
      // KeepAll never trims.
      while (queue_.size() > depth) {
        queue_.pop_front();
      }
    }
  }
  // Called after the lock is released, because notify_ready takes queue_mutex_ itself and
  // std::mutex is not recursive.
  notify_ready();
}

void SubscriptionBase::notify_ready()
{
  std::shared_ptr<CallbackGroup> group;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // The group is held weakly. Locking copies it out so notify runs without queue_mutex_ held,
    // and an expired group is skipped.
    group = callback_group_.lock();
  }
  // Both may wait on it: the executor serving its group and a wait set.
  if (group) {
    group->notify();
  }
  if (in_use_by_wait_set_.load()) {
    wait_set_link_.notify();
  }
}

bool SubscriptionBase::has_message() const
{
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return !queue_.empty();
}

std::shared_ptr<const void> SubscriptionBase::take_next(rclcpp::MessageInfo & message_info)
{
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (queue_.empty()) {
    return nullptr;
  }
  Received received = std::move(queue_.front());
  queue_.pop_front();
  // Both timestamps are set to the receive time. An empty queue returns nullptr above.
  message_info.set_timestamps(received.received_ns, received.received_ns);
  return std::move(received.message);
}

detail::WakeLink & SubscriptionBase::wait_set_link()
{
  return wait_set_link_;
}

void SubscriptionBase::set_callback_group(const std::shared_ptr<CallbackGroup> & group)
{
  std::lock_guard<std::mutex> lock(queue_mutex_);
  // Stored as a weak reference, so the subscription does not keep its group alive.
  callback_group_ = group;
}

rclcpp::Context::SharedPtr SubscriptionBase::get_context() const
{
  return context_;
}

}  // namespace rclcpp
