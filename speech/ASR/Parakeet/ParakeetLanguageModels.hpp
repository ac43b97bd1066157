#pragma once

// A Parakeet model set published for one language, described entirely by a configuration type:
//   struct MyLanguage {
//       static constexpr int blankTokenId = ...;
//       static constexpr Repo repo = Repo::...;
//       static inline const std::string displayName = "...", logCategory = "...",
//           preprocessorFileName = "...", encoderFileName = "...", decoderFileName = "...",
//           vocabularyFileName = "...";
//       static inline const std::optional<std::string> jointFileName = ..., fp32EncoderFileName = ...;
//       static constexpr bool hasEncoderChoice = ...;
//   };

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

template <class Config>
concept ParakeetLanguageModelConfig = requires {
    { Config::blankTokenId } -> std::convertible_to<int>;
    { Config::repo } -> std::convertible_to<Repo>;
    { Config::displayName } -> std::convertible_to<std::string>;
    { Config::logCategory } -> std::convertible_to<std::string>;
    { Config::preprocessorFileName } -> std::convertible_to<std::string>;
    { Config::encoderFileName } -> std::convertible_to<std::string>;
    { Config::decoderFileName } -> std::convertible_to<std::string>;
    { Config::jointFileName } -> std::convertible_to<std::optional<std::string>>;
    { Config::vocabularyFileName } -> std::convertible_to<std::string>;
    { Config::hasEncoderChoice } -> std::convertible_to<bool>;
    { Config::fp32EncoderFileName } -> std::convertible_to<std::optional<std::string>>;
};

template <ParakeetLanguageModelConfig Config>
struct ParakeetLanguageModels {
    LoadedModel preprocessor, encoder, decoder;
    LoadedModel joint;  // null when the set has none
    ModelConfiguration configuration;
    Vocabulary vocabulary;
    int blankId = Config::blankTokenId;

    static const AppLogger& logger() {
        static const AppLogger l(Config::logCategory);
        return l;
    }

    static ModelConfiguration defaultConfiguration() {
        ModelConfiguration c;
        c.computeUnits = ComputeUnits::cpuAndNeuralEngine;
        c.allowLowPrecisionAccumulationOnGPU = true;
        return c;
    }
    static std::filesystem::path defaultCacheDirectory() { return MLModelConfigurationUtils::defaultModelsDirectory(Config::repo); }

    static std::string chosenEncoder(bool useInt8Encoder) {
        if (!Config::hasEncoderChoice || useInt8Encoder) return Config::encoderFileName;
        return Config::fp32EncoderFileName.value_or(Config::encoderFileName);
    }

    static bool modelsExist(const std::filesystem::path& folder) {
        auto has = [&](const std::string& n) {
            std::error_code ec;
            return std::filesystem::exists(std::filesystem::symlink_status(folder / n, ec));
        };
        if (!has(Config::preprocessorFileName) || !has(Config::decoderFileName) || !has(Config::vocabularyFileName))
            return false;
        if (Config::jointFileName && !has(*Config::jointFileName)) return false;
        if (Config::hasEncoderChoice && Config::fp32EncoderFileName)
            return has(Config::encoderFileName) || has(*Config::fp32EncoderFileName);
        return has(Config::encoderFileName);
    }

    static std::filesystem::path download(const std::optional<std::filesystem::path>& to, bool useInt8Encoder,
                                          bool downloadBothEncoders, bool force, DownloadProgressHandler handler = {},
                                          const RepositoryModelLoader& loaderArg = {}) {
        const auto loader = loaderArg ? loaderArg : AsrModels::hubLoader();
        const std::filesystem::path target = to ? *to : defaultCacheDirectory();
        logger().info("Preparing " + std::string(Config::displayName) + " models at: " + target.string());
        if (force) {
            std::error_code ec;
            if (std::filesystem::exists(target, ec)) std::filesystem::remove_all(target);
        } else if (modelsExist(target)) {
            logger().info(std::string(Config::displayName) + " models already present at: " + target.string());
            return target;
        }
        std::vector<std::string> files{Config::preprocessorFileName, Config::decoderFileName, chosenEncoder(useInt8Encoder)};
        if (Config::hasEncoderChoice && downloadBothEncoders && Config::fp32EncoderFileName)
            files.push_back(useInt8Encoder ? *Config::fp32EncoderFileName : Config::encoderFileName);
        if (Config::jointFileName) files.push_back(*Config::jointFileName);
        (void)loader(Config::repo, files, target.parent_path(), ComputeUnits::cpuAndNeuralEngine, std::nullopt,
                     DownloadConfig{}, handler);
        logger().info("Successfully downloaded " + std::string(Config::displayName) + " models");
        return target;
    }

    static ParakeetLanguageModels load(const std::filesystem::path& folder, bool useInt8Encoder,
                                       const std::optional<ModelConfiguration>& configuration = std::nullopt,
                                       DownloadProgressHandler handler = {}, const RepositoryModelLoader& loaderArg = {}) {
        const auto loader = loaderArg ? loaderArg : AsrModels::hubLoader();
        logger().info("Loading " + std::string(Config::displayName) + " models from: " + folder.string());
        ParakeetLanguageModels set;
        set.configuration = configuration ? *configuration : defaultConfiguration();
        const std::string encoderFile = chosenEncoder(useInt8Encoder);
        std::vector<std::string> files{Config::preprocessorFileName, encoderFile, Config::decoderFileName};
        if (Config::jointFileName) files.push_back(*Config::jointFileName);
        auto models = loader(Config::repo, files, folder.parent_path(), set.configuration.computeUnits, std::nullopt,
                             DownloadConfig{}, handler);
        auto take = [&](const std::string& n) -> LoadedModel {
            const auto it = models.find(n);
            return it == models.end() ? nullptr : it->second;
        };
        set.preprocessor = take(Config::preprocessorFileName);
        set.encoder = take(encoderFile);
        set.decoder = take(Config::decoderFileName);
        if (!set.preprocessor || !set.encoder || !set.decoder)
            throw AsrModelsError::loadingFailed("Failed to load " + std::string(Config::displayName) +
                                                " models (preprocessor, encoder, or decoder missing)");
        if (Config::jointFileName) {
            set.joint = take(*Config::jointFileName);
            if (!set.joint)
                throw AsrModelsError::loadingFailed("Failed to load " + std::string(Config::displayName) + " joint model");
        }
        const std::string precision = !Config::hasEncoderChoice ? "default" : useInt8Encoder ? "int8" : "fp32";
        logger().info("Loaded preprocessor, encoder (" + precision + "), decoder" + (set.joint ? ", and joint" : ""));
        set.vocabulary = loadVocabulary(folder);
        logger().info("Successfully loaded " + std::string(Config::displayName) + " models with " +
                      std::to_string(set.vocabulary.size()) + " tokens");
        return set;
    }

    static ParakeetLanguageModels downloadAndLoad(const std::optional<std::filesystem::path>& to, bool useInt8Encoder,
                                                  const std::optional<ModelConfiguration>& configuration = std::nullopt,
                                                  DownloadProgressHandler handler = {}) {
        return load(download(to, useInt8Encoder, false, false, handler), useInt8Encoder, configuration, handler);
    }

    static Vocabulary loadVocabulary(const std::filesystem::path& folder) {
        const auto file = folder / Config::vocabularyFileName;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) throw AsrModelsError::modelNotFound("vocab.json", file);
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const auto json = nlohmann::json::parse(text.str(), nullptr, false);
        Vocabulary v;
        if (json.is_array() && std::all_of(json.begin(), json.end(), [](const auto& e) { return e.is_string(); })) {
            int id = 0;
            for (const auto& e : json) v[id++] = e.template get<std::string>();
        } else if (json.is_object() &&
                   std::all_of(json.begin(), json.end(), [](const auto& e) { return e.is_string(); })) {
            for (const auto& [key, value] : json.items()) {
                std::size_t i = (key.size() > 1 && (key[0] == '+' || key[0] == '-')) ? 1 : 0;
                if (i == key.size() || key.find_first_not_of("0123456789", i) != std::string::npos || key.size() > 10) continue;
                v[std::stoi(key)] = value.template get<std::string>();
            }
        } else {
            throw AsrModelsError::loadingFailed("Failed to parse vocab.json - expected array or dictionary format");
        }
        logger().info("Loaded " + std::string(Config::displayName) + " vocabulary with " + std::to_string(v.size()) +
                      " tokens from " + file.string());
        return v;
    }
};

}  // namespace ostrel
