#pragma once

#include "platform/Clock.hpp"
#include "platform/Error.hpp"
#include "platform/TaskPool.hpp"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace platform {

// Runs `op` on `pool` and returns its result, or nullopt when `timeout` on `clock`
// passes first; on timeout the operation's stop token is requested and the operation
// is left to finish on its own. An exception thrown by `op` before the deadline is
// rethrown here. A stop request on `stop` throws Cancelled and stops the operation.
template <class T>
std::optional<T> firstOf(Clock& clock, Duration timeout, std::function<T(std::stop_token)> op,
                         std::stop_token stop = {}, TaskPool& pool = TaskPool::shared()) {
    struct Race {
        std::mutex mutex;
        std::condition_variable_any cv;
        std::optional<T> value;
        std::exception_ptr error;
        bool finished = false;
        bool timedOut = false;
        std::stop_source source;
    };
    auto race = std::make_shared<Race>();

    // The deadline is set before the operation starts, so time the operation waits on
    // can never pass before the deadline exists.
    Timer timer = clock.schedule(timeout, [race] {
        std::lock_guard lock(race->mutex);
        race->timedOut = true;
        race->cv.notify_all();
    });

    pool.submit([race, op = std::move(op)] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(op(race->source.get_token()));
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(race->mutex);
        race->value = std::move(value);
        race->error = error;
        race->finished = true;
        race->cv.notify_all();
    });
    std::unique_lock lock(race->mutex);
    race->cv.wait(lock, stop, [&] { return race->finished || race->timedOut; });
    timer.cancel();
    if (!race->finished) {
        race->source.request_stop();
        if (stop.stop_requested()) throw Cancelled();
        return std::nullopt;
    }
    if (race->error) std::rethrow_exception(race->error);
    return std::move(race->value);
}

}  // namespace platform
