/*
 * Builds room contents from helpers. box, person, bottle and cup fill in Objects with a centre,
 * half sizes and an orientation matrix, while stain and escalatorEntrance fill in floor patches.
 * Room finds objects by id and tells floor ids apart. Objects move only in x and y at a constant
 * velocity, so an object's centre at time t is a straight-line extrapolation.
 */
#include "scene/room.hpp"

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{

Eigen::Matrix3f yawRotation(float yaw)
{
  return Eigen::AngleAxisf(yaw, Eigen::Vector3f::UnitZ()).toRotationMatrix();
}

Object cylinder(
  int id, Rgb colour, const Eigen::Vector3f & centre, float radius, float length,
  const Eigen::Matrix3f & rotation)
{
  Object o;
  o.id = id;
  o.colour = colour;
  o.shape = Shape::kCylinder;
  o.centre = centre;
  // Cylinders keep their axis along their own z, so half_size holds radius, radius and half the
  // length.
  o.half_size = Eigen::Vector3f(radius, radius, 0.5f * length);
  o.rotation = rotation;
  return o;
}

}  // namespace

Eigen::Vector3f Object::centreAt(double t) const
{
  // Any z component of velocity is ignored, so objects never rise or sink.
  return centre + Eigen::Vector3f(velocity.x(), velocity.y(), 0.0f) * static_cast<float>(t);
}

float Object::top() const
{
  // Each own axis adds its half size times the absolute z part of its rotated direction, giving
  // the top of the rotated bounding box. An upright box of half height 0.85 centred at 0.85 gives
  // 1.7.
  return centre.z() + rotation.row(2).cwiseAbs().dot(half_size);
}

const Object * Room::object(int id) const
{
  const auto it =
    std::find_if(objects.begin(), objects.end(), [id](const Object & o) { return o.id == id; });
  // The pointer points into objects and stays valid only while the vector is unchanged. It is
  // nullptr when no id matches; with repeated ids the first match wins.
  return it == objects.end() ? nullptr : &*it;
}

bool Room::isFloor(int id) const
{
  // The plain floor, the ramp and every stain patch all count as floor.
  return id == kFloor || id == kRamp ||
         std::any_of(
           patches.begin(), patches.end(), [id](const FloorPatch & p) { return p.id == id; });
}

Object box(int id, const Eigen::Vector3f & min, const Eigen::Vector3f & max, Rgb colour, float yaw)
{
  Object o;
  o.id = id;
  o.colour = colour;
  o.centre = 0.5f * (min + max);
  o.half_size = 0.5f * (max - min);
  o.rotation = yawRotation(yaw);
  return o;
}

Object person(
  int id, const Eigen::Vector2f & position, const Eigen::Vector2f & velocity, Rgb colour)
{
  // A still person faces +x; a moving one faces along its velocity.
  const float yaw = velocity.isZero() ? 0.0f : std::atan2(velocity.y(), velocity.x());
  Object o =
    box(id, Eigen::Vector3f(-0.15f, -0.2f, 0.0f), Eigen::Vector3f(0.15f, 0.2f, 1.7f), colour, yaw);
  // Only x and y are replaced, so z stays 0.85 and the feet rest on the floor.
  o.centre.head<2>() = position;
  o.velocity = velocity;
  return o;
}

Object bottle(
  int id, const Eigen::Vector2f & position, float yaw, Rgb colour, float length, float diameter)
{
  // Its own z axis lies along `yaw` over the floor.
  const Eigen::Matrix3f lying =
    yawRotation(yaw) * Eigen::AngleAxisf(0.5f * static_cast<float>(M_PI), Eigen::Vector3f::UnitY());
  // A centre height of half the diameter rests the lying bottle on the floor.
  return cylinder(
    id, colour, Eigen::Vector3f(position.x(), position.y(), 0.5f * diameter), 0.5f * diameter,
    length, lying);
}

Object cup(int id, const Eigen::Vector2f & position, Rgb colour, float height, float diameter)
{
  return cylinder(
    id, colour, Eigen::Vector3f(position.x(), position.y(), 0.5f * height), 0.5f * diameter, height,
    Eigen::Matrix3f::Identity());
}

FloorPatch stain(
  int id, const Eigen::Vector2f & centre, const Eigen::Vector2f & size, Rgb colour, float yaw)
{
  return FloorPatch{id, colour, centre, 0.5f * size, yaw};
}

FloorPatch escalatorEntrance(
  int id, const Eigen::Vector2f & centre, float yaw, Rgb colour, float width)
{
  // An entrance is a stain 0.8 deep along its own x and `width` across.
  return stain(id, centre, Eigen::Vector2f(0.8f, width), colour, yaw);
}

}  // namespace scene
