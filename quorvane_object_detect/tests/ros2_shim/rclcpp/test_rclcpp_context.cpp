/*
 * Tests rclcpp::Context: its init and shutdown cycle, shutdown callbacks and reason, which
 * entities it allows before init, while valid and after shutdown, sleep that shutdown interrupts,
 * and the global functions that act on the default context. These tests do not use RclcppTest;
 * most build their own Context, and only GlobalFunctionsUseTheDefaultContext initialises the
 * global default one.
 */
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "rcl/types.h"
#include "rclcpp_fixture.hpp"
#include "std_msgs/msg/bool.hpp"

namespace
{

using namespace std::chrono_literals;

// Arguments after "--" end the ROS section, so "user_arg" stays with the program while the remap
// a:=b is taken as a ROS argument.
const char * kArgv[] = {"program", "--ros-args", "-r", "a:=b", "--", "user_arg"};
constexpr int kArgc = 6;

TEST(ContextTest, LifecycleOfInitAndShutdown)
{
  auto context = std::make_shared<rclcpp::Context>();
  EXPECT_FALSE(context->is_valid());
  context->init(kArgc, kArgv);
  EXPECT_TRUE(context->is_valid());
  EXPECT_THROW(context->init(kArgc, kArgv), rclcpp::ContextAlreadyInitialized);
  // get_arguments returns all six entries, the ROS ones included.
  EXPECT_EQ(context->get_arguments().size(), 6u);
  ASSERT_NE(context->get_global_arguments(), nullptr);

  int first = 0;
  int removed = 0;
  context->add_on_shutdown_callback([&] { ++first; });
  auto handle = context->add_on_shutdown_callback([&] { ++removed; });
  // A handle removes its callback once; a second removal finds nothing and returns false.
  EXPECT_TRUE(context->remove_on_shutdown_callback(handle));
  EXPECT_FALSE(context->remove_on_shutdown_callback(handle));

  EXPECT_TRUE(context->shutdown("done here"));
  // Only the first shutdown succeeds and runs the callbacks, so first stays at 1 and the removed
  // callback never runs.
  EXPECT_FALSE(context->shutdown("again"));  // callbacks run once per shutdown
  EXPECT_EQ(first, 1);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(context->shutdown_reason(), "done here");
  EXPECT_FALSE(context->is_valid());

  // Re-initialising also clears the stored shutdown reason.
  context->init(kArgc, kArgv);  // a shut-down context may start again
  EXPECT_TRUE(context->is_valid());
  EXPECT_EQ(context->shutdown_reason(), "");
}

// As with rclcpp on a real middleware: nothing may be made on a context that
// is not initialised, and initialising it again under a live node ends the
// process.
TEST(ContextTest, NodesAndExecutorsNeedAnInitialisedContext)
{
  auto context = std::make_shared<rclcpp::Context>();
  const auto on = [&] { return rclcpp::NodeOptions().context(context); };
  rclcpp::ExecutorOptions executor_options;
  executor_options.context = context;
  // Before init, both the node and the executor are refused.
  EXPECT_ANY_THROW(rclcpp::Node("before_init", on()));
  EXPECT_THROW(
    rclcpp::executors::SingleThreadedExecutor{executor_options}, rclcpp::exceptions::RCLError);
  context->init(0, nullptr);
  {
    rclcpp::Node node("while_valid", on());
    rclcpp::executors::SingleThreadedExecutor executor(executor_options);
  }
  context->shutdown("test");
  EXPECT_THROW(
    rclcpp::executors::SingleThreadedExecutor{executor_options}, rclcpp::exceptions::RCLError);
  // With no node alive, re-initialising after a shutdown is allowed.
  context->init(0, nullptr);  // no node lives: fine
  auto node = std::make_shared<rclcpp::Node>("outliving", on());
  context->shutdown("test");
  // The node made under the previous initialisation still lives, so init ends the process;
  // EXPECT_DEATH runs it in a child and matches the message.
  EXPECT_DEATH(context->init(0, nullptr), "Not all nodes were finished");
  node.reset();
  context->init(0, nullptr);
  context->shutdown("test");
}

// What rcl refuses on a shut-down context, thrown as rclcpp throws it: a node
// made before the shutdown can no longer make any entity.
TEST(ContextTest, EntitiesOnAShutDownContextAreRefusedAsRclRefusesThem)
{
  auto context = std::make_shared<rclcpp::Context>();
  context->init(0, nullptr);
  const auto options = rclcpp::NodeOptions().context(context);
  auto node = std::make_shared<rclcpp::Node>("made_before", options);
  rclcpp::ExecutorOptions executor_options;
  executor_options.context = context;
  context->shutdown("test");

  // Each row names an entity, how to make it, the rcl return code expected in RCLError::ret and
  // the text its what() must start with.
  struct Row
  {
    const char * entity;
    std::function<void()> make;
    rcl_ret_t ret;
    const char * what;  // the start of what()
  };
  const char * kNotValid =
    "the given context is not valid, either rcl_init() was not called or "
    "rcl_shutdown() was called.";
  // Both messages put rclcpp's own words in front of rcl's text about the invalid context.
  const std::string guard = std::string("failed to create guard condition: ") + kNotValid;
  const std::string timer = std::string("Couldn't initialize rcl timer handle: ") + kNotValid;
  const Row rows[] = {
    {"node", [&] { rclcpp::Node("late", options); }, RCL_RET_NOT_INIT, guard.c_str()},
    {"publisher", [&] { node->create_publisher<std_msgs::msg::Bool>("t", 1); },
     RCL_RET_NODE_INVALID, "could not create publisher: rcl node's context is invalid"},
    {"subscription",
     [&] {
       node->create_subscription<std_msgs::msg::Bool>(
         "t", 1, [](std_msgs::msg::Bool::ConstSharedPtr) {});
     },
     RCL_RET_NODE_INVALID, "could not create subscription: rcl node's context is invalid"},
    {"subscription, bad topic name checked later",
     [&] {
       // The context is checked before the topic name, so even an invalid name reports the
       // context.
       node->create_subscription<std_msgs::msg::Bool>(
         "1 bad", 1, [](std_msgs::msg::Bool::ConstSharedPtr) {});
     },
     RCL_RET_NODE_INVALID, "could not create subscription: rcl node's context is invalid"},
    {"wall timer", [&] { node->create_wall_timer(1s, [] {}); }, RCL_RET_NOT_INIT, timer.c_str()},
    {"guard condition", [&] { rclcpp::GuardCondition{context}; }, RCL_RET_NOT_INIT, guard.c_str()},
    {"wait set", [&] { rclcpp::WaitSet({}, {}, {}, {}, {}, {}, context); }, RCL_RET_NOT_INIT,
     kNotValid},
    {"executor", [&] { rclcpp::executors::MultiThreadedExecutor{executor_options}; },
     RCL_RET_NOT_INIT, guard.c_str()},
  };
  for (const Row & row : rows) {
    SCOPED_TRACE(row.entity);
    try {
      row.make();
      ADD_FAILURE() << "made on a shut-down context";
    } catch (const rclcpp::exceptions::RCLError & error) {
      EXPECT_EQ(error.ret, row.ret);
      // rfind from position 0 can match only at the start, so a result of 0 means what() begins
      // with row.what.
      EXPECT_EQ(std::string(error.what()).rfind(row.what, 0), 0u) << error.what();
    }
  }
  // Unlike every entity above, a callback group can still be made after the shutdown.
  EXPECT_NO_THROW(node->create_callback_group(rclcpp::CallbackGroupType::Reentrant));
}

TEST(ContextTest, SleepEndsEarlyOnShutdown)
{
  auto context = std::make_shared<rclcpp::Context>();
  context->init(kArgc, kArgv);
  // sleep_for returns true when the whole duration passes.
  EXPECT_TRUE(context->sleep_for(1ms));
  auto slept =
    std::async(std::launch::async, [&] { return context->sleep_for(std::chrono::hours(1)); });
  // Gives the async thread time to start its hour-long sleep before shutdown wakes it.
  std::this_thread::sleep_for(10ms);
  context->shutdown("wake up");
  ASSERT_EQ(slept.wait_for(30s), std::future_status::ready);
  // false means the sleep was cut short by the shutdown; afterwards even a 1 ms sleep returns
  // false.
  EXPECT_FALSE(slept.get());
  EXPECT_FALSE(context->sleep_for(1ms));
}

TEST(ContextTest, GlobalFunctionsUseTheDefaultContext)
{
  // No fixture has initialised the default context here, so ok() is false until the init below.
  EXPECT_FALSE(rclcpp::ok());
  rclcpp::init(kArgc, kArgv, rclcpp::InitOptions(), rclcpp::SignalHandlerOptions::None);
  EXPECT_TRUE(rclcpp::ok());
  EXPECT_TRUE(rclcpp::ok(rclcpp::contexts::get_global_default_context()));
  std::atomic<int> calls{0};
  rclcpp::on_shutdown([&] { ++calls; });
  // shutdown runs the on_shutdown callbacks before it returns and records a fixed reason.
  EXPECT_TRUE(rclcpp::shutdown());
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(
    rclcpp::contexts::get_global_default_context()->shutdown_reason(),
    "user called rclcpp::shutdown()");
  EXPECT_FALSE(rclcpp::ok());
  EXPECT_FALSE(rclcpp::sleep_for(1ms));

  // Everything from "--ros-args" through "--" is dropped, leaving the program name and its own
  // argument.
  EXPECT_EQ(
    rclcpp::remove_ros_arguments(kArgc, kArgv), (std::vector<std::string>{"program", "user_arg"}));
}

TEST(ContextTest, BadRosArgumentsFailInitAndLeaveTheContextAlone)
{
  // "-r" with no remap after it is an incomplete ROS argument.
  const char * bad[] = {"program", "--ros-args", "-r"};
  auto context = std::make_shared<rclcpp::Context>();
  EXPECT_ANY_THROW(context->init(3, bad));
  EXPECT_FALSE(context->is_valid());
}

}  // namespace
