#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "support/FakeHub.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;

void publishTinyCtcModelSet(FakeHub& hub, const std::string& repoId, const TinyCtcOptions& options) {
    platform::ml::testing::TempFolder tmp;
    writeTinyCtcModelSet(tmp.path(), options);
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
        if (entry.is_regular_file())
            hub.addFile(repoId, fs::relative(entry.path(), tmp.path()).generic_string(), readFile(entry.path()));
}

}  // namespace ostrel::testing
