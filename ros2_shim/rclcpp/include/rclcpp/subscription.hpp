/*
 * Binds one message type to the type-erased SubscriptionBase, which holds the topic, the QoS and
 * the queue of received messages. Messages travel as shared_ptr<const void> and are cast back to
 * MessageT here. take pulls the oldest queued message without running the callback, while
 * handle_message runs the stored callback for a message that was already taken. The options are
 * kept only so that get_options can return them.
 */
#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <utility>

#include "rclcpp/any_subscription_callback.hpp"
#include "rclcpp/macros.hpp"
#include "rclcpp/message_info.hpp"
#include "rclcpp/node_interfaces/node_base_interface.hpp"
#include "rclcpp/qos.hpp"
#include "rclcpp/subscription_base.hpp"
#include "rclcpp/subscription_options.hpp"

namespace rclcpp
{

/// A subscription to messages of one type; made by Node::create_subscription.
template<typename MessageT, typename AllocatorT = std::allocator<void>>
class Subscription : public SubscriptionBase
{
public:
  RCLCPP_SMART_PTR_DEFINITIONS(Subscription)

  using MessageSharedPtr = std::shared_ptr<MessageT>;
  using ConstMessageSharedPtr = std::shared_ptr<const MessageT>;
  using MessageUniquePtr = std::unique_ptr<MessageT>;

  // Records typeid(MessageT) in the base as the message type that the base reports through
  // message_type().
  Subscription(
    rclcpp::node_interfaces::NodeBaseInterface * node_base, const std::string & topic_name,
    const rclcpp::QoS & qos, AnySubscriptionCallback<MessageT, AllocatorT> callback,
    const rclcpp::SubscriptionOptionsWithAllocator<AllocatorT> & options)
  : SubscriptionBase(node_base, topic_name, qos, std::type_index(typeid(MessageT))),
    callback_(std::move(callback)),
    options_(options)
  {
  }

  /// Takes the oldest queued message without running the callback.
  bool take(MessageT & message_out, rclcpp::MessageInfo & message_info_out)
  {
    // The base pops the message from its queue and fills in the info, so a later take sees the
    // next message.
    auto message = take_next(message_info_out);
    if (!message) {
      return false;
    }
    // Copy-assigns the queued message into the caller's object, leaving the shared message itself
    // untouched.
    message_out = *std::static_pointer_cast<const MessageT>(message);
    return true;
  }

  void handle_message(
    const std::shared_ptr<const void> & message, const rclcpp::MessageInfo & message_info) override
  {
    // Restores the message type from the erased pointer and lets the callback wrapper choose how
    // to call the user's function.
    callback_.dispatch(std::static_pointer_cast<const MessageT>(message), message_info);
  }

  const rclcpp::SubscriptionOptionsWithAllocator<AllocatorT> & get_options() const
  {
    return options_;
  }

private:
  AnySubscriptionCallback<MessageT, AllocatorT> callback_;
  const rclcpp::SubscriptionOptionsWithAllocator<AllocatorT> options_;
};

}  // namespace rclcpp
