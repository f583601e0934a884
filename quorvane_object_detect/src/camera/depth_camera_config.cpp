/*
 * One table, kFlatFields, drives three passes over the camera's flat ROS parameters: reading them
 * into a FlatParameters, listing their coded defaults as rclcpp parameters, and echoing the values
 * in a fixed order. Each row holds a parameter key, an echo name and a member pointer into
 * FlatParameters, its nested CloudPara or FlatValues. std::visit with the valueOf overloads turns
 * that pointer into a reference inside one FlatValues. Class sets travel as vectors of class
 * names, converted by asParameter and fromParameter. getConfigParameters reads into config_ while
 * keeping the earlier depth_max, then echoes.
 */
#include <variant>

#include "quorvane_object_detect/camera_config.hpp"
#include "quorvane_object_detect/depth_camera.hpp"
#include "quorvane_object_detect/logger.hpp"
#include "quorvane_object_detect/semantic_type.hpp"

namespace quorvane::camera_config
{

namespace
{

// The echo belongs to the start-up step that reads the flat parameters.
constexpr const char * kEchoStep = "getConfigParameters";
constexpr auto kEcho = spdlog::level::info;

// The flat keys, and the camera's own values that the echo shows among them.
struct FlatValues
{
  // Default-constructed, it carries FlatParameters' own initializers, which serve as the coded
  // defaults for both reading and listing.
  FlatParameters flat;
  // These three come from the camera, not from parameters; rows with an empty key reach them only
  // for the echo.
  float cam_base = 0.0F;
  bool dangerous_use_two_camera = false;
  float depth_max = 0.0F;
};

struct FlatField
{
  // An empty key keeps the row out of readFlatParameters and flatParameterDefaults.
  const char * key;   // "": a camera value, only echoed
  const char * echo;  // the name in the echo line; "": no line
  // The pointer's type selects both the valueOf overload and the echoLine overload: bool and
  // int32_t members echo through the int overload. A member of a new type needs its own
  // alternative here and an echoLine it can convert to.
  std::variant<
    bool FlatParameters::*, int FlatParameters::*, float FlatParameters::*,
    std::set<int> FlatParameters::*, int32_t CloudPara::*, float CloudPara::*, bool FlatValues::*,
    float FlatValues::*>
    store;
};

// In the order of the echo lines; the keys without a line where they are read.
const FlatField kFlatFields[] = {
  {"debug", "debug", &FlatParameters::debug},
  {"data_flow_trace", "", &FlatParameters::data_flow_trace},
  {"use_ai_thread", "use_ai_thread", &FlatParameters::use_ai_thread},
  {"close_ai_detect", "", &FlatParameters::close_ai_detect},
  {"", "cam_base", &FlatValues::cam_base},
  {"remove_ground_method", "remove_ground_method", &FlatParameters::remove_ground_method},
  {"box_enlarge_size", "box_enlarge_size", &FlatParameters::box_enlarge_size},
  {"depth_rgb_time_diff", "depth_rgb_time_diff", &FlatParameters::depth_rgb_time_diff},
  {"depth_rgb_wait_time_ms", "depth_rgb_wait_time", &FlatParameters::depth_rgb_wait_time_ms},
  {"rgb_buffer_size", "rgb_buffer_size", &FlatParameters::rgb_buffer_size},
  {"statistics_dangerous_region_detect_status_num", "statistics_dangerous_region_detect_status_num",
   &FlatParameters::statistics_dangerous_region_detect_status_num},
  {"dangerous_region_erode_kernel_size", "dangerous_region_erode_kernel_size",
   &FlatParameters::dangerous_region_erode_kernel_size},
  {"dangerous_dilate_offset", "dangerous_dilate_offset", &FlatParameters::dangerous_dilate_offset},
  {"lethal_dilate_offset", "lethal_dilate_offset", &FlatParameters::lethal_dilate_offset},
  {"dangerous_sample_kernel_size", "dangerous_sample_kernel_size",
   &FlatParameters::dangerous_sample_kernel_size},
  {"gridWidth", "gridWidth", &FlatParameters::grid_width},
  {"gridHeight", "gridHeight", &FlatParameters::grid_height},
  {"gridResolution", "gridResolution", &FlatParameters::grid_resolution},
  {"kernel_size", "kernel_size", &FlatParameters::kernel_size},
  {"lethal_iter", "lethal_iter", &FlatParameters::lethal_iter},
  {"dangerous_iter", "dangerous_iter", &FlatParameters::dangerous_iter},
  {"", "dangerous_use_two_camera", &FlatValues::dangerous_use_two_camera},
  {"dangerous_class_type", "dangerous_class_id", &FlatParameters::dangerous_class_type},
  {"no_remove_ground_class_type", "", &FlatParameters::no_remove_ground_class_type},
  {"groud_stain_class_type", "", &FlatParameters::groud_stain_class_type},
  {"cloud_x_leafSize", "cloud_x_leafSize", &CloudPara::cloud_x_leafSize},
  {"cloud_y_leafSize", "cloud_y_leafSize", &CloudPara::cloud_y_leafSize},
  {"cloud_z_leafSize", "cloud_z_leafSize", &CloudPara::cloud_z_leafSize},
  {"cloud_min_point", "cloud_min_point", &CloudPara::cloud_min_point},
  {"cloud_search_radius", "cloud_search_radius", &CloudPara::cloud_search_radius},
  {"cloud_point_num", "cloud_point_num", &CloudPara::cloud_point_num},
  {"cloud_x_split_distance", "cloud_x_split_distance", &CloudPara::cloud_x_split_distance},
  {"cloud_xyz_merge_distance", "cloud_xyz_merge_distance", &CloudPara::cloud_xyz_merge_distance},
  {"cloud_x_merge_distance", "cloud_x_merge_distance", &CloudPara::cloud_x_merge_distance},
  {"cloud_y_merge_distance", "", &CloudPara::cloud_y_merge_distance},
  {"mask_iou_min", "cloud_mask_iou_min", &CloudPara::mask_iou_min},
  {"mask_iou_max", "cloud_mask_iou_max", &CloudPara::mask_iou_max},
  {"person_distance", "person_distance", &CloudPara::person_distance},
  {"", "depth_max", &FlatValues::depth_max},
  {"obstacle_percent", "obstacle_percent", &CloudPara::obstacle_percent},
  {"person_percent", "person_percent", &CloudPara::person_percent},
  {"sample_kernel_size", "", &FlatParameters::sample_kernel_size},
  {"trash_detection.trash_distance_threshold", "trash_distance_threshold",
   &FlatParameters::trash_distance_threshold},
  {"trash_detection.robot_angular_threshold", "robot_angular_threshold",
   &FlatParameters::robot_angular_threshold},
  {"trash_detection.bbox_edge_threshold", "bbox_edge_threshold",
   &FlatParameters::bbox_edge_threshold},
  {"trash_detection.trash_class_type", "trash_class_id", &FlatParameters::trash_class_type},
  {"dynamic_obstacle_class_type", "dynamic_class_type",
   &FlatParameters::dynamic_obstacle_class_type},
  {"static_obstacle_class_type", "static_class_type", &FlatParameters::static_obstacle_class_type},
};

// Where a row's value is kept; `Values` is FlatValues, const or not.
template<typename Values, typename T>
auto & valueOf(Values & values, T FlatParameters::*member)
{
  return values.flat.*member;
}
template<typename Values, typename T>
auto & valueOf(Values & values, T CloudPara::*member)
{
  // CloudPara rows resolve into the cloud member nested inside flat.
  return values.flat.cloud.*member;
}
template<typename Values, typename T>
auto & valueOf(Values & values, T FlatValues::*member)
{
  return values.*member;
}

// A class list is a parameter of class names.
template<typename T>
const T & asParameter(const T & value)
{
  return value;
}
// Names follow the set's ascending order, so {3, 1} yields the name of 1 and then the name of 3.
std::vector<std::string> asParameter(const std::set<int> & classes)
{
  std::vector<std::string> names;
  for (const int value : classes) {
    names.push_back(semantic::SemanticTypeName(value));
  }
  return names;
}
template<typename T>
const T & fromParameter(const T & value)
{
  return value;
}
std::set<int> fromParameter(const std::vector<std::string> & names)
{
  // An unparseable name is dropped, so a parameter that reads back differs from what was written.
  return parseClassList(names);
}

// Booleans echo as 0 and 1.
void echoLine(int camera_id, const char * name, int value)
{
  QLOG_AS(kEchoStep, kEcho, "cam_{0:d}_{1} = {2:d}", camera_id, name, value);
}
void echoLine(int camera_id, const char * name, float value)
{
  // Four decimals, so 0.05 prints as 0.0500.
  QLOG_AS(kEchoStep, kEcho, "cam_{0:d}_{1} = {2:05.4f}", camera_id, name, value);
}
void echoLine(int camera_id, const char * name, const std::set<int> & classes)
{
  // Class names go in as an argument, never as format text.
  QLOG_AS(kEchoStep, kEcho, "cam_{0:d}_{1} = [{2}]", camera_id, name, classListText(classes));
}

}  // namespace

// Names that ParseSemanticType rejects are skipped without notice, and duplicates collapse; an
// empty list gives an empty set.
std::set<int> parseClassList(const std::vector<std::string> & names)
{
  std::set<int> classes;
  for (const auto & name : names) {
    int value = 0;
    if (semantic::ParseSemanticType(name, &value)) {
      classes.insert(value);
    }
  }
  return classes;
}

// Every name is followed by a comma, the last one included: {1, 3} gives "name1,name3,", and an
// empty set gives an empty string.
std::string classListText(const std::set<int> & classes)
{
  std::string text;
  for (const int value : classes) {
    text += semantic::SemanticTypeName(value) + ",";
  }
  return text;
}

// Each read uses the coded value as its fallback, so a parameter left unset keeps the default. The
// camera-only fields of FlatValues are dropped on return.
FlatParameters readFlatParameters(const rclcpp_lifecycle::LifecycleNode & node)
{
  FlatValues values;  // the coded defaults until read
  for (const auto & field : kFlatFields) {
    if (*field.key != '\0') {
      std::visit(
        [&](const auto & store) {
          auto & value = valueOf(values, store);
          // Class sets go out as name vectors and come back parsed into ids, while other types
          // pass through unchanged.
          value = fromParameter(readParameter(node, field.key, asParameter(value)));
        },
        field.store);
    }
  }
  return values.flat;
}

// Yields the same rows and defaults readFlatParameters falls back on, as named parameters in table
// order.
std::vector<rclcpp::Parameter> flatParameterDefaults()
{
  const FlatValues defaults;
  std::vector<rclcpp::Parameter> parameters;
  for (const auto & field : kFlatFields) {
    if (*field.key != '\0') {
      std::visit(
        [&](const auto & store) {
          parameters.emplace_back(field.key, asParameter(valueOf(defaults, store)));
        },
        field.store);
    }
  }
  return parameters;
}

void echoFlatParameters(
  int camera_id, const FlatParameters & p, float cam_base, bool dangerous_use_two_camera,
  float depth_max)
{
  // Packing the arguments into a FlatValues lets camera-only rows resolve through the same valueOf
  // overloads as the parameter rows.
  const FlatValues values{p, cam_base, dangerous_use_two_camera, depth_max};
  for (const auto & field : kFlatFields) {
    // Rows with an empty echo name print nothing, so the echo lines follow the table's order.
    if (*field.echo != '\0') {
      std::visit(
        [&](const auto & store) { echoLine(camera_id, field.echo, valueOf(values, store)); },
        field.store);
    }
  }
}

}  // namespace quorvane::camera_config

void DepthCamera::getConfigParameters()
{
  namespace config = quorvane::camera_config;
  // The maximum depth is the ground step's, which comes later: keep the value
  // the camera was built with, which is also the one the echo shows.
  const float depth_max = config_.cloud.depth_max;
  // The whole of config_ is replaced, so any member outside the table returns to its coded
  // default.
  config_ = config::readFlatParameters(*node_);
  config_.cloud.depth_max = depth_max;
  config::echoFlatParameters(
    camera_id_, config_, cam_base_, dangerous_use_two_camera_, config_.cloud.depth_max);
}
