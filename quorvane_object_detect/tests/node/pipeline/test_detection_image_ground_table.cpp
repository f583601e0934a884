// Camera 2's colour-camera person list: the floor table of the camera's own
// image size, the foot pixel of a box and the list built from the boxes.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <Eigen/Geometry>

#include "quorvane_object_detect/rgb_objects.hpp"
#include "semantic.pb.h"

namespace
{

using pelorin::perception::RgbDetector;

// One camera's image size, pinhole intrinsics and mounting, from which mount() builds the
// base-from-optical pose and tableOf() builds the floor table.
struct Camera
{
  // Also names each instantiation of the parameterised tests.
  const char * name;
  int width, height;
  std::array<float, 4> intrinsics;  // fx, fy, cx, cy
  float height_on_robot;            // metres above the base origin
  float pitch_down;                 // radians
};

// A 640 x 400 camera tilted to the floor; a level, higher 640 x 480 camera,
// whose feet at 2 m lie below row 400; a wide 1280 x 720 camera.
const std::vector<Camera> kCameras{
  {"640x400", 640, 400, {380.0F, 380.0F, 319.5F, 199.5F}, 0.35F, 0.45F},
  {"640x480", 640, 480, {600.0F, 600.0F, 319.5F, 239.5F}, 0.6F, 0.0F},
  {"1280x720", 1280, 720, {900.0F, 900.0F, 639.5F, 359.5F}, 0.35F, 0.3F}};

// The optical frame (x right, y down, z forward) in the base frame.
Eigen::Matrix4f mount(const Camera & camera)
{
  Eigen::Matrix3f optical_axes;
  // The columns send optical x to base -y, optical y to base -z and optical z to base +x, so an
  // unpitched camera looks straight ahead.
  optical_axes << 0, 0, 1, -1, 0, 0, 0, -1, 0;
  Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
  // A positive rotation about base y turns the forward axis (1, 0, 0) into (cos p, 0, -sin p),
  // tilting the view toward the floor.
  m.block<3, 3>(0, 0) =
    Eigen::AngleAxisf(camera.pitch_down, Eigen::Vector3f::UnitY()) * optical_axes;
  // The camera sits 0.1 m ahead of the base origin, which is why floor hits must lie beyond x =
  // 0.1.
  m.block<3, 1>(0, 3) = Eigen::Vector3f(0.1F, 0.0F, camera.height_on_robot);
  return m;
}

RgbDetector tableOf(const Camera & camera)
{
  return groundTable(camera.intrinsics, mount(camera), camera.width, camera.height);
}

// The direction of pixel (u, v)'s viewing ray in the base frame.
Eigen::Vector3d rayOf(const Camera & camera, int u, int v)
{
  const auto & k = camera.intrinsics;
  // Back-projects the pixel to the optical ray with z = 1; only the rotation is applied, so the
  // result is a direction, not a point.
  const Eigen::Vector3d in_camera((u - k[2]) / k[0], (v - k[3]) / k[1], 1.0);
  return mount(camera).block<3, 3>(0, 0).cast<double>() * in_camera;
}

BboxInfo box(int class_id, int x1, int y1, int x2, int y2)
{
  return {x1, y1, x2, y2, {}, {}, 0.0F, class_id};
}

// The foot is ((x1 + x2) / 2, y2), each clamped into the table: 301 / 2 = 150, and y2 = 450
// becomes 399 in a 400-row table but stays 450 in a 480-row one, while -41 / 2 = -20 becomes 0.
TEST(GroundTable, FootPixelIsMidBottomKeptWithinTheTable)
{
  struct Case
  {
    int width, height, x1, x2, y2;
    cv::Point foot;
  };
  for (const Case & c : std::vector<Case>{
         {640, 400, 100, 201, 450, {150, 399}},
         {640, 480, 100, 201, 450, {150, 450}},
         {640, 400, -41, 0, -3, {0, 0}},
         {640, 400, 700, 900, 10, {639, 10}},
         {1280, 720, 700, 900, 450, {800, 450}}})
  {
    // Only width and height are set; the expected feet depend on nothing else.
    RgbDetector table;
    table.width = c.width;
    table.height = c.height;
    EXPECT_EQ(footPixel(box(semantic::PERSON, c.x1, 0, c.x2, c.y2), table), c.foot)
      << c.width << "x" << c.height << " " << c.x1 << " " << c.x2 << " " << c.y2;
  }
}

class GroundTableOf : public ::testing::TestWithParam<Camera>
{
};

// Each pixel (u, v) owns column v * width + u. A ray rising in the base frame must hold the miss
// marker (1000, 1000, -0.11), and a falling one must hold a floor point at z = -0.11 ahead of the
// camera.
TEST_P(GroundTableOf, CoversTheCameraImageAndMissesExactlyTheRisingRays)
{
  const Camera & camera = GetParam();
  const RgbDetector table = tableOf(camera);
  ASSERT_EQ(table.width, camera.width);
  ASSERT_EQ(table.height, camera.height);
  EXPECT_EQ(table.ground_height, -0.11F);
  ASSERT_EQ(table.ground_points.rows(), 3);
  ASSERT_EQ(table.ground_points.cols(), static_cast<Eigen::Index>(camera.width) * camera.height);

  int misses = 0;
  int wrong = 0;
  for (int v = 0; v < camera.height; ++v) {
    for (int u = 0; u < camera.width; ++u) {
      const Eigen::Vector3f g =
        table.ground_points.col(static_cast<Eigen::Index>(v) * camera.width + u);
      const double rise = rayOf(camera, u, v).z();
      if (std::abs(rise) < 1e-4) {
        continue;  // grazing the horizon: either answer will do
      }
      const bool missed = g == Eigen::Vector3f(1000.0F, 1000.0F, -0.11F);
      misses += missed;
      // A falling ray meets the floor ahead of the camera.
      wrong += rise > 0 ? !missed : (missed || !(g.x() > 0.1F) || g.z() != -0.11F);
    }
  }
  // Every camera's top rows rise, so the misses must exceed one row's worth of pixels.
  EXPECT_GT(misses, camera.width) << "every camera sees rows above the horizon";
  EXPECT_EQ(wrong, 0);
}

// Projects a floor point 2 m ahead into the image and stands a 60-pixel-wide box on it, so that
// the box's foot pixel is the projection itself.
TEST_P(GroundTableOf, PlacesAPersonAtTwoMetresWithinFiveCentimetres)
{
  const Camera & camera = GetParam();
  const RgbDetector table = tableOf(camera);
  const Eigen::Matrix4f base_to_camera = mount(camera).inverse();
  const auto & k = camera.intrinsics;
  for (const float left : {-0.5F, 0.0F, 0.5F}) {
    const Eigen::Vector3f truth(2.0F, left, -0.11F);
    const Eigen::Vector4f seen = base_to_camera * truth.homogeneous();
    const int u = static_cast<int>(std::lround(k[0] * seen.x() / seen.z() + k[2]));
    const int v = static_cast<int>(std::lround(k[1] * seen.y() / seen.z() + k[3]));
    // For the 640 x 480 camera, 0.71 m above the floor and 1.9 m behind the point, v is about
    // 239.5 + 600 x 0.71 / 1.9 = 463.7, which is inside its 480 rows though past row 400.
    ASSERT_GE(v, 0);
    ASSERT_LT(v, camera.height);
    const auto list =
      rgbObjectList({box(semantic::PERSON, u - 30, v - 200, u + 30, v)}, table, 2, 0.0);
    ASSERT_EQ(list.objects.size(), 1U);
    const auto & at = list.objects[0].pose.position;
    EXPECT_LT((Eigen::Vector3f(at.x, at.y, at.z) - truth).norm(), 0.05F)
      << "left " << left << " pixel " << u << ", " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(
  Cameras, GroundTableOf, ::testing::ValuesIn(kCameras),
  [](const ::testing::TestParamInfo<Camera> & info) { return std::string(info.param.name); });

TEST(RgbObjectList, PersonsOnTheirFootPointsOthersPassedOver)
{
  const RgbDetector table = tableOf(kCameras[0]);
  // The second box's foot is (150, 399): 301 / 2 = 150, and y2 = 450 is clamped to the last of the
  // 400 rows.
  const Eigen::Vector3f foot = table.ground_points.col(150 + 640 * 399);
  // The stamp 1000.25 splits into 1000 s and 250000000 ns in the header.
  const auto list = rgbObjectList(
    {box(semantic::BOTTLE, 300, 300, 340, 380), box(semantic::PERSON, 100, 200, 201, 450),
     box(semantic::PERSON, 300, 0, 340, 5)},  // feet in the sky
    table, 2, 1000.25);

  EXPECT_EQ(list.header.frame_id, "base_footprint");
  EXPECT_EQ(list.header.stamp.sec, 1000);
  EXPECT_EQ(list.header.stamp.nanosec, 250000000U);
  EXPECT_EQ(list.source, "camera_2_rgb");
  EXPECT_EQ(list.source_type, 1);
  // The bottle is left out, and the two persons keep their input order.
  ASSERT_EQ(list.objects.size(), 2U);

  const auto & person = list.objects[0];
  EXPECT_EQ(person.pose.position.x, static_cast<double>(foot.x()));
  EXPECT_EQ(person.pose.position.y, static_cast<double>(foot.y()));
  EXPECT_EQ(person.pose.position.z, static_cast<double>(foot.z()));
  EXPECT_EQ(person.pose.orientation.w, 1.0);
  ASSERT_EQ(person.polygon.points.size(), 4U);
  // The polygon is a 0.5 m square centred on the foot, with its corners in this order and flat at
  // z = 0.
  const float dx[] = {-0.25F, -0.25F, 0.25F, 0.25F};
  const float dy[] = {-0.25F, 0.25F, 0.25F, -0.25F};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(person.polygon.points[i].x, foot.x() + dx[i]) << i;
    EXPECT_EQ(person.polygon.points[i].y, foot.y() + dy[i]) << i;
    EXPECT_EQ(person.polygon.points[i].z, 0.0F) << i;
  }
  EXPECT_EQ(person.pixel_bbox, (std::array<double, 4>{100.0, 200.0, 201.0, 450.0}));
  EXPECT_EQ(person.is_person, 1);
  EXPECT_EQ(person.height, 0.0);
  EXPECT_TRUE(person.tags.empty());

  // The box ending at row 5 puts its foot near the top of the tilted camera's image, where the ray
  // rises and misses the floor.
  const auto & sky = list.objects[1].pose.position;
  EXPECT_EQ(sky.x, 1000.0);
  EXPECT_EQ(sky.y, 1000.0);
  EXPECT_EQ(sky.z, static_cast<double>(-0.11F));

  // An empty box list still yields a list with its source set.
  const auto empty = rgbObjectList({}, table, 2, 1000.25);
  EXPECT_TRUE(empty.objects.empty());
  EXPECT_EQ(empty.source, "camera_2_rgb");
}

}  // namespace
