/*
 * Exercises tf2::BufferCore against a small frame tree built from `link`, whose arguments as used
 * here are parent, child, stamp in seconds, x, y, z and an optional yaw. A `true` fourth argument
 * to setTransform stores the link as static. The fixture holds one static link, then a moving link
 * sampled at 10 s and 11 s, then a static camera link. The tests read that chain back through
 * lookupTransform and canTransform. They check interpolation, composition and inversion, how time
 * zero resolves, the exception kind and message for each failure, stderr warnings, cache expiry,
 * input rejection, transformable-request callbacks, tree dumps and time conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tf2/buffer_core.h"
#include "tf2/exceptions.h"
#include "transform_fixtures.h"

namespace
{

using tf2_test::link;
using tf2_test::secondsOf;
using tf2_test::yawOf;

constexpr double kPi = 3.14159265358979323846;
// Absolute tolerance for every floating comparison that is not expected to be bit-exact.
constexpr double kTol = 1e-9;

// map -(static)-> odom_fusion -(moving, 10 s .. 11 s)-> base_footprint -(static)-> camera
class Tf2RobotChain : public ::testing::Test
{
protected:
  // ASSERT_TRUE aborts the fixture if any insert is rejected. The moving link goes from x = 1, yaw
  // 0 at 10 s to x = 2, yaw 90 deg at 11 s, so every lookup between those stamps interpolates.
  void SetUp() override
  {
    ASSERT_TRUE(
      buffer_.setTransform(link("map", "odom_fusion", 0, 10, 0, 0, kPi / 2), "test", true));
    ASSERT_TRUE(
      buffer_.setTransform(link("odom_fusion", "base_footprint", 10, 1, 0, 0, 0), "test"));
    ASSERT_TRUE(
      buffer_.setTransform(link("odom_fusion", "base_footprint", 11, 2, 0, 0, kPi / 2), "test"));
    ASSERT_TRUE(
      buffer_.setTransform(link("base_footprint", "camera", 0, 0.2, 0, 0.5), "test", true));
  }

  tf2::BufferCore buffer_;
};

// Halfway through the moving link: x = 1 + 0.5 * (2 - 1) = 1.5 and yaw = 0.5 * 90 deg = 45 deg.
// The stamp echoes the requested time, the target becomes header.frame_id and the source becomes
// child_frame_id.
TEST_F(Tf2RobotChain, InterpolatesHalfwayBetweenSamples)
{
  const auto t = buffer_.lookupTransform("odom_fusion", "base_footprint", tf2::timeFromSec(10.5));
  EXPECT_NEAR(t.transform.translation.x, 1.5, kTol);
  EXPECT_NEAR(t.transform.translation.y, 0.0, kTol);
  EXPECT_NEAR(yawOf(t), kPi / 4, kTol);
  EXPECT_NEAR(secondsOf(t), 10.5, kTol);
  EXPECT_EQ(t.header.frame_id, "odom_fusion");
  EXPECT_EQ(t.child_frame_id, "base_footprint");
}

TEST_F(Tf2RobotChain, ComposesStaticAndMovingLinksThroughTheTree)
{
  // Base at (1.5, 0) turned 45 deg in odom; camera 0.2 ahead of it and 0.5 up;
  // odom itself sits at (10, 0) in map, turned 90 deg.
  const double c = 0.2 * std::cos(kPi / 4);
  // Trace: the camera sits 0.2 along the base's 45-deg heading, at (1.5 + c, c) in odom. The
  // 90-deg map rotation sends (x, y) to (-y, x), and then the (10, 0) offset is added. The result
  // is (10 - c, 1.5 + c), with yaw 90 + 45 = 135 deg.
  const auto t = buffer_.lookupTransform("map", "camera", tf2::timeFromSec(10.5));
  EXPECT_NEAR(t.transform.translation.x, 10.0 - c, kTol);
  EXPECT_NEAR(t.transform.translation.y, 1.5 + c, kTol);
  EXPECT_NEAR(t.transform.translation.z, 0.5, kTol);
  EXPECT_NEAR(yawOf(t), 3 * kPi / 4, kTol);

  // The reverse look-up is the inverse: the map origin seen from the camera.
  const auto back = buffer_.lookupTransform("camera", "map", tf2::timeFromSec(10.5));
  // The inverse carries the negated yaw, and its translation is the negated camera position
  // rotated back by that yaw.
  EXPECT_NEAR(yawOf(back), -3 * kPi / 4, kTol);
  const double bx = back.transform.translation.x;
  const double by = back.transform.translation.y;
  // Rotating the camera origin (in map) by the inverse rotation and adding must cancel.
  const double yaw = -3 * kPi / 4;
  const double mx = 10.0 - c;
  const double my = 1.5 + c;
  EXPECT_NEAR(std::cos(yaw) * mx - std::sin(yaw) * my + bx, 0.0, kTol);
  EXPECT_NEAR(std::sin(yaw) * mx + std::cos(yaw) * my + by, 0.0, kTol);
}

// Both sensors hang statically off base_footprint with no rotation. The path meets there and never
// uses the moving link, so lidar seen from the camera is (-0.3 - 0.2, 0, 0.4 - 0.5) = (-0.5, 0,
// -0.1).
TEST_F(Tf2RobotChain, SiblingsMeetAtTheCommonParent)
{
  ASSERT_TRUE(buffer_.setTransform(link("base_footprint", "lidar", 0, -0.3, 0, 0.4), "test", true));
  const auto t = buffer_.lookupTransform("camera", "lidar", tf2::timeFromSec(10.2));
  EXPECT_NEAR(t.transform.translation.x, -0.5, kTol);
  EXPECT_NEAR(t.transform.translation.z, -0.1, kTol);
}

// Time zero resolves to the newest stamp the whole chain shares. Static links do not limit it, so
// the 11 s sample wins. At 11 s the base is at (2, 0) in odom, which the 90-deg map rotation turns
// into (0, 2), plus (10, 0) gives (10, 2).
TEST_F(Tf2RobotChain, TimeZeroUsesTheLatestCommonTime)
{
  const auto t = buffer_.lookupTransform("map", "base_footprint", tf2::TimePointZero);
  EXPECT_NEAR(secondsOf(t), 11.0, kTol);
  EXPECT_NEAR(t.transform.translation.x, 10.0, kTol);
  EXPECT_NEAR(t.transform.translation.y, 2.0, kTol);

  // A chain made only of static links has no newest stamp, so the result is stamped 0.
  const auto all_static = buffer_.lookupTransform("base_footprint", "camera", tf2::TimePointZero);
  EXPECT_EQ(secondsOf(all_static), 0.0);
  EXPECT_NEAR(all_static.transform.translation.z, 0.5, kTol);
}

// The newest stamps are 3 s for a-b and 2 s for b-c. Time zero takes the older one, 2 s. At that
// time a-b gives x = 2 and b-c gives y = 2, and with no rotation these simply add.
TEST(Tf2BufferCoreTimeZero, TakesTheOldestOfTheNewestSamplesOfTheChain)
{
  tf2::BufferCore buffer;
  for (double t : {1.0, 2.0, 3.0}) {
    ASSERT_TRUE(buffer.setTransform(link("a", "b", t, t, 0, 0), "test"));
  }
  for (double t : {1.0, 2.0}) {
    ASSERT_TRUE(buffer.setTransform(link("b", "c", t, 0, t, 0), "test"));
  }
  const auto t = buffer.lookupTransform("a", "c", tf2::TimePointZero);
  EXPECT_NEAR(secondsOf(t), 2.0, kTol);
  EXPECT_NEAR(t.transform.translation.x, 2.0, kTol);
  EXPECT_NEAR(t.transform.translation.y, 2.0, kTol);
}

// 12 s lies after the newest sample (11 s) and 9.25 s before the oldest (10 s). The message names
// the direction, both times with six decimals, and the frames in source-to-target order.
TEST_F(Tf2RobotChain, ExtrapolationNamesDirectionTimesAndFrames)
{
  struct Case
  {
    double time;
    std::vector<std::string> fragments;
  };
  const std::vector<Case> cases = {
    {12.0,
     {"extrapolation into the future", "Requested time 12.000000",
      "latest data is at time 11.000000",
      "when looking up transform from frame [camera] to frame [map]"}},
    {9.25,
     {"extrapolation into the past", "Requested time 9.250000",
      "earliest data is at time 10.000000",
      "when looking up transform from frame [camera] to frame [map]"}},
  };
  for (const auto & c : cases) {
    try {
      buffer_.lookupTransform("map", "camera", tf2::timeFromSec(c.time));
      ADD_FAILURE() << "no exception at " << c.time;
    } catch (const tf2::ExtrapolationException & e) {
      for (const auto & fragment : c.fragments) {
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos)
          << "'" << fragment << "' missing in: " << e.what();
      }
    }
    std::string error;
    // Passing an error pointer makes canTransform return the same failure as text instead of
    // throwing.
    EXPECT_FALSE(buffer_.canTransform("map", "camera", tf2::timeFromSec(c.time), &error));
    EXPECT_NE(error.find("extrapolation"), std::string::npos) << error;
  }
}

// With a single sample only its exact stamp answers. Any other time throws, with its own wording
// for the one-sample case.
TEST(Tf2BufferCoreExtrapolation, SingleSampleHoldsOnlyAtItsOwnStamp)
{
  tf2::BufferCore buffer;
  ASSERT_TRUE(buffer.setTransform(link("odom", "base", 5, 1, 0, 0), "test"));
  EXPECT_NO_THROW(buffer.lookupTransform("odom", "base", tf2::timeFromSec(5)));
  try {
    buffer.lookupTransform("odom", "base", tf2::timeFromSec(5.5));
    ADD_FAILURE() << "no exception";
  } catch (const tf2::ExtrapolationException & e) {
    EXPECT_NE(
      std::string(e.what()).find("but only time 5.000000 is in the buffer"), std::string::npos)
      << e.what();
  }
}

// Each kind of bad name has its own exception. An unknown frame raises LookupException, while an
// empty name or one with a leading slash raises InvalidArgumentException. The lookup message
// quotes the name and says which argument held it.
TEST_F(Tf2RobotChain, BadFrameNamesRaiseTheirOwnExceptions)
{
  EXPECT_THROW(buffer_.lookupTransform("map", "nowhere", tf2::TimePointZero), tf2::LookupException);
  EXPECT_THROW(
    buffer_.lookupTransform("", "map", tf2::TimePointZero), tf2::InvalidArgumentException);
  EXPECT_THROW(
    buffer_.lookupTransform("/map", "camera", tf2::TimePointZero), tf2::InvalidArgumentException);
  try {
    buffer_.lookupTransform("map", "nowhere", tf2::TimePointZero);
  } catch (const tf2::LookupException & e) {
    EXPECT_NE(std::string(e.what()).find("\"nowhere\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("source_frame"), std::string::npos) << e.what();
  }
  std::string error;
  EXPECT_FALSE(buffer_.canTransform("nowhere", "map", tf2::TimePointZero, &error));
  EXPECT_NE(error.find("nowhere"), std::string::npos);
}

// tf2 buffer_core.cpp: lookupTransformImpl, canTransform
TEST_F(Tf2RobotChain, AFrameToItselfIsTheIdentityForAnyName)
{
  // Each case lists the frame, the requested time in seconds, and the stamp the result should
  // carry.
  const struct
  {
    const char * frame;
    double time, stamp;
  } cases[] = {
    {"base_footprint", 0.0, 11.0},     // time zero: the frame's newest sample
    {"base_footprint", 500.0, 500.0},  // far outside its samples
    {"camera", 0.0, 0.0},              // static frames have no newest stamp
    {"map", 0.0, 0.0},                 // only ever a parent
    {"nowhere", 3.0, 3.0},
    {"", 0.0, 0.0},
    {"/map", 2.0, 2.0},
  };
  for (const auto & c : cases) {
    const tf2::TimePoint time = tf2::timeFromSec(c.time);
    // Target equal to source short-circuits to the identity before any name is validated. So
    // unknown, empty and slash-prefixed names still succeed. At time zero the stamp is the frame's
    // newest sample, or 0 if it has none. Any other time is echoed back.
    const auto t = buffer_.lookupTransform(c.frame, c.frame, time);
    EXPECT_EQ(t.header.frame_id, c.frame);
    EXPECT_EQ(t.child_frame_id, c.frame);
    EXPECT_NEAR(secondsOf(t), c.stamp, kTol) << c.frame;
    EXPECT_EQ(t.transform.translation.x, 0.0) << c.frame;
    EXPECT_EQ(t.transform.rotation.w, 1.0) << c.frame;
    EXPECT_TRUE(buffer_.canTransform(c.frame, c.frame, time)) << c.frame;
  }
  // With a fixed frame every name is checked first.
  const tf2::TimePoint t = tf2::timeFromSec(10.5);
  // The fixed-frame overload validates every name before comparing them, so an unknown frame
  // throws even though source and target are the same.
  EXPECT_THROW(buffer_.lookupTransform("nowhere", t, "nowhere", t, "map"), tf2::LookupException);
  EXPECT_FALSE(buffer_.canTransform("nowhere", t, "nowhere", t, "map"));
}

std::size_t occurrences(const std::string & text, const std::string & part)
{
  std::size_t count = 0;
  // The search resumes one character past each hit, so overlapping hits count: "aa" occurs 3 times
  // in "aaaa". An empty part matches at every position, giving text.size() + 1.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// tf2 buffer_core.cpp: validateFrameId, fillOrWarnMessageForInvalidFrame.
// Without an error string canTransform warns of a bad frame name on stderr,
// as console_bridge prints, on every call; of nothing else, and never with one.
TEST_F(Tf2RobotChain, CanTransformWarnsOfABadFrameNameOnlyWithoutAnErrorString)
{
  // A separate tree unconnected to map, needed for the "disconnected trees" case.
  ASSERT_TRUE(buffer_.setTransform(link("world", "charger", 0, 1, 1, 0), "test", true));
  const tf2::TimePoint t = tf2::timeFromSec(10.5);
  // Captures the three arguments by value, so each case can call the same query both with and
  // without an error string.
  const auto ask = [this](const char * target, const char * source, tf2::TimePoint time) {
    return [=](std::string * error) { return buffer_.canTransform(target, source, time, error); };
  };
  const std::string invalid = "Invalid frame ID ";
  const struct
  {
    const char * what;
    std::function<bool(std::string *)> can_transform;
    std::string warning;  // empty: not a word
  } cases[] = {
    {"unknown target", ask("odom", "base_footprint", tf2::TimePointZero),
     invalid + "\"odom\" passed to canTransform argument target_frame - frame does not exist"},
    {"unknown source", ask("map", "nowhere", t),
     invalid + "\"nowhere\" passed to canTransform argument source_frame - frame does not exist"},
    {"both unknown: the target is checked first", ask("nowhere", "elsewhere", t),
     invalid + "\"nowhere\" passed to canTransform argument target_frame - frame does not exist"},
    {"empty", ask("", "map", t),
     invalid + "\"\" passed to canTransform argument target_frame - in tf2 frame_ids cannot be "
               "empty"},
    {"leading slash", ask("map", "/camera", t),
     invalid + "\"/camera\" passed to canTransform argument source_frame - in tf2 frame_ids "
               "cannot start with a '/'"},
    {"unknown fixed frame",
     [&](std::string * error) {
       return buffer_.canTransform("map", t, "camera", t, "odom", error);
     },
     invalid + "\"odom\" passed to canTransform argument fixed_frame - frame does not exist"},
    {"disconnected trees", ask("charger", "camera", t), ""},
    {"outside the cached times", ask("map", "camera", tf2::timeFromSec(500)), ""},
  };
  // Each case first runs twice without an error string. The output must contain the warning
  // exactly once per call, and each warning spans two lines, its text and an "at line" line. That
  // makes 2 hits and 4 newlines for a warning case, and 0 of each for a silent one.
  for (const auto & c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.can_transform(nullptr));
    EXPECT_FALSE(c.can_transform(nullptr));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::size_t lines = c.warning.empty() ? 0 : 2;
    EXPECT_EQ(occurrences(said, "Warning: " + c.warning + "\n         at line "), lines) << said;
    EXPECT_EQ(occurrences(said, "\n"), 2 * lines) << said;

    // With an error string the same query prints nothing. For the bad-name cases the error text
    // equals the warning text exactly.
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.can_transform(&error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (!c.warning.empty()) {
      EXPECT_EQ(error, c.warning);
    }
  }
  // lookupTransform raises instead, without a word.
  testing::internal::CaptureStderr();
  EXPECT_THROW(
    buffer_.lookupTransform("odom", "base_footprint", tf2::TimePointZero), tf2::LookupException);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Tf2RobotChain, DisconnectedTreesRaiseConnectivity)
{
  ASSERT_TRUE(buffer_.setTransform(link("world", "charger", 0, 1, 1, 0), "test", true));
  try {
    // The message names both frames in single quotes, target first.
    buffer_.lookupTransform("map", "charger", tf2::timeFromSec(10.5));
    ADD_FAILURE() << "no exception";
  } catch (const tf2::ConnectivityException & e) {
    EXPECT_NE(std::string(e.what()).find("'map' and 'charger'"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(buffer_.canTransform("charger", "camera", tf2::TimePointZero));
}

TEST_F(Tf2RobotChain, MovingLinksExpireAfterTheCacheTimeStaticOnesNever)
{
  // Newest sample at 25 s: everything before 15 s is dropped from a 10 s cache.
  ASSERT_TRUE(buffer_.setTransform(link("odom_fusion", "base_footprint", 25, 5, 0, 0), "test"));
  EXPECT_THROW(
    buffer_.lookupTransform("odom_fusion", "base_footprint", tf2::timeFromSec(10.5)),
    tf2::ExtrapolationException);
  // 14 s is older than 25 - 10 = 15 s, so the insert is refused. 16 s falls inside the window and
  // is kept.
  EXPECT_FALSE(buffer_.setTransform(link("odom_fusion", "base_footprint", 14, 0, 0, 0), "test"));
  EXPECT_TRUE(buffer_.setTransform(link("odom_fusion", "base_footprint", 16, 0, 0, 0), "test"));

  // A static link answers at any time, however far outside the moving samples.
  const auto still_there = buffer_.lookupTransform("map", "odom_fusion", tf2::timeFromSec(1e6));
  EXPECT_NEAR(still_there.transform.translation.x, 10.0, kTol);
}

TEST_F(Tf2RobotChain, FixedFrameLookupFollowsTheBaseThroughTime)
{
  // Where the base was at 10 s, seen from the base at 11 s (odom_fusion held still).
  const auto t = buffer_.lookupTransform(
    "base_footprint", tf2::timeFromSec(11), "base_footprint", tf2::timeFromSec(10), "odom_fusion");
  EXPECT_NEAR(t.transform.translation.x, 0.0, kTol);
  EXPECT_NEAR(t.transform.translation.y, 1.0, kTol);
  EXPECT_NEAR(yawOf(t), -kPi / 2, kTol);
}

TEST(Tf2BufferCoreInput, MalformedTransformsAreRejected)
{
  struct Case
  {
    const char * name;
    geometry_msgs::msg::TransformStamped transform;
  };
  std::vector<Case> cases = {
    {"self", link("a", "a", 1, 0, 0, 0)},
    {"no child", link("a", "", 1, 0, 0, 0)},
    {"no parent", link("", "b", 1, 0, 0, 0)},
    {"nan", link("a", "b", 1, std::nan(""), 0, 0)},
    {"infinite rotation", link("a", "b", 1, 0, 0, 0)},
    {"zero quaternion", link("a", "b", 1, 0, 0, 0)},
  };
  // These two cases are broken after construction because link only builds a rotation from a yaw.
  // The first gets an infinite x component. The second has its w set to 0, which with yaw 0 leaves
  // every quaternion component 0.
  cases[4].transform.transform.rotation.x = HUGE_VAL;
  cases.back().transform.transform.rotation.w = 0.0;
  for (const auto & c : cases) {
    // A fresh buffer per case makes the empty-frame check apply to that case alone.
    tf2::BufferCore buffer;
    EXPECT_FALSE(buffer.setTransform(c.transform, "test")) << c.name;
    EXPECT_TRUE(buffer.getAllFrameNames().empty()) << c.name;
  }
}

// As tf2 takes them: any other quaternion as its unit rotation, an infinite
// translation as it is, and a frame static or moving as its newest transform.
TEST(Tf2BufferCoreInput, TransformsAreTakenAsTf2TakesThem)
{
  tf2::BufferCore buffer;
  // Scaling z and w by 2 gives a non-unit quaternion, which is stored normalized back to sin/cos
  // of 45 deg. The infinite x is kept unchanged.
  auto doubled = link("a", "b", 1, HUGE_VAL, 0, 0, kPi / 2);
  doubled.transform.rotation.z *= 2.0;
  doubled.transform.rotation.w *= 2.0;
  ASSERT_TRUE(buffer.setTransform(doubled, "test", true));
  const auto stored = buffer.lookupTransform("a", "b", tf2::timeFromSec(50));
  EXPECT_NEAR(stored.transform.rotation.z, std::sin(kPi / 4), kTol);
  EXPECT_NEAR(stored.transform.rotation.w, std::cos(kPi / 4), kTol);
  EXPECT_FALSE(std::isfinite(stored.transform.translation.x));

  // A moving transform for a static frame makes it a moving one.
  ASSERT_TRUE(buffer.setTransform(link("a", "b", 1, 0, 0, 0), "test"));
  EXPECT_THROW(buffer.lookupTransform("a", "b", tf2::timeFromSec(50)), tf2::ExtrapolationException);
}

TEST(Tf2BufferCoreInput, LeadingSlashesAreStrippedOnInsertion)
{
  tf2::BufferCore buffer;
  // Slashes are stripped here, yet lookupTransform rejects "/map" outright.
  ASSERT_TRUE(buffer.setTransform(link("/odom", "/base", 1, 3, 0, 0), "test", true));
  EXPECT_TRUE(buffer._frameExists("odom"));
  EXPECT_NEAR(
    buffer.lookupTransform("odom", "base", tf2::TimePointZero).transform.translation.x, 3.0, kTol);
}

TEST(Tf2BufferCoreRequests, CallbackFiresOnceWhenTheTransformArrives)
{
  tf2::BufferCore buffer;
  ASSERT_TRUE(buffer.setTransform(link("odom", "base", 1, 0, 0, 0), "test"));
  std::vector<tf2::TransformableResult> results;
  auto cb = [&results](
              tf2::TransformableRequestHandle, const std::string &, const std::string &,
              tf2::TimePoint, tf2::TransformableResult result) { results.push_back(result); };

  // A request that is already satisfiable returns handle 0 and never calls back. Time 2 s lies
  // beyond the lone 1 s sample, so that request is queued with a nonzero handle.
  EXPECT_EQ(buffer.addTransformableRequest(cb, "odom", "base", tf2::timeFromSec(1)), 0u);
  const auto handle = buffer.addTransformableRequest(cb, "odom", "base", tf2::timeFromSec(2));
  ASSERT_NE(handle, 0u);
  ASSERT_TRUE(buffer.setTransform(link("odom", "base", 3, 0, 0, 0), "test"));
  ASSERT_TRUE(buffer.setTransform(link("odom", "base", 4, 0, 0, 0), "test"));
  // The 3 s sample brackets 2 s and fires the callback once. The 4 s sample does not fire it
  // again.
  EXPECT_EQ(results, std::vector<tf2::TransformableResult>{tf2::TransformAvailable});

  // Far older than the cache reaches: can never succeed.
  ASSERT_TRUE(buffer.setTransform(link("odom", "base", 30, 0, 0, 0), "test"));
  // With the newest sample at 30 s, 2 s is older than the 10 s window can ever hold again. The
  // request gets the all-ones handle and no callback.
  EXPECT_EQ(
    buffer.addTransformableRequest(cb, "odom", "base", tf2::timeFromSec(2)), 0xffffffffffffffffULL);

  const auto cancelled = buffer.addTransformableRequest(cb, "odom", "base", tf2::timeFromSec(40));
  buffer.cancelTransformableRequest(cancelled);
  ASSERT_TRUE(buffer.setTransform(link("odom", "base", 41, 0, 0, 0), "test"));
  // Neither the hopeless request nor the cancelled one adds a result, even after the 41 s sample
  // covers 40 s.
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(Tf2RobotChain, DescribesTheTree)
{
  const std::string text = buffer_.allFramesAsString();
  EXPECT_NE(text.find("Frame camera exists with parent base_footprint."), std::string::npos)
    << text;
  const std::string yaml = buffer_.allFramesAsYAML();
  EXPECT_NE(yaml.find("base_footprint: \n  parent: 'odom_fusion'"), std::string::npos) << yaml;
  // The YAML reports the moving link's newest stamp, 11 s, with six decimals.
  EXPECT_NE(yaml.find("most_recent_transform: 11.000000"), std::string::npos) << yaml;
  std::string parent;
  EXPECT_TRUE(buffer_._getParent("camera", tf2::TimePointZero, parent));
  EXPECT_EQ(parent, "base_footprint");
}

TEST(Tf2Time, ConversionsRoundTripToTheNanosecond)
{
  // Seconds convert to integer nanoseconds, so 0.1 s is exactly 100000000 despite binary rounding.
  EXPECT_EQ(tf2::durationFromSec(0.5).count(), 500000000);
  EXPECT_EQ(tf2::durationFromSec(-1.25).count(), -1250000000);
  EXPECT_EQ(tf2::durationFromSec(0.1).count(), 100000000);
  EXPECT_DOUBLE_EQ(tf2::timeToSec(tf2::timeFromSec(1700000000.123456)), 1700000000.123456);
  EXPECT_EQ(tf2::displayTimePoint(tf2::timeFromSec(3.8)), "3.800000");
  // A NaN maps to zero, and a value beyond the nanosecond range saturates at Duration::max().
  EXPECT_EQ(tf2::durationFromSec(std::nan("")).count(), 0);
  EXPECT_EQ(tf2::durationFromSec(1e300), tf2::Duration::max());
}

}  // namespace
