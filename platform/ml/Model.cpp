// The model runtime over ONNX Runtime.

#include "platform/ml/Model.hpp"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include <sched.h>
#include <unistd.h>

#include "platform/ml/ElementCopy.hpp"
#include "platform/ml/RowGraph.hpp"
#include "platform/ml/RowKernels.hpp"

namespace platform::ml {

namespace fs = std::filesystem;
using detail::ElementKind;

namespace {

Ort::Env& sharedEnv() {
    static Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "platform-ml");
    return env;
}

std::optional<ElementKind> kindOfOnnx(ONNXTensorElementDataType t) {
    switch (t) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return ElementKind::float16;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return ElementKind::float32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return ElementKind::float64;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return ElementKind::int32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return ElementKind::int64;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16: return ElementKind::int16;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return ElementKind::int8;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return ElementKind::uint8;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return ElementKind::boolean;
    default: return std::nullopt;
    }
}

ONNXTensorElementDataType onnxOf(ElementKind k) {
    switch (k) {
    case ElementKind::float16: return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
    case ElementKind::float32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    case ElementKind::float64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;
    case ElementKind::int32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
    case ElementKind::int64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    case ElementKind::int16: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16;
    case ElementKind::int8: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8;
    case ElementKind::uint8: return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8;
    case ElementKind::boolean: return ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL;
    }
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
}

// The array type a tensor kind is exchanged as: integer kinds other than int32 travel as int32.
MultiArrayDataType arrayTypeOf(ElementKind k) {
    switch (k) {
    case ElementKind::float16: return MultiArrayDataType::float16;
    case ElementKind::float32: return MultiArrayDataType::float32;
    case ElementKind::float64: return MultiArrayDataType::float64;
    default: return MultiArrayDataType::int32;
    }
}

// 16- and 32-bit float arrays feed each other's inputs: a model's state comes back in the
// element type the model returns and goes in as its next input whatever that input's type.
bool convertsBetween(MultiArrayDataType given, MultiArrayDataType expected) {
    const auto isHalfOrSingle = [](MultiArrayDataType t) {
        return t == MultiArrayDataType::float16 || t == MultiArrayDataType::float32;
    };
    return isHalfOrSingle(given) && isHalfOrSingle(expected);
}

// A 32-bit float backing takes a 16-bit float output, widened; no other backing changes type.
bool fillsFrom(MultiArrayDataType backing, MultiArrayDataType output) {
    return backing == MultiArrayDataType::float32 && output == MultiArrayDataType::float16;
}

// One tensor of the engine's graph, as this layer sees it.
struct TensorSlot {
    std::string name;
    ElementKind kind = ElementKind::float32;
    std::vector<std::int64_t> shape;  // -1 = any
};

bool shapeAccepts(const std::vector<std::int64_t>& pattern, const std::vector<std::int64_t>& actual) {
    if (pattern.size() != actual.size()) return false;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] >= 0 && pattern[k] != actual[k]) return false;
    }
    return true;
}

bool isStatic(const std::vector<std::int64_t>& shape) {
    return std::all_of(shape.begin(), shape.end(), [](std::int64_t d) { return d >= 0; });
}

// A feature that is no multi-array, for an error.
std::string describeValue(const FeatureValue& v) { return "a " + toString(v.type()); }

// The bytes an array's elements occupy, from its lowest to just past its highest element
// (strides may be negative or padded); empty for an array without elements.
struct ByteRange {
    const std::byte* begin = nullptr;
    const std::byte* end = nullptr;
    bool overlaps(const ByteRange& other) const { return begin < other.end && other.begin < end; }
};

ByteRange bytesOf(const void* data, const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides,
                  std::size_t elementSize) {
    std::int64_t low = 0, high = 0;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (shape[k] <= 0) return {};
        const std::int64_t stride = k < strides.size() ? strides[k] : 0;
        const std::int64_t reach = (shape[k] - 1) * stride;
        (reach < 0 ? low : high) += reach;
    }
    const auto* base = static_cast<const std::byte*>(data);
    return {base + low * static_cast<std::int64_t>(elementSize),
            base + high * static_cast<std::int64_t>(elementSize) + static_cast<std::int64_t>(elementSize)};
}

ByteRange bytesOf(const MultiArray& array) {
    return bytesOf(array.data(), array.shape(), array.strides(), detail::kindSize(detail::kindOf(array.dataType())));
}

struct StateBinding {
    StateDescription description;
    std::size_t inputIndex = 0;
    std::size_t outputIndex = 0;
};

}  // namespace

struct Model::Impl {
    std::string name;
    fs::path folder;
    std::string functionName;
    ModelConfiguration configuration;
    ModelDescription description;
    // The row kernels of a model loaded for single rows; they outlive its session.
    std::unique_ptr<RowKernels> rowKernels;
    std::unique_ptr<Ort::Session> session;
    std::vector<TensorSlot> inputs;   // every graph input, engine order
    std::vector<TensorSlot> outputs;  // every graph output, engine order
    std::vector<const char*> inputNames;
    std::vector<const char*> outputNames;
    std::vector<StateBinding> states;
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);

    std::string prefix() const { return "Model '" + name + "'"; }
    [[noreturn]] void fail(ModelErrorCode code, const std::string& text) const { throw ModelError(code, prefix() + ": " + text); }

    const StateBinding* stateForInput(std::size_t i) const {
        for (const auto& s : states) {
            if (s.inputIndex == i) return &s;
        }
        return nullptr;
    }
    const StateBinding* stateForOutput(std::size_t i) const {
        for (const auto& s : states) {
            if (s.outputIndex == i) return &s;
        }
        return nullptr;
    }

    DictionaryFeatureProvider run(const FeatureProvider& input, State* state, const PredictionOptions& options) const;
};

namespace {

// Threads of a prediction when the configuration leaves it to the runtime. ONNX Runtime's own
// default is a thread per core of the machine, each pinned to its core, whatever CPUs this
// process was given: under `taskset` or a container's cpuset its threads would leave the set and
// crowd the CPUs of other processes. A process held to fewer CPUs than the machine has gets one
// thread per CPU it may use (0: the runtime's default).
int threadsForAllowedCpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    const long count = CPU_COUNT(&allowed);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 && count < online ? static_cast<int>(count) : 0;
}

std::vector<TensorSlot> readSlots(Model::Impl& impl, bool inputsSide) {
    Ort::AllocatorWithDefaultOptions allocator;
    const std::size_t n = inputsSide ? impl.session->GetInputCount() : impl.session->GetOutputCount();
    std::vector<TensorSlot> slots;
    for (std::size_t i = 0; i < n; ++i) {
        TensorSlot slot;
        slot.name = (inputsSide ? impl.session->GetInputNameAllocated(i, allocator)
                                : impl.session->GetOutputNameAllocated(i, allocator))
                        .get();
        Ort::TypeInfo info = inputsSide ? impl.session->GetInputTypeInfo(i) : impl.session->GetOutputTypeInfo(i);
        if (info.GetONNXType() != ONNX_TYPE_TENSOR) {
            impl.fail(ModelErrorCode::invalidModel, std::string(inputsSide ? "input '" : "output '") + slot.name +
                                                        "' is not a tensor");
        }
        auto tensor = info.GetTensorTypeAndShapeInfo();
        auto kind = kindOfOnnx(tensor.GetElementType());
        if (!kind) {
            impl.fail(ModelErrorCode::invalidModel, std::string(inputsSide ? "input '" : "output '") + slot.name +
                                                        "' has an element type this runtime does not support");
        }
        slot.kind = *kind;
        slot.shape = tensor.GetShape();
        for (auto& d : slot.shape) {
            if (d < 0) d = -1;
        }
        slots.push_back(std::move(slot));
    }
    return slots;
}

void readStates(Model::Impl& impl, const fs::path& file) {
    nlohmann::json json;
    try {
        std::ifstream in(file);
        json = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        impl.fail(ModelErrorCode::invalidModel, "state.json cannot be read: " + std::string(e.what()));
    }
    if (!json.is_object() || !json.contains("states") || !json["states"].is_array()) {
        impl.fail(ModelErrorCode::invalidModel, "state.json has no \"states\" list");
    }
    for (const auto& entry : json["states"]) {
        if (!entry.is_object() || !entry.contains("name") || !entry.contains("input") || !entry.contains("output") ||
            !entry["name"].is_string() || !entry["input"].is_string() || !entry["output"].is_string()) {
            impl.fail(ModelErrorCode::invalidModel, "state.json entries need \"name\", \"input\" and \"output\" strings");
        }
        StateBinding b;
        b.description.name = entry["name"];
        b.description.inputName = entry["input"];
        b.description.outputName = entry["output"];
        auto findSlot = [](const std::vector<TensorSlot>& slots, const std::string& n) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (slots[i].name == n) return i;
            }
            return std::nullopt;
        };
        auto in = findSlot(impl.inputs, b.description.inputName);
        auto out = findSlot(impl.outputs, b.description.outputName);
        if (!in) impl.fail(ModelErrorCode::invalidModel, "state '" + b.description.name + "' names input '" + b.description.inputName + "', which the model lacks");
        if (!out) impl.fail(ModelErrorCode::invalidModel, "state '" + b.description.name + "' names output '" + b.description.outputName + "', which the model lacks");
        b.inputIndex = *in;
        b.outputIndex = *out;
        const auto& slot = impl.inputs[*in];
        b.description.dataType = arrayTypeOf(slot.kind);
        if (entry.contains("shape")) {
            try {
                b.description.shape = entry["shape"].get<std::vector<std::int64_t>>();
            } catch (const std::exception&) {
                impl.fail(ModelErrorCode::invalidModel, "state '" + b.description.name + "' has an unreadable shape");
            }
            if (!isStatic(b.description.shape) || !shapeAccepts(slot.shape, b.description.shape)) {
                impl.fail(ModelErrorCode::invalidModel, "state '" + b.description.name + "' shape " + shapeString(b.description.shape) +
                                                            " does not fit input shape " + shapeString(slot.shape));
            }
        } else {
            b.description.shape = slot.shape;
            for (auto& d : b.description.shape) {
                if (d < 0) d = 1;
            }
        }
        impl.states.push_back(std::move(b));
    }
}

}  // namespace

std::shared_ptr<Model> Model::load(const fs::path& folder, const ModelConfiguration& configuration) {
    auto impl = std::make_unique<Impl>();
    impl->folder = folder;
    impl->name = folder.filename().empty() ? folder.parent_path().filename().string() : folder.filename().string();
    impl->configuration = configuration;

    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        throw ModelError(ModelErrorCode::modelNotFound, "Model '" + impl->name + "' not found: no folder at " + folder.string());
    }

    // Which file: model.onnx, or one file per function.
    std::vector<std::string> functions;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".onnx" && entry.path().filename() != "model.onnx") {
            functions.push_back(entry.path().stem().string());
        }
    }
    std::sort(functions.begin(), functions.end());
    fs::path file;
    if (fs::exists(folder / "model.onnx", ec)) {
        if (configuration.functionName && !configuration.functionName->empty()) {
            impl->fail(ModelErrorCode::functionNotFound, "has no function '" + *configuration.functionName + "'");
        }
        file = folder / "model.onnx";
    } else if (!functions.empty()) {
        impl->description.functionNames = functions;
        impl->description.defaultFunctionName = functions.front();
        impl->functionName = configuration.functionName.value_or("");
        if (impl->functionName.empty()) impl->functionName = functions.front();
        if (std::find(functions.begin(), functions.end(), impl->functionName) == functions.end()) {
            std::string known;
            for (const auto& f : functions) known += (known.empty() ? "" : ", ") + f;
            impl->fail(ModelErrorCode::functionNotFound, "has no function '" + impl->functionName + "' (functions: " + known + ")");
        }
        file = folder / (impl->functionName + ".onnx");
    } else {
        throw ModelError(ModelErrorCode::modelNotFound, "Model '" + impl->name + "' not found: " + folder.string() + " holds no model.onnx");
    }

    try {
        Ort::SessionOptions options;
        const int threads = configuration.threadCount > 0 ? configuration.threadCount : threadsForAllowedCpus();
        if (threads > 0) options.SetIntraOpNumThreads(threads);
        // A pool's threads block when they find no work instead of spinning first, as the
        // runtime's builds for client devices do: on a busy machine a spinning thread spends the
        // time slices that the pool's working threads wait for (a window of the full-size
        // recogniser took three times as long with the runtime's unbounded spinning at a load of
        // twice the cores). A model configured to spin while predicting spins for at most 1 ms
        // at a time, and only until its prediction returns.
        if (configuration.spinWhilePredicting) {
            options.AddConfigEntry("session.intra_op.allow_spinning", "1");
            options.AddConfigEntry("session.intra_op.spin_duration_us", "1000");
            options.AddConfigEntry("session.force_spinning_stop", "1");
        } else {
            options.AddConfigEntry("session.intra_op.allow_spinning", "0");
        }
        options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
        std::optional<std::string> rowModel;
        if (configuration.singleRowProducts) rowModel = rowKernelModel(file);
        if (rowModel) {
            auto team = configuration.rowKernelTeam ? configuration.rowKernelTeam
                                                    : std::make_shared<ComputeTeam>(threads > 0 ? threads : 1);
            auto kernels = std::make_unique<RowKernels>(std::move(team));
            Ort::SessionOptions rowOptions = options.Clone();
            kernels->addTo(rowOptions);
            rowOptions.SetIntraOpNumThreads(1);
            try {
                impl->session = std::make_unique<Ort::Session>(sharedEnv(), rowModel->data(), rowModel->size(), rowOptions);
                impl->rowKernels = std::move(kernels);
            } catch (const Ort::Exception&) {
                // A graph the engine does not take with the kernels in it runs as it was written.
            }
        }
        if (!impl->session) impl->session = std::make_unique<Ort::Session>(sharedEnv(), file.c_str(), options);
    } catch (const Ort::Exception& e) {
        impl->fail(ModelErrorCode::invalidModel, "cannot be loaded from " + file.string() + ": " + e.what());
    }

    try {
        impl->inputs = readSlots(*impl, true);
        impl->outputs = readSlots(*impl, false);
        Ort::ModelMetadata meta = impl->session->GetModelMetadata();
        Ort::AllocatorWithDefaultOptions allocator;
        std::string producer = meta.GetProducerNameAllocated(allocator).get();
        if (!producer.empty()) impl->description.metadata["producer"] = producer;
        for (auto& key : meta.GetCustomMetadataMapKeysAllocated(allocator)) {
            impl->description.metadata[key.get()] = meta.LookupCustomMetadataMapAllocated(key.get(), allocator).get();
        }
    } catch (const Ort::Exception& e) {
        impl->fail(ModelErrorCode::invalidModel, std::string("cannot be described: ") + e.what());
    }

    if (fs::exists(folder / "state.json", ec)) readStates(*impl, folder / "state.json");

    for (std::size_t i = 0; i < impl->inputs.size(); ++i) {
        impl->inputNames.push_back(impl->inputs[i].name.c_str());
        if (impl->stateForInput(i)) continue;
        impl->description.inputs.push_back(
            {impl->inputs[i].name, FeatureType::multiArray, arrayTypeOf(impl->inputs[i].kind), impl->inputs[i].shape});
    }
    for (std::size_t i = 0; i < impl->outputs.size(); ++i) {
        impl->outputNames.push_back(impl->outputs[i].name.c_str());
        if (impl->stateForOutput(i)) continue;
        impl->description.outputs.push_back(
            {impl->outputs[i].name, FeatureType::multiArray, arrayTypeOf(impl->outputs[i].kind), impl->outputs[i].shape});
    }
    for (const auto& s : impl->states) impl->description.states.push_back(s.description);

    return std::shared_ptr<Model>(new Model(std::move(impl)));
}

Model::Model(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Model::~Model() = default;

const std::string& Model::name() const noexcept { return impl_->name; }
const fs::path& Model::folder() const noexcept { return impl_->folder; }
const ModelDescription& Model::description() const noexcept { return impl_->description; }
const ModelConfiguration& Model::configuration() const noexcept { return impl_->configuration; }
int Model::rowKernelThreads() const noexcept { return impl_->rowKernels ? impl_->rowKernels->threads() : 0; }
const std::string& Model::functionName() const noexcept { return impl_->functionName; }

std::shared_ptr<State> Model::makeState() const {
    return std::make_shared<State>(impl_->name, impl_.get(), impl_->description.states);
}

DictionaryFeatureProvider Model::prediction(const FeatureProvider& input, const PredictionOptions& options) const {
    if (!impl_->states.empty()) {
        impl_->fail(ModelErrorCode::stateMissing, "is stateful: predict with a State from makeState()");
    }
    try {
        return impl_->run(input, nullptr, options);
    } catch (const Ort::Exception& e) {
        impl_->fail(ModelErrorCode::predictionFailed, std::string("prediction failed: ") + e.what());
    }
}

DictionaryFeatureProvider Model::prediction(const FeatureProvider& input, State& state, const PredictionOptions& options) const {
    if (state.owner_ != impl_.get()) {
        impl_->fail(ModelErrorCode::stateMissing, "was given a State made by another model");
    }
    std::lock_guard lock(state.mutex_);
    try {
        return impl_->run(input, &state, options);
    } catch (const Ort::Exception& e) {
        impl_->fail(ModelErrorCode::predictionFailed, std::string("prediction failed: ") + e.what());
    }
}

DictionaryFeatureProvider Model::Impl::run(const FeatureProvider& input, State* state, const PredictionOptions& options) const {
    const std::size_t nIn = inputs.size();
    const std::size_t nOut = outputs.size();
    std::vector<Ort::Value> inValues;
    inValues.reserve(nIn);
    std::vector<std::vector<std::byte>> scratch;  // converted inputs, alive until the run returns
    scratch.reserve(nIn);

    // Memory the engine may write while it still reads the inputs: the output backings. An
    // input that shares bytes with one (the same array passed as a state input and its
    // output, or views of one buffer) is handed over as a copy, so the result is the one
    // separate buffers would give.
    std::vector<ByteRange> written;
    for (const auto& [name, backing] : options.outputBackings) {
        if (backing) written.push_back(bytesOf(*backing));
    }
    auto isWritten = [&](const ByteRange& range) {
        return std::any_of(written.begin(), written.end(), [&](const ByteRange& w) { return w.overlaps(range); });
    };

    auto feed = [&](const TensorSlot& slot, void* data, MultiArrayDataType type, const std::vector<std::int64_t>& shape,
                    const std::vector<std::int64_t>& strides, bool contiguous) {
        const std::vector<std::int64_t> tensorShape = slot.shape.empty() ? std::vector<std::int64_t>{} : shape;
        std::int64_t count = 1;
        for (auto d : shape) count *= d;
        const auto bytes = static_cast<std::size_t>(count) * detail::kindSize(slot.kind);
        const bool aliased = isWritten(bytesOf(data, shape, strides, detail::kindSize(detail::kindOf(type))));
        if (contiguous && detail::kindOf(type) == slot.kind && !aliased) {
            inValues.push_back(Ort::Value::CreateTensor(memory, data, bytes, tensorShape.data(), tensorShape.size(), onnxOf(slot.kind)));
            return;
        }
        auto& buffer = scratch.emplace_back(std::max<std::size_t>(bytes, 1));
        const auto dense = contiguousStrides(shape);
        detail::copyElements(shape, {data, detail::kindOf(type), strides}, {buffer.data(), slot.kind, dense});
        inValues.push_back(Ort::Value::CreateTensor(memory, buffer.data(), bytes, tensorShape.data(), tensorShape.size(), onnxOf(slot.kind)));
    };

    std::vector<std::shared_ptr<MultiArray>> held;  // inputs taken from the provider, alive until the run returns
    for (std::size_t i = 0; i < nIn; ++i) {
        const TensorSlot& slot = inputs[i];
        const MultiArrayDataType expected = arrayTypeOf(slot.kind);
        if (const StateBinding* s = stateForInput(i)) {
            MultiArray& array = state->arrayLocked(s->description.name);
            feed(slot, array.data(), array.dataType(), array.shape(), array.strides(), array.isContiguous());
            continue;
        }
        auto value = input.featureValue(slot.name);
        if (!value || value->type() == FeatureType::invalid) {
            std::string given;
            for (const auto& n : input.featureNames()) given += (given.empty() ? "" : ", ") + n;
            fail(ModelErrorCode::featureMissing, "input '" + slot.name + "' is missing (given: " + (given.empty() ? "nothing" : given) + ")");
        }
        // The expected feature, written out only for an error.
        auto wants = [&] { return toString(expected) + " multi-array of shape " + shapeString(slot.shape); };
        if (value->type() == FeatureType::int64 || value->type() == FeatureType::double_) {
            if (!(slot.shape.empty() || (slot.shape.size() == 1 && slot.shape[0] <= 1))) {
                fail(ModelErrorCode::featureTypeMismatch, "input '" + slot.name + "' expects a " + wants() + ", got " + describeValue(*value));
            }
            const double v = value->type() == FeatureType::int64 ? static_cast<double>(value->int64Value()) : value->doubleValue();
            auto scalar = MultiArray::fromValues({1}, value->type() == FeatureType::int64 ? MultiArrayDataType::int32 : expected,
                                                 std::span<const double>(&v, 1));
            if (value->type() == FeatureType::int64 && detail::kindOf(MultiArrayDataType::int32) != slot.kind) {
                // keep 64-bit integers exact
                auto& buffer = scratch.emplace_back(detail::kindSize(slot.kind));
                const std::int64_t iv = value->int64Value();
                const std::vector<std::int64_t> one{1};
                detail::copyElements({}, {const_cast<std::int64_t*>(&iv), ElementKind::int64, one}, {buffer.data(), slot.kind, one});
                const std::vector<std::int64_t> shape = slot.shape.empty() ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{1};
                inValues.push_back(Ort::Value::CreateTensor(memory, buffer.data(), buffer.size(), shape.data(), shape.size(), onnxOf(slot.kind)));
                continue;
            }
            held.push_back(scalar);
            feed(slot, scalar->data(), scalar->dataType(), {1}, {1}, true);
            continue;
        }
        if (value->type() != FeatureType::multiArray) {
            fail(ModelErrorCode::featureTypeMismatch, "input '" + slot.name + "' expects a " + wants() + ", got " + describeValue(*value));
        }
        const auto& array = value->multiArrayValue();
        if (array->dataType() != expected && !convertsBetween(array->dataType(), expected)) {
            fail(ModelErrorCode::featureTypeMismatch, "input '" + slot.name + "' expects " + toString(expected) +
                                                          " elements, got " + toString(array->dataType()));
        }
        if (slot.shape.empty()) {
            if (array->count() != 1) {
                fail(ModelErrorCode::featureShapeMismatch, "input '" + slot.name + "' expects a scalar (one element), got shape " +
                                                               shapeString(array->shape()));
            }
            held.push_back(array);
            feed(slot, array->data(), array->dataType(), {}, {}, true);
            continue;
        }
        if (array->shape().size() != slot.shape.size()) {
            fail(ModelErrorCode::featureShapeMismatch, "input '" + slot.name + "' expects rank " + std::to_string(slot.shape.size()) +
                                                           " (shape " + shapeString(slot.shape) + "), got rank " +
                                                           std::to_string(array->shape().size()) + " (shape " + shapeString(array->shape()) + ")");
        }
        if (!shapeAccepts(slot.shape, array->shape())) {
            fail(ModelErrorCode::featureShapeMismatch, "input '" + slot.name + "' expects shape " + shapeString(slot.shape) +
                                                           ", got " + shapeString(array->shape()));
        }
        held.push_back(array);
        feed(slot, array->data(), array->dataType(), array->shape(), array->strides(), array->isContiguous());
    }

    // Outputs: bind backings that the engine can write directly; the rest are copied after the run.
    std::vector<Ort::Value> outValues;
    outValues.reserve(nOut);
    std::vector<bool> boundDirectly(nOut, false);
    std::vector<std::shared_ptr<MultiArray>> backings(nOut);
    for (std::size_t i = 0; i < nOut; ++i) {
        const TensorSlot& slot = outputs[i];
        if (!stateForOutput(i)) {
            auto it = options.outputBackings.find(slot.name);
            if (it != options.outputBackings.end() && it->second) {
                const auto& backing = it->second;
                if (backing->dataType() != arrayTypeOf(slot.kind) && !fillsFrom(backing->dataType(), arrayTypeOf(slot.kind))) {
                    fail(ModelErrorCode::featureTypeMismatch, "output backing for '" + slot.name + "' holds " + toString(backing->dataType()) +
                                                                  ", the output is " + toString(arrayTypeOf(slot.kind)));
                }
                const std::vector<std::int64_t> want = slot.shape.empty() ? std::vector<std::int64_t>{1} : slot.shape;
                if (!shapeAccepts(want, backing->shape())) {
                    fail(ModelErrorCode::featureShapeMismatch, "output backing for '" + slot.name + "' has shape " +
                                                                   shapeString(backing->shape()) + ", the output has shape " + shapeString(slot.shape));
                }
                backings[i] = backing;
                if (!slot.shape.empty() && isStatic(slot.shape) && backing->isContiguous() && detail::kindOf(backing->dataType()) == slot.kind) {
                    const auto bytes = static_cast<std::size_t>(backing->count()) * detail::kindSize(slot.kind);
                    outValues.push_back(Ort::Value::CreateTensor(memory, backing->data(), bytes, slot.shape.data(), slot.shape.size(), onnxOf(slot.kind)));
                    boundDirectly[i] = true;
                    continue;
                }
            }
        }
        outValues.emplace_back(nullptr);
    }

    // The bytes each input was handed over in: an output the engine gives back as one of its
    // inputs (a graph that passes an input straight through) points into them.
    std::vector<ByteRange> fed;
    fed.reserve(nIn);
    for (std::size_t i = 0; i < nIn; ++i) {
        const auto* begin = static_cast<const std::byte*>(inValues[i].GetTensorRawData());
        const std::size_t bytes = inValues[i].GetTensorTypeAndShapeInfo().GetElementCount() * detail::kindSize(inputs[i].kind);
        fed.push_back({begin, begin + bytes});
    }

    try {
        session->Run(Ort::RunOptions{nullptr}, inputNames.data(), inValues.data(), nIn, outputNames.data(), outValues.data(), nOut);
    } catch (const Ort::Exception& e) {
        fail(ModelErrorCode::predictionFailed, std::string("prediction failed: ") + e.what());
    }

    // Such an output is copied out before any state is written: the input's memory is the
    // caller's, a state's or scratch that ends with this call, never the engine's to hand out.
    std::vector<std::vector<std::byte>> passedThrough(nOut);
    for (std::size_t i = 0; i < nOut; ++i) {
        if (boundDirectly[i] || !outValues[i] || !outValues[i].IsTensor()) continue;
        auto info = outValues[i].GetTensorTypeAndShapeInfo();
        const auto kind = kindOfOnnx(info.GetElementType()).value_or(outputs[i].kind);
        const auto* begin = static_cast<const std::byte*>(outValues[i].GetTensorRawData());
        const ByteRange range{begin, begin + info.GetElementCount() * detail::kindSize(kind)};
        if (std::any_of(fed.begin(), fed.end(), [&](const ByteRange& f) { return f.overlaps(range); })) {
            passedThrough[i].assign(range.begin, range.end);
        }
    }

    std::map<std::string, FeatureValue> results;
    for (std::size_t i = 0; i < nOut; ++i) {
        const TensorSlot& slot = outputs[i];
        if (boundDirectly[i]) {
            results.emplace(slot.name, FeatureValue(backings[i]));
            continue;
        }
        Ort::Value& value = outValues[i];
        if (!value.IsTensor()) fail(ModelErrorCode::predictionFailed, "output '" + slot.name + "' is not a tensor");
        auto info = value.GetTensorTypeAndShapeInfo();
        std::vector<std::int64_t> shape = info.GetShape();
        const auto actualKind = kindOfOnnx(info.GetElementType()).value_or(slot.kind);
        if (shape.empty()) shape = {1};
        const auto dense = contiguousStrides(shape);
        const bool copied = !passedThrough[i].empty();
        void* raw = copied ? passedThrough[i].data() : value.GetTensorMutableRawData();

        if (const StateBinding* s = stateForOutput(i)) {
            MultiArray& target = state->arrayLocked(s->description.name);
            if (target.shape() != shape) {
                fail(ModelErrorCode::predictionFailed, "state output '" + slot.name + "' has shape " + shapeString(shape) +
                                                           ", the state '" + s->description.name + "' has shape " + shapeString(target.shape()));
            }
            detail::copyElements(shape, {raw, actualKind, dense}, {target.data(), detail::kindOf(target.dataType()), target.strides()});
            continue;
        }
        if (backings[i]) {
            auto& target = *backings[i];
            if (target.shape() != shape) {
                fail(ModelErrorCode::featureShapeMismatch, "output backing for '" + slot.name + "' has shape " +
                                                               shapeString(target.shape()) + ", the output has shape " + shapeString(shape));
            }
            detail::copyElements(shape, {raw, actualKind, dense}, {target.data(), detail::kindOf(target.dataType()), target.strides()});
            results.emplace(slot.name, FeatureValue(backings[i]));
            continue;
        }
        const MultiArrayDataType type = arrayTypeOf(actualKind);
        if (detail::kindOf(type) == actualKind && !copied) {
            // Hand the engine's buffer out without copying; the array keeps the tensor alive.
            auto owner = std::make_shared<Ort::Value>(std::move(value));
            auto array = std::make_shared<MultiArray>(raw, shape, type, dense, [owner](void*) mutable { owner.reset(); });
            results.emplace(slot.name, FeatureValue(std::move(array)));
        } else {
            auto array = MultiArray::make(shape, type);
            detail::copyElements(shape, {raw, actualKind, dense}, {array->data(), detail::kindOf(type), array->strides()});
            results.emplace(slot.name, FeatureValue(std::move(array)));
        }
    }
    return DictionaryFeatureProvider(std::move(results));
}

}  // namespace platform::ml
