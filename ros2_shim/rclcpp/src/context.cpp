/*
 * Tracks the lifetime of a context: init parses the command line, marks the context valid and
 * records a weak reference in a process-wide registry, while shutdown marks it invalid once, runs
 * the registered shutdown callbacks and wakes every sleep_for waiter. mutex_ guards the validity
 * flag, options, reason, parsed arguments and callback list, and sleep_mutex_ guards only an
 * interruption counter that sleepers compare against. A context can be initialised again after
 * shutdown, but not while valid, and get_contexts hands out only those still valid.
 */
#include "rclcpp/context.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "rclcpp/contexts/default_context.hpp"
#include "rclcpp/detail/arguments.hpp"

namespace rclcpp
{
namespace
{

// Weak references to every initialised context, for the signal handler.
// Never destroyed, like the other process-wide tables.
std::mutex & registry_mutex()
{
  static std::mutex * mutex = new std::mutex;
  return *mutex;
}

std::vector<std::weak_ptr<Context>> & registry()
{
  static auto * contexts = new std::vector<std::weak_ptr<Context>>;
  return *contexts;
}

}  // namespace

Context::Context() = default;

Context::~Context()
{
  // A context left running would keep its callbacks pending forever.
  if (is_valid()) {
    shutdown("context destructor was called while still not shutdown");
  }
}

void Context::init(int argc, char const * const * argv, const rclcpp::InitOptions & init_options)
{
  std::vector<std::string> arguments;
  // A null argv gives no arguments and a null entry becomes an empty string, so parsing never
  // reads through a null pointer.
  for (int i = 0; i < argc && argv != nullptr; ++i) {
    arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  // Parse before touching state so a bad argument leaves the context as it was.
  auto parsed = std::make_shared<const detail::ParsedArguments>(detail::parse_arguments(arguments));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a shutdown valid_ is false again, so init may run a second time on the same context.
    if (valid_) {
      throw ContextAlreadyInitialized();
    }
    // Nodes of an earlier initialisation still counted as alive end the process here instead of
    // being carried into the new one.
    if (live_nodes_.load() != 0) {
      // As rmw_cyclonedds_cpp does when the old context is finalised.
      std::fputs(
        "Not all nodes were finished before finishing the context\n."
        "Ensure `rcl_node_fini` is called for all nodes before `rcl_context_fini`,"
        "to avoid leaking.\n",
        stderr);
      std::terminate();
    }
    valid_ = true;
    init_options_ = init_options;
    shutdown_reason_.clear();
    arguments_ = std::move(arguments);
    global_arguments_ = std::move(parsed);
  }
  std::lock_guard<std::mutex> lock(registry_mutex());
  auto & contexts = registry();
  const Context * self = this;
  // Drop the dead, and this context's entry from an earlier init.
  contexts.erase(
    std::remove_if(
      contexts.begin(), contexts.end(),
      [self](const std::weak_ptr<Context> & weak) {
        auto context = weak.lock();
        return !context || context.get() == self;
      }),
    contexts.end());
  // weak_from_this is empty unless the context is owned by a shared_ptr; such an entry is never
  // returned by get_contexts and is dropped by the next init.
  contexts.push_back(weak_from_this());
}

bool Context::is_valid() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

const rclcpp::InitOptions & Context::get_init_options() const
{
  return init_options_;
}

rclcpp::InitOptions Context::get_init_options()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return init_options_;
}

size_t Context::get_domain_id() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return init_options_.get_domain_id();
}

std::string Context::shutdown_reason() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return shutdown_reason_;
}

bool Context::shutdown(const std::string & reason)
{
  std::vector<std::shared_ptr<OnShutdownCallback>> callbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second shutdown returns false and runs no callbacks, so each callback runs at most once
    // per initialisation.
    if (!valid_) {
      return false;
    }
    valid_ = false;
    shutdown_reason_ = reason;
    // Copying the shared_ptrs lets a callback remove itself or others while the loop runs;
    // callbacks added during the loop wait for a later shutdown.
    callbacks = on_shutdown_callbacks_;
  }
  // Callbacks run unlocked: they may query or register on this context.
  for (const auto & callback : callbacks) {
    (*callback)();
  }
  interrupt_all_sleep_for();
  return true;
}

Context::OnShutdownCallback Context::on_shutdown(OnShutdownCallback callback)
{
  add_on_shutdown_callback(callback);
  return callback;
}

OnShutdownCallbackHandle Context::add_on_shutdown_callback(OnShutdownCallback callback)
{
  auto stored = std::make_shared<OnShutdownCallback>(std::move(callback));
  OnShutdownCallbackHandle handle;
  // The handle holds only a weak reference and the list holds the owner, so entries are told apart
  // by stored object and adding the same function twice gives two independent entries.
  handle.callback = stored;
  std::lock_guard<std::mutex> lock(mutex_);
  on_shutdown_callbacks_.push_back(std::move(stored));
  return handle;
}

bool Context::remove_on_shutdown_callback(const OnShutdownCallbackHandle & callback_handle)
{
  auto target = callback_handle.callback.lock();
  // An expired handle, or one whose callback was already removed, yields false.
  if (!target) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = std::find(on_shutdown_callbacks_.begin(), on_shutdown_callbacks_.end(), target);
  if (found == on_shutdown_callbacks_.end()) {
    return false;
  }
  on_shutdown_callbacks_.erase(found);
  return true;
}

std::vector<Context::OnShutdownCallback> Context::get_on_shutdown_callbacks() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<OnShutdownCallback> callbacks;
  for (const auto & callback : on_shutdown_callbacks_) {
    callbacks.push_back(*callback);
  }
  return callbacks;
}

bool Context::sleep_for(const std::chrono::nanoseconds & nanoseconds)
{
  std::unique_lock<std::mutex> lock(sleep_mutex_);
  // The counter works as a generation count: any interrupt_all_sleep_for after this point changes
  // it and ends the wait early, as does a shutdown, while an interrupt before the call has no
  // effect on it.
  const auto seen = sleep_interruptions_;
  const auto deadline = std::chrono::steady_clock::now() + nanoseconds;
  sleep_cv_.wait_until(lock, deadline, [&] { return sleep_interruptions_ != seen || !is_valid(); });
  // True only when the whole duration passed with no interruption and the context still valid, so
  // a shutdown midway returns false.
  return sleep_interruptions_ == seen && is_valid();
}

void Context::interrupt_all_sleep_for()
{
  {
    std::lock_guard<std::mutex> lock(sleep_mutex_);
    ++sleep_interruptions_;
  }
  sleep_cv_.notify_all();
}

const std::vector<std::string> & Context::get_arguments() const
{
  return arguments_;
}

std::shared_ptr<const detail::ParsedArguments> Context::get_global_arguments() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return global_arguments_;
}

std::vector<Context::SharedPtr> get_contexts()
{
  std::lock_guard<std::mutex> lock(registry_mutex());
  std::vector<Context::SharedPtr> alive;
  // Expired and shut-down contexts are skipped; expired entries stay in the table until the next
  // init prunes them.
  for (const auto & weak : registry()) {
    if (auto context = weak.lock()) {
      if (context->is_valid()) {
        alive.push_back(context);
      }
    }
  }
  return alive;
}

namespace contexts
{

DefaultContext::DefaultContext() = default;

DefaultContext::SharedPtr get_global_default_context()
{
  // Created on the first call and kept for the whole process, so every caller shares one instance.
  static DefaultContext::SharedPtr context = DefaultContext::make_shared();
  return context;
}

}  // namespace contexts
}  // namespace rclcpp
