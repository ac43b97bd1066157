#include "speech/ASR/Shared/PunctuationCommitLayer.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace ostrel {

namespace {

struct Scalar {
    char32_t c;
    std::size_t begin, end;  // byte range
};

std::vector<Scalar> scalars(const std::string& s) {
    std::vector<Scalar> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back({c, i, std::min(i + n, s.size())});
        i += n;
    }
    return out;
}

bool isWhite(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::shared_ptr<PunctuationCommitLayer> PunctuationCommitLayer::make(double debounceTimeout, std::set<char32_t> marks,
                                                                     bool commitOnTimeout,
                                                                     std::shared_ptr<platform::Clock> clock) {
    if (!std::isfinite(debounceTimeout) || debounceTimeout < 0)
        throw std::invalid_argument("debounce timeout must be finite and not negative");
    return std::shared_ptr<PunctuationCommitLayer>(
        new PunctuationCommitLayer(debounceTimeout, std::move(marks), commitOnTimeout, std::move(clock)));
}

PunctuationCommitLayer::PunctuationCommitLayer(double debounceTimeout, std::set<char32_t> marks, bool commitOnTimeout,
                                               std::shared_ptr<platform::Clock> clock)
    : debounceTimeout_(debounceTimeout),
      punctuationMarks_(std::move(marks)),
      commitOnTimeout_(commitOnTimeout),
      clock_(std::move(clock)),
      lastUpdateTime_(std::chrono::system_clock::now()) {}

CommitLayerUpdate PunctuationCommitLayer::makeUpdateLocked(std::optional<CommitReason> reason) const {
    CommitLayerUpdate u;
    u.committedText = committedText_;
    u.ghostText = ghostText_;
    u.totalText = committedText_.empty() ? ghostText_ : ghostText_.empty() ? committedText_ : committedText_ + ghostText_;
    u.lastCommitReason = reason;
    u.timestamp = std::chrono::system_clock::now();
    return u;
}

void PunctuationCommitLayer::invalidateDebounceLocked() {
    debounceTask_.cancel();
    debounceTask_ = {};
    ++debounceGeneration_;
}

void PunctuationCommitLayer::startDebounceTimerLocked() {
    invalidateDebounceLocked();
    const std::uint64_t generation = debounceGeneration_;
    std::weak_ptr<PunctuationCommitLayer> weak = weak_from_this();
    const bool commits = commitOnTimeout_;
    debounceTask_ = clock_->schedule(platform::seconds(debounceTimeout_), [weak, generation, commits] {
        const auto self = weak.lock();
        if (!self || !commits) return;
        std::optional<CommitLayerUpdate> update;
        {
            std::lock_guard lock(self->mutex_);
            if (self->debounceGeneration_ != generation || self->ghostText_.empty()) return;
            self->joinGhostLocked();
            update = self->makeUpdateLocked(CommitReason::debounceTimeout());
            update->totalText = update->committedText;
        }
        self->deliver(*update);
    });
}

void PunctuationCommitLayer::joinGhostLocked() {
    if (!committedText_.empty()) {
        const auto s = scalars(committedText_);
        if (!isWhite(s.back().c)) committedText_ += ' ';
    }
    committedText_ += ghostText_;
    ghostText_.clear();
}

void PunctuationCommitLayer::deliver(const CommitLayerUpdate& update) {
    UpdateCallback callback;
    {
        std::lock_guard lock(mutex_);
        callback = updateCallback_;
    }
    if (callback) callback(update);
}

CommitLayerUpdate PunctuationCommitLayer::processPartialText(const std::string& text) {
    CommitLayerUpdate update;
    {
        std::lock_guard lock(mutex_);
        invalidateDebounceLocked();
        lastUpdateTime_ = std::chrono::system_clock::now();
        const auto s = scalars(text);
        std::optional<std::size_t> p;
        for (std::size_t i = s.size(); i-- > 0;) {
            if (punctuationMarks_.count(s[i].c)) {
                p = i;
                break;
            }
        }
        if (p) {
            std::size_t q = *p + 1;
            while (q < s.size() && isWhite(s[q].c)) ++q;
            const std::size_t qByte = q < s.size() ? s[q].begin : text.size();
            std::string segment = text.substr(0, s[*p].end);
            if (q == *p + 1) segment += ' ';
            else segment += text.substr(s[*p].end, qByte - s[*p].end);
            committedText_ += segment;
            ghostText_ = text.substr(qByte);
            update = makeUpdateLocked(CommitReason::punctuation(s[*p].c));
        } else {
            ghostText_ = text;
            startDebounceTimerLocked();
            update = makeUpdateLocked(std::nullopt);
        }
    }
    deliver(update);
    return update;
}

CommitLayerUpdate PunctuationCommitLayer::commitAll(CommitReason reason) {
    CommitLayerUpdate update;
    {
        std::lock_guard lock(mutex_);
        invalidateDebounceLocked();
        lastUpdateTime_ = std::chrono::system_clock::now();
        if (!ghostText_.empty()) joinGhostLocked();
        update = makeUpdateLocked(reason);
        update.totalText = committedText_;
    }
    deliver(update);
    return update;
}

CommitLayerUpdate PunctuationCommitLayer::processEOU() { return commitAll(CommitReason::endOfUtterance()); }
CommitLayerUpdate PunctuationCommitLayer::manualCommit() { return commitAll(CommitReason::manual()); }

void PunctuationCommitLayer::reset() {
    CommitLayerUpdate update;
    {
        std::lock_guard lock(mutex_);
        invalidateDebounceLocked();
        committedText_.clear();
        ghostText_.clear();
        lastUpdateTime_ = std::chrono::system_clock::now();
        update = makeUpdateLocked(std::nullopt);
    }
    deliver(update);
}

void PunctuationCommitLayer::setUpdateCallback(UpdateCallback callback) {
    std::lock_guard lock(mutex_);
    updateCallback_ = std::move(callback);
}

std::string PunctuationCommitLayer::committedText() const {
    std::lock_guard lock(mutex_);
    return committedText_;
}

std::string PunctuationCommitLayer::ghostText() const {
    std::lock_guard lock(mutex_);
    return ghostText_;
}

}  // namespace ostrel
