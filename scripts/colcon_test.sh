#!/usr/bin/env bash
# Builds both packages with colcon against a real ROS 2 Humble, as a robot
# integrator does (every package key known to rosdep, a symlink install that
# leaves the clone as it was), and runs their tests there side by side, each
# in a DDS domain of its own, the two-process test on Cyclone DDS among them.
# Humble comes from ROS_PREFIX (default /opt/ros/humble); when it is not
# there, ../shared/ros2-humble/build.sh builds it from source first (about
# three minutes).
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

# rosdep must resolve every key of both package.xml files on a robot.
python3 "$repo/scripts/check_package_keys.py" "$repo/../shared/ros2-humble/rosdep-keys.txt"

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
tree_before=$(git -C "$repo" status --porcelain)
colcon build --symlink-install --base-paths src --event-handlers console_cohesion- summary+
# The build writes nothing into the clone, also through the install's links.
tree_after=$(git -C "$repo" status --porcelain)
if [ "$tree_before" != "$tree_after" ]; then
  echo "colcon build --symlink-install changed the repository:" >&2
  diff <(echo "$tree_before") <(echo "$tree_after") >&2 || true
  exit 1
fi
set +u
# shellcheck disable=SC1091
source install/setup.bash
set -u
# The installed replay plays from any folder with the installed parameters
# file and demo model.
replay_out=$workspace/replay_out
rm -rf "$replay_out"
(cd / && "$workspace/install/quorvane_object_detect/lib/quorvane_object_detect/object_detect_replay" \
  --frames 3 --out "$replay_out" > "$workspace/replay.log")
python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["frames_played"] != 3)' \
  "$replay_out/summary.json"
# Side by side: each test process takes a DDS domain of its own
# (cmake/isolated_domain.py).  Loopback only.
export ROS_LOCALHOST_ONLY=1
ctest --test-dir build/quorvane_object_detect --output-on-failure -j"$(nproc)"
