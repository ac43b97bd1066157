#include "platform/ml/testing/OnnxModelBuilder.hpp"

#include <onnx/onnx_pb.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace platform::ml::testing {

namespace fs = std::filesystem;

namespace {

int elemTypeOf(TensorType type) {
    switch (type) {
    case TensorType::float16: return onnx::TensorProto::FLOAT16;
    case TensorType::float32: return onnx::TensorProto::FLOAT;
    case TensorType::float64: return onnx::TensorProto::DOUBLE;
    case TensorType::int32: return onnx::TensorProto::INT32;
    case TensorType::int64: return onnx::TensorProto::INT64;
    case TensorType::boolean: return onnx::TensorProto::BOOL;
    case TensorType::int8: return onnx::TensorProto::INT8;
    case TensorType::uint8: return onnx::TensorProto::UINT8;
    case TensorType::int16: return onnx::TensorProto::INT16;
    case TensorType::string: return onnx::TensorProto::STRING;
    }
    return onnx::TensorProto::FLOAT;
}

void describe(onnx::ValueInfoProto* info, const std::string& name, TensorType type, const std::vector<std::int64_t>& shape) {
    info->set_name(name);
    auto* tensor = info->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(elemTypeOf(type));
    auto* s = tensor->mutable_shape();
    for (std::size_t k = 0; k < shape.size(); ++k) {
        auto* dim = s->add_dim();
        if (shape[k] < 0) {
            dim->set_dim_param(name + "_d" + std::to_string(k));
        } else {
            dim->set_dim_value(shape[k]);
        }
    }
}

void describeSequence(onnx::ValueInfoProto* info, const std::string& name, TensorType element) {
    info->set_name(name);
    info->mutable_type()->mutable_sequence_type()->mutable_elem_type()->mutable_tensor_type()->set_elem_type(elemTypeOf(element));
}

}  // namespace

struct OnnxModelBuilder::Impl {
    onnx::ModelProto model;
};

OnnxModelBuilder::OnnxModelBuilder(int opset) : impl_(std::make_unique<Impl>()) {
    auto& m = impl_->model;
    m.set_ir_version(8);
    m.set_producer_name("ml_test_support");
    auto* op = m.add_opset_import();
    op->set_domain("");
    op->set_version(opset);
    m.mutable_graph()->set_name("test");
}

OnnxModelBuilder::~OnnxModelBuilder() = default;
OnnxModelBuilder::OnnxModelBuilder(OnnxModelBuilder&&) noexcept = default;
OnnxModelBuilder& OnnxModelBuilder::operator=(OnnxModelBuilder&&) noexcept = default;

OnnxModelBuilder& OnnxModelBuilder::input(const std::string& name, TensorType type, const std::vector<std::int64_t>& shape) {
    describe(impl_->model.mutable_graph()->add_input(), name, type, shape);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::output(const std::string& name, TensorType type, const std::vector<std::int64_t>& shape) {
    describe(impl_->model.mutable_graph()->add_output(), name, type, shape);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::sequenceInput(const std::string& name, TensorType element) {
    describeSequence(impl_->model.mutable_graph()->add_input(), name, element);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::sequenceOutput(const std::string& name, TensorType element) {
    describeSequence(impl_->model.mutable_graph()->add_output(), name, element);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::node(const std::string& op, const std::vector<std::string>& inputs,
                                         const std::vector<std::string>& outputs, const std::vector<Attribute>& attributes,
                                         const std::string& domain) {
    auto* n = impl_->model.mutable_graph()->add_node();
    n->set_op_type(op);
    if (!domain.empty()) n->set_domain(domain);
    n->set_name(op + "_" + std::to_string(impl_->model.graph().node_size()));
    for (const auto& i : inputs) n->add_input(i);
    for (const auto& o : outputs) n->add_output(o);
    for (const auto& a : attributes) {
        auto* attr = n->add_attribute();
        attr->set_name(a.name);
        if (auto* i = std::get_if<std::int64_t>(&a.value)) {
            attr->set_type(onnx::AttributeProto::INT);
            attr->set_i(*i);
        } else if (auto* f = std::get_if<float>(&a.value)) {
            attr->set_type(onnx::AttributeProto::FLOAT);
            attr->set_f(*f);
        } else if (auto* s = std::get_if<std::string>(&a.value)) {
            attr->set_type(onnx::AttributeProto::STRING);
            attr->set_s(*s);
        } else if (auto* is = std::get_if<std::vector<std::int64_t>>(&a.value)) {
            attr->set_type(onnx::AttributeProto::INTS);
            for (auto v : *is) attr->add_ints(v);
        } else if (auto* fs = std::get_if<std::vector<float>>(&a.value)) {
            attr->set_type(onnx::AttributeProto::FLOATS);
            for (auto v : *fs) attr->add_floats(v);
        } else if (auto* ss = std::get_if<std::vector<std::string>>(&a.value)) {
            attr->set_type(onnx::AttributeProto::STRINGS);
            for (const auto& v : *ss) attr->add_strings(v);
        }
    }
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::constant(const std::string& name, const std::vector<std::int64_t>& dims,
                                             const std::vector<float>& values) {
    auto* t = impl_->model.mutable_graph()->add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    for (auto d : dims) t->add_dims(d);
    t->set_raw_data(std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::constantFloatList(const std::string& name, const std::vector<std::int64_t>& dims,
                                                      const std::vector<float>& values) {
    auto* t = impl_->model.mutable_graph()->add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    for (auto d : dims) t->add_dims(d);
    for (auto v : values) t->add_float_data(v);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::constantInt64(const std::string& name, const std::vector<std::int64_t>& dims,
                                                  const std::vector<std::int64_t>& values) {
    auto* t = impl_->model.mutable_graph()->add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::INT64);
    for (auto d : dims) t->add_dims(d);
    for (auto v : values) t->add_int64_data(v);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::constantRaw(const std::string& name, TensorType type,
                                                const std::vector<std::int64_t>& dims, std::string bytes) {
    auto* t = impl_->model.mutable_graph()->add_initializer();
    t->set_name(name);
    t->set_data_type(elemTypeOf(type));
    for (auto d : dims) t->add_dims(d);
    t->set_raw_data(std::move(bytes));
    return *this;
}

std::size_t OnnxModelBuilder::constantBytes() const {
    std::size_t total = 0;
    for (const auto& t : impl_->model.graph().initializer()) total += t.ByteSizeLong();
    return total;
}

OnnxModelBuilder& OnnxModelBuilder::metadata(const std::string& key, const std::string& value) {
    auto* p = impl_->model.add_metadata_props();
    p->set_key(key);
    p->set_value(value);
    return *this;
}

std::string OnnxModelBuilder::bytes() const {
    std::string out;
    if (!impl_->model.SerializeToString(&out)) throw std::runtime_error("cannot serialise the test model");
    return out;
}

void OnnxModelBuilder::save(const fs::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string data = bytes();
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

fs::path OnnxModelBuilder::saveModelFolder(const fs::path& folder, const std::string& stem) const {
    fs::create_directories(folder);
    save(folder / (stem + ".onnx"));
    return folder;
}

fs::path OnnxModelBuilder::saveLargeModelFolder(const fs::path& folder, const std::string& stem, bool forceExternalData,
                                               std::size_t minExternalBytes) {
    // Keep well clear of protobuf's 2 GB ceiling for the whole message.
    constexpr std::size_t inlineLimit = std::size_t{1800} << 20;
    if (!forceExternalData && constantBytes() < inlineLimit) return saveModelFolder(folder, stem);
    fs::create_directories(folder);
    const std::string dataName = stem + ".onnx.data";
    std::ofstream data(folder / dataName, std::ios::binary | std::ios::trunc);
    std::int64_t offset = 0;
    for (auto& t : *impl_->model.mutable_graph()->mutable_initializer()) {
        if (!t.has_raw_data() || t.raw_data().size() < minExternalBytes) continue;
        // Offsets aligned to 4 KB, as the runtime may map the file.
        const std::int64_t aligned = (offset + 4095) / 4096 * 4096;
        if (aligned > offset) {
            const std::string padding(static_cast<std::size_t>(aligned - offset), '\0');
            data.write(padding.data(), static_cast<std::streamsize>(padding.size()));
        }
        const auto length = static_cast<std::int64_t>(t.raw_data().size());
        data.write(t.raw_data().data(), static_cast<std::streamsize>(length));
        auto add = [&](const std::string& key, const std::string& value) {
            auto* entry = t.add_external_data();
            entry->set_key(key);
            entry->set_value(value);
        };
        add("location", dataName);
        add("offset", std::to_string(aligned));
        add("length", std::to_string(length));
        t.set_data_location(onnx::TensorProto::EXTERNAL);
        std::string().swap(*t.mutable_raw_data());  // give the memory back now
        t.clear_raw_data();
        offset = aligned + length;
    }
    data.close();
    if (!data) throw std::runtime_error("cannot write " + (folder / dataName).string());
    save(folder / (stem + ".onnx"));
    return folder;
}

void writeStateJson(const fs::path& folder, const std::vector<StateEntry>& states) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : states) list.push_back({{"name", s.name}, {"input", s.input}, {"output", s.output}});
    std::ofstream out(folder / "state.json", std::ios::trunc);
    out << nlohmann::json{{"states", list}}.dump(2);
}

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "wendlow-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace platform::ml::testing
