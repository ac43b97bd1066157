#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace platform::ml {

// A few threads that share the blocks of one computation with the calling thread. Made for
// small products called many times in a row (a prediction network and a joint, once a token):
// after a computation each worker keeps looking for the next one for a short while, so a
// product that follows within that time starts on every thread at once, and only then sleeps.
// The blocks of one computation go to whichever thread asks first; a worker that wakes too
// late for a computation takes none of its blocks. One computation runs at a time: a call that
// finds the team busy computes its blocks alone on the calling thread.
class ComputeTeam {
public:
    // `threads` counts the calling thread: a team of 1 has no workers.
    explicit ComputeTeam(int threads);
    ~ComputeTeam();
    ComputeTeam(const ComputeTeam&) = delete;
    ComputeTeam& operator=(const ComputeTeam&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls body(block) once for every block in [0, blocks), on this thread and the workers,
    // and returns when every call has returned. `body` must not throw.
    template <typename Body>
    void run(int blocks, const Body& body) {
        run(blocks, [](const void* b, int block) { (*static_cast<const Body*>(b))(block); }, &body);
    }

    // How long a worker looks for the next computation before it sleeps.
    static constexpr std::int64_t spinNanoseconds = 1'000'000;

private:
    using Call = void (*)(const void* body, int block);
    void run(int blocks, Call call, const void* body);
    void work();
    // Takes and computes blocks of the computation `generation` until none is left.
    void computeBlocks(std::uint32_t generation);

    // The computation on offer: its generation in the high half, the next unclaimed block in
    // the low half, so that claiming a block also checks it still belongs to that generation.
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<int> blocks_{0};
    std::atomic<Call> call_{nullptr};
    std::atomic<const void*> body_{nullptr};
    std::atomic<int> finished_{0};
    // Wakes sleeping workers; counts the workers asleep, so that a computation that finds every
    // worker awake makes no system call.
    std::atomic<std::uint32_t> wake_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> busy_{false};
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> workers_;
};

}  // namespace platform::ml
