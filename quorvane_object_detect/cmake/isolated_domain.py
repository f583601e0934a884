#!/usr/bin/env python3
"""Runs a test command in a DDS domain no other test on this machine holds,
so tests side by side never hear each other's topics.  The domain stays
reserved until the command ends.

    isolated_domain.py <command> [arguments...]
"""
import os
import subprocess
import sys

import domain_coordinator

if __name__ == '__main__':
    with domain_coordinator.domain_id() as domain:
        environment = dict(os.environ, ROS_DOMAIN_ID=str(domain))
        sys.exit(subprocess.call(sys.argv[1:], env=environment))
