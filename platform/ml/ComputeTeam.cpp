#include "platform/ml/ComputeTeam.hpp"

#include <chrono>

namespace platform::ml {

namespace {

std::uint32_t generationOf(std::uint64_t ticket) { return static_cast<std::uint32_t>(ticket >> 32); }
int blockOf(std::uint64_t ticket) { return static_cast<int>(ticket & 0xffffffffu); }

// The block a finished computation leaves on offer: past the last block of any computation.
constexpr std::uint64_t closedBlock = 0x7fffffffu;

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ComputeTeam::ComputeTeam(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ComputeTeam::~ComputeTeam() {
    stopping_.store(true);
    wake_.fetch_add(1);
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void ComputeTeam::computeBlocks(std::uint32_t generation) {
    std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
    for (;;) {
        if (generationOf(ticket) != generation) return;
        const int block = blockOf(ticket);
        const int blocks = blocks_.load(std::memory_order_acquire);
        if (block >= blocks) return;
        // Read before the claim: while a block of this generation is unclaimed, the next
        // computation cannot have replaced them.
        const Call call = call_.load(std::memory_order_relaxed);
        const void* body = body_.load(std::memory_order_relaxed);
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        call(body, block);
        finished_.fetch_add(1, std::memory_order_release);
        ticket = ticket_.load(std::memory_order_acquire);
    }
}

void ComputeTeam::work() {
    std::uint32_t seen = generationOf(ticket_.load());
    while (!stopping_.load(std::memory_order_relaxed)) {
        std::uint32_t generation = generationOf(ticket_.load(std::memory_order_acquire));
        if (generation == seen) {
            const std::int64_t until = nowNanoseconds() + spinNanoseconds;
            for (int n = 0; generation == seen; ++n) {
                if ((n & 255) == 255 && (nowNanoseconds() > until || stopping_.load(std::memory_order_relaxed))) break;
                generation = generationOf(ticket_.load(std::memory_order_acquire));
            }
        }
        if (generation == seen) {
            const std::uint32_t w = wake_.load();
            sleepers_.fetch_add(1);
            if (generationOf(ticket_.load()) == seen && !stopping_.load()) wake_.wait(w);
            sleepers_.fetch_sub(1);
            continue;
        }
        seen = generation;
        computeBlocks(generation);
    }
}

void ComputeTeam::run(int blocks, Call call, const void* body) {
    if (blocks <= 0) return;
    bool expected = false;
    if (workers_.empty() || blocks == 1 || !busy_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        for (int b = 0; b < blocks; ++b) call(body, b);
        return;
    }
    const std::uint32_t generation = generationOf(ticket_.load(std::memory_order_relaxed)) + 1;
    call_.store(call, std::memory_order_relaxed);
    body_.store(body, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    blocks_.store(blocks, std::memory_order_release);
    ticket_.store(static_cast<std::uint64_t>(generation) << 32);
    wake_.fetch_add(1);
    if (sleepers_.load() > 0) wake_.notify_all();
    computeBlocks(generation);
    while (finished_.load(std::memory_order_acquire) < blocks) {
    }
    // Closed before the next computation replaces its blocks: a worker that read this ticket
    // while its last block was being claimed, and then the next computation's count of blocks,
    // would otherwise claim a block of the next computation with this ticket, and run it twice.
    ticket_.store(static_cast<std::uint64_t>(generation) << 32 | closedBlock);
    busy_.store(false, std::memory_order_release);
}

}  // namespace platform::ml
