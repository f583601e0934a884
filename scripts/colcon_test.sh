#!/usr/bin/env bash
# Builds both packages with colcon against a real ROS 2 Humble, as a robot
# integrator does, and runs their tests there, the two-process test on
# Cyclone DDS among them.  Humble comes from ROS_PREFIX (default
# /opt/ros/humble); when it is not there, ../shared/ros2-humble/build.sh
# builds it from source first (about three minutes).
#   bash scripts/colcon_test.sh            # workspace in build-ros2/
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
ROS_PREFIX=${ROS_PREFIX:-/opt/ros/humble}
workspace=${WORKSPACE:-$repo/build-ros2}

# Debian's python3 has the rosidl generators' modules; another one first on
# the path (pyenv, a venv) does not.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
if [ ! -f "$ROS_PREFIX/setup.bash" ]; then
  PREFIX=$ROS_PREFIX bash "$repo/../shared/ros2-humble/build.sh"
fi

# The repository in the workspace's src/, as a clone would be.
mkdir -p "$workspace/src"
ln -sfn "$repo" "$workspace/src/quorvane"
# Reached again through that link, the workspace is no place to look for packages.
touch "$workspace/COLCON_IGNORE"
# setup.bash reads unset variables.
set +u
# shellcheck disable=SC1091
source "$ROS_PREFIX/setup.bash"
set -u
export RMW_IMPLEMENTATION=rmw_cyclonedds_cpp
cd "$workspace"
colcon build --base-paths src --event-handlers console_cohesion- summary+
set +u
# shellcheck disable=SC1091
source install/setup.bash
set -u
# One test at a time: on a real middleware, test processes running side by
# side would hear each other's topics.  Loopback only.
export ROS_LOCALHOST_ONLY=1
ctest --test-dir build/quorvane_object_detect --output-on-failure
