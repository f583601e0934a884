/*
 * Exception types raised across the rclcpp layer; every type here except RCLErrorBase derives from
 * a standard library exception, so callers can catch by that std base. The name errors share
 * NameValidationError, and each of its subclasses only fixes which kind of name is reported. The
 * middleware errors combine RCLErrorBase, which carries the return code, the message and where the
 * error was raised, with one std exception each, and are built from an existing RCLErrorBase. The
 * parameter and QoS errors either inherit runtime_error's constructor or build their text from the
 * parameter name.
 */
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace rclcpp
{
namespace exceptions
{

class InvalidNodeError : public std::runtime_error
{
public:
  InvalidNodeError() : std::runtime_error("node is invalid") {}
};

/// A node, namespace, topic or service name that breaks the naming rules.
class NameValidationError : public std::invalid_argument
{
public:
  // format_error is static, so it needs no object and can be called while the invalid_argument
  // base is still being constructed.
  NameValidationError(
    const char * name_type_, const char * name_, const char * error_msg_, size_t invalid_index_);

  static std::string format_error(
    const char * name_type, const char * name, const char * error_msg, size_t invalid_index);

  // Because these members are const, the exception can be copy-constructed but not copy-assigned.
  const std::string name_type;
  const std::string name;
  const std::string error_msg;
  const size_t invalid_index;
};

// Each subclass only supplies the name_type text, so a handler that catches NameValidationError
// finds the kind of name that failed in name_type.
class InvalidNodeNameError : public NameValidationError
{
public:
  InvalidNodeNameError(const char * node_name, const char * error_msg, size_t invalid_index)
  : NameValidationError("node name", node_name, error_msg, invalid_index)
  {
  }
};

class InvalidNamespaceError : public NameValidationError
{
public:
  InvalidNamespaceError(const char * namespace_, const char * error_msg, size_t invalid_index)
  : NameValidationError("namespace", namespace_, error_msg, invalid_index)
  {
  }
};

class InvalidTopicNameError : public NameValidationError
{
public:
  InvalidTopicNameError(const char * topic_name, const char * error_msg, size_t invalid_index)
  : NameValidationError("topic name", topic_name, error_msg, invalid_index)
  {
  }
};

class InvalidServiceNameError : public NameValidationError
{
public:
  InvalidServiceNameError(const char * service_name, const char * error_msg, size_t invalid_index)
  : NameValidationError("service name", service_name, error_msg, invalid_index)
  {
  }
};

/// Common part of the errors the middleware layer reports.  Without rcl
/// underneath, `ret` is the stand-in's own return code and `file`/`line`
/// name where the error was raised.
class RCLErrorBase
{
public:
  // When the raise site is not given, file defaults to empty and line to 0.
  RCLErrorBase(
    int ret, const std::string & message, const std::string & file = "", size_t line = 0);
  // The virtual destructor lets derived errors be destroyed correctly through an RCLErrorBase
  // pointer or reference.
  virtual ~RCLErrorBase() = default;

  int ret;
  std::string message;
  std::string file;
  size_t line;
  std::string formatted_message;
};

// With both bases, one throw can be caught as RCLErrorBase, to read ret, file and line, or as
// std::runtime_error.
class RCLError : public RCLErrorBase, public std::runtime_error
{
public:
  RCLError(const RCLErrorBase & base_exc, const std::string & prefix);
};

// std::bad_alloc has no constructor that takes a message, so this type takes no prefix, and the
// details stay in the RCLErrorBase part.
class RCLBadAlloc : public RCLErrorBase, public std::bad_alloc
{
public:
  explicit RCLBadAlloc(const RCLErrorBase & base_exc);
};

class RCLInvalidArgument : public RCLErrorBase, public std::invalid_argument
{
public:
  RCLInvalidArgument(const RCLErrorBase & base_exc, const std::string & prefix);
};

/// A malformed ROS argument on a command line (e.g. "-p" without a rule).
class RCLInvalidROSArgsError : public RCLErrorBase, public std::runtime_error
{
public:
  RCLInvalidROSArgsError(const RCLErrorBase & base_exc, const std::string & prefix);
};

/// ROS arguments that no rule understands.
class UnknownROSArgsError : public std::runtime_error
{
public:
  // The caller must pass an rvalue, for example std::move(args); the list can then be read through
  // unknown_ros_args.
  explicit UnknownROSArgsError(std::vector<std::string> && unknown_ros_args_in);

  const std::vector<std::string> unknown_ros_args;
};

class UnknownTypeError : public std::runtime_error
{
public:
  explicit UnknownTypeError(const std::string & type) : std::runtime_error("Unknown type: " + type)
  {
  }
};

class InvalidEventError : public std::runtime_error
{
public:
  InvalidEventError() : std::runtime_error("event is invalid") {}
};

class EventNotRegisteredError : public std::runtime_error
{
public:
  EventNotRegisteredError() : std::runtime_error("event already registered") {}
};

class MissingGroupNodeException : public std::runtime_error
{
public:
  // For obj_type "timer" the text reads "cannot create: timer , callback group not in node".
  explicit MissingGroupNodeException(const std::string & obj_type)
  : std::runtime_error("cannot create: " + obj_type + " , callback group not in node")
  {
  }
};

// The using-declaration inherits runtime_error's constructors, so the thrower supplies the whole
// message text for this type and for the others declared the same way.
class InvalidParametersException : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class InvalidParameterValueException : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

/// Like rclcpp::ParameterTypeException, but naming the parameter.
class InvalidParameterTypeException : public std::runtime_error
{
public:
  // Example: name "rate" and message "expected double" give "parameter 'rate' has invalid type:
  // expected double".
  InvalidParameterTypeException(const std::string & name, const std::string message)
  : std::runtime_error("parameter '" + name + "' has invalid type: " + message)
  {
  }
};

class UninitializedStaticallyTypedParameterException : public std::runtime_error
{
public:
  explicit UninitializedStaticallyTypedParameterException(const std::string & name)
  : std::runtime_error("Statically typed parameter '" + name + "' must be initialized.")
  {
  }
};

class ParameterAlreadyDeclaredException : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class ParameterNotDeclaredException : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class ParameterImmutableException : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class ParameterModifiedInCallbackException : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class ParameterUninitializedException : public std::runtime_error
{
public:
  explicit ParameterUninitializedException(const std::string & name)
  : std::runtime_error("parameter '" + name + "' is not initialized")
  {
  }
};

class InvalidQosOverridesException : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class QoSCheckCompatibleException : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

}  // namespace exceptions
}  // namespace rclcpp
