/*
 * Sets up the camera's AI stage from two YAML files. The model meta file is required and named by
 * a parameter with no default; the model height file has a default name under the package's config
 * folder. loadAiConfig builds the class and height settings from both and logs them.
 * makeSegmentationModel builds a model only when the meta file names yolov8_seg. Errors while
 * building AiConfig are logged, not thrown, while unreadable files and a failing model constructor
 * throw ConfigFileError.
 */
#include <exception>
#include <filesystem>

#include "quorvane_object_detect/camera_config.hpp"
#include "quorvane_object_detect/depth_camera.hpp"
#include "quorvane_object_detect/logger.hpp"
#include "quorvane_object_detect/semantic_type.hpp"

namespace quorvane::camera_config
{

namespace
{

// The lines belong to the start-up step that sets up the AI model.
constexpr const char * kAiStep = "initializeAi";

}  // namespace

std::shared_ptr<semantic::AiConfig> loadAiConfig(
  int camera_id, const ConfigFile & meta, const ConfigFile & height)
{
  std::string error;
  auto config = std::make_shared<semantic::AiConfig>(meta.root(), height.root(), &error);
  if (!error.empty()) {
    QLOG_AS(
      kAiStep, spdlog::level::err, "cam_{0:d} init AiConfig get error: {1:s}", camera_id, error);
  }
  for (size_t label = 0; label < config->class_mapping.size(); ++label) {
    // A label with no threshold entry logs 0.0, so a short confidence_threshold list still logs
    // every class.
    const double threshold =
      label < config->confidence_threshold.size() ? config->confidence_threshold[label] : 0.0;
    QLOG_AS(
      kAiStep, spdlog::level::info,
      "cam_{0:d} ai_conf_.parser label {1:d}, type {2:s}, thresh {3:05.4f}.", camera_id, label,
      semantic::SemanticTypeName(config->class_mapping[label]), threshold);
  }
  for (const auto & [type, range] : config->height_range) {
    QLOG_AS(
      kAiStep, spdlog::level::info,
      "cam_{0:d} ai_conf_.map type {1:d}, min {2:05.4f}, max {3:05.4f}.", camera_id, type,
      range.min, range.max);
  }
  return config;
}

std::shared_ptr<pelorin::model::YOLOv8Seg> makeSegmentationModel(const ConfigFile & meta)
{
  if (!meta.root().IsMap()) {
    return nullptr;
  }
  // Read straight from the root rather than through scalar(), so a missing name or one other than
  // yolov8_seg yields no model instead of an error.
  const YAML::Node name = meta.root()["model_name"];
  if (!name.IsDefined() || !name.IsScalar() || name.Scalar() != "yolov8_seg") {
    return nullptr;
  }
  // Cloned so the extra directory key under kMetaFileDirKey is written into a copy, and the meta
  // file's own tree stays as loaded.
  YAML::Node model_meta = YAML::Clone(meta.root());
  model_meta[pelorin::model::kMetaFileDirKey] =
    std::filesystem::path(meta.path()).parent_path().string();
  try {
    return std::make_shared<pelorin::model::YOLOv8Seg>(model_meta);
  } catch (const std::exception & e) {
    meta.fail(e.what());
  }
}

std::string modelHeightPath(const rclcpp_lifecycle::LifecycleNode & node)
{
  return packageConfigPath(
    readParameter<std::string>(node, "model_height_file", "model_height.yaml"));
}

}  // namespace quorvane::camera_config

namespace
{

// The meta file has no default: an unset key would hand the loader no file.
std::string requiredFileParameter(
  const rclcpp_lifecycle::LifecycleNode & node, const std::string & key, const std::string & what)
{
  const auto value = quorvane::camera_config::readParameter<std::string>(node, key, "");
  if (value.empty()) {
    throw quorvane::camera_config::ConfigFileError(
      "parameter \"" + key + "\" is not set: it names the " + what);
  }
  return value;
}

}  // namespace

void DepthCamera::initializeAi()
{
  namespace config = quorvane::camera_config;
  const config::ConfigFile meta(
    "model meta file", requiredFileParameter(*node_, "model_meta_file", "model meta file"));
  const config::ConfigFile height("model height file", config::modelHeightPath(*node_));
  ai_conf_ = config::loadAiConfig(camera_id_, meta, height);
  // With no model built, ai_model_ keeps whatever it held; aiInference returns without detections
  // while it is null.
  if (auto model = config::makeSegmentationModel(meta)) {
    ai_model_ = model;
  }
}
