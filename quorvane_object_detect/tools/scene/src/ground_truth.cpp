/*
 * Ground truth for scoring a ground remover. surfaceAt finds the true surface nearest a base-frame
 * point at a time. scoreSurfaces tallies verdicts per surface label, with the verdicts
 * index-aligned with the cloud's points. sceneAccuracy uses the room to fold those tallies into a
 * floor-as-ground share and an objects-as-obstacle share.
 */
#include "scene/ground_truth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shapes.hpp"

namespace scene
{

int surfaceAt(const Scene & scene, double t, const Eigen::Vector3f & base_point, float tolerance)
{
  const Room & room = scene.room;
  // The room is stored in odom, so the point is moved there with the robot's pose at t.
  const Eigen::Vector3f p = scene.robot.odomFromBase(t) * base_point;
  int id = kNothing;
  // The next float above tolerance, so a distance exactly equal to tolerance still passes the
  // strict test below.
  float best = std::nextafter(tolerance, std::numeric_limits<float>::infinity());
  // Objects first: they win a tie with the floor they stand on.
  const auto consider = [&](float distance, int surface) {
    // The test is strict, so on equal distances the earlier candidate keeps the point.
    if (distance < best) {
      best = distance;
      id = surface;
    }
  };
  for (const Object & o : room.objects) {
    consider(
      detail::distanceToSurface(o.shape, o.half_size, o.rotation.transpose() * (p - o.centreAt(t))),
      o.id);
  }
  // Where patches overlap, the later patch wins. A patch changes only the id; the distance is
  // still measured to the floor or ramp height.
  int floor = room.ramp && p.x() >= room.ramp->x_start ? kRamp : kFloor;
  for (const FloorPatch & patch : room.patches) {
    if (detail::PatchArea(patch).contains(p.head<2>())) {
      floor = patch.id;
    }
  }
  // Only the vertical gap to the floor or ramp height at this x counts.
  consider(std::fabs(p.z() - detail::floorHeight(room, p.x())), floor);
  if (room.walls) {
    const Walls & w = *room.walls;
    const Eigen::Vector2f xy = p.head<2>();
    // The distance to the nearest wall plane or to the ceiling. The absolute values let points
    // outside the box measure to the planes too.
    consider(
      std::min(
        {(xy - w.min).cwiseAbs().minCoeff(), (w.max - xy).cwiseAbs().minCoeff(),
         std::fabs(w.height - p.z())}),
      kWall);
  }
  return id;
}

std::map<int, SurfaceScore> scoreSurfaces(
  const LabelledCloud & base, const std::vector<Verdict> & verdicts, float obstacle_ceiling)
{
  std::map<int, SurfaceScore> scores;
  // Stops at the shorter of the cloud and the verdicts.
  for (std::size_t i = 0; i < base.cloud.size() && i < verdicts.size(); ++i) {
    SurfaceScore & s = scores[base.labels[i]];
    // A point above the ceiling counts only as kept out or not. For example, with a 1.8 m ceiling,
    // a point at 2.0 m lands here.
    if (base.cloud.points[i].z > obstacle_ceiling) {
      ++s.high_points;
      s.high_kept_out += verdicts[i] == Verdict::kNeither;
      continue;
    }
    ++s.points;
    s.ground += verdicts[i] == Verdict::kGround;
    s.obstacle += verdicts[i] == Verdict::kObstacle;
  }
  return scores;
}

SceneAccuracy sceneAccuracy(
  const Room & room, const std::map<int, SurfaceScore> & scores, float min_height)
{
  int floor_points = 0, floor_ground = 0, object_points = 0, object_obstacle = 0;
  for (const auto & [label, s] : scores) {
    // An object counts only if its top exceeds min_height. Labels that are neither floor nor a
    // known object, such as kWall or kMixed, count toward neither share.
    const Object * object = room.object(label);
    if (room.isFloor(label)) {
      floor_points += s.points;
      floor_ground += s.ground;
    } else if (object && object->top() > min_height) {
      object_points += s.points;
      object_obstacle += s.obstacle;
    }
  }
  SceneAccuracy a;
  // With no points of a kind, that share keeps its default of 1.0.
  if (floor_points > 0) {
    a.floor_as_ground = static_cast<double>(floor_ground) / floor_points;
  }
  if (object_points > 0) {
    a.objects_as_obstacle = static_cast<double>(object_obstacle) / object_points;
  }
  return a;
}

}  // namespace scene
