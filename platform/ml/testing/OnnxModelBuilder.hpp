#pragma once

// Test helper: builds tiny ONNX models in a few lines, for example
//   OnnxModelBuilder()
//       .input("x", TensorType::float32, {1, -1})
//       .constant("two", {1}, {2.0f})
//       .node("Mul", {"x", "two"}, {"y"})
//       .output("y", TensorType::float32, {1, -1})
//       .saveModelFolder(dir / "Double.mlmodelc");
// A dimension of -1 is symbolic (any size). Models use IR version 8 and opset 17 unless told otherwise.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::ml::testing {

enum class TensorType { float16, float32, float64, int32, int64, boolean, int8, uint8, int16, string };

struct Attribute {
    std::string name;
    std::variant<std::int64_t, float, std::string, std::vector<std::int64_t>, std::vector<float>, std::vector<std::string>> value;
};

class OnnxModelBuilder {
public:
    explicit OnnxModelBuilder(int opset = 17);
    ~OnnxModelBuilder();
    OnnxModelBuilder(OnnxModelBuilder&&) noexcept;
    OnnxModelBuilder& operator=(OnnxModelBuilder&&) noexcept;

    OnnxModelBuilder& input(const std::string& name, TensorType type, const std::vector<std::int64_t>& shape);
    OnnxModelBuilder& output(const std::string& name, TensorType type, const std::vector<std::int64_t>& shape);
    // A graph input or output that is a sequence of tensors of this element type (not a tensor).
    OnnxModelBuilder& sequenceInput(const std::string& name, TensorType element);
    OnnxModelBuilder& sequenceOutput(const std::string& name, TensorType element);
    // `domain` names the operator set of the node ("" is ONNX's own, which may also be written "ai.onnx").
    OnnxModelBuilder& node(const std::string& op, const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs, const std::vector<Attribute>& attributes = {},
                           const std::string& domain = "");
    // Initialisers (constant tensors).
    OnnxModelBuilder& constant(const std::string& name, const std::vector<std::int64_t>& dims, const std::vector<float>& values);
    // The same as `constant`, the values held in the tensor's list of floats instead of its raw
    // bytes, as some exporters write them.
    OnnxModelBuilder& constantFloatList(const std::string& name, const std::vector<std::int64_t>& dims,
                                        const std::vector<float>& values);
    OnnxModelBuilder& constantInt64(const std::string& name, const std::vector<std::int64_t>& dims,
                                    const std::vector<std::int64_t>& values);
    // An initialiser from the raw little-endian bytes of its elements (for example int8 weights).
    OnnxModelBuilder& constantRaw(const std::string& name, TensorType type, const std::vector<std::int64_t>& dims,
                                  std::string bytes);
    OnnxModelBuilder& metadata(const std::string& key, const std::string& value);
    // Bytes held by the initialisers.
    std::size_t constantBytes() const;

    std::string bytes() const;
    void save(const std::filesystem::path& file) const;
    // Writes <folder>/<stem>.onnx, creating the folder; returns the folder.
    std::filesystem::path saveModelFolder(const std::filesystem::path& folder, const std::string& stem = "model") const;
    // For models of any size: writes <folder>/<stem>.onnx and, when the initialisers would not fit
    // in one serialised model (protobuf stops at 2 GB) or `forceExternalData` is set, moves every
    // initialiser of at least `minExternalBytes` into "<stem>.onnx.data" beside it (ONNX's
    // external-data form, read by the runtime relative to the model file). Moved initialisers
    // leave this builder, so call it last. Returns the folder.
    std::filesystem::path saveLargeModelFolder(const std::filesystem::path& folder, const std::string& stem = "model",
                                               bool forceExternalData = false, std::size_t minExternalBytes = 1024);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct StateEntry {
    std::string name;
    std::string input;
    std::string output;
};
// Writes <folder>/state.json for a stateful model.
void writeStateJson(const std::filesystem::path& folder, const std::vector<StateEntry>& states);

// A folder under the system temp folder, removed with everything in it when destroyed.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace platform::ml::testing
