// Trash detection without a camera: the hand-off never waits, a failing frame
// does not end the thread, and the per-frame and per-box rules at their limits.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <Eigen/Geometry>

#include "quorvane_object_detect/trash_detection.hpp"
#include "semantic.pb.h"

namespace
{

using semantic::BASE;
using semantic::PAPER_CUP;
using semantic::WAITING_BENCH;
using Record = DepthCamera::TrashThreadInputPara;

// Builds a box of the given class from corner (x1, y1) to (x2, y2), by default 10 x 10 pixels at
// (10, 10), with an empty image and a zero score.
BboxInfo box(int class_id, int x1 = 10, int y1 = 10, int x2 = 20, int y2 = 20)
{
  return {x1, y1, x2, y2, cv::Mat(), {}, 0.0F, class_id};
}

// Polls `condition` for up to 10 s, once a try: it may act, offer a frame.
bool eventually(const std::function<bool()> & condition)
{
  // The condition runs before each 10 ms sleep, so a condition that is already true returns at
  // once; after 1000 false results it returns false.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::size_t occurrences(const std::string & text, const std::string & line)
{
  std::size_t count = 0;
  // The search resumes one character after the last match, so overlapping matches count: "aa" in
  // "aaa" gives 2.
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

// A camera's hand-off state, free for the test to hold.
struct HandOffState
{
  std::mutex mutex;
  std::condition_variable cv;
  std::atomic<bool> idle{true};
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> frames_done{0};
  Record record;
  // Passes every member to TrashHandOff in this order, so the test can set and read the same state
  // the offer and the thread use.
  TrashHandOff handOff() { return {mutex, cv, idle, stop, frames_done, record}; }
};

// Every box is a copy of the default PAPER_CUP box; the stamp is changed by tests that need to
// tell frames apart.
AiDetectResult detection(std::size_t boxes)
{
  AiDetectResult result;
  result.bboxs_info.assign(boxes, box(PAPER_CUP));
  result.stamp = 12.5;
  return result;
}

class TrashRules : public ::testing::Test
{
protected:
  // The overwrite flag 1 replaces any level already in the environment, so debug lines are always
  // emitted.
  void SetUp() override { setenv("SPDLOG_LEVEL", "debug", 1); }
};

TEST_F(TrashRules, HandOffTakesFramesOnlyFromAnIdleFreeThread)
{
  struct Case
  {
    const char * name;
    bool idle;
    std::size_t boxes;
    bool mutex_held;
    bool handed_in;
  };
  // Only an idle thread, some boxes and a free mutex together hand a frame in; an empty detection,
  // a busy thread or a held mutex each refuse it.
  const std::vector<Case> cases{
    {"idle", true, 2, false, true},
    {"no detections", true, 0, false, false},
    {"busy", false, 2, false, false},
    {"mutex held", true, 2, true, false},
  };
  for (const auto & c : cases) {
    HandOffState state;
    state.idle = c.idle;
    auto depth = std::make_shared<sensor_msgs::msg::Image>();
    // The holder lets go once the offer has returned, or after a long while
    // should the offer wait for it: then the offer would take the frame.
    std::atomic<bool> offered{false};
    std::atomic<bool> holding{false};
    std::thread holder;
    if (c.mutex_held) {
      // Holds the mutex until the offer has returned, or for at most the 10 s of eventually.
      holder = std::thread([&] {
        std::unique_lock<std::mutex> lock(state.mutex);
        holding = true;
        eventually([&] { return offered.load(); });
      });
      // Without this wait the offer could run before the holder locks and take the frame.
      ASSERT_TRUE(eventually([&] { return holding.load(); }));
    }
    // With the mutex held, the offer must return false at once; blocking would last until the
    // holder's 10 s ran out.
    const bool handed_in = offerTrashFrame(state.handOff(), depth, detection(c.boxes));
    // Lets the holder release the mutex so the join below ends.
    offered = true;
    if (holder.joinable()) {
      holder.join();
    }
    EXPECT_EQ(handed_in, c.handed_in) << c.name;
    // Idle is cleared only by a hand-in: for "idle", true && !true gives false; a refused offer
    // leaves it as it was.
    EXPECT_EQ(state.idle.load(), c.idle && !c.handed_in) << c.name;
    EXPECT_EQ(state.record.bboxs_info.size(), c.handed_in ? c.boxes : 0U) << c.name;
    // A refused offer leaves the record untouched, so the depth pointer stays null.
    EXPECT_EQ(state.record.depth, c.handed_in ? depth : nullptr) << c.name;
  }
}

TEST_F(TrashRules, FailingFrameCostsOnlyThatFrame)
{
  HandOffState state;
  std::vector<std::size_t> done;
  std::thread worker([&] {
    // Runs until stop is set; the 7 shows up as "cam_7" in the logged drop lines.
    runTrashThread(
      state.handOff(),
      [&done](Record & record) {
        // Stamp 1 throws a std::exception and stamp 2 throws a non-exception value; only stamp 3
        // reaches done, with its one box.
        if (record.stamp == 1.0) {
          throw std::runtime_error("unreadable depth");
        }
        if (record.stamp == 2.0) {
          throw 2;
        }
        done.push_back(record.bboxs_info.size());
      },
      7);
  });
  // Checked once the capture ends and the thread is joined: a failure inside
  // would go to the capture, and an ASSERT would leave the thread running.
  std::vector<double> handled;  // taken, let go of, the thread idle again
  testing::internal::CaptureStdout();
  for (double stamp : {1.0, 2.0, 3.0}) {
    AiDetectResult frame = detection(1);
    frame.stamp = stamp;
    // Read before the offer, so a finished frame is seen as a change of the count.
    const std::size_t before = state.frames_done;
    // Seeing the count, the thread may not wait again yet: offer until taken.
    if (
      !eventually([&] { return offerTrashFrame(state.handOff(), nullptr, frame); }) ||
      !eventually([&] { return state.frames_done != before; }) || !state.idle)
    {
      // On a timeout the loop stops early, and the handled check below reports which stamp stuck.
      break;
    }
    handled.push_back(stamp);
  }
  {
    // Setting stop under the mutex before notifying keeps a thread about to wait on the condition
    // variable from missing it.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.stop = true;
  }
  state.cv.notify_all();
  worker.join();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(occurrences(log, "[ERROR] cam_7 trash frame dropped: unreadable depth"), 1U) << log;
  EXPECT_EQ(occurrences(log, "[ERROR] cam_7 trash frame dropped: unknown error"), 1U) << log;
  // All three stamps handled means the thread survived both throws and went idle after each.
  EXPECT_EQ(handled, (std::vector<double>{1.0, 2.0, 3.0})) << log;
  EXPECT_EQ(done, std::vector<std::size_t>{1U});
}

TEST_F(TrashRules, TurnRateGate)
{
  const struct
  {
    double angular_z;
    bool too_fast;
  } cases[] = {{0.6, true}, {-0.6, true}, {0.5, false}, {-0.5, false}, {std::nan(""), false}};
  for (const auto & c : cases) {
    // The cases expect a magnitude above 0.5 in either sign to be too fast, while exactly 0.5 and
    // NaN are not.
    EXPECT_EQ(turnsTooFast(c.angular_z, 0.5F), c.too_fast) << c.angular_z;
  }
}

TEST_F(TrashRules, SelectionTakesTrashBeforeBases)
{
  const std::vector<BboxInfo> boxes{
    box(BASE), box(PAPER_CUP), box(semantic::PERSON), box(WAITING_BENCH)};
  // Trash follows the box order among the trash classes, bases hold BASE and WAITING_BENCH unless
  // claimed as trash, and PERSON lands in neither; with BASE as a trash class it goes to trash
  // ahead of PAPER_CUP.
  const struct
  {
    std::set<int> trash_classes;
    std::vector<int> trash;
    std::vector<int> bases;
  } cases[] = {
    {{}, {}, {BASE, WAITING_BENCH}},
    {{PAPER_CUP}, {PAPER_CUP}, {BASE, WAITING_BENCH}},
    {{PAPER_CUP, BASE}, {BASE, PAPER_CUP}, {WAITING_BENCH}},
  };
  const auto classes = [](const std::vector<BboxInfo> & list) {
    std::vector<int> ids;
    for (const auto & b : list) {
      ids.push_back(b.class_id);
    }
    return ids;
  };
  for (const auto & c : cases) {
    const TrashSelection selection = selectTrashBoxes(boxes, c.trash_classes, 1);
    EXPECT_EQ(classes(selection.trash), c.trash) << c.trash_classes.size();
    EXPECT_EQ(classes(selection.base_or_waiting), c.bases) << c.trash_classes.size();
  }
}

TEST_F(TrashRules, BorderRule)
{
  const struct
  {
    BboxInfo box;
    bool near;
  } cases[] = {
    {box(PAPER_CUP, 5, 5, 635, 475), false}, {box(PAPER_CUP, 4, 5, 635, 475), true},
    {box(PAPER_CUP, 5, 4, 635, 475), true},  {box(PAPER_CUP, 5, 5, 636, 475), true},
    {box(PAPER_CUP, 5, 5, 635, 476), true},
  };
  for (const auto & c : cases) {
    // In a 640 x 480 image with threshold 5, corners exactly 5 from each edge are not near; one
    // pixel further out on any side is.
    EXPECT_EQ(nearImageBorder(c.box, 5, 640, 480), c.near)
      << c.box.x1 << " " << c.box.y1 << " " << c.box.x2 << " " << c.box.y2;
  }
}

TEST_F(TrashRules, RangeLimitIsKept)
{
  EXPECT_FALSE(beyondTrashRange(2.0F, 1.5F));
  // 2.0 itself is within range; the next float above it is beyond.
  EXPECT_TRUE(beyondTrashRange(std::nextafter(2.0F, 3.0F), 1.5F));
}

// n points whose base-frame footprint is 0.3 m along y and 0.1 m along x,
// 0.04 m high, seen by a camera looking along the base x axis.
pcl::PointCloud<pcl::PointXYZ> footprint(int n, const Eigen::Matrix4f & cam_to_base)
{
  const Eigen::Matrix4f base_to_cam = cam_to_base.inverse();
  pcl::PointCloud<pcl::PointXYZ> cloud;
  for (int i = 0; i < n; ++i) {
    // Points from the fifth on sit at this inner point, so they add to the centroid but not to the
    // extents.
    Eigen::Vector4f base(1.05F, 0.15F, 0.02F, 1.0F);
    // The four corners: i = 0 gives (1.0, 0, 0), 1 gives (1.1, 0, 0.04), 2 gives (1.0, 0.3, 0) and
    // 3 gives (1.1, 0.3, 0.04).
    if (i < 4) {
      base.x() = 1.0F + 0.1F * static_cast<float>(i % 2);
      base.y() = 0.3F * static_cast<float>(i / 2);
      base.z() = 0.04F * static_cast<float>(i % 2);
    }
    // The cloud is stored in camera coordinates, so the code under test must apply cam_to_base to
    // recover the footprint.
    const Eigen::Vector4f camera = base_to_cam * base;
    cloud.push_back({camera.x(), camera.y(), camera.z()});
  }
  return cloud;
}

TEST_F(TrashRules, PointsNeededForPositionAndSize)
{
  Eigen::Matrix4f cam_to_base = Eigen::Matrix4f::Identity();
  // Base x is the optical z, base y is minus the optical x, and base z is minus the optical y.
  cam_to_base.block<3, 3>(0, 0) << 0, 0, 1, -1, 0, 0, 0, -1, 0;  // optical to base axes
  cam_to_base.block<3, 1>(0, 3) << 0.1F, 0.0F, 0.35F;
  // A centroid needs at least 5 points and a size at least 20; 4 points give neither.
  const struct
  {
    int points;
    bool placed;
    bool measured;
  } cases[] = {{4, false, false}, {5, true, false}, {19, true, false}, {20, true, true}};
  for (const auto & c : cases) {
    const auto cloud = footprint(c.points, cam_to_base);
    const auto centroid = trashCentroid(cloud);
    ASSERT_EQ(centroid.has_value(), c.placed) << c.points;
    if (c.placed) {
      Eigen::Vector3f mean = Eigen::Vector3f::Zero();
      for (const auto & p : cloud) {
        mean += p.getVector3fMap();
      }
      // The expected centroid is the plain mean of the camera-frame points, with w = 1.
      EXPECT_TRUE(centroid->isApprox(
        Eigen::Vector4f(mean.x() / c.points, mean.y() / c.points, mean.z() / c.points, 1.0F)))
        << c.points;
    }
    const auto size = measureWasteSize(cloud, cam_to_base);
    ASSERT_EQ(size.has_value(), c.measured) << c.points;
    if (c.measured) {
      // The size comes out as the y extent, the x extent, then the height.
      EXPECT_NEAR((*size)[0], 0.3F, 1e-4F);
      EXPECT_NEAR((*size)[1], 0.1F, 1e-4F);
      EXPECT_NEAR((*size)[2], 0.04F, 1e-4F);
    }
  }
}

TEST_F(TrashRules, RegionDecision)
{
  const std::map<int32_t, semantic::HeightRange> heights{{PAPER_CUP, {0.0, 0.2}}};
  // The base covers 100 x 10; a cup from (0, 0) to (71, 10) lies inside it, giving IoU 710 / 1000
  // = 0.71, above the 0.7 threshold, while width 70 gives exactly 0.7 and is not in.
  const BboxInfo base = box(BASE, 0, 0, 100, 10);
  const struct
  {
    const char * name;
    BboxInfo trash;
    std::vector<BboxInfo> bases;
    float base_z;
    std::optional<bool> in_region;
  } cases[] = {
    {"on a base, iou 0.71", box(PAPER_CUP, 0, 0, 71, 10), {base}, 1.0F, true},
    {"iou exactly 0.7", box(PAPER_CUP, 0, 0, 70, 10), {base}, 1.0F, false},
    {"below its height", box(PAPER_CUP), {}, 0.1F, true},
    {"at its height", box(PAPER_CUP), {}, 0.2F, false},
    {"no height range", box(semantic::MASK), {}, 0.0F, std::nullopt},
    {"no height range, on a base", box(semantic::MASK, 0, 0, 71, 10), {base}, 0.0F, true},
  };
  for (const auto & c : cases) {
    // With no base, the height decides: base_z 0.1 is in PAPER_CUP's [0, 0.2), while 0.2 at the
    // upper bound is not; MASK has no range, so it yields nullopt unless a base places it.
    EXPECT_EQ(trashInRegion(c.trash, c.bases, 0.7F, heights, c.base_z, 1), c.in_region) << c.name;
  }
}

}  // namespace
