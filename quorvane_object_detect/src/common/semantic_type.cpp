/*
 * Reads detector settings from YAML into an AiConfig: a table from detector label to semantic
 * type, per-label confidence thresholds, and per-type height ranges. Problems with the first two
 * are gathered into one optional error text, which starts with kParseFileErrPrefix, joins messages
 * with commas and ends with a full stop. Reading carries on past bad entries. Height ranges are
 * read without reporting. Type names are matched against the protobuf SemanticType enum regardless
 * of letter case.
 */
#include "quorvane_object_detect/semantic_type.hpp"

#include <google/protobuf/generated_enum_reflection.h>

#include <cctype>
#include <stdexcept>

#include "quorvane_object_detect/common.hpp"
#include "quorvane_object_detect/logger.hpp"
#include "semantic.pb.h"

namespace semantic
{

namespace
{

// Fills labels that the mapping leaves out, and is also the value the repeat check compares
// against. A first entry that maps to this type is therefore not reported when its key repeats.
constexpr int32_t kUnmapped = 1;
constexpr double kFallbackConfidence = 0.5;

// The label of a mapping entry, or -1 (reported) when it is negative.
int32_t readLabel(const YAML::Node & key, std::string * error, bool & reported)
{
  // A key that is not an integer throws YAML::Exception. The caller's handler catches it, which
  // ends that section's loop and keeps the entries read before it.
  const auto label = key.as<int32_t>();
  if (label < 0) {
    appendParseError(
      error, "key " + std::to_string(label) + " is smaller than 0, ignore", reported);
    return -1;
  }
  return label;
}

// Label -> class.  Returns false when the caller must stop parsing the file
// (the section is not a mapping at all).
bool parseClassMapping(
  AiConfig & config, const YAML::Node & meta_root, std::string * error, bool & reported)
{
  try {
    const YAML::Node mapping = meta_root["class_mapping"];
    if (!mapping.IsMap()) {
      appendParseError(error, "yaml node class_mapping is not a map", reported);
      return false;
    }
    // Sized by entry count on the expectation that keys run 0 to n-1. With keys 0, 1 and 5 the
    // size is 3, then key 5 grows it to 6, leaving slots 3 and 4 at kUnmapped and noting an error.
    config.class_mapping.assign(mapping.size(), kUnmapped);
    for (const auto & entry : mapping) {
      if (!entry.first.IsScalar() || !entry.second.IsScalar()) {
        appendParseError(error, "Non-scalar key or value found in class_mapping", reported);
        continue;
      }
      const std::string name = entry.second.Scalar();
      int type = 0;
      // The type is parsed before the key, so an entry with a bad name is skipped and only the
      // name error is reported, whatever its key.
      if (!ParseSemanticType(name, &type)) {
        appendParseError(error, "value " + name + " cannot parse into SemanticType", reported);
        continue;
      }
      const int32_t label = readLabel(entry.first, error, reported);
      if (label < 0) {
        continue;
      }
      const auto index = static_cast<size_t>(label);
      if (index >= config.class_mapping.size()) {
        appendParseError(
          error,
          "key " + std::to_string(label) +
            " is larger than map size, means the keys are not a continuous sequence",
          reported);
        config.class_mapping.resize(index + 1, kUnmapped);
      }
      if (config.class_mapping[index] != kUnmapped) {
        appendParseError(
          error, "key " + std::to_string(label) + " repeat, ignore old value", reported);
      }
      config.class_mapping[index] = type;
    }
  } catch (const YAML::Exception & e) {
    appendParseError(error, std::string("Failed to parse class_mapping, ") + e.what(), reported);
  }
  // True even after an exception, so the default and the per-label thresholds are still read.
  return true;
}

double parseDefaultConfidence(const YAML::Node & meta_root, std::string * error, bool & reported)
{
  try {
    // A missing or non-numeric default falls back to 0.5, with an error noted.
    return meta_root["default_confidence_threshold"].as<double>();
  } catch (const YAML::Exception & e) {
    appendParseError(
      error, std::string("Failed to parse default_confidence_threshold, ") + e.what(), reported);
  }
  return kFallbackConfidence;
}

// Label -> minimum score; labels without an entry keep `fallback`.
void parseConfidenceThresholds(
  AiConfig & config, const YAML::Node & meta_root, double fallback, std::string * error,
  bool & reported)
{
  try {
    const YAML::Node thresholds = meta_root["confidence_threshold"];
    if (!thresholds.IsMap()) {
      appendParseError(error, "yaml node confidence_threshold is not a map", reported);
      return;
    }
    for (const auto & entry : thresholds) {
      if (!entry.first.IsScalar() || !entry.second.IsScalar()) {
        appendParseError(error, "Non-scalar key or value found in confidence_threshold", reported);
        continue;
      }
      const int32_t label = readLabel(entry.first, error, reported);
      if (label < 0) {
        continue;
      }
      const auto index = static_cast<size_t>(label);
      if (index >= config.confidence_threshold.size()) {
        appendParseError(
          error, "key " + std::to_string(label) + " is larger than map size", reported);
        // The table was first sized to match the class mapping; a label beyond it grows the table,
        // and the gaps take the default threshold.
        config.confidence_threshold.resize(index + 1, fallback);
      }
      // A non-numeric value throws, which ends the loop while keeping the thresholds already set.
      config.confidence_threshold[index] = entry.second.as<double>();
    }
  } catch (const YAML::Exception & e) {
    // The same wording as the default's failure: both are threshold settings.
    appendParseError(
      error, std::string("Failed to parse default_confidence_threshold, ") + e.what(), reported);
  }
}

void closeErrorText(std::string * error, bool reported)
{
  if (reported && error != nullptr) {
    // The full stop is added only when some message was actually written.
    error->append(".");
  }
}

// A bad entry ends the reading: the ranges read so far are kept, the rest of
// the file is not trusted.
void parseHeightRanges(AiConfig & config, const YAML::Node & height_root)
{
  try {
    for (const auto & entry : height_root) {
      if (!entry.first.IsScalar() || !entry.second.IsSequence()) {
        continue;
      }
      const std::string name = entry.first.Scalar();
      int type = 0;
      if (!ParseSemanticType(name, &type)) {
        QLOG_WARN("AiConfig: height_yaml_node get key {} cannot parse into SemanticType", name);
        continue;
      }
      std::vector<double> numbers;
      for (const auto & element : entry.second) {
        // A non-numeric element throws, and the catch-all then ends the whole reading.
        numbers.push_back(element.as<double>());
      }
      HeightRange & range = config.height_range[type];
      // Fewer than two numbers throws and ends the reading; numbers after the second are ignored.
      if (numbers.size() < 2) {
        throw std::out_of_range("a height range needs a minimum and a maximum");
      }
      range.min = numbers[0];
      range.max = numbers[1];
    }
  } catch (...) {
  }
}

}  // namespace

bool ParseSemanticType(const std::string & name, int * value)
{
  // The name is upper-cased before lookup, so "person" and "Person" are both looked up as
  // "PERSON".
  std::string upper = name;
  for (char & c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  int parsed = 0;
  if (!google::protobuf::internal::ParseNamedEnum(
        semantic::SemanticType_descriptor(), upper, &parsed))
  {
    // On failure, *value is left as it was.
    return false;
  }
  *value = parsed;
  return true;
}

std::string SemanticTypeName(int value)
{
  return google::protobuf::internal::NameOfEnum(semantic::SemanticType_descriptor(), value);
}

void appendParseError(std::string * error, const std::string & message, bool & reported)
{
  // With no error string, reported is still set, so the caller can tell that some problem
  // occurred.
  if (error == nullptr) {
    reported = true;
    return;
  }
  // An empty message neither writes anything nor marks reported.
  if (message.empty()) {
    return;
  }
  // The first message carries the prefix and later ones follow ", ". Two problems a and b give
  // prefix + "a, b", and closeErrorText adds the final ".".
  if (!reported) {
    error->append(kParseFileErrPrefix).append(message);
    reported = true;
  } else {
    error->append(", ").append(message);
  }
}

void parseClassMappingConfig(AiConfig & config, const YAML::Node & meta_root, std::string * error)
{
  bool reported = false;
  // Stops only when class_mapping is not a map; in that case no threshold is read at all.
  if (!parseClassMapping(config, meta_root, error, reported)) {
    closeErrorText(error, reported);
    return;
  }
  const double fallback = parseDefaultConfidence(meta_root, error, reported);
  // Every mapped label starts at the default threshold, so both tables have the same size before
  // the explicit thresholds override entries.
  config.confidence_threshold.resize(config.class_mapping.size(), fallback);
  parseConfidenceThresholds(config, meta_root, fallback, error, reported);
  closeErrorText(error, reported);
}

AiConfig::AiConfig(
  const YAML::Node & meta_root, const YAML::Node & height_root, std::string * error)
{
  // Height ranges are read even when the class mapping could not be read.
  parseClassMappingConfig(*this, meta_root, error);
  parseHeightRanges(*this, height_root);
}

}  // namespace semantic
