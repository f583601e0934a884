#pragma once

#include "options.hpp"
#include "scene/camera.hpp"
#include "scene/scene.hpp"

namespace replay
{

// The camera of a recorded folder: intrinsics, mount and depth units.
struct RecordedCamera
{
  scene::Camera camera;                   // image size left to the first depth image
  double depth_units_per_metre = 5000.0;  // TUM's depth scale
};

// From the --camera YAML, then the command-line values over it.  Mount
// defaults: 0.45 m above the floor, level, looking ahead.  Throws UsageError
// naming the file or value that is wrong.
RecordedCamera recordedCamera(const CameraArguments & arguments);

// Throws UsageError naming the first camera value of `rig` the node refuses
// in a camera info, and the rule: the node would wait for a better one for
// ever.  Image sizes must be known.
void requireCamerasTheNodeTakes(const scene::Scene & rig);

}  // namespace replay
