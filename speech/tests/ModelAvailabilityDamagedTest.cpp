#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/ModelAvailability.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(ModelAvailabilityDamaged, ASetPresentButUnloadableIsCalledDamagedNotMissing) {
    ostrel::testing::TempHome home;
    const auto folder = home.path() / "Models" / "silero-vad";
    const auto offline = std::make_exception_ptr(
        DomainError::url(DomainError::cannotFindHostCode, "A server with the specified hostname could not be found."));
    std::filesystem::create_directories(folder);
    // An empty folder is as good as none.
    EXPECT_EQ(unavailableModelText("the model set Brenvale/vad", "Brenvale/vad", folder, offline),
              "the model set Brenvale/vad is not in " + folder.string() +
                  " and cannot be downloaded: A server with the specified hostname could not be found");
    ostrel::testing::writeFile(folder / "Model.mlmodelc" / "model.mil", "damaged");
    EXPECT_EQ(unavailableModelText("the model set Brenvale/vad", "Brenvale/vad", folder, offline),
              "the model set Brenvale/vad in " + folder.string() +
                  " is damaged or incomplete and cannot be downloaded again: A server with the specified hostname "
                  "could not be found");
}
