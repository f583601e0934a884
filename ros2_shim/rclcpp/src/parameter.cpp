/*
 * Pairs a name with a ParameterValue; the as_* accessors forward to the get_value template for one
 * fixed type each. The std::to_string overloads render one parameter or a list as JSON-like text,
 * and the stream operators write that same text.
 */
#include "rclcpp/parameter.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace rclcpp
{

Parameter::Parameter() = default;

// Only the name is set; the value is whatever ParameterValue's default constructor gives.
Parameter::Parameter(const std::string & name) : name_(name)
{
}

Parameter::Parameter(const std::string & name, const ParameterValue & value)
: name_(name), value_(value)
{
}

// Equal only when both the name and the value match.
bool Parameter::operator==(const Parameter & rhs) const
{
  return name_ == rhs.name_ && value_ == rhs.value_;
}

bool Parameter::operator!=(const Parameter & rhs) const
{
  return !(*this == rhs);
}

ParameterType Parameter::get_type() const
{
  return value_.get_type();
}

std::string Parameter::get_type_name() const
{
  return rclcpp::to_string(get_type());
}

const std::string & Parameter::get_name() const
{
  return name_;
}

const ParameterValue & Parameter::get_parameter_value() const
{
  return value_;
}

bool Parameter::as_bool() const
{
  return get_value<ParameterType::PARAMETER_BOOL>();
}

int64_t Parameter::as_int() const
{
  return get_value<ParameterType::PARAMETER_INTEGER>();
}

double Parameter::as_double() const
{
  return get_value<ParameterType::PARAMETER_DOUBLE>();
}

const std::string & Parameter::as_string() const
{
  return get_value<ParameterType::PARAMETER_STRING>();
}

const std::vector<uint8_t> & Parameter::as_byte_array() const
{
  return get_value<ParameterType::PARAMETER_BYTE_ARRAY>();
}

const std::vector<bool> & Parameter::as_bool_array() const
{
  return get_value<ParameterType::PARAMETER_BOOL_ARRAY>();
}

const std::vector<int64_t> & Parameter::as_integer_array() const
{
  return get_value<ParameterType::PARAMETER_INTEGER_ARRAY>();
}

const std::vector<double> & Parameter::as_double_array() const
{
  return get_value<ParameterType::PARAMETER_DOUBLE_ARRAY>();
}

const std::vector<std::string> & Parameter::as_string_array() const
{
  return get_value<ParameterType::PARAMETER_STRING_ARRAY>();
}

std::string Parameter::value_to_string() const
{
  return rclcpp::to_string(value_);
}

std::ostream & operator<<(std::ostream & os, const rclcpp::Parameter & pv)
{
  return os << std::to_string(pv);
}

std::ostream & operator<<(std::ostream & os, const std::vector<Parameter> & parameters)
{
  return os << std::to_string(parameters);
}

}  // namespace rclcpp

namespace
{

// Every value is written as a quoted string, e.g. a parameter named rate holding integer 10 gives
// "rate": {"type": "integer", "value": "10"}.
std::string json_entry(const rclcpp::Parameter & param)
{
  return "\"" + param.get_name() + "\": {\"type\": \"" + param.get_type_name() +
         "\", \"value\": \"" + param.value_to_string() + "\"}";
}

}  // namespace

namespace std
{

std::string to_string(const rclcpp::Parameter & param)
{
  return "{" + json_entry(param) + "}";
}

// Entries are joined with ", " inside one pair of braces; an empty vector gives "{}".
std::string to_string(const std::vector<rclcpp::Parameter> & parameters)
{
  std::string text = "{";
  for (size_t i = 0; i < parameters.size(); ++i) {
    text += (i == 0 ? "" : ", ") + json_entry(parameters[i]);
  }
  return text + "}";
}

}  // namespace std
