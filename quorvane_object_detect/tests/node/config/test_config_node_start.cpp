// The configuration of real cameras: the node started with the shipped
// parameters file, the ground-height file, unusable files, run-time changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "config_test_support.hpp"
#include "node_harness.hpp"
#include "quorvane_object_detect/camera_config.hpp"
#include "quorvane_object_detect/depth_camera.hpp"
#include "rclcpp/rclcpp.hpp"

namespace node_test
{
namespace
{

// The shipped parameters file is read from the source folder rather than from the install.
const std::string kSourceConfig = std::string(QUORVANE_SOURCE_DIR) + "/config/";

// The shipped parameters file as the node would read it, with the model meta
// file of the build folder when the demo network was generated.
std::vector<rclcpp::Parameter> shippedParameters(std::vector<std::string> extra_rules = {})
{
  // The params file comes first, then -p rules: one for the model meta file, then the extra rules.
  std::vector<std::string> args{
    "--ros-args", "--params-file", kSourceConfig + "object_detect.yaml"};
  // The demo meta is used only when both it and the generated network exist in the build folder;
  // otherwise the first of baseParameters(), read as a string, is passed as model_meta_file.
  const std::string demo_meta =
    std::string(QUORVANE_BINARY_DIR) + "/config/colour_patch_seg_meta.yaml";
  const std::string demo_model = std::string(QUORVANE_BINARY_DIR) + "/models/colour_patch_seg.onnx";
  const bool demo = std::filesystem::exists(demo_meta) && std::filesystem::exists(demo_model);
  args.insert(
    args.end(),
    {"-p", "model_meta_file:=" + (demo ? demo_meta : baseParameters().front().as_string())});
  for (const auto & rule : extra_rules) {
    args.insert(args.end(), {"-p", rule});
  }
  // The overrides a node of that name takes from these arguments.
  const auto reader =
    std::make_shared<rclcpp::Node>("object_detect", rclcpp::NodeOptions().arguments(args));
  // The reader is named "object_detect" so the file's object_detect section applies. Its
  // overrides, from the file and the -p rules, become the returned list, and the reader is
  // otherwise unused.
  std::vector<rclcpp::Parameter> parameters;
  for (const auto & [name, value] :
       reader->get_node_parameters_interface()->get_parameter_overrides())
  {
    parameters.emplace_back(name, value);
  }
  return parameters;
}

// Logged texts without their level: "cam_1_debug = 1".
std::vector<std::string> withoutLevel(const std::string & output)
{
  auto texts = logTexts(output);
  for (auto & text : texts) {
    // Drops everything up to and including the first space, so "[INFO] cam_1_debug = 1" becomes
    // "cam_1_debug = 1". For a line without a space, find returns npos, npos + 1 wraps to 0, and
    // nothing is erased.
    text.erase(0, text.find(' ') + 1);
  }
  return texts;
}

std::vector<std::string> startAndCapture(NodeHarness & harness)
{
  // Only stdout is captured, so the logged lines checked by the tests must reach stdout.
  testing::internal::CaptureStdout();
  try {
    harness.start(defaultFeeds());
  } catch (...) {
    // Ending the capture before rethrowing leaves no capture open, so the next case's
    // CaptureStdout starts fresh.
    testing::internal::GetCapturedStdout();
    throw;
  }
  return withoutLevel(testing::internal::GetCapturedStdout());
}

// The lines of `texts` from the first one starting with `first`, `count` of them.
std::vector<std::string> block(
  const std::vector<std::string> & texts, const std::string & first, size_t count)
{
  const auto start = std::find_if(
    texts.begin(), texts.end(), [&](const std::string & t) { return t.rfind(first, 0) == 0; });
  // When no line starts with `first`, start equals end and the distance 0 is below any positive
  // count, so the result is empty. The same happens when fewer than `count` lines follow the
  // match.
  if (static_cast<size_t>(texts.end() - start) < count) {
    return {};
  }
  return {start, start + static_cast<std::ptrdiff_t>(count)};
}

bool contains(const std::vector<std::string> & texts, const std::string & line)
{
  // Whole-line match, not a prefix.
  return std::find(texts.begin(), texts.end(), line) != texts.end();
}

TEST(ConfigNodeStart, ShippedParametersFileStartsTwoCamerasAndEchoesThem)
{
  NodeHarness harness(shippedParameters());
  const auto texts = startAndCapture(harness);
  ASSERT_EQ(harness.node()->depthCameras().size(), 2u);
  const std::string share =
    std::string(QUORVANE_AMENT_PREFIX) + "/share/quorvane_object_detect/config/";
  for (const std::string n : {"1", "2"}) {
    SCOPED_TRACE("camera " + n);
    // Each camera's echo is a block of 42 consecutive lines starting at its debug line, in the
    // order the flat-parameter tests index.
    const auto echo = block(texts, "cam_" + n + "_debug = ", 42);
    ASSERT_EQ(echo.size(), 42u);
    EXPECT_EQ(echo[0], "cam_" + n + "_debug = 1");
    EXPECT_EQ(echo[2], "cam_" + n + "_cam_base = 0.0000");
    EXPECT_EQ(echo[6], "cam_" + n + "_depth_rgb_wait_time = 50");
    EXPECT_EQ(echo[19], "cam_" + n + "_dangerous_use_two_camera = 1");
    // The construction value: the ground step sets the maximum depth later.
    EXPECT_EQ(echo[33], "cam_" + n + "_depth_max = 0.4500");
    EXPECT_EQ(
      echo[41], "cam_" + n + "_static_class_type = [BASE,ESCALATOR_ENTRANCE,WAITING_BENCH,]");
    // The ground echo is 18 consecutive lines, and the last must be noise_nsigma.
    EXPECT_EQ(
      block(texts, "cam_" + n + "_remove_ground_params_.", 18).back(),
      "cam_" + n + "_remove_ground_params_.noise_nsigma  = 4.0000");
    // The cluster file name is resolved in the installed share folder, not in the source folder.
    EXPECT_TRUE(
      contains(texts, "cam_" + n + ":cluster_file = " + share + "point_cloud_cluster.yaml"));
    // grid_step is echoed from the shipped cluster file with four decimals.
    EXPECT_TRUE(contains(texts, "cam_" + n + "_grid_step = 0.0500"));
    EXPECT_TRUE(
      contains(texts, "cam_" + n + " ai_conf_.parser label 0, type PERSON, thresh 0.5000."));
  }
  // No calibration file in the working directory: the default height stays.
  EXPECT_TRUE(contains(
    texts,
    "ground_height_file: ground_height_file not exist, use default from remove_ground.yaml"));
}

TEST(ConfigNodeStart, CalibratedHeightsPerCamera)
{
  config_test::TempDir dir;
  const auto file =
    dir.write("ground.yaml", "camera_01: {cam_height: 0.12}\ncamera_02: {cam_height: 0.2}\n");
  // The extra rule points ground_height_file at a file with a section for each of the two cameras.
  NodeHarness harness(shippedParameters({"ground_height_file:=" + file}));
  const auto texts = startAndCapture(harness);
  EXPECT_TRUE(contains(texts, "cam_1:ground_height_file = " + file));
  // Heights from the file are echoed per camera under calibration_ground_params_.
  EXPECT_TRUE(contains(texts, "cam_1_calibration_ground_params_.cam_height = 0.1200"));
  EXPECT_TRUE(contains(texts, "cam_2_calibration_ground_params_.cam_height = 0.2000"));
}

TEST(ConfigNodeStart, UnusableFilesStopStartUpNamingFileAndKey)
{
  config_test::TempDir dir;
  // No section for camera 2.
  const auto broken = dir.write("ground.yaml", "camera_01: {cam_height: 0.12}\n");
  // When PELORIN_INT8_BOX_EXPORT is empty, its case is not added below.
  const std::string int8_export = PELORIN_INT8_BOX_EXPORT;
  const auto unprepared = dir.write(
    "unprepared_meta.yaml",
    "model_name: yolov8_seg\nmodel_file: " + int8_export + "\nnum_classes: 1\n");
  struct Case
  {
    const char * what;
    std::vector<std::string> rules;
    std::string text;
  };
  // Each case must make start-up throw a ConfigFileError whose message begins with `text`. For the
  // cluster file only the role is checked, since the path in the message is resolved. For a zero y
  // leaf, the message starts with the parameters and the x leaf key.
  std::vector<Case> cases{
    {"ground height file without the camera's section",
     {"ground_height_file:=" + broken},
     "ground height file \"" + broken + "\": key \"camera_02\" is missing"},
    {"model meta file missing",
     {"model_meta_file:=/nonexistent/meta.yaml"},
     "model meta file \"/nonexistent/meta.yaml\": cannot be loaded: "},
    {"cluster file missing", {"cluster_file:=none.yaml"}, "cluster file \""},
    {"a voxel leaf of no size", {"cloud_y_leafSize:=0.0"}, "parameters \"cloud_x_leafSize\""},
  };
  if (!int8_export.empty()) {
    cases.push_back(
      {"an int8 export as it comes",
       {"model_meta_file:=" + unprepared},
       "model meta file \"" + unprepared + "\": YOLOv8Seg: model file \"" + int8_export +
         "\" is an int8 export as it comes (DynamicQuantizeLinear, ConvInteger), which OpenCV "
         "cannot run: prepare it with tools/prepare_model.py"});
  }
  for (const auto & c : cases) {
    NodeHarness harness(shippedParameters(c.rules));
    try {
      // startAndCapture ends the stdout capture before rethrowing, so each case can capture again.
      startAndCapture(harness);
      ADD_FAILURE() << c.what << ": started";
    } catch (const quorvane::camera_config::ConfigFileError & e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << c.what << ": " << e.what();
    }
  }
}

TEST(ConfigNodeStart, RunTimeGroundKeysFlagTheGroundFitRebuild)
{
  // Only keys given at start-up are declared; they hold the coded defaults.
  const pelorin::perception::GroundRemovalParams defaults;
  // cam2.cam_height is given so that key is declared, even though cameras is 1 and only camera 1
  // runs.
  NodeHarness harness(baseParameters(
    {rclcpp::Parameter("cameras", 1),
     rclcpp::Parameter("cam1.cam_height", static_cast<double>(defaults.cam_height)),
     rclcpp::Parameter("cam1.max_slope", static_cast<double>(defaults.max_slope)),
     rclcpp::Parameter("cam2.cam_height", static_cast<double>(defaults.cam_height))}));
  harness.start(defaultFeeds(1));
  // Only camera 1 exists; at(0) throws if the node started none.
  const DepthCamera & camera = *harness.node()->depthCameras().at(0);
  struct Case
  {
    const char * what;
    std::vector<rclcpp::Parameter> batch;
    bool accepted, pending;
  };
  // In this order: nothing clears the flag before a depth frame rebuilds the fit.
  const std::vector<Case> cases{
    {"a batch with a ground key that is no number",
     {rclcpp::Parameter("cam1.cam_height", 0.1), rclcpp::Parameter("cam1.max_slope", "steep")},
     false,
     false},
    {"a key of camera 2", {rclcpp::Parameter("cam2.cam_height", 0.1)}, true, false},
    {"a ground key of camera 1", {rclcpp::Parameter("cam1.cam_height", 0.1)}, true, true},
  };
  for (const auto & c : cases) {
    // set_parameters_atomically applies all of the batch or none of it and returns one result.
    EXPECT_EQ(harness.node()->set_parameters_atomically(c.batch).successful, c.accepted) << c.what;
    // A refused batch must not set the flag, even though its first entry is a valid camera-1 key.
    EXPECT_EQ(camera.groundFitUpdatePending(), c.pending) << c.what;
  }
}

TEST(ConfigNodeStart, RunTimeGroundSetsTakeEffectInEveryCameraTheyName)
{
  // Camera 2's height comes from the ground-height file and each camera's
  // bin length from its start-up key: the run-time parameters hold other
  // values, and setting exactly those must still reach the cameras.
  using P = rclcpp::Parameter;
  config_test::TempDir dir;
  const auto heights =
    dir.write("ground.yaml", "camera_01: {cam_height: 0.05}\ncamera_02: {cam_height: 0.12}\n");
  // Camera 1 starts with the 0.2 of its "cam1_." start-up key while "cam1.segmentation_bin_len"
  // holds 0.1; cam2.cam_height holds 0.05 while the file gives camera 2 a height of 0.12.
  NodeHarness harness(baseParameters(
    {P("ground_height_file", heights), P("cam2.cam_height", 0.05), P("cam2.max_slope", 0.2),
     P("cam1_.segmentation_bin_len", 0.2), P("cam1.segmentation_bin_len", 0.1),
     P("cam2_.segmentation_bin_len", 0.2), P("cam2.segmentation_bin_len", 0.1),
     P("cam1.max_obstacle_height", 0.666)}));
  harness.start(defaultFeeds());
  const auto & cameras = harness.node()->depthCameras();
  ASSERT_EQ(cameras.size(), 2u);
  // {camera 2's height, camera 1's bin length, camera 2's bin length, camera 2's max slope}
  const auto record = [&] {
    const auto one = cameras[0]->groundRemovalParams();
    const auto two = cameras[1]->groundRemovalParams();
    return std::vector<float>{
      two.cam_height, one.segmentation_bin_len, two.segmentation_bin_len, two.max_slope};
  };
  // A NaN maximum obstacle height is a value camera 1 refuses, which must refuse the whole batch
  // for every camera.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case
  {
    const char * what;
    std::vector<P> batch;
    bool atomic;
    bool accepted;
    std::vector<float> record;
  };
  // In this order: each case starts from the records the one before left.
  const std::vector<Case> cases{
    {"a batch camera 1 refuses changes no camera",
     {P("cam2.cam_height", 0.05), P("cam2.max_slope", 0.3), P("cam1.segmentation_bin_len", 0.1),
      P("cam1.max_obstacle_height", nan)},
     true,
     false,
     {0.12F, 0.2F, 0.2F, 0.2F}},
    {"a batch the node refuses by a parameter's type changes no camera",
     {P("cam2.cam_height", 0.05), P("use_sim_time", "yes")},
     true,
     false,
     {0.12F, 0.2F, 0.2F, 0.2F}},
    {"the height the parameter holds replaces the calibrated one",
     {P("cam2.cam_height", 0.05)},
     true,
     true,
     {0.05F, 0.2F, 0.2F, 0.2F}},
    {"the bin length the parameter holds replaces the start-up key's",
     {P("cam1.segmentation_bin_len", 0.1)},
     true,
     true,
     {0.05F, 0.1F, 0.2F, 0.2F}},
    {"held and new values set one by one both take effect",
     {P("cam2.segmentation_bin_len", 0.1), P("cam2.max_slope", 0.3)},
     false,
     true,
     {0.05F, 0.1F, 0.1F, 0.3F}},
  };
  for (const auto & c : cases) {
    // Atomic cases give one result for the whole batch; set_parameters gives one per parameter,
    // each checked against `accepted`.
    const auto results =
      c.atomic
        ? std::vector<rcl_interfaces::msg::SetParametersResult>{harness.node()
                                                                  ->set_parameters_atomically(
                                                                    c.batch)}
        : harness.node()->set_parameters(c.batch);
    for (const auto & result : results) {
      EXPECT_EQ(result.successful, c.accepted) << c.what;
    }
    // Setting the value a parameter already holds still updates the camera: case three sets
    // cam2.cam_height to 0.05, which it has held since start-up, and camera 2's height goes from
    // 0.12 to 0.05.
    EXPECT_EQ(record(), c.record) << c.what;
  }
}

}  // namespace
}  // namespace node_test
