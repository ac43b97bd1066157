#pragma once

#include <cstddef>

namespace wendlow::test {

// Counts heap allocations made by the current thread while an instance lives (the test
// binary replaces the global operator new for this).
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    std::size_t count() const;
};

}  // namespace wendlow::test
