/*
 * Builds the exception types thrown for bad names and for rcl-style error codes.
 * NameValidationError renders a two-line message with a caret under the bad character.
 * RCLErrorBase keeps the return code, message and source position and formats them once, and each
 * RCL* subclass pairs that base with a standard exception whose what() is the prefix plus that
 * formatted text. UnknownROSArgsError lists the rejected arguments, each quoted and separated by
 * commas.
 */
#include "rclcpp/exceptions/exceptions.hpp"

#include <string>
#include <utility>

namespace rclcpp
{
namespace exceptions
{

NameValidationError::NameValidationError(
  const char * name_type_, const char * name_, const char * error_msg_, size_t invalid_index_)
: std::invalid_argument(format_error(name_type_, name_, error_msg_, invalid_index_)),
  name_type(name_type_),
  name(name_),
  error_msg(error_msg_),
  invalid_index(invalid_index_)
{
}

// The name line starts with two spaces and a quote, so name[0] sits in column 3. The caret line
// starts with three spaces plus invalid_index more, which puts the caret under
// name[invalid_index].
std::string NameValidationError::format_error(
  const char * name_type, const char * name, const char * error_msg, size_t invalid_index)
{
  // The second line points at the offending character under the name.
  std::string text = std::string("Invalid ") + name_type + ": " + error_msg + ":\n  '" + name +
                     "'\n   " + std::string(invalid_index, ' ') + "^\n";
  return text;
}

RCLErrorBase::RCLErrorBase(
  int ret_, const std::string & message_, const std::string & file_, size_t line_)
: ret(ret_),
  message(message_),
  file(file_),
  line(line_),
  formatted_message(
    file_.empty() ? message_ : message_ + ", at " + file_ + ":" + std::to_string(line_))
{
}

RCLError::RCLError(const RCLErrorBase & base_exc, const std::string & prefix)
: RCLErrorBase(base_exc), std::runtime_error(prefix + base_exc.formatted_message)
{
}

RCLBadAlloc::RCLBadAlloc(const RCLErrorBase & base_exc) : RCLErrorBase(base_exc), std::bad_alloc()
{
}

RCLInvalidArgument::RCLInvalidArgument(const RCLErrorBase & base_exc, const std::string & prefix)
: RCLErrorBase(base_exc), std::invalid_argument(prefix + base_exc.formatted_message)
{
}

RCLInvalidROSArgsError::RCLInvalidROSArgsError(
  const RCLErrorBase & base_exc, const std::string & prefix)
: RCLErrorBase(base_exc), std::runtime_error(prefix + base_exc.formatted_message)
{
}

namespace
{

// {"--x", "-y"} gives "'--x', '-y'", and an empty list gives an empty string.
std::string join_quoted(const std::vector<std::string> & items)
{
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "'" : ", '") + items[i] + "'";
  }
  return text;
}

}  // namespace

// The base class is built before the member, so the vector is joined before it is moved from.
UnknownROSArgsError::UnknownROSArgsError(std::vector<std::string> && unknown_ros_args_in)
: std::runtime_error("found unknown ROS arguments: " + join_quoted(unknown_ros_args_in)),
  unknown_ros_args(std::move(unknown_ros_args_in))
{
}

}  // namespace exceptions
}  // namespace rclcpp
