/*
 * Tests rclcpp::Node parameter reads, set-parameter callbacks that can reject a change, node
 * identity and graph counts, the rule that entities use a callback group of their own node, and
 * logger level filtering. Most cases use the RclcppTest fixture, whose init call takes the process
 * arguments before any node is made. The logging case is a plain TEST that only uses named
 * loggers.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry_msgs/msg/point.hpp"
#include "rclcpp_fixture.hpp"

namespace
{

using geometry_msgs::msg::Point;

class NodeTest : public RclcppTest
{
};

// Turns the -p overrides given to init into declared parameters when the node is built, so that
// get_parameter can find them by name.
rclcpp::NodeOptions from_overrides()
{
  rclcpp::NodeOptions options;
  options.automatically_declare_parameters_from_overrides(true);
  return options;
}

TEST_F(NodeTest, TypedParameterReadsFromCommandLineOverrides)
{
  // Each "-p name:=value" is typed from its text: 4 becomes an integer, true a bool, 0.25 a double
  // and custom.yaml a string, and the typed reads below check each one.
  init(
    {"-p", "executors:=4", "-p", "tracker_config:=custom.yaml", "-p", "close_cam1:=true", "-p",
     "ratio:=0.25"});
  auto node = std::make_shared<rclcpp::Node>("object_detect", from_overrides());

  int executors = 1;
  EXPECT_TRUE(node->get_parameter("executors", executors));
  EXPECT_EQ(executors, 4);  // 64-bit ROS integer narrowed to int
  std::string config;
  EXPECT_TRUE(node->get_parameter("tracker_config", config));
  EXPECT_EQ(config, "custom.yaml");
  bool closed = false;
  EXPECT_TRUE(node->get_parameter("close_cam1", closed));
  EXPECT_TRUE(closed);
  // ratio is stored as a double and the float overload converts it; 0.25 is exact in both types,
  // so it compares equal to 0.25f.
  float ratio = 0;
  EXPECT_TRUE(node->get_parameter("ratio", ratio));
  EXPECT_FLOAT_EQ(ratio, 0.25f);

  int cameras = 2;
  EXPECT_FALSE(node->get_parameter("cameras", cameras));
  EXPECT_EQ(cameras, 2);  // untouched when absent
  // get_parameter_or returns the given default, here 7, for a name that was never declared or
  // overridden.
  EXPECT_EQ(node->get_parameter_or("cameras", 7), 7);

  // Reading a string parameter into an int throws instead of converting.
  EXPECT_THROW(
    node->get_parameter("tracker_config", executors),
    rclcpp::exceptions::InvalidParameterTypeException);
}

TEST_F(NodeTest, ParameterChangesPassTheNodeCallbacks)
{
  auto node = std::make_shared<rclcpp::Node>("tunable");
  // Declaring with 0.5 makes the parameter a double, so as_double in the callback works for both
  // sets below.
  node->declare_parameter("cam1.cam_height", 0.5);
  std::vector<std::string> seen;
  // The callback sees each proposed parameter before it is stored. Returning successful=false
  // rejects the set, so the value stays at 0.7 after the -1.0 attempt, and both attempts are
  // recorded in seen.
  auto handle =
    node->add_on_set_parameters_callback([&](const std::vector<rclcpp::Parameter> & parameters) {
      rcl_interfaces::msg::SetParametersResult result;
      result.successful = true;
      for (const auto & parameter : parameters) {
        seen.push_back(parameter.get_name());
        if (parameter.as_double() < 0) {
          result.successful = false;
          result.reason = "negative height";
        }
      }
      return result;
    });
  EXPECT_TRUE(node->set_parameter(rclcpp::Parameter("cam1.cam_height", 0.7)).successful);
  EXPECT_FALSE(node->set_parameter(rclcpp::Parameter("cam1.cam_height", -1.0)).successful);
  EXPECT_DOUBLE_EQ(node->get_parameter("cam1.cam_height").as_double(), 0.7);
  EXPECT_EQ(seen.size(), 2u);

  handle.reset();  // releasing the handle unregisters the callback
  // With no callback registered, -1.0 is accepted and seen keeps its two entries.
  EXPECT_TRUE(node->set_parameter(rclcpp::Parameter("cam1.cam_height", -1.0)).successful);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(NodeTest, IdentityLoggerAndGraphCounts)
{
  // The relative namespace "robot" gains a leading slash, and the logger name joins namespace and
  // node with a dot instead of a slash.
  auto node = std::make_shared<rclcpp::Node>("detector", "robot");
  EXPECT_STREQ(node->get_name(), "detector");
  EXPECT_STREQ(node->get_namespace(), "/robot");
  EXPECT_STREQ(node->get_fully_qualified_name(), "/robot/detector");
  EXPECT_STREQ(node->get_logger().get_name(), "robot.detector");
  EXPECT_EQ(node->get_node_options().context(), rclcpp::contexts::get_global_default_context());

  // The relative and the absolute name both resolve to /robot/exception_handle, so the two
  // publishers and the one subscription meet there.
  auto first = node->create_publisher<Point>("exception_handle", 1);
  auto second = node->create_publisher<Point>("/robot/exception_handle", 1);
  auto subscription = node->create_subscription<Point>("exception_handle", 1, [](const Point &) {});
  EXPECT_EQ(node->count_publishers("exception_handle"), 2u);
  EXPECT_EQ(node->count_subscribers("/robot/exception_handle"), 1u);
  EXPECT_EQ(first->get_subscription_count(), 1u);
  EXPECT_EQ(subscription->get_publisher_count(), 2u);
  // Dropping the last pointer to a publisher removes it from the graph counts straight away.
  second.reset();
  EXPECT_EQ(node->count_publishers("exception_handle"), 1u);
}

TEST_F(NodeTest, EntitiesNeedAGroupOfTheirOwnNode)
{
  auto node = std::make_shared<rclcpp::Node>("owner");
  auto other = std::make_shared<rclcpp::Node>("stranger");
  // The group belongs to other, so handing it to node's subscription or timer throws
  // MissingGroupNodeException.
  auto foreign = other->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive);
  rclcpp::SubscriptionOptions options;
  options.callback_group = foreign;
  EXPECT_THROW(
    node->create_subscription<Point>(
      "t", 1, [](const Point &) {}, options),
    rclcpp::exceptions::MissingGroupNodeException);
  EXPECT_THROW(
    node->create_wall_timer(
      std::chrono::milliseconds(1), [] {}, foreign),
    rclcpp::exceptions::MissingGroupNodeException);
  // A negative period is refused with std::invalid_argument even when no group is given.
  EXPECT_THROW(
    node->create_wall_timer(std::chrono::milliseconds(-1), [] {}), std::invalid_argument);
}

}  // namespace

namespace
{

TEST(LoggingTest, LevelsFilterAndInheritAlongDottedNames)
{
  auto parent = rclcpp::get_logger("quiet_parent");
  // The child's name is the parent's name plus ".child". While the child has no level of its own,
  // it follows the parent's level.
  auto child = parent.get_child("child");
  EXPECT_STREQ(child.get_name(), "quiet_parent.child");

  testing::internal::CaptureStderr();
  // At the default level, debug is filtered out and info passes.
  RCLCPP_DEBUG(child, "hidden %d", 1);
  RCLCPP_INFO(child, "shown %d", 2);
  // Raising the parent to Error hides the child's warning but not its error.
  parent.set_level(rclcpp::Logger::Level::Error);
  RCLCPP_WARN_STREAM(child, "hidden " << 3);
  RCLCPP_ERROR_STREAM(child, "shown " << 4);
  // A level set on the child overrides the inherited one, so debug output returns.
  child.set_level(rclcpp::Logger::Level::Debug);
  RCLCPP_DEBUG(child, "shown %s", "5");
  for (int i = 0; i < 3; ++i) {
    // The _ONCE macro logs only on its first pass through this statement, so three iterations
    // print "once" one time, which find == rfind checks.
    RCLCPP_ERROR_ONCE(child, "once");
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
  // Each printed line carries its severity tag and the logger name in brackets followed by ": ".
  for (const char * expected :
       {"[INFO]", "shown 2", "[ERROR]", "shown 4", "[DEBUG]", "shown 5", "[quiet_parent.child]: "})
  {
    EXPECT_NE(out.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(out.find("once"), out.rfind("once"));
}

}  // namespace
