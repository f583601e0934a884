// The return codes of rcl that rclcpp's exceptions carry in `ret`.
#pragma once

#include <stdint.h>

typedef int32_t rcl_ret_t;

#define RCL_RET_OK 0
#define RCL_RET_ERROR 1
#define RCL_RET_NOT_INIT 101
#define RCL_RET_NODE_INVALID 200
