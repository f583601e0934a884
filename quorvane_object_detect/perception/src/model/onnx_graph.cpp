#include "onnx_graph.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>

namespace pelorin::model {

namespace {

// Field numbers of onnx.proto.
constexpr uint32_t kModelGraph = 7;
constexpr uint32_t kGraphNode = 1;
constexpr uint32_t kNodeOpType = 4;

struct Malformed {};

struct Field {
  uint32_t number = 0;
  uint64_t value = 0;      // varint fields
  std::string_view bytes;  // length-delimited fields
};

// The fields of one protobuf message in stored order; throws Malformed on
// bytes that are not protobuf.
class Message {
 public:
  explicit Message(std::string_view data) : data_(data) {}

  bool next(Field& field) {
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
  std::string_view find(uint32_t number) {
    Field field;
    while (next(field)) {
      if (field.number == number) {
        return field.bytes;
      }
    }
    return {};
  }

 private:
  uint64_t varint() {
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

  void skip(uint64_t size) {
    if (size > data_.size() - pos_) {
      throw Malformed{};
    }
    pos_ += size;
  }

  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<OnnxGraphSummary> summariseOnnxGraph(const std::string& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    return std::nullopt;
  }
  const std::string data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  try {
    const std::string_view graph = Message(data).find(kModelGraph);
    OnnxGraphSummary summary;
    Message fields(graph);
    Field field;
    while (fields.next(field)) {
      if (field.number == kGraphNode) {
        const std::string op(Message(field.bytes).find(kNodeOpType));
        if (std::find(summary.op_types.begin(), summary.op_types.end(), op) ==
            summary.op_types.end()) {
          summary.op_types.push_back(op);
        }
      }
    }
    if (graph.empty() || summary.op_types.empty()) {
      return std::nullopt;
    }
    return summary;
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

}  // namespace pelorin::model
