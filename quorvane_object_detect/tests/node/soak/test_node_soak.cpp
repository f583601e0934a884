// Soak of the whole node: two cameras fed 30 Hz of generated frames (simulated
// time, each frame handed in once both cameras finished the last) while the
// robot circles in front of an escalator entrance with trash, a stain and a
// person in view.  Process memory and both escalator histories must stay
// flat after warm-up, and every frame must reach the outputs or end on a
// logged rule of the node.
//
// ctest runs a short soak.  The full runs, in a Release build:
//   QUORVANE_SOAK_FRAMES=18000 build/tests/node/soak/test_node_soak   # 10 minutes at 30 Hz
//   QUORVANE_SOAK_FRAMES=10000 build/tests/node/soak/test_node_soak   # 10,000 escalator frames
// The curves (memory, history sizes) and the frame counts go to standard output.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Core>

#include "ground_settings.hpp"
#include "pipeline/pipeline_fixture.hpp"
#include "quorvane_protocol/msg/object_list.hpp"
#include "scene/render.hpp"
#include "scene/scene_publisher.hpp"

namespace node_test
{
namespace
{

using Cloud = sensor_msgs::msg::PointCloud2;
using quorvane_protocol::msg::ObjectList;

constexpr double kRate = 30.0;  // Hz, both cameras
constexpr int kPoses = 60;      // one lap of the robot, rendered once
constexpr double kStart = 1000.0;
constexpr double kLap = kPoses / kRate;
constexpr int kCameras = 2;
constexpr int kSamples = 10;  // points of the reported curves after warm-up
constexpr long kMaxGrowthBytes = 1L << 20;
constexpr float kLeaf = 0.025F;           // cloud_*_leafSize
constexpr float kEntranceMargin = 0.03F;  // masks and poses a little off the patch
// Sanitizer runs look for reports: too slow to reach a settled state, and
// their allocators keep freed memory.  Under ThreadSanitizer a frame pair
// takes seconds.
#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultFrames = 20;
constexpr bool kJudgesGrowth = false;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultFrames = 150;
constexpr bool kJudgesGrowth = false;
#else
constexpr int kDefaultFrames = 300;
constexpr bool kJudgesGrowth = true;
#endif

int soakFrames()
{
  const char * value = std::getenv("QUORVANE_SOAK_FRAMES");
  return value != nullptr ? std::atoi(value) : kDefaultFrames;
}

// Resident memory once malloc has handed its free pages back.
long residentBytes()
{
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A lap that ends where it starts: forward 0.3 m and back, swaying left and
// right, the entrance always ahead of both cameras.
scene::Pose2 lapPose(double t)
{
  const double phase = 2.0 * M_PI * (t - kStart) / kLap;
  return {
    static_cast<float>(0.15 * (1.0 - std::cos(phase))), static_cast<float>(0.1 * std::sin(phase)),
    static_cast<float>(0.15 * std::sin(phase))};
}

scene::Scene lapScene()
{
  scene::Scene s;
  s.room.objects = {
    scene::person(1, {1.9F, 0.7F}),
    scene::cup(2, {0.75F, -0.35F}, scene::kYellow),
    scene::bottle(3, {0.8F, 0.35F}, 0.5F),
    scene::box(4, {1.8F, -0.8F, 0.0F}, {2.0F, -0.6F, 0.4F}),
  };
  s.room.patches = {
    scene::stain(5, {0.7F, 0.0F}, {0.15F, 0.1F}, scene::kMagenta),
    scene::escalatorEntrance(6, {1.35F, 0.0F}, 0.0F, scene::kBlue, 0.6F)};
  s.robot = scene::RobotPath(lapPose);
  scene::Camera right = ground_test::groundCamera();
  right.intrinsics = {640, 400, 600.0F, 610.0F, 320.0F, 240.0F};
  scene::Camera left = right;
  left.frame_id = "camera_02_depth_optical_frame";
  left.base_from_optical = scene::mountPose(0.1F, 0.35F, 0.45F, 0.2F, 0.1F);
  left.noise.seed = 2;
  s.cameras = {right, left};
  return s;
}

// The ground keys of camera 1 for each camera: both hang at the same height.
std::vector<rclcpp::Parameter> bothCamerasGround(const scene::Camera & lens)
{
  std::vector<rclcpp::Parameter> parameters;
  for (const auto & p : groundParameters(lens)) {
    parameters.push_back(p);
    parameters.emplace_back("cam2" + p.get_name().substr(4), p.get_parameter_value());
  }
  return parameters;
}

// How many messages a topic carried and a number read off the last one; it
// keeps no message, so a long run costs it nothing.
template<typename Message>
class Tally
{
public:
  Tally(
    const rclcpp::Node::SharedPtr & peer, const std::string & topic,
    std::function<std::size_t(const Message &)> measure = {})
  {
    subscription_ = peer->create_subscription<Message>(
      topic, rclcpp::QoS(100), [this, measure](std::shared_ptr<const Message> message) {
        last_.store(measure ? measure(*message) : 0);
        count_.fetch_add(1);
      });
  }
  std::size_t count() const { return count_.load(); }
  std::size_t last() const { return last_.load(); }

private:
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> last_{0};
  // Last, so that it goes first.
  typename rclcpp::Subscription<Message>::SharedPtr subscription_;
};

struct Sample
{
  int frame = 0;
  long rss = 0;
  std::array<std::size_t, kCameras> history{};
};

// Error and warning lines and the frame ends that leave no output, numbers
// masked, with their counts.
std::map<std::string, std::size_t> reasons(const std::vector<std::string> & texts)
{
  static const std::regex number(R"(\d+\.\d+|\d{3,})");
  std::map<std::string, std::size_t> counts;
  for (const auto & text : texts) {
    if (
      text.rfind("ERROR", 0) == 0 || text.rfind("WARN", 0) == 0 ||
      text.find("encounter an empty depth cloud") != std::string::npos)
    {
      ++counts[std::regex_replace(text, number, "#")];
    }
  }
  return counts;
}

std::size_t linesWith(
  const std::map<std::string, std::size_t> & counts, const std::string & a, const std::string & b)
{
  std::size_t n = 0;
  for (const auto & [text, count] : counts) {
    n += text.find(a) != std::string::npos && text.find(b) != std::string::npos ? count : 0;
  }
  return n;
}

class NodeSoak : public PipelineTest
{
};

TEST_F(NodeSoak, TwoCamerasKeepMemoryAndEscalatorHistoryFlatAndEveryFrameAccountedFor)
{
  // One malloc arena: with one per executor thread, the free pages parked in
  // whichever arena last served a frame swing the resident size by 15 MB and
  // would hide any growth.
  mallopt(M_ARENA_MAX, 1);
  const int frames = soakFrames();
  // At least two laps: every pose seen twice, the history at its size.  A
  // short run still sees tf2's 10 s of robot poses fill up, some 0.3 MB.
  const int warm_up = std::max(frames / 3, kJudgesGrowth ? 2 * kPoses : 1);
  ASSERT_LT(warm_up, frames) << "QUORVANE_SOAK_FRAMES too small for the warm-up";
  const scene::Scene s = lapScene();
  auto parameters = bothCamerasGround(s.cameras[0]);
  parameters.emplace_back(
    "model_meta_file", std::string(QUORVANE_BINARY_DIR) + "/config/colour_patch_seg_meta.yaml");
  parameters.emplace_back(
    "trash_detection.trash_class_type", std::vector<std::string>{"PAPER_CUP", "BOTTLE"});
  parameters.emplace_back("debug", true);  // the histories go out only with debug
  // Both cameras at once, as two 30 Hz streams with the model inline need;
  // a single executor thread would run them one after the other.
  parameters.emplace_back("executors", 4);
  CameraFeed second = feedOf(s.cameras[1]);
  second.info_topic = scene::defaultTopics(2).camera_info;
  startNode(parameters, kStart, {feedOf(s.cameras[0]), second}, true);
  scene::ScenePublisher feed(
    harness_->peer(), s, {scene::defaultTopics(1), scene::defaultTopics(2)});

  std::vector<std::unique_ptr<Tally<ObjectList>>> outputs;
  std::vector<std::unique_ptr<Tally<Cloud>>> histories;
  for (int c = 1; c <= kCameras; ++c) {
    const auto n = std::to_string(c);
    outputs.push_back(std::make_unique<Tally<ObjectList>>(harness_->peer(), "/objects_rgbd_" + n));
    histories.push_back(std::make_unique<Tally<Cloud>>(
      harness_->peer(), "/cam" + n + "_dangerous_region_odom_cloud",
      [](const Cloud & cloud) { return std::size_t{cloud.width}; }));
  }
  // Rendering is the costly part: one lap, replayed with later stamps.
  std::vector<std::array<scene::Frame, kCameras>> lap(kPoses);
  for (int k = 0; k < kPoses; ++k) {
    for (std::size_t c = 0; c < kCameras; ++c) {
      lap[k][c] = scene::render(s, c, kStart + k / kRate);
      lap[k][c].ids.release();
    }
  }

  const auto done = [&](int c) { return camera(c)->framesDone(); };
  std::vector<Sample> curve;
  const auto sample = [&](int frame) {
    // Lets the trash and region workers and the deliveries of the last frame end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    curve.push_back({frame, residentBytes(), {histories[0]->last(), histories[1]->last()}});
  };
  // The first lap shows the history filling up; the curves are judged from
  // the end of warm-up on.
  const int every = std::max((frames - warm_up) / kSamples, 1);
  const auto sampleAt = [&](int n) {
    return n == std::min(kPoses, warm_up) || n == warm_up || n == frames ||
           (n > warm_up && (n - warm_up) % every == 0);
  };
  const auto wall_start = std::chrono::steady_clock::now();
  for (int n = 0; n < frames; ++n) {
    const double stamp = kStart + n / kRate;
    feed.publishClock(stamp);
    feed.publishRobot(stamp, stamp);
    const std::size_t before[kCameras] = {done(1), done(2)};
    for (std::size_t c = 0; c < kCameras; ++c) {
      feed.publishImages(c, lap[n % kPoses][c], stamp, stamp);
    }
    ASSERT_TRUE(waitFor([&] { return done(1) != before[0] && done(2) != before[1]; }, kFrameLimit))
      << "frame " << n;
    if (sampleAt(n + 1)) {
      sample(n + 1);
    }
  }
  const double wall =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const auto counts = reasons(stopCapture());
  std::size_t empty[kCameras] = {};
  std::size_t thrown[kCameras] = {};
  for (int c = 1; c <= kCameras; ++c) {
    const std::string cam = "cam_" + std::to_string(c);
    empty[c - 1] = linesWith(counts, cam, "encounter an empty depth cloud");
    thrown[c - 1] = linesWith(counts, cam, "frame dropped in");
  }
  // Delivery to the tallies runs on the peer's executor.
  waitFor([&] {
    return outputs[0]->count() + empty[0] + thrown[0] >= done(1) &&
           outputs[1]->count() + empty[1] + thrown[1] >= done(2);
  });

  std::cout << "soak: " << frames << " frames per camera, warm-up " << warm_up << ", " << wall
            << " s wall\n";
  for (const auto & p : curve) {
    std::cout << "  frame " << p.frame << ": rss " << p.rss / 1024 << " KiB, history "
              << p.history[0] << " / " << p.history[1] << " points\n";
  }
  for (int c = 1; c <= kCameras; ++c) {
    SCOPED_TRACE("camera " + std::to_string(c));
    const std::size_t i = c - 1;
    std::cout << "  camera " << c << ": published " << frames << ", done " << done(c)
              << ", outputs " << outputs[i]->count() << ", empty cloud " << empty[i] << ", thrown "
              << thrown[i] << "\n";
    // Nothing is lost between the bus and the node: each frame came in after
    // the last was done.
    EXPECT_EQ(done(c), static_cast<std::size_t>(frames));
    EXPECT_EQ(thrown[i], 0U);
    EXPECT_EQ(outputs[i]->count() + empty[i], done(c));
  }
  for (const auto & [text, count] : counts) {
    std::cout << "  " << count << " x " << text << "\n";
  }

  // Flat after warm-up: each history holds the entrance on its grid, at most
  // one point per cell over it and two layers of floor noise, whatever the
  // length of the run.  A depth frame paired with the colour image before its
  // own still moves a few points into new cells.
  const scene::FloorPatch & entrance = s.room.patches[1];
  const Eigen::Vector2f footprint =
    2.0F * entrance.half_size.array() + 2.0F * (kEntranceMargin + kLeaf);
  const auto cells =
    static_cast<std::size_t>(2.0F * footprint.x() * footprint.y() / (kLeaf * kLeaf));
  const auto judged =
    std::find_if(curve.begin(), curve.end(), [&](const Sample & p) { return p.frame == warm_up; });
  const Sample & settled = *judged;
  const Sample & last = curve.back();
  for (std::size_t c = 0; c < kCameras; ++c) {
    SCOPED_TRACE("camera " + std::to_string(c + 1));
    EXPECT_GT(settled.history[c], cells / 2);
    for (const auto & p : curve) {
      EXPECT_LE(p.history[c], cells) << "frame " << p.frame;
    }
    if (kJudgesGrowth) {
      EXPECT_LE(last.history[c], settled.history[c] + settled.history[c] / 20);
    }
  }
  // Memory: the lowest of the first and of the last few samples, as a frame's
  // clouds and images still in flight lift single samples by up to 0.8 MB.
  const auto lowest = [](auto from, auto to) {
    return std::min_element(
             from, to, [](const Sample & a, const Sample & b) { return a.rss < b.rss; })
      ->rss;
  };
  const auto window = std::min<std::ptrdiff_t>(3, std::distance(judged, curve.end()));
  const long rss_settled = lowest(judged, judged + window);
  const long rss_end = lowest(curve.end() - window, curve.end());
  std::cout << "  rss after warm-up " << rss_settled / 1024 << " KiB, at the end " << rss_end / 1024
            << " KiB\n";
  if (kJudgesGrowth) {
    EXPECT_LT(rss_end - rss_settled, kMaxGrowthBytes);
  }
}

}  // namespace
}  // namespace node_test
