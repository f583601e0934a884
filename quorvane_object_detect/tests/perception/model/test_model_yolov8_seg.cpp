// YOLOv8Seg end to end on the generated colour-patch network, whose answer is
// known: one detection per pure-colour patch, box = patch, mask = patch, and
// nothing for neutral colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "colour_patch_scene.hpp"
#include "pelorin/model/yolov8_seg.hpp"

namespace pm = pelorin::model;
using model_test::Patch;

namespace
{

const std::string kModel = PELORIN_TEST_MODEL;
const std::string kTransposedModel = PELORIN_TEST_MODEL_TRANSPOSED;
const std::string kPreparedExport = PELORIN_TEST_MODEL_PREPARED;
const std::string kInt8Export = PELORIN_TEST_MODEL_AS_EXPORTED;
const std::string kInt8BoxExport = PELORIN_INT8_BOX_EXPORT;
const std::string kYolov8nExport = PELORIN_YOLOV8N_EXPORT;  // empty without python3-torch
const std::string kYolov8n320 = PELORIN_YOLOV8N_320_MODEL;  // likewise

// The error must make one line of the node's log, with no console lines of
// OpenCV's around it; OpenCV logs as before afterwards.
std::string constructionError(const YAML::Node & meta)
{
  // The level is read before construction so the last check can confirm the constructor puts back
  // whatever level OpenCV had, and later tests log as before.
  const auto log_level = cv::utils::logging::getLogLevel();
  // A constructor that succeeds leaves this text in place, so callers that search it for expected
  // parts fail, and the one valid configuration compares against it.
  std::string error = "no exception";
  // Stderr is captured only around the constructor, so any console line OpenCV prints while a bad
  // file loads makes the captured text non-empty and fails the next check.
  testing::internal::CaptureStderr();
  try {
    pm::YOLOv8Seg model(meta);
  } catch (const std::runtime_error & e) {
    error = e.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A newline anywhere in the message would split it over several lines of the node's log.
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(cv::utils::logging::getLogLevel(), log_level);
  return error;
}

// Every test here needs the colour-patch network; skipping in SetUp stops the test body from
// running when the path is empty.
class ColourPatchModel : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (kModel.empty()) {
      GTEST_SKIP() << "test model not generated (python3-onnx missing)";
    }
  }
};

// One image to draw: its size, the labelled patch rectangles in image pixels, and the background
// colour, black unless given.
struct SceneCase
{
  std::string name;
  cv::Size size;
  std::vector<Patch> patches;
  cv::Scalar background = cv::Scalar::all(0);
};

// Patch edges sit on whole network pixels (even coordinates at scale 1/2), so
// the expected boxes are exact up to the two-pixel tolerance.
const SceneCase kScenes[] = {
  {"640x400", {640, 400}, {{0, {100, 60, 120, 80}}, {5, {400, 200, 64, 150}}}},
  {"1280x720", {1280, 720}, {{1, {200, 100, 300, 240}}, {3, {900, 400, 160, 200}}}},
  {"480x640", {480, 640}, {{2, {40, 500, 200, 100}}, {4, {300, 30, 100, 300}}}},
  {"patches at the image edges", {1280, 720}, {{0, {0, 0, 200, 120}}, {2, {1100, 560, 180, 160}}}},
};

// Each colour alone on the greys, whites and browns of floors and walls: its
// own class only (red is not also yellow or magenta), the background nothing.
const SceneCase kEachColour[] = {
  {"red on brown floor", {1280, 720}, {{0, {300, 200, 240, 160}}}, {150, 100, 50}},
  {"green on grey", {1280, 720}, {{1, {300, 200, 240, 160}}}, {128, 128, 128}},
  {"blue on white", {1280, 720}, {{2, {300, 200, 240, 160}}}, {255, 255, 255}},
  {"yellow on beige wall", {1280, 720}, {{3, {300, 200, 240, 160}}}, {240, 230, 140}},
  {"magenta on dark brown", {1280, 720}, {{4, {300, 200, 240, 160}}}, {139, 69, 19}},
  {"cyan on black", {1280, 720}, {{5, {300, 200, 240, 160}}}, {0, 0, 0}},
};

// Draws the scene, runs the whole pipeline and requires exactly one detection per patch, so any
// extra detection, such as one for the background, fails the count.
void expectDetectsPatches(pm::YOLOv8Seg & model, const SceneCase & scene)
{
  SCOPED_TRACE(scene.name);
  const cv::Mat rgb = model_test::drawScene(scene.size, scene.patches, scene.background);
  std::vector<pm::ModelBoxInfo> out;
  model.Inference(rgb, out);
  ASSERT_EQ(out.size(), scene.patches.size());
  for (const Patch & p : scene.patches) {
    const pm::ModelBoxInfo * found = nullptr;
    for (const auto & d : out) {
      // found ends as the last detection with the patch's label; the count was checked first, so a
      // null here means another label took the place.
      found = d.label == p.label ? &d : found;
    }
    ASSERT_NE(found, nullptr) << "class " << p.label;
    EXPECT_GT(found->score, 0.99F);
    // Edges are compared in source-image pixels, so the letterbox scale and padding must already
    // be undone; e.g. at 1280x720 the 200-px left edge is 100 network pixels.
    EXPECT_NEAR(found->x, p.rect.x, 2.0);
    EXPECT_NEAR(found->y, p.rect.y, 2.0);
    EXPECT_NEAR(found->x + found->w, p.rect.br().x, 2.0);
    EXPECT_NEAR(found->y + found->h, p.rect.br().y, 2.0);

    // The mask must cover the whole source image, not the 640x640 input or the 160x160 prototype
    // grid, and be 8-bit single channel for countNonZero.
    ASSERT_EQ(found->mask.size(), scene.size);
    ASSERT_EQ(found->mask.type(), CV_8UC1);
    const double inside = cv::countNonZero(found->mask(p.rect));
    const double total = cv::countNonZero(found->mask);
    // For a 240x160 patch (38400 px) this needs over 37248 mask pixels inside the patch and fewer
    // than 1152 outside it.
    EXPECT_GT(inside, 0.97 * p.rect.area());
    EXPECT_LT(total - inside, 0.03 * p.rect.area());
  }
}

}  // namespace

// One model serves all four scenes, which cover landscape, portrait and patches touching the image
// borders.
TEST_F(ColourPatchModel, FindsEachPatchInItsOwnImageCoordinates)
{
  pm::YOLOv8Seg model(model_test::colourPatchMeta(kModel));
  for (const auto & scene : kScenes) {
    expectDetectsPatches(model, scene);
  }
}

// Each scene has one patch, so the exact count in expectDetectsPatches is what shows the
// background gives nothing and a colour fires no second class.
TEST_F(ColourPatchModel, EachColourIsItsOwnClassAndNeutralColoursAreNone)
{
  pm::YOLOv8Seg model(model_test::colourPatchMeta(kModel));
  for (const auto & scene : kEachColour) {
    expectDetectsPatches(model, scene);
  }
}

// The same network in two other file forms must give the 1280x720 scene's detections within the
// same tolerances.
TEST_F(ColourPatchModel, TransposedHeadAndPreparedExportGiveTheSameAnswer)
{
  for (const std::string & file : {kTransposedModel, kPreparedExport}) {
    SCOPED_TRACE(file);
    pm::YOLOv8Seg model(model_test::colourPatchMeta(file));
    expectDetectsPatches(model, kScenes[1]);
  }
}

// A detection already in the caller's vector must survive each input; the patch-free scene is a
// valid image, so keeping it there also shows Inference appends to out.
TEST_F(ColourPatchModel, ImagesWithoutPatchesOrOfWrongTypeGiveNothing)
{
  pm::YOLOv8Seg model(model_test::colourPatchMeta(kModel));
  const pm::ModelBoxInfo earlier{1, 2, 3, 4, 5, 0.5F, cv::Mat()};
  const cv::Mat scene = model_test::drawScene({640, 400}, {{0, {10, 10, 50, 50}}});
  cv::Mat as_float;
  scene.convertTo(as_float, CV_32FC3);
  const cv::Mat inputs[] = {
    cv::Mat(),
    model_test::drawScene({640, 400}, {}),
    cv::Mat(400, 640, CV_8UC1, cv::Scalar(255)),
    as_float,
    cv::Mat(400, 640, CV_8UC4, cv::Scalar(255, 0, 0, 255)),
  };
  for (const cv::Mat & input : inputs) {
    std::vector<pm::ModelBoxInfo> out = {earlier};
    model.Inference(input, out);
    ASSERT_EQ(out.size(), 1U) << "type " << input.type() << " size " << input.size;
    EXPECT_FLOAT_EQ(out[0].score, 0.5F);  // what the caller had is kept
  }
}

// A 1280x720 image scales by 1/2 to 640x360, leaving 280 rows of padding split 140 above and 140
// below.
TEST_F(ColourPatchModel, StagesExposeTheLetterboxedBlobAndTheRawOutputs)
{
  pm::YOLOv8Seg model(model_test::colourPatchMeta(kModel));
  const auto prepared = model.preprocess(model_test::drawScene({1280, 720}, {}));
  ASSERT_EQ(prepared.blob.dims, 4);
  EXPECT_EQ(prepared.blob.size[2], 640);
  EXPECT_EQ(prepared.blob.size[3], 640);
  EXPECT_EQ(prepared.geometry.pad, cv::Point(0, 140));
  // Element 0 of channel 0 lies in the top padding, filled with 114 scaled to 0..1; element
  // 140*640 is the first image pixel, black here.
  EXPECT_NEAR(prepared.blob.ptr<float>(0, 0)[0], 114.0 / 255.0, 1e-6);  // padding
  EXPECT_EQ(prepared.blob.ptr<float>(0, 0)[140 * 640], 0.0F);           // black image

  const auto outputs = model.forward(prepared.blob);
  // 42 rows fit 4 box values, the six colour classes and 32 mask coefficients, one per prototype
  // channel; the yolov8n test shows 116 = 4 + 80 + 32 the same way.
  EXPECT_EQ(pm::shapeText(outputs.head), "[1x42x6400]");
  EXPECT_EQ(pm::shapeText(outputs.prototypes), "[1x32x160x160]");
  // A scene without patches must decode to no detections.
  EXPECT_TRUE(model.postprocess(outputs, prepared.geometry).empty());
}

// Four threads share one model and call Inference five times each; results are compared element by
// element against thread 0, so the output order must be stable.
TEST_F(ColourPatchModel, ConcurrentCallsOnOneModelGiveTheSameAnswer)
{
  pm::YOLOv8Seg model(model_test::colourPatchMeta(kModel));
  const SceneCase & scene = kScenes[0];
  const cv::Mat rgb = model_test::drawScene(scene.size, scene.patches);
  std::vector<std::vector<pm::ModelBoxInfo>> results(4);
  std::vector<std::thread> threads;
  for (auto & result : results) {
    threads.emplace_back([&model, &rgb, &result] {
      for (int i = 0; i < 5; ++i) {
        // Cleared before each call because Inference appends to the vector it is given.
        result.clear();
        model.Inference(rgb, result);
      }
    });
  }
  for (auto & t : threads) {
    t.join();
  }
  for (const auto & result : results) {
    ASSERT_EQ(result.size(), 2U);
    for (size_t i = 0; i < result.size(); ++i) {
      EXPECT_EQ(result[i].label, results[0][i].label);
      EXPECT_FLOAT_EQ(result[i].x, results[0][i].x);
      // An L1 norm of zero between the two masks means every pixel matches.
      EXPECT_EQ(cv::norm(result[i].mask, results[0][i].mask, cv::NORM_L1), 0.0);
    }
  }
}

// Constructing without num_threads must leave OpenCV's global thread count alone; with it, the
// count stays set after the model is destroyed, so the test restores it for later tests.
TEST_F(ColourPatchModel, ThreadCountIsLeftAloneUnlessConfigured)
{
  const int before = cv::getNumThreads();
  {
    pm::YOLOv8Seg untouched(model_test::colourPatchMeta(kModel));
  }
  EXPECT_EQ(cv::getNumThreads(), before);
  YAML::Node meta = model_test::colourPatchMeta(kModel);
  meta["num_threads"] = 2;
  {
    pm::YOLOv8Seg limited(meta);
  }
  EXPECT_EQ(cv::getNumThreads(), 2);
  cv::setNumThreads(before);
}

TEST_F(ColourPatchModel, RelativeModelFileIsFoundNextToTheMetaFile)
{
  const std::filesystem::path model(kModel);
  // Only the bare file name is given; the model must resolve it against the directory stored under
  // kMetaFileDirKey back to the original path.
  YAML::Node meta = model_test::colourPatchMeta(model.filename().string());
  meta[pm::kMetaFileDirKey] = model.parent_path().string();
  EXPECT_EQ(pm::YOLOv8Seg(meta).options().model_file, kModel);
}

TEST_F(ColourPatchModel, ConfigurationErrorsRaiseNamingTheFileKeyOrShapes)
{
  // Copies a valid meta and overrides one key, so each case has exactly one fault.
  const auto meta_with = [](const std::string & key, const YAML::Node & value) {
    YAML::Node meta = model_test::colourPatchMeta(kModel);
    meta[key] = value;
    return meta;
  };
  struct Case
  {
    std::string name;
    YAML::Node meta;
    std::vector<std::string> expected_parts;
  };
  YAML::Node no_file = model_test::colourPatchMeta(kModel);
  // The key is removed, not set to an empty value, so the error is the missing-key one.
  no_file.remove("model_file");
  const Case cases[] = {
    {"missing file",
     meta_with("model_file", YAML::Node("/nonexistent/net.onnx")),
     {"/nonexistent/net.onnx", "does not exist"}},
    {"no model_file key", no_file, {"model_file", "missing"}},
    {"class count differs",
     meta_with("num_classes", YAML::Node(80)),
     {kModel, "[1x42x6400]", "[1x32x160x160]", "80 classes"}},
    {"threshold out of range",
     meta_with("nms_threshold", YAML::Node(1.5)),
     {"nms_threshold", "1.5"}},
    {"threshold not a number",
     meta_with("score_threshold", YAML::Node("high")),
     {"score_threshold"}},
    {"negative input", meta_with("input_height", YAML::Node(-640)), {"input_height"}},
  };
  for (const Case & c : cases) {
    const std::string text = constructionError(c.meta);
    for (const std::string & part : c.expected_parts) {
      EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << text;
    }
  }
}

TEST_F(ColourPatchModel, UnpreparedOrUnreadableFilesNameThePrepareTool)
{
  const auto garbage = std::filesystem::path(QUORVANE_BINARY_DIR) / "models" / "not_a_network.onnx";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before any model opens it.
  std::ofstream(garbage) << "this is not protobuf";
  struct Case
  {
    std::string file;
    std::vector<std::string> expected_parts;
  };
  const Case cases[] = {
    {kInt8Export, {"int8 export", "ConvInteger"}},
    {kInt8BoxExport, {"int8 export", "DynamicQuantizeLinear"}},
    {kYolov8nExport, {"OpenCV cannot read", "Reshape"}},  // float: Split sizes misread
    {garbage.string(), {"OpenCV cannot read"}},
  };
  for (const Case & c : cases) {
    // Empty paths are exports that were not generated in this build.
    if (c.file.empty()) {
      continue;
    }
    const std::string text = constructionError(model_test::colourPatchMeta(c.file));
    for (const std::string & part : c.expected_parts) {
      EXPECT_NE(text.find(part), std::string::npos) << c.file << ": " << text;
    }
    // Every message quotes the path in double quotes and points at the prepare tool.
    EXPECT_NE(text.find("\"" + c.file + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("tools/prepare_model.py"), std::string::npos) << text;
  }
}

TEST_F(ColourPatchModel, MetaInputSizeOtherThanTheNetworksStopsNamingBoth)
{
  struct Case
  {
    std::string file;
    cv::Size meta_size;
    std::string network_size;
  };
  // Sizes are width x height: 320x640 against a 640x640 network, and 640x640 against a 320x320
  // one, so both directions of mismatch are covered.
  const Case cases[] = {
    {kModel, {320, 640}, "640x640"},
    {kYolov8n320, {640, 640}, "320x320"},
  };
  for (const Case & c : cases) {
    if (c.file.empty()) {
      continue;
    }
    YAML::Node meta = model_test::colourPatchMeta(c.file);
    meta["input_width"] = c.meta_size.width;
    meta["input_height"] = c.meta_size.height;
    const std::string text = constructionError(meta);
    const std::string meta_size =
      std::to_string(c.meta_size.width) + "x" + std::to_string(c.meta_size.height);
    const std::string expected = "\"" + c.file + "\" takes " + c.network_size +
                                 " images, but the meta keys input_width x input_height say " +
                                 meta_size;
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
  // The matching size must construct; num_classes is set to 80 so that the class check does not
  // fire instead.
  if (!kYolov8n320.empty()) {
    YAML::Node meta = model_test::colourPatchMeta(kYolov8n320);
    meta["input_width"] = 320;
    meta["input_height"] = 320;
    meta["num_classes"] = 80;
    EXPECT_EQ(constructionError(meta), "no exception");
  }
}
