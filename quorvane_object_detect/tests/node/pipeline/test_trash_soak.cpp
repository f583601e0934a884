// Two cameras feeding the shared trash tracker at the same time, frame after
// frame, while the robot sways in front of a paper cup and a bottle: the
// tracker must keep exactly one track per item, under the same id from its
// confirmation on, where the item lies.  QUORVANE_TRASH_SOAK_FRAMES sets the
// frames per camera (default 120, a few seconds; 20 under ThreadSanitizer).
// The long run under ThreadSanitizer outlasts ctest's limit; from the source
// folder, one line:
//   TSAN_OPTIONS=suppressions=$PWD/cmake/tsan.supp QUORVANE_TRASH_SOAK_FRAMES=1000
//   ../build-tsan/tests/node/test_node_pipeline --gtest_filter='TrashSoak.*'
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Geometry>

#include "geometry_msgs/msg/twist.hpp"
#include "ground_settings.hpp"
#include "pipeline_fixture.hpp"
#include "quorvane_protocol/msg/detected_wastes.hpp"
#include "scene/render.hpp"
#include "scene/scene_publisher.hpp"
#include "semantic.pb.h"

namespace node_test
{
namespace
{

constexpr double kFramePeriod = 0.1;  // s
constexpr int kPhases = 6;            // robot poses of one sway, rendered once
constexpr double kTolerance = 0.05;   // m

// Under ThreadSanitizer a frame pair takes seconds.
#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultFrames = 20;
#else
constexpr int kDefaultFrames = 120;
#endif

int soakFrames()
{
  const char * frames = std::getenv("QUORVANE_TRASH_SOAK_FRAMES");
  return frames ? std::atoi(frames) : kDefaultFrames;
}

scene::Scene room()
{
  scene::Scene s;
  s.room.objects = {
    scene::cup(1, {0.9F, -0.15F}, scene::kYellow),  // PAPER_CUP to the model
    scene::bottle(2, {1.0F, 0.2F}, 0.5F),           // green: BOTTLE
  };
  // Back and forth over 5 cm, turning a little: both items stay in both views.
  s.robot = scene::RobotPath::through(
    {{0.0, {0.0F, 0.0F, 0.0F}}, {0.3, {0.05F, 0.02F, 0.06F}}, {0.6, {0.0F, 0.0F, 0.0F}}});
  s.frames.map_from_odom_fusion =
    Eigen::Translation3f(3.0F, -1.0F, 0.0F) * Eigen::AngleAxisf(0.4F, Eigen::Vector3f::UnitZ());
  scene::Camera first = ground_test::groundCamera();
  first.intrinsics = {640, 400, 600.0F, 610.0F, 320.0F, 240.0F};
  scene::Camera second = ground_test::groundCamera(0.35F, 0.45F, 2);
  second.intrinsics = first.intrinsics;
  second.frame_id = "camera_02_depth_optical_frame";
  second.base_from_optical = scene::mountPose(0.1F, 0.35F, 0.45F, 0.1F, -0.1F);
  s.cameras = {first, second};
  return s;
}

class TrashSoak : public PipelineTest
{
};

TEST_F(TrashSoak, TwoCamerasAtOnceKeepOneStableTrackPerItem)
{
  const int frames = soakFrames();
  const scene::Scene s = room();
  auto parameters = groundParameters(s.cameras[0]);
  const auto second = groundParameters(s.cameras[1], 2);
  parameters.insert(parameters.end(), second.begin(), second.end());
  parameters.emplace_back(
    "model_meta_file", std::string(QUORVANE_BINARY_DIR) + "/config/colour_patch_seg_meta.yaml");
  parameters.emplace_back(
    "trash_detection.trash_class_type", std::vector<std::string>{"PAPER_CUP", "BOTTLE"});
  // Both depth callbacks at once; a slow colour callback (sanitizers) still pairs.
  parameters.emplace_back("executors", 4);
  parameters.emplace_back("depth_rgb_wait_time_ms", 2000);
  startNode(parameters, 1000.0, {feedOf(s.cameras[0]), feedOf(s.cameras[1], 2)}, true);
  scene::ScenePublisher feed(
    harness_->peer(), s, {scene::defaultTopics(1), scene::defaultTopics(2)});
  Recorder<quorvane_protocol::msg::DetectedWastes> wastes(harness_->peer(), "/detected_wastes");

  // The base controller's steady stream ends each trash frame's "cmd_vel" wait early.
  const auto cmd_vel = harness_->peer()->create_publisher<geometry_msgs::msg::Twist>("/cmd_vel", 1);
  std::atomic<bool> driving{true};
  std::thread controller([&] {
    while (driving.load()) {
      cmd_vel->publish(geometry_msgs::msg::Twist());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<std::array<scene::Frame, 2>> sway;
  for (int phase = 0; phase < kPhases; ++phase) {
    sway.push_back(
      {scene::render(s, 0, phase * kFramePeriod), scene::render(s, 1, phase * kFramePeriod)});
  }
  int stuck = -1;  // the frame a trash thread did not finish
  for (int k = 0; k < frames && stuck < 0; ++k) {
    const double stamp = 1000.0 + kFramePeriod * (k + 1);
    feed.publishClock(stamp);
    feed.publishRobot((k % kPhases) * kFramePeriod, stamp);
    const std::array<std::size_t, 2> before{
      camera(1)->trashFramesDone(), camera(2)->trashFramesDone()};
    // Each camera first in turn.
    for (const std::size_t c : {std::size_t(k % 2), std::size_t(1 - k % 2)}) {
      feed.publishImages(c, sway[k % kPhases][c], stamp, stamp);
    }
    if (!waitFor(
          [&] {
            return camera(1)->trashFramesDone() != before[0] &&
                   camera(2)->trashFramesDone() != before[1];
          },
          kFrameLimit))
    {
      stuck = k;
    }
  }
  driving.store(false);
  controller.join();
  ASSERT_EQ(stuck, -1);
  // Every frame of both cameras updated and published the tracker.
  ASSERT_TRUE(wastes.reaches(2U * static_cast<std::size_t>(frames)));
  const auto texts = stopCapture();
  for (const std::string cam : {"cam_1", "cam_2"}) {
    EXPECT_TRUE(linesStarting(texts, "ERROR " + cam + " trash frame dropped").empty());
    // Both items placed in the region in every frame: the tracker heard from both cameras.
    EXPECT_EQ(
      linesStarting(texts, "DEBUG " + cam + " : trash_use_status=true").size(),
      2U * static_cast<std::size_t>(frames))
      << cam;
  }

  // Once confirmed, an item is in every later message, alone and under its id.
  std::map<int32_t, uint32_t> ids;
  const auto messages = wastes.messages();
  for (std::size_t m = 0; m < messages.size(); ++m) {
    std::map<int32_t, uint32_t> seen;
    for (const auto & waste : messages[m]->wastes) {
      ASSERT_TRUE(seen.emplace(waste.label, waste.id).second)
        << "two tracks of " << waste.label << " in message " << m;
    }
    for (const auto & [label, id] : ids) {
      ASSERT_EQ(seen.count(label), 1U) << label << " lost in message " << m;
      ASSERT_EQ(seen[label], id) << label << " replaced in message " << m;
    }
    ids.insert(seen.begin(), seen.end());
  }

  const auto & last = *messages.back();
  ASSERT_EQ(last.wastes.size(), 2U);
  const Eigen::Isometry3f map_from_odom =
    s.frames.map_from_odom_fusion * s.frames.odom_fusion_from_odom;
  for (const auto & waste : last.wastes) {
    ASSERT_TRUE(waste.label == semantic::PAPER_CUP || waste.label == semantic::BOTTLE)
      << waste.label;
    const int object = waste.label == semantic::PAPER_CUP ? 1 : 2;
    const Eigen::Vector3d truth = (map_from_odom * s.room.object(object)->centre).cast<double>();
    const Eigen::Vector3d at(waste.position.x, waste.position.y, waste.position.z);
    EXPECT_LT((at - truth).norm(), kTolerance)
      << waste.label << " at " << at.transpose() << ", truth " << truth.transpose();
    // The long run's result, on the console.
    std::cout << "class " << waste.label << ": track " << waste.id << " after " << frames
              << " frames per camera and " << messages.size() << " tracker messages, "
              << waste.observations << " observations, " << (at - truth).norm()
              << " m from the truth\n";
  }
}

}  // namespace
}  // namespace node_test
