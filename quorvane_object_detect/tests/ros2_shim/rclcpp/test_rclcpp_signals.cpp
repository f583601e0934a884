// Signals reach the whole process, so these cases live in their own program.
#include <signal.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "rclcpp_fixture.hpp"

namespace
{

using namespace std::chrono_literals;

TEST(SignalsTest, SignalShutsDownAndEndsSpin)
{
  struct Case
  {
    int signal;
    rclcpp::SignalHandlerOptions options;
  };
  // Each case pairs a signal with handler options that cover it. All covers both signals, SigTerm
  // only SIGTERM and SigInt only SIGINT. init can run again on each pass because the shutdown at
  // the end of the loop uninstalls the handlers.
  for (const auto & c :
       {Case{SIGINT, rclcpp::SignalHandlerOptions::All},
        Case{SIGTERM, rclcpp::SignalHandlerOptions::SigTerm},
        Case{SIGINT, rclcpp::SignalHandlerOptions::SigInt}})
  {
    const char * argv[] = {"test"};
    rclcpp::init(1, argv, rclcpp::InitOptions(), c.options);
    ASSERT_TRUE(rclcpp::signal_handlers_installed());
    auto node = std::make_shared<rclcpp::Node>("signalled");
    rclcpp::executors::MultiThreadedExecutor executor(rclcpp::ExecutorOptions(), 2);
    executor.add_node(node->get_node_base_interface());
    // spin runs on a second thread so that this thread can raise the signal once the executor
    // reports it is spinning.
    auto spun = std::async(std::launch::async, [&] { executor.spin(); });
    ASSERT_TRUE(eventually([&] { return executor.is_spinning(); }));

    // The handler shuts down the global context with the reason "signal handler", and that ends
    // spin.
    ASSERT_EQ(raise(c.signal), 0);
    ASSERT_EQ(spun.wait_for(30s), std::future_status::ready) << "spin did not end";
    spun.get();
    EXPECT_FALSE(rclcpp::ok());
    EXPECT_EQ(rclcpp::contexts::get_global_default_context()->shutdown_reason(), "signal handler");

    EXPECT_FALSE(rclcpp::shutdown());  // already shut down, but it uninstalls
    EXPECT_FALSE(rclcpp::signal_handlers_installed());
  }
}

TEST(SignalsTest, ContextsThatOptOutSurviveTheSignal)
{
  rclcpp::InitOptions options;
  // With shutdown_on_signal false, the global context stays ok after SIGINT, while the second
  // context, initialised with default options, is shut down.
  options.shutdown_on_signal = false;
  const char * argv[] = {"test"};
  rclcpp::init(1, argv, options);
  auto other = std::make_shared<rclcpp::Context>();
  other->init(1, argv);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(eventually([&] { return !other->is_valid(); }));
  EXPECT_TRUE(rclcpp::ok());
  rclcpp::shutdown();
}

TEST(SignalsTest, ProcessMayEndWithoutShutdown)
{
  // The threadsafe death-test style runs the child by re-executing the test binary. The child must
  // exit with code 0 even though rclcpp::shutdown is never called.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      const char * argv[] = {"test"};
      rclcpp::init(1, argv);
      auto node = std::make_shared<rclcpp::Node>("left_running");
      std::exit(0);
    },
    testing::ExitedWithCode(0), "");
}

}  // namespace
