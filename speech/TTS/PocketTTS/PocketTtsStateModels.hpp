#pragma once

#include <memory>

namespace platform::ml {
class Model;
}

namespace ostrel {

// The two functions of the multifunction state model, each loaded as its own model object.
struct PocketTtsStateModels {
    std::shared_ptr<platform::ml::Model> prefill;
    std::shared_ptr<platform::ml::Model> generate;
};

}  // namespace ostrel
