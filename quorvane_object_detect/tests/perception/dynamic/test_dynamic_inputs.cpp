// Settings, geometry checks and bad frames of the moving-point detector.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pelorin/perception/dynamic_cloud_detector.hpp"

namespace
{

using pelorin::perception::DynamicCloudDetector;
using pelorin::perception::DynamicDetectorParams;
using pelorin::perception::ParseDynamicDetectorParams;
using Cloud = pcl::PointCloud<pcl::PointXYZ>;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

Eigen::Matrix3f Intrinsics()
{
  Eigen::Matrix3f k;
  // Row-major K with fx = fy = 50 and the principal point at the centre of the 64 by 48 image, so
  // a point at x = 0.2, z = 1.5 lands at u = 31.5 + 50 * 0.2 / 1.5 ≈ 38.2; the block's corners
  // fall near columns 25 to 38 and rows 17 to 30, well inside the image.
  k << 50.0F, 0.0F, 31.5F, 0.0F, 50.0F, 23.5F, 0.0F, 0.0F, 1.0F;
  return k;
}

geometry_msgs::msg::Pose Origin()
{
  geometry_msgs::msg::Pose pose;
  // Zero position and identity orientation: with the identity base-to-camera matrix passed to
  // Init, the base, camera and odometry frames coincide in these tests.
  pose.orientation.w = 1.0;
  return pose;
}

// A block of points 1.5 m ahead of a camera that sits at the base origin.
std::shared_ptr<Cloud> Block()
{
  // The base frame is also the camera frame here, so z = 1.5 is the depth the block shows in a 1.5
  // m depth image.
  auto cloud = std::make_shared<Cloud>();
  for (float x = -0.2F; x <= 0.2F; x += 0.02F) {
    for (float y = -0.2F; y <= 0.2F; y += 0.02F) {
      cloud->push_back(pcl::PointXYZ(x, y, 1.5F));
    }
  }
  return cloud;
}

// A wall at 3 m, then the block appears in front of it: the block is moving.
// Both frames come in one buffer, as from a caller that reuses it: the wall
// must stay in the history.
std::unique_ptr<DynamicCloudDetector> DetectorThatSawTheBlockArrive()
{
  // A null YAML node parses to the default settings, as the null-section case of the settings test
  // expects.
  auto detector = std::make_unique<DynamicCloudDetector>(YAML::Node());
  EXPECT_TRUE(detector->Init(Eigen::Matrix4f::Identity(), Intrinsics(), kWidth, kHeight, 4.0F));
  // First frame: no obstacle points, but every pixel reads 3 m, so the history gets a view that
  // saw through to the wall.
  cv::Mat depth(kHeight, kWidth, CV_32FC1, 3.0F);
  detector->Update(std::make_shared<Cloud>(), depth, Origin());
  // Overwrites the same buffer in place; if the detector kept the caller's buffer rather than its
  // own copy, the wall frame would turn into 1.5 m and the block would no longer look moving.
  depth.setTo(1.5F);
  detector->Update(Block(), depth, Origin());
  return detector;
}

// Splits the cloud, checks that the two parts together hold as many points as the input, and
// returns the moving count.
std::size_t MovingPoints(const DynamicCloudDetector & detector, const Cloud & cloud)
{
  Cloud moving;
  Cloud still;
  detector.DivideCloud(cloud, moving, still);
  EXPECT_EQ(moving.size() + still.size(), cloud.size());
  return moving.size();
}

TEST(DynamicCloudDetectorInputs, BlockInFrontOfAnEarlierWallIsMoving)
{
  const auto detector = DetectorThatSawTheBlockArrive();
  // The second update had an earlier frame to compare with, so it leaves a division that
  // DivideCloud can use.
  EXPECT_TRUE(detector->division_available_);
  const auto block = Block();
  EXPECT_EQ(MovingPoints(*detector, *block), block->size());

  // A point in no labelled cell and a NaN point go to the still part.
  Cloud other;
  // Projects to u = 31.5 + 50 * 5 / 5 = 81.5, beyond the 64 columns.
  other.push_back(pcl::PointXYZ(5.0F, 5.0F, 5.0F));
  other.push_back(pcl::PointXYZ(kNaN, 0.0F, 1.5F));
  EXPECT_EQ(MovingPoints(*detector, other), 0U);

  // The cluster may be one of the outputs.
  Cloud cluster = *block;
  Cloud still;
  // Input and moving output are the same object; the expected size below only holds if DivideCloud
  // copes with that aliasing.
  detector->DivideCloud(cluster, cluster, still);
  EXPECT_EQ(cluster.size(), block->size());
  EXPECT_TRUE(still.empty());
}

// Counts the image buffers OpenCV allocates while it is the default allocator.
class CountingAllocator : public cv::MatAllocator
{
public:
  // The overload that creates new buffers; only this one is counted before it is forwarded to the
  // standard allocator.
  cv::UMatData * allocate(
    int dims, const int * sizes, int type, void * data, size_t * step, cv::AccessFlag flags,
    cv::UMatUsageFlags usage) const override
  {
    ++count;
    return std_->allocate(dims, sizes, type, data, step, flags, usage);
  }
  // Maps existing data rather than creating a buffer, so it is forwarded without counting.
  bool allocate(cv::UMatData * data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
  {
    return std_->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData * data) const override { std_->deallocate(data); }

  // Mutable because the allocator interface calls through const methods.
  mutable int count = 0;

private:
  // Taken from the standard allocator, not the default one, so forwarding never loops back here
  // while this object is installed as the default.
  cv::MatAllocator * std_ = cv::Mat::getStdAllocator();
};

// Both earlier frames must see past the block.  The history owns its images,
// once full copies each frame into the buffer it drops, and a copied
// detector owns images of its own.
TEST(DynamicCloudDetectorInputs, HistoryKeepsItsOwnImagesInRecycledBuffers)
{
  // With two frames kept and two violations needed, a point is moving only if both remembered
  // frames saw past it.
  DynamicCloudDetector detector{YAML::Load("{history_length: 2, min_violating_frames: 2}")};
  ASSERT_TRUE(detector.Init(Eigen::Matrix4f::Identity(), Intrinsics(), kWidth, kHeight, 4.0F));
  const auto block = Block();
  const auto wall = std::make_shared<Cloud>();
  cv::Mat depth(kHeight, kWidth, CV_32FC1, 3.0F);  // one buffer, as a caller that reuses it
  // Two wall frames fill the two-frame history before counting starts.
  detector.Update(wall, depth, Origin());
  detector.Update(wall, depth, Origin());
  CountingAllocator counting;
  cv::MatAllocator * const before = cv::Mat::getDefaultAllocator();
  // Until the old default is restored, any new Mat buffer, including ones the detector makes,
  // raises the count.
  cv::Mat::setDefaultAllocator(&counting);
  for (int frame = 0; frame < 4; ++frame) {
    detector.Update(wall, depth, Origin());
  }
  cv::Mat::setDefaultAllocator(before);
  // Zero means each of the four updates reused buffers it already owned for the incoming depth
  // image.
  EXPECT_EQ(counting.count, 0);
  // Snapshot whose history holds two wall frames at 3 m.
  const DynamicCloudDetector walls = detector;

  depth.setTo(1.5F);
  detector.Update(block, depth, Origin());
  // Both remembered frames read 3 m behind a 1.5 m block: two violations, so every block point is
  // moving.
  EXPECT_EQ(MovingPoints(detector, *block), block->size());
  detector.Update(block, depth, Origin());  // one earlier frame has seen the block
  // The history now holds one wall and one block frame, and one violation falls short of the two
  // required.
  EXPECT_EQ(MovingPoints(detector, *block), 0U);

  // If assignment shared buffers with the block-filled history, the block would not count as
  // moving below.
  detector = walls;
  detector.Update(block, depth, Origin());
  EXPECT_EQ(MovingPoints(detector, *block), block->size());
  // Neither the first detector's frames nor the restored copy's rewrote it.
  DynamicCloudDetector probe = walls;
  probe.Update(block, depth, Origin());
  EXPECT_EQ(MovingPoints(probe, *block), block->size());
}

TEST(DynamicCloudDetectorInputs, BadFramesReportNoMotionAndDoNotSpoilTheHistory)
{
  struct Case
  {
    std::string name;
    std::function<void(DynamicCloudDetector &)> update;
  };
  const auto block = Block();
  // Builds an origin pose with one field changed by the given lambda.
  auto pose_with = [](std::function<void(geometry_msgs::msg::Pose &)> change) {
    geometry_msgs::msg::Pose pose = Origin();
    change(pose);
    return pose;
  };
  // Each case feeds one frame the detector should refuse: a depth image of the wrong type, channel
  // count or size, a non-finite or degenerate pose, or a null cloud.
  const std::vector<Case> cases = {
    {"empty depth", [&](DynamicCloudDetector & d) { d.Update(block, cv::Mat(), Origin()); }},
    {"16-bit depth",
     [&](DynamicCloudDetector & d) {
       d.Update(block, cv::Mat(kHeight, kWidth, CV_16UC1, cv::Scalar(1500)), Origin());
     }},
    {"three-channel depth",
     [&](DynamicCloudDetector & d) {
       d.Update(block, cv::Mat(kHeight, kWidth, CV_32FC3, cv::Scalar::all(1.5)), Origin());
     }},
    {"depth of another size",
     [&](DynamicCloudDetector & d) {
       d.Update(block, cv::Mat(kHeight, kWidth + 1, CV_32FC1, 1.5F), Origin());
     }},
    {"NaN position",
     [&](DynamicCloudDetector & d) {
       d.Update(block, cv::Mat(kHeight, kWidth, CV_32FC1, 1.5F), pose_with([](auto & p) {
                  p.position.x = kNaN;
                }));
     }},
    {"zero quaternion",
     [&](DynamicCloudDetector & d) {
       d.Update(block, cv::Mat(kHeight, kWidth, CV_32FC1, 1.5F), pose_with([](auto & p) {
                  // With x, y and z already 0, w = 0 leaves a quaternion of zero length.
                  p.orientation.w = 0.0;
                }));
     }},
    {"infinite quaternion",
     [&](DynamicCloudDetector & d) {
       d.Update(block, cv::Mat(kHeight, kWidth, CV_32FC1, 1.5F), pose_with([](auto & p) {
                  p.orientation.z = INFINITY;
                }));
     }},
    {"no cloud",
     [&](DynamicCloudDetector & d) {
       d.Update(nullptr, cv::Mat(kHeight, kWidth, CV_32FC1, 1.5F), Origin());
     }},
  };
  for (const Case & c : cases) {
    // A fresh detector per case, each starting with a valid division, so the refused frame has to
    // clear it.
    auto detector = DetectorThatSawTheBlockArrive();
    c.update(*detector);
    // The flag left by the previous good frame must not survive a refused frame.
    EXPECT_FALSE(detector->division_available_) << c.name;
    EXPECT_EQ(MovingPoints(*detector, *block), 0U) << c.name;
    // The wall frame is still remembered: the next good frame finds the block again.
    detector->Update(block, cv::Mat(kHeight, kWidth, CV_32FC1, 1.5F), Origin());
    EXPECT_EQ(MovingPoints(*detector, *block), block->size()) << c.name;
  }
}

TEST(DynamicCloudDetectorInputs, HolesAndNearerEarlierDepthsAreNoEvidence)
{
  struct Case
  {
    std::string name;
    float earlier_depth;
  };
  // 0, NaN and negative depths are missing readings; 1.0 m was nearer than the block, so that view
  // could not see past it; 1.55 m lies only 0.05 m behind the block, which this test expects the
  // default depth margin to absorb.
  const std::vector<Case> cases = {
    {"hole", 0.0F},
    {"NaN", kNaN},
    {"negative", -3.0F},
    {"occluded earlier", 1.0F},
    {"within the margin", 1.55F},
  };
  for (const Case & c : cases) {
    DynamicCloudDetector detector{YAML::Node()};
    ASSERT_TRUE(detector.Init(Eigen::Matrix4f::Identity(), Intrinsics(), kWidth, kHeight, 4.0F));
    detector.Update(
      std::make_shared<Cloud>(), cv::Mat(kHeight, kWidth, CV_32FC1, c.earlier_depth), Origin());
    detector.Update(Block(), cv::Mat(kHeight, kWidth, CV_32FC1, 1.5F), Origin());
    // Without evidence the test expects no division at all, not one with an empty moving part.
    EXPECT_FALSE(detector.division_available_) << c.name;
  }
}

TEST(DynamicCloudDetectorInputs, BadGeometryLeavesTheDetectorSilent)
{
  struct Case
  {
    std::string name;
    Eigen::Matrix4f base_to_cam;
    Eigen::Matrix3f intrinsics;
    int width;
    int height;
    float max_depth;
  };
  const Eigen::Matrix4f id = Eigen::Matrix4f::Identity();
  const Eigen::Matrix3f k = Intrinsics();
  // Each variant breaks one input: a 2 on the diagonal makes the rotation part non-orthonormal,
  // nan_pose puts NaN in the translation, and zero_fx and nan_k spoil the intrinsics.
  Eigen::Matrix4f scaled = id;
  scaled(0, 0) = 2.0F;
  Eigen::Matrix4f nan_pose = id;
  nan_pose(1, 3) = kNaN;
  Eigen::Matrix3f zero_fx = k;
  zero_fx(0, 0) = 0.0F;
  Eigen::Matrix3f nan_k = k;
  nan_k(0, 2) = kNaN;
  // The huge image is 2^20 by 2^20, about 10^12 pixels.
  const std::vector<Case> cases = {
    {"scaled rotation", scaled, k, kWidth, kHeight, 4.0F},
    {"NaN translation", nan_pose, k, kWidth, kHeight, 4.0F},
    {"fx of 0", id, zero_fx, kWidth, kHeight, 4.0F},
    {"NaN cx", id, nan_k, kWidth, kHeight, 4.0F},
    {"zero width", id, k, 0, kHeight, 4.0F},
    {"negative height", id, k, kWidth, -4, 4.0F},
    {"huge image", id, k, 1 << 20, 1 << 20, 4.0F},
    {"NaN maximum depth", id, k, kWidth, kHeight, kNaN},
    {"zero maximum depth", id, k, kWidth, kHeight, 0.0F},
  };
  for (const Case & c : cases) {
    DynamicCloudDetector detector{YAML::Node()};
    // Init must refuse, and the wall-then-block updates below, which would otherwise show motion,
    // must leave no division.
    EXPECT_FALSE(detector.Init(c.base_to_cam, c.intrinsics, c.width, c.height, c.max_depth))
      << c.name;
    detector.Update(std::make_shared<Cloud>(), cv::Mat(kHeight, kWidth, CV_32FC1, 3.0F), Origin());
    detector.Update(Block(), cv::Mat(kHeight, kWidth, CV_32FC1, 1.5F), Origin());
    EXPECT_FALSE(detector.division_available_) << c.name;
  }
}

TEST(DynamicCloudDetectorSettings, SectionsParseOrNameTheBadKey)
{
  struct Case
  {
    std::string name;
    std::string yaml;
    std::string error_names;  // empty: parses
  };
  // error_names is a substring expected in the exception text, usually the offending key; a
  // sequence document fails as a whole, with mapping in its message.
  const std::vector<Case> cases = {
    {"null section", "~", ""},
    {"overrides", "{history_length: 3, depth_margin: 0.2, grow_distance: 0}", ""},
    {"text for an int", "{history_length: many}", "history_length"},
    {"fraction for an int", "{neighbourhood_px: 1.5}", "neighbourhood_px"},
    {"sequence for a float", "{voxel_size: [1, 2]}", "voxel_size"},
    {"zero voxel", "{voxel_size: 0}", "voxel_size"},
    {"NaN margin", "{depth_margin: .nan}", "depth_margin"},
    {"fraction above 1", "{min_moving_fraction_per_voxel: 1.5}", "min_moving_fraction_per_voxel"},
    {"more violations than frames", "{history_length: 2, min_violating_frames: 3}",
     "min_violating_frames"},
    {"misspelt key", "{histroy_length: 3}", "histroy_length"},
    {"not a mapping", "[1, 2]", "mapping"},
  };
  for (const Case & c : cases) {
    const YAML::Node node = YAML::Load(c.yaml);
    if (c.error_names.empty()) {
      EXPECT_NO_THROW(DynamicCloudDetector{node}) << c.name;
      continue;
    }
    // Only std::runtime_error is caught; any other exception type escapes and fails the test.
    try {
      DynamicCloudDetector detector{node};
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const std::runtime_error & e) {
      EXPECT_NE(std::string(e.what()).find(c.error_names), std::string::npos)
        << c.name << ": " << e.what();
    }
  }
  // Keys left out keep the values of a default-constructed DynamicDetectorParams, as the
  // voxel_size check shows.
  const DynamicDetectorParams p =
    ParseDynamicDetectorParams(YAML::Load("{history_length: 3, depth_margin: 0.2}"));
  EXPECT_EQ(p.history_length, 3);
  EXPECT_FLOAT_EQ(p.depth_margin, 0.2F);
  EXPECT_FLOAT_EQ(p.voxel_size, DynamicDetectorParams{}.voxel_size);
}

TEST(DynamicCloudDetectorSettings, ShippedFileHasAValidSectionPerCamera)
{
  // QUORVANE_SOURCE_DIR must be defined when this test is compiled; the file is read from the
  // source tree.
  const YAML::Node file = YAML::LoadFile(
    std::string(QUORVANE_SOURCE_DIR) + "/config/default_params/dynamic_cloud_detector.yaml");
  for (const char * camera : {"camera_01", "camera_02"}) {
    ASSERT_TRUE(file[camera].IsMap()) << camera;
    EXPECT_NO_THROW(ParseDynamicDetectorParams(file[camera])) << camera;
  }
}

}  // namespace
