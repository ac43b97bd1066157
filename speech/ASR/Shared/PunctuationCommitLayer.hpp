#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/Clock.hpp"

namespace ostrel {

// Why text was committed.
struct CommitReason {
    enum class Kind { punctuation, debounceTimeout, manualCommit, endOfUtterance };
    Kind kind = Kind::manualCommit;
    char32_t mark = 0;  // the punctuation mark, for Kind::punctuation

    static CommitReason punctuation(char32_t c) { return {Kind::punctuation, c}; }
    static CommitReason debounceTimeout() { return {Kind::debounceTimeout, 0}; }
    static CommitReason manual() { return {Kind::manualCommit, 0}; }
    static CommitReason endOfUtterance() { return {Kind::endOfUtterance, 0}; }
    bool operator==(const CommitReason& o) const { return kind == o.kind && (kind != Kind::punctuation || mark == o.mark); }
};

struct CommitLayerUpdate {
    std::string committedText;
    std::string ghostText;
    std::string totalText;
    std::optional<CommitReason> lastCommitReason;
    std::chrono::system_clock::time_point timestamp;
};

// Splits a streaming transcript into committed text, which never changes again, and the
// tentative ghost tail. Text is committed at the last punctuation mark of a partial, at the
// end of an utterance, by hand, and (optionally) after a debounce interval without partials,
// timed on the given clock. Safe from several threads; the update callback runs with no lock held.
class PunctuationCommitLayer : public std::enable_shared_from_this<PunctuationCommitLayer> {
public:
    using UpdateCallback = std::function<void(const CommitLayerUpdate&)>;

    // Throws std::invalid_argument for a negative or non-finite interval.
    static std::shared_ptr<PunctuationCommitLayer> make(double debounceTimeout, std::set<char32_t> punctuationMarks,
                                                        bool commitOnTimeout,
                                                        std::shared_ptr<platform::Clock> clock = platform::Clock::steady());

    CommitLayerUpdate processPartialText(const std::string& text);
    CommitLayerUpdate processEOU();
    CommitLayerUpdate manualCommit();
    void reset();
    void setUpdateCallback(UpdateCallback callback);

    std::string committedText() const;
    std::string ghostText() const;

private:
    PunctuationCommitLayer(double debounceTimeout, std::set<char32_t> marks, bool commitOnTimeout,
                           std::shared_ptr<platform::Clock> clock);
    CommitLayerUpdate makeUpdateLocked(std::optional<CommitReason> reason) const;
    void invalidateDebounceLocked();
    void startDebounceTimerLocked();
    void joinGhostLocked();
    void deliver(const CommitLayerUpdate& update);
    CommitLayerUpdate commitAll(CommitReason reason);

    const double debounceTimeout_;
    const std::set<char32_t> punctuationMarks_;
    const bool commitOnTimeout_;
    const std::shared_ptr<platform::Clock> clock_;
    mutable std::mutex mutex_;
    std::string committedText_;
    std::string ghostText_;
    std::chrono::system_clock::time_point lastUpdateTime_;
    platform::Timer debounceTask_;
    std::uint64_t debounceGeneration_ = 0;
    UpdateCallback updateCallback_;
};

}  // namespace ostrel
