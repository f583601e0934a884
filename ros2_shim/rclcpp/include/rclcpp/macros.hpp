// Smart-pointer aliases every rclcpp class declares.
#pragma once

#include <memory>
#include <utility>

// This expands to declarations, so it must sit inside a class body; for example,
// RCLCPP_DISABLE_COPY(Foo) deletes Foo's copy constructor and copy assignment, and as a result no
// move operations are implicitly declared either.
#define RCLCPP_DISABLE_COPY(...)             \
  __VA_ARGS__(const __VA_ARGS__ &) = delete; \
  __VA_ARGS__ & operator=(const __VA_ARGS__ &) = delete;

// Taking __VA_ARGS__ lets a type name that contains commas, such as a template with two arguments,
// pass through as one argument.
#define RCLCPP_SHARED_PTR_DEFINITIONS(...)                             \
  using SharedPtr = std::shared_ptr<__VA_ARGS__>;                      \
  using ConstSharedPtr = std::shared_ptr<const __VA_ARGS__>;           \
  template<typename... Args>                                           \
  static std::shared_ptr<__VA_ARGS__> make_shared(Args &&... args)     \
  {                                                                    \
    return std::make_shared<__VA_ARGS__>(std::forward<Args>(args)...); \
  }

#define RCLCPP_WEAK_PTR_DEFINITIONS(...)      \
  using WeakPtr = std::weak_ptr<__VA_ARGS__>; \
  using ConstWeakPtr = std::weak_ptr<const __VA_ARGS__>;

// make_unique is a member and calls new directly, so it can reach a private constructor, which
// std::make_shared in the macro above cannot.
#define RCLCPP_UNIQUE_PTR_DEFINITIONS(...)                                             \
  using UniquePtr = std::unique_ptr<__VA_ARGS__>;                                      \
  template<typename... Args>                                                           \
  static std::unique_ptr<__VA_ARGS__> make_unique(Args &&... args)                     \
  {                                                                                    \
    return std::unique_ptr<__VA_ARGS__>(new __VA_ARGS__(std::forward<Args>(args)...)); \
  }

#define RCLCPP_SMART_PTR_DEFINITIONS(...)    \
  RCLCPP_SHARED_PTR_DEFINITIONS(__VA_ARGS__) \
  RCLCPP_WEAK_PTR_DEFINITIONS(__VA_ARGS__)   \
  RCLCPP_UNIQUE_PTR_DEFINITIONS(__VA_ARGS__)

// This gives the same shared and weak aliases and make_shared, but UniquePtr without make_unique.
// The helper macro can be defined further down because macros expand where they are used.
#define RCLCPP_SMART_PTR_DEFINITIONS_NOT_COPYABLE(...) \
  RCLCPP_SHARED_PTR_DEFINITIONS(__VA_ARGS__)           \
  RCLCPP_WEAK_PTR_DEFINITIONS(__VA_ARGS__)             \
  RCLCPP_UNIQUE_PTR_ALIAS_ONLY(__VA_ARGS__)

#define RCLCPP_UNIQUE_PTR_ALIAS_ONLY(...) using UniquePtr = std::unique_ptr<__VA_ARGS__>;

#define RCLCPP_SMART_PTR_ALIASES_ONLY(...)                   \
  using SharedPtr = std::shared_ptr<__VA_ARGS__>;            \
  using ConstSharedPtr = std::shared_ptr<const __VA_ARGS__>; \
  using WeakPtr = std::weak_ptr<__VA_ARGS__>;                \
  using ConstWeakPtr = std::weak_ptr<const __VA_ARGS__>;     \
  using UniquePtr = std::unique_ptr<__VA_ARGS__>;

// The two levels make macro arguments expand before ## pastes them: with #define N 3,
// RCLCPP_STRING_JOIN(v, N) gives v3, while RCLCPP_DO_STRING_JOIN(v, N) gives vN.
#define RCLCPP_STRING_JOIN(arg1, arg2) RCLCPP_DO_STRING_JOIN(arg1, arg2)
#define RCLCPP_DO_STRING_JOIN(arg1, arg2) arg1##arg2
