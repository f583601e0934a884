/*
 * Options given when a publisher is created: an intra-process setting and a callback group, with
 * the templated form adding an allocator pointer that is null by default. PublisherOptions fixes
 * the allocator type to std::allocator<void>.
 */
#pragma once

#include <memory>

#include "rclcpp/callback_group.hpp"
#include "rclcpp/subscription_options.hpp"

namespace rclcpp
{

struct PublisherOptionsBase
{
  IntraProcessSetting use_intra_process_comm = IntraProcessSetting::NodeDefault;
  /// Only kept for source compatibility: publishers run no callbacks here.
  rclcpp::CallbackGroup::SharedPtr callback_group = nullptr;
};

template<typename Allocator>
struct PublisherOptionsWithAllocator : public PublisherOptionsBase
{
  std::shared_ptr<Allocator> allocator = nullptr;

  PublisherOptionsWithAllocator() {}

  // Copies the base fields and leaves the allocator pointer empty.
  explicit PublisherOptionsWithAllocator(const PublisherOptionsBase & publisher_options_base)
  : PublisherOptionsBase(publisher_options_base)
  {
  }
};

using PublisherOptions = PublisherOptionsWithAllocator<std::allocator<void>>;

}  // namespace rclcpp
