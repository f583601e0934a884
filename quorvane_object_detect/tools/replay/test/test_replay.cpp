// The replay tool run as a user runs it, on the first frames of its built-in
// scene: every file it writes parses, what the node publishes lies where the
// scene put things, and Ctrl-C keeps what was written.  A camera the node
// would refuse stops the tool before it starts the node.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>
#include <pcl/io/pcd_io.h>
#include <pcl/point_types.h>
#include <Eigen/Geometry>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "default_scene.hpp"
#include "json_lines.hpp"
#include "log_capture.hpp"
#include "node_parameters.hpp"
#include "player.hpp"
#include "process_runner.hpp"
#include "recorder.hpp"
#include "scene_source.hpp"
#include "top_down.hpp"

namespace
{

namespace fs = std::filesystem;
using google::protobuf::Value;

constexpr int kFrames = 24;

fs::path temporaryFolder()
{
  std::string pattern = (fs::temp_directory_path() / "object_detect_replay_XXXXXX").string();
  return mkdtemp(pattern.data());
}

replay::Json parse(const std::string & text)
{
  replay::Json value;
  EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(text, &value).ok()) << text;
  return value;
}

std::vector<replay::Json> jsonLines(const fs::path & file)
{
  std::ifstream in(file);
  EXPECT_TRUE(in) << file;
  std::vector<replay::Json> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(parse(line));
  }
  return lines;
}

const Value & field(const replay::Json & object, const std::string & key)
{
  static const Value kMissing;
  const auto it = object.fields().find(key);
  return it == object.fields().end() ? kMissing : it->second;
}

Eigen::Vector2d xy(const Value & list)
{
  const auto & values = list.list_value().values();
  return values.size() >= 2 ? Eigen::Vector2d(values[0].number_value(), values[1].number_value())
                            : Eigen::Vector2d::Constant(1e9);
}

// Where the built-in scene puts things.
class SceneTruth
{
public:
  // Object `id` at frame `frame`, in that frame's base frame.
  Eigen::Vector2d at(int id, int frame) const
  {
    const double t = frame / replay::kSceneRate;
    const Eigen::Vector3f centre = scene_.room.object(id)->centreAt(t);
    return (baseFromOdom(frame) * centre).head<2>().cast<double>();
  }
  Eigen::Vector2d inMap(int id) const
  {
    const Eigen::Isometry3f map_from_odom =
      scene_.frames.map_from_odom_fusion * scene_.frames.odom_fusion_from_odom;
    return (map_from_odom * scene_.room.object(id)->centre).head<2>().cast<double>();
  }
  // The floor under the still objects at frame `frame`, in the picture, widened
  // by half a voxel: points of a surface are drawn as voxel squares.
  cv::Mat footprints(int frame, const replay::TopDownView & view) const
  {
    cv::Mat inside(view.size(), CV_8U, cv::Scalar(0));
    for (const scene::Object & object : scene_.room.objects) {
      if (object.id == replay::kPersonId) {
        continue;
      }
      std::vector<cv::Point> corners;
      for (const int corner : {0, 1, 2, 3, 4, 5, 6, 7}) {
        const Eigen::Vector3f sign(
          corner & 1 ? 1.0F : -1.0F, corner & 2 ? 1.0F : -1.0F, corner & 4 ? 1.0F : -1.0F);
        const Eigen::Vector3f p =
          object.centre + object.rotation * sign.cwiseProduct(object.half_size);
        corners.push_back(view.pixelOf((baseFromOdom(frame) * p).head<2>()));
      }
      cv::convexHull(std::vector<cv::Point>(corners), corners);
      cv::fillConvexPoly(inside, corners, cv::Scalar(255));
    }
    cv::dilate(inside, inside, cv::Mat::ones(7, 7, CV_8U));
    return inside;
  }

private:
  Eigen::Isometry3f baseFromOdom(int frame) const
  {
    return scene_.robot.odomFromBase(frame / replay::kSceneRate).inverse();
  }

  scene::Scene scene_ = replay::defaultScene();
};

void expectEveryFileParses(const fs::path & folder)
{
  std::ifstream summary_file(folder / "summary.json");
  const replay::Json summary = parse({std::istreambuf_iterator<char>(summary_file), {}});
  EXPECT_EQ(field(summary, "frames_played").number_value(), kFrames);
  EXPECT_EQ(field(summary, "interrupted").number_value(), 0);
  EXPECT_FALSE(field(summary, "stages").list_value().values().empty())
    << "no run times from the node's log";

  const cv::Size picture = replay::TopDownView().size();
  for (int k = 0; k < kFrames; ++k) {
    const cv::Mat top = cv::imread((folder / fmt::format("topdown/{:05d}.png", k)).string());
    EXPECT_EQ(top.size(), picture) << k;
    for (int camera : {1, 2}) {
      const cv::Mat detections =
        cv::imread((folder / replay::Recorder::detectionImageName(k, camera)).string());
      EXPECT_EQ(detections.size(), cv::Size(640, 400)) << k << " camera " << camera;
    }
  }
  std::ifstream index(folder / "index.html");
  const std::string page{std::istreambuf_iterator<char>(index), {}};
  EXPECT_NE(page.find(fmt::format("topdown/{:05d}.png", kFrames - 1)), std::string::npos);

  for (const char * name : {"objects.jsonl", "clouds.jsonl", "tracks.jsonl", "events.jsonl"}) {
    SCOPED_TRACE(name);
    for (const replay::Json & line : jsonLines(folder / name)) {
      EXPECT_LT(field(line, "frame").number_value(), kFrames);
    }
  }
  std::size_t clouds = 0;
  for (const auto & entry : fs::directory_iterator(folder / "clouds")) {
    pcl::PointCloud<pcl::PointXYZL> cloud;
    EXPECT_EQ(pcl::io::loadPCDFile(entry.path().string(), cloud), 0) << entry.path();
    EXPECT_FALSE(cloud.empty()) << entry.path();
    ++clouds;
  }
  EXPECT_GE(clouds, 4U * kFrames);  // ground, static and a region of two cameras at least
}

// Per thing of the scene: the output that must carry it, near where it is.
struct Sighting
{
  const char * what;
  const char * file;
  const char * layer;  // clouds.jsonl layer, or an object-list topic
  const char * kind;   // class name, or "person"
  int id;
  double tolerance;  // metres
};

void expectThingsWhereTheSceneHasThem(const fs::path & folder, const SceneTruth & truth)
{
  const Sighting sightings[] = {
    // An object-list position is the centroid of the visible front of the body.
    {"person", "objects.jsonl", "/objects_rgbd_1", "person", replay::kPersonId, 0.25},
    {"bottle", "clouds.jsonl", "static", "BOTTLE", replay::kBottleId, 0.08},
    {"paper cup", "clouds.jsonl", "static", "PAPER_CUP", replay::kCupId, 0.08},
  };
  for (const Sighting & s : sightings) {
    SCOPED_TRACE(s.what);
    int frames_seen = 0;
    for (const replay::Json & line : jsonLines(folder / s.file)) {
      const bool list = field(line, "topic").string_value() == s.layer;
      if (!list && field(line, "layer").string_value() != s.layer) {
        continue;
      }
      const int frame = static_cast<int>(field(line, "frame").number_value());
      bool seen = false;
      for (const Value & entry : field(line, list ? "objects" : "items").list_value().values()) {
        const replay::Json & item = entry.struct_value();
        const bool match = list ? field(item, "is_person").number_value() == 1
                                : field(item, "class").string_value() == s.kind;
        if (!match) {
          continue;
        }
        const Eigen::Vector2d at = xy(field(item, list ? "position" : "centroid"));
        EXPECT_LT((at - truth.at(s.id, frame)).norm(), s.tolerance)
          << "frame " << frame << " at " << at.transpose();
        seen = true;
      }
      frames_seen += seen;
    }
    EXPECT_GE(frames_seen, kFrames / 2);
  }

  // The tracker's last word: one track per bottle and cup, where it lies in "map".
  const auto tracks = jsonLines(folder / "tracks.jsonl");
  ASSERT_FALSE(tracks.empty());
  const auto & last = field(tracks.back(), "wastes").list_value().values();
  ASSERT_EQ(last.size(), 2);
  for (const auto & [kind, id] :
       {std::make_pair("BOTTLE", replay::kBottleId), std::make_pair("PAPER_CUP", replay::kCupId)})
  {
    const auto track = std::find_if(last.begin(), last.end(), [kind = kind](const Value & w) {
      return field(w.struct_value(), "class").string_value() == kind;
    });
    ASSERT_NE(track, last.end()) << kind;
    EXPECT_LT((xy(field(track->struct_value(), "position")) - truth.inMap(id)).norm(), 0.08)
      << kind;
  }
}

// The last picture's static-obstacle pixels lie on the still objects.
void expectStaticPixelsOnTheFurniture(const fs::path & folder, const SceneTruth & truth)
{
  const int frame = kFrames - 1;
  const cv::Mat picture = cv::imread((folder / fmt::format("topdown/{:05d}.png", frame)).string());
  ASSERT_FALSE(picture.empty());
  const replay::TopDownView view;
  cv::Mat coloured;
  const cv::Vec3b colour = replay::layerColour(replay::kStatic);
  cv::inRange(picture, colour, colour, coloured);
  coloured.rowRange(view.legendTop(), coloured.rows).setTo(0);
  const cv::Mat on_objects = truth.footprints(frame, view);
  cv::Mat outside;
  cv::bitwise_and(coloured, ~on_objects, outside);
  const int all = cv::countNonZero(coloured);
  EXPECT_GT(all, 50);
  EXPECT_LE(cv::countNonZero(outside), all / 20);
}

TEST(Replay, DefaultSceneOutputsParseAndShowTheScene)
{
  const fs::path folder = temporaryFolder();
  const auto result = node_test::runProcess(
    OBJECT_DETECT_REPLAY, {"--frames", std::to_string(kFrames), "--out", folder.string()}, {},
    std::chrono::milliseconds(0), std::chrono::minutes(2));
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const SceneTruth truth;
  {
    SCOPED_TRACE("files");
    expectEveryFileParses(folder);
  }
  {
    SCOPED_TRACE("sightings");
    expectThingsWhereTheSceneHasThem(folder, truth);
  }
  {
    SCOPED_TRACE("top-down picture");
    expectStaticPixelsOnTheFurniture(folder, truth);
  }
  fs::remove_all(folder);
}

TEST(ReplayInterrupted, CtrlCKeepsWhatWasWritten)
{
  const fs::path folder = temporaryFolder();
  // Late enough for a sanitizer build on a loaded machine to have set up its
  // handler (loading takes seconds there): a Ctrl-C before that ends the
  // process as it ends any.
  const auto result = node_test::runProcess(
    OBJECT_DETECT_REPLAY, {"--out", folder.string()}, {}, std::chrono::seconds(10),
    std::chrono::minutes(2));
  ASSERT_EQ(result.exit_status, 0) << result.output;
  std::ifstream summary_file(folder / "summary.json");
  const replay::Json summary = parse({std::istreambuf_iterator<char>(summary_file), {}});
  EXPECT_EQ(field(summary, "interrupted").number_value(), 1);
  const auto played = static_cast<std::size_t>(field(summary, "frames_played").number_value());
  std::size_t pictures = 0;
  for ([[maybe_unused]] const auto & entry : fs::directory_iterator(folder / "topdown")) {
    ++pictures;
  }
  EXPECT_EQ(pictures, played);
  EXPECT_TRUE(fs::exists(folder / "index.html"));
  fs::remove_all(folder);
}

// The tool with its standard error in the output, where its messages go.
node_test::ProcessResult runReplay(
  std::vector<std::string> args,
  std::chrono::milliseconds interrupt_after = std::chrono::milliseconds(0))
{
  args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>&1", OBJECT_DETECT_REPLAY});
  return node_test::runProcess("/bin/sh", args, {}, interrupt_after, std::chrono::minutes(1));
}

// A TUM folder of one blank frame whose depth image is `size`.
fs::path blankTumFolder(const fs::path & folder, cv::Size size)
{
  const fs::path tum = folder / "tum";
  fs::create_directories(tum);
  cv::imwrite((tum / "depth.png").string(), cv::Mat(size, CV_16UC1, cv::Scalar(0)));
  cv::imwrite((tum / "colour.png").string(), cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 0, 0)));
  std::ofstream(tum / "depth.txt") << "1000.000000 depth.png\n";
  std::ofstream(tum / "rgb.txt") << "1000.000000 colour.png\n";
  return tum;
}

TEST(ReplayStartUp, ACameraValueTheNodeRefusesStopsTheToolAtOnce)
{
  struct Case
  {
    const char * intrinsics;
    cv::Size depth_size;
    const char * said;
  };
  const Case cases[] = {
    {"0.8,0.8,0.5,0.5", {64, 48}, "it has fx = 0.8, a focal length under 1 pixel"},
    {"518,519,nan,253.5", {64, 48}, "it has cx = nan, not a finite number"},
    {"518,519,325.5,253.5", {8193, 1}, "it claims a 8193x1 image, more than 8192 pixels a side"},
    {"518,519,325.5,253.5", {4097, 4096}, "it claims a 4097x4096 image, more than 16777216 pixels"},
  };
  const fs::path folder = temporaryFolder();
  for (const Case & c : cases) {
    SCOPED_TRACE(c.said);
    const fs::path out = folder / "out";
    // Started, the node would wait for a better camera info for ever.
    const auto result = runReplay(
      {"--tum", blankTumFolder(folder, c.depth_size).string(), "--intrinsics", c.intrinsics,
       "--out", out.string()});
    EXPECT_EQ(result.exit_status, 2) << result.output;
    EXPECT_NE(
      result.output.find(
        std::string("object_detect_replay: the node refuses camera 1's "
                    "camera info: ") +
        c.said + "\n"),
      std::string::npos)
      << result.output;
    EXPECT_FALSE(fs::exists(out)) << "nothing is written for a run that cannot start";
  }
  fs::remove_all(folder);
}

// The summary's stage table is read back from the node's debug lines: one
// worded otherwise would leave its stage out without a word.
TEST(ReplaySummary, EveryStageTheNodeTimesHasItsRow)
{
  // Where the node times them: the depth callback, the frame's chain, the AI
  // step, the labelling and the region worker.  dangerous_public_diff_time is
  // a delay in seconds, not a run time.
  const std::set<std::string> stages = {
    "search_rgb",
    "process",
    "callback",
    "depth_to_cloud",
    "sample_cloud",
    "cam_to_base",
    "remove_ground",
    "cloud_cluster",
    "dynamic_detector",
    "trad_method",
    "pointCloud_assign_lable",
    "ai_method",
    "ai_whole_process_duration",
    "cloudDynamicStaticSplit",
    "pointCloudPostcress",
    "dynamicAndStaticPublic",
    "cloud_filter_duration"};
  const fs::path folder = temporaryFolder();
  const auto result = runReplay({"--frames", "3", "--out", folder.string()});
  ASSERT_EQ(result.exit_status, 0) << result.output;
  std::ifstream summary_file(folder / "summary.json");
  const replay::Json summary = parse({std::istreambuf_iterator<char>(summary_file), {}});
  std::map<int, std::set<std::string>> rows;
  for (const Value & row : field(summary, "stages").list_value().values()) {
    rows[static_cast<int>(field(row.struct_value(), "camera").number_value())].insert(
      field(row.struct_value(), "stage").string_value());
  }
  EXPECT_EQ(rows, (std::map<int, std::set<std::string>>{{1, stages}, {2, stages}}));
  fs::remove_all(folder);
}

// A camera closed by the parameters file plays as the node runs it: not at all.
TEST(ReplayStartUp, ACameraClosedByTheParametersPlaysTheOthers)
{
  const fs::path folder = temporaryFolder();
  fs::create_directories(folder);
  const fs::path params = folder / "closed.yaml";
  std::ofstream(params) << "object_detect:\n  ros__parameters:\n    close_cam1: true\n";
  const auto result =
    runReplay({"--frames", "3", "--params", params.string(), "--out", (folder / "out").string()});
  ASSERT_EQ(result.exit_status, 0) << result.output;
  std::ifstream summary_file(folder / "out" / "summary.json");
  const replay::Json summary = parse({std::istreambuf_iterator<char>(summary_file), {}});
  EXPECT_EQ(field(summary, "frames_played").number_value(), 3);
  // Camera 2 alone, and it answered every frame: a detection image and an
  // object list each.
  const auto & cameras = field(summary, "cameras").list_value().values();
  ASSERT_EQ(cameras.size(), 1) << result.output;
  EXPECT_EQ(field(cameras[0].struct_value(), "camera").number_value(), 2);
  EXPECT_EQ(field(cameras[0].struct_value(), "detection_images").number_value(), 3);
  std::set<int> listed;
  for (const replay::Json & line : jsonLines(folder / "out" / "objects.jsonl")) {
    if (field(line, "topic").string_value() == "/objects_rgbd_2") {
      listed.insert(static_cast<int>(field(line, "frame").number_value()));
    }
  }
  EXPECT_EQ(listed, (std::set<int>{0, 1, 2}));
  fs::remove_all(folder);
}

TEST(ReplayInterrupted, CtrlCWhileTheNodeStartsEndsWithTheSummary)
{
  // tf2 refuses a mount that is not a number: the camera waits for one.  The
  // Ctrl-C comes late, as in CtrlCKeepsWhatWasWritten, after the tool has
  // said that the node has not started.  The bound is generous: the tool
  // ends within a tenth of a second here.
  const auto interrupt_after = std::chrono::seconds(10);
  const fs::path folder = temporaryFolder();
  const auto start = std::chrono::steady_clock::now();
  const auto result = runReplay(
    {"--tum", blankTumFolder(folder, {64, 48}).string(), "--intrinsics", "518,519,325.5,253.5",
     "--mount", "nan,0,1.4,0.27,0", "--out", (folder / "out").string()},
    interrupt_after);
  const auto ended_after = std::chrono::steady_clock::now() - start - interrupt_after;
  ASSERT_EQ(result.exit_status, 0) << result.output;
  EXPECT_LT(ended_after, std::chrono::seconds(5)) << "Ctrl-C did not end the start-up";
  EXPECT_NE(
    result.output.find("the node has not started after 5 s: its cameras wait for a "
                       "camera info and mount they can use"),
    std::string::npos)
    << result.output;
  std::ifstream summary_file(folder / "out/summary.json");
  const replay::Json summary = parse({std::istreambuf_iterator<char>(summary_file), {}});
  EXPECT_EQ(field(summary, "interrupted").number_value(), 1);
  EXPECT_EQ(field(summary, "frames_played").number_value(), 0);
  EXPECT_TRUE(fs::exists(folder / "out/index.html"));
  fs::remove_all(folder);
}

// The built-in scene with its colour images stamped before their depth
// images; `stop` is set when the replay looks the robot up at frame
// `stop_frame`'s colour stamp, that is while it sends that colour image.
class StopWhileSendingColour : public replay::FrameSource
{
public:
  StopWhileSendingColour(std::atomic<bool> & stop, std::size_t stop_frame)
  : scene_(replay::defaultScene(), replay::kSceneSeconds, replay::kSceneRate), rig_(scene_.rig())
  {
    const double at = static_cast<double>(stop_frame) / replay::kSceneRate - kColourAhead;
    rig_.robot = scene::RobotPath([path = scene_.rig().robot, at, &stop](double t) {
      if (std::abs(t - at) < 1e-6) {
        stop.store(true);
      }
      return path.at(t);
    });
  }

  std::string name() const override { return scene_.name(); }
  const scene::Scene & rig() const override { return rig_; }
  std::size_t size() const override { return scene_.size(); }
  replay::SourceFrame frame(std::size_t index) const override
  {
    replay::SourceFrame frame = scene_.frame(index);
    frame.colour_stamp -= kColourAhead;
    return frame;
  }

private:
  static constexpr double kColourAhead = 0.0123;  // s; unlike any other look-up time
  replay::SceneSource scene_;
  scene::Scene rig_;
};

TEST(ReplayInterrupted, CtrlCBeforeTheDepthImagesGoOutLeavesTheFrameUnplayed)
{
  setenv("AMENT_PREFIX_PATH", QUORVANE_AMENT_PREFIX, 0);
  setenv("SPDLOG_STDOUT", "true", 1);
  setenv("SPDLOG_SYSTEMD", "false", 0);
  rclcpp::init(0, nullptr, rclcpp::InitOptions(), rclcpp::SignalHandlerOptions::None);
  const fs::path out = temporaryFolder();
  std::atomic<bool> stop{false};
  const StopWhileSendingColour source(stop, 2);
  const std::string heights = (out / "camera_heights.yaml").string();
  replay::writeCameraHeights(source.rig(), heights);
  const std::string demo = (out / "replay_parameters.yaml").string();
  replay::writeDemoParameters(demo);
  replay::RunTimes node_log;
  replay::PlayResult result;
  {
    replay::LogCapture capture(
      (out / "node.log").string(), [&node_log](const std::string & line) { node_log.add(line); });
    result = replay::play(
      source, {replay::shippedParameters(), demo}, replay::replayParameters(source.rig(), heights),
      out.string(), 4, node_log, stop);
  }
  rclcpp::shutdown();
  EXPECT_TRUE(result.summary.interrupted);
  EXPECT_EQ(result.summary.frames_played, 2U);
  EXPECT_EQ(result.pages.size(), 2U);
  fs::remove_all(out);
}

}  // namespace
