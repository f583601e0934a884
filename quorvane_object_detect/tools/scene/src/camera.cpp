/*
 * Builds the camera pieces the renderer uses: the pinhole matrix from the intrinsics, the stock
 * structured-light noise settings and the mount pose, which turns by yaw, then tilts by
 * pitch_down, then applies a fixed swap from base axes to optical axes.
 */
#include "scene/camera.hpp"

namespace scene
{

Eigen::Matrix3f Intrinsics::K() const
{
  Eigen::Matrix3f k;
  k << fx, 0.0f, cx, 0.0f, fy, cy, 0.0f, 0.0f, 1.0f;
  return k;
}

DepthNoise structuredLightNoise(uint32_t seed)
{
  return {0.002f, 0.0015f, 0.02f, seed};
}

Eigen::Isometry3f mountPose(float forward, float height, float pitch_down, float yaw, float left)
{
  // Optical axes in a level base frame: x right, y down, z forward.
  Eigen::Matrix3f optical;
  // Its columns are the optical axes in base axes: x right is base -y, y down is base -z, and z
  // forward is base +x.
  optical << 0.0f, 0.0f, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f;
  Eigen::Isometry3f pose = Eigen::Isometry3f::Identity();
  pose.linear() = Eigen::AngleAxisf(yaw, Eigen::Vector3f::UnitZ()).toRotationMatrix() *
                  Eigen::AngleAxisf(pitch_down, Eigen::Vector3f::UnitY()).toRotationMatrix() *
                  optical;
  pose.translation() = Eigen::Vector3f(forward, left, height);
  return pose;
}

}  // namespace scene
