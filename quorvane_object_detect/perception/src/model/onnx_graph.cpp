/*
 * Reads an ONNX model file as raw protobuf, using only the wire format and no protobuf library,
 * and summarises its graph. It collects the distinct node op types in first-seen order, plus the
 * height and width of the first graph input that is not a weight. Message yields one field at a
 * time, and a nested message is read by building a new Message over the field's bytes. Any
 * malformed bytes throw Malformed, which summariseOnnxGraph turns into an empty result.
 */
#include "onnx_graph.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string_view>

namespace pelorin::model
{

namespace
{

// Field numbers of onnx.proto.
constexpr uint32_t kModelGraph = 7;
constexpr uint32_t kGraphNode = 1;
constexpr uint32_t kGraphInitializer = 5;
constexpr uint32_t kGraphInput = 11;
constexpr uint32_t kNodeOpType = 4;
constexpr uint32_t kTensorName = 8;
constexpr uint32_t kValueInfoName = 1;
constexpr uint32_t kValueInfoType = 2;
constexpr uint32_t kTypeTensor = 1;
constexpr uint32_t kTensorTypeShape = 2;
constexpr uint32_t kShapeDim = 1;
constexpr uint32_t kDimValue = 1;

// This empty exception type is thrown anywhere in the parser and caught only in
// summariseOnnxGraph.
struct Malformed
{
};

struct Field
{
  uint32_t number = 0;
  uint64_t value = 0;      // varint fields
  std::string_view bytes;  // length-delimited fields
};

// The fields of one protobuf message in stored order; throws Malformed on
// bytes that are not protobuf.
class Message
{
public:
  explicit Message(std::string_view data) : data_(data) {}

  // The low three bits of the tag give the wire type and the remaining bits give the field number.
  // 64-bit and 32-bit fixed fields are skipped without keeping their value, and group or unknown
  // wire types throw.
  bool next(Field & field)
  {
    if (pos_ == data_.size()) {
      return false;
    }
    const uint64_t tag = varint();
    field = Field{};
    field.number = static_cast<uint32_t>(tag >> 3);
    switch (tag & 7) {
      case 0:
        field.value = varint();
        break;
      case 1:
        skip(8);
        break;
      case 2: {
        const uint64_t size = varint();
        skip(size);
        // After skip, pos_ sits past the payload, so the slice starts size bytes back; skip has
        // already checked that the payload fits.
        field.bytes = data_.substr(pos_ - size, size);
        break;
      }
      case 5:
        skip(4);
        break;
      default:
        throw Malformed{};
    }
    if (field.number == 0) {
      throw Malformed{};
    }
    return true;
  }

  // Bytes of the first field `number`; empty when there is none.
  std::string_view find(uint32_t number)
  {
    Field field;
    while (next(field)) {
      if (field.number == number) {
        return field.bytes;
      }
    }
    return {};
  }

private:
  // Seven bits per byte, least significant group first, with the high bit meaning more bytes
  // follow; running out of data, or exceeding ten bytes, throws.
  uint64_t varint()
  {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ == data_.size()) {
        throw Malformed{};
      }
      const auto byte = static_cast<uint8_t>(data_[pos_++]);
      value |= uint64_t{byte & 0x7FU} << shift;
      if ((byte & 0x80U) == 0) {
        return value;
      }
    }
    throw Malformed{};
  }

  void skip(uint64_t size)
  {
    // The check compares against the bytes remaining rather than computing pos_ + size, so a huge
    // size cannot wrap around.
    if (size > data_.size() - pos_) {
      throw Malformed{};
    }
    pos_ += size;
  }

  std::string_view data_;
  size_t pos_ = 0;
};

// Height and width of a fixed [N, C, H, W] ValueInfoProto, else empty.
cv::Size imageSize(std::string_view value_info)
{
  // A missing field gives an empty view, a Message over that view has no fields, and so dims ends
  // up empty and the result is empty.
  const std::string_view shape =
    Message(Message(Message(value_info).find(kValueInfoType)).find(kTypeTensor))
      .find(kTensorTypeShape);
  std::vector<uint64_t> dims;
  Message dim_list(shape);
  Field dim;
  while (dim_list.next(dim)) {
    if (dim.number != kShapeDim) {
      continue;
    }
    Message entries(dim.bytes);
    Field entry;
    uint64_t value = 0;  // a named or missing dimension is not fixed
    while (entries.next(entry)) {
      // If dim_value appears more than once, the last one wins.
      value = entry.number == kDimValue ? entry.value : value;
    }
    dims.push_back(value);
  }
  constexpr uint64_t kLargest = std::numeric_limits<int>::max();
  // For example, dims [1, 3, 640, 480] give cv::Size(480, 640), because width comes from dims[3].
  if (dims.size() != 4 || dims[2] == 0 || dims[3] == 0 || dims[2] > kLargest || dims[3] > kLargest)
  {
    return {};
  }
  return {static_cast<int>(dims[3]), static_cast<int>(dims[2])};
}

}  // namespace

std::optional<OnnxGraphSummary> summariseOnnxGraph(const std::string & file)
{
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    return std::nullopt;
  }
  // The whole file stays in data, which outlives every string_view taken into it below.
  const std::string data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  try {
    const std::string_view graph = Message(data).find(kModelGraph);
    OnnxGraphSummary summary;
    std::set<std::string_view> initializers;
    std::vector<std::string_view> inputs;
    Message fields(graph);
    Field field;
    while (fields.next(field)) {
      if (field.number == kGraphNode) {
        // Each op type is copied into a string; the linear search keeps the list free of
        // duplicates.
        const std::string op(Message(field.bytes).find(kNodeOpType));
        if (
          std::find(summary.op_types.begin(), summary.op_types.end(), op) == summary.op_types.end())
        {
          summary.op_types.push_back(op);
        }
      } else if (field.number == kGraphInitializer) {
        initializers.insert(Message(field.bytes).find(kTensorName));
      } else if (field.number == kGraphInput) {
        inputs.push_back(field.bytes);
      }
    }
    // Older exporters list the weights among the inputs too.
    for (const std::string_view input : inputs) {
      // Only the first input not named by an initializer is used, even if its shape is not fixed
      // and input_size stays empty.
      if (initializers.count(Message(input).find(kValueInfoName)) == 0) {
        summary.input_size = imageSize(input);
        break;
      }
    }
    // A model with no graph or no nodes yields no summary.
    if (graph.empty() || summary.op_types.empty()) {
      return std::nullopt;
    }
    return summary;
  } catch (const Malformed &) {
    return std::nullopt;
  }
}

}  // namespace pelorin::model
