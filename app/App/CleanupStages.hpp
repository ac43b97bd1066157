#pragma once

#include "app/App/ControllerPorts.hpp"
#include "app/Engine/Transcript.hpp"
#include "app/Support/Style.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// The cleanup operations the pipeline runs, one function each, called in the pipeline's
// fixed order. standard() binds the application's cleanup rules.
struct CleanupStages {
    using Text = std::function<std::string(const std::string&)>;
    using Words = std::vector<PipelineWord>;

    std::function<Style()> currentStyle;
    std::function<Words(const std::string& text, const std::vector<Transcript::Token>& tokens)> words;
    std::function<Words(const Words& words, const std::vector<std::string>& dictionary)> packsCorrect;
    std::function<std::string(const Words& words, double pause)> paragraphs;
    std::function<std::string(const std::string& text, const Style& style)> clean;
    Text commands;
    Text numbers;
    Text joinSpoken;
    Text joinStops;
    std::function<std::string(const std::vector<std::string>& terms, const std::string& text)> vocabulary;
    std::function<std::string(const std::string& text, const Style& style)> grammar;
    std::function<std::string(const Style& style, const std::string& text)> finish;
    Text signedText;
    std::function<std::string(const std::string& text, const std::optional<std::string>& textBeforeCaret,
                              const Style& style)>
        fit;

    static CleanupStages standard();
};

}  // namespace wendlow
