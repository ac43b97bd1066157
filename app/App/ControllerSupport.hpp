#pragma once

// Helpers shared by the controller's source files.

#include "app/App/DictationController.hpp"
#include "platform/TaskPool.hpp"

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow {

// Detached work on the process's task pool.
class PoolBackground final : public Background {
public:
    void run(std::function<void()> job) override { (void)platform::TaskPool::shared().submit(std::move(job)); }
};

// The background start of the microphone for one take. Main thread only.
struct DictationController::MicStart {
    bool finished = false;
    std::exception_ptr error;
    std::vector<std::function<void()>> waiters;

    // Runs `fn` once the start is over: now when it already is.
    void whenDone(std::function<void()> fn) {
        if (finished) fn();
        else waiters.push_back(std::move(fn));
    }
    void complete(std::exception_ptr e) {
        finished = true;
        error = e;
        auto ws = std::move(waiters);
        for (auto& w : ws) w();
    }
};

// Where the take's text is to go, looked up off the main queue at the press. Main thread only.
struct DictationController::TargetCapture {
    bool finished = false;
    std::optional<InsertTarget> target;
    std::vector<std::function<void()>> waiters;

    void whenDone(std::function<void()> fn) {
        if (finished) fn();
        else waiters.push_back(std::move(fn));
    }
    void complete(std::optional<InsertTarget> t) {
        finished = true;
        target = std::move(t);
        auto ws = std::move(waiters);
        for (auto& w : ws) w();
    }
};

// The error's description ("Unknown error" for something that is not an exception).
std::string describe(const std::exception_ptr& error);
// Whether the error is a cancellation.
bool isCancellation(const std::exception_ptr& error);
// Whole milliseconds, truncated.
long long wholeMilliseconds(platform::Duration d);
// The last `n` characters (user-perceived) of `text`.
std::string lastCharacters(std::string_view text, int n);
// Characters as the user sees them (grapheme clusters).
int characterCount(std::string_view text);
// Spaces and tabs removed at both ends.
std::string trimHorizontal(std::string_view text);
// Whether the first character is neither white space nor punctuation.
bool startsWithWordCharacter(std::string_view text);
// The shortest decimal text that reads back as the same float.
std::string shortestFloat(float value);

}  // namespace wendlow
