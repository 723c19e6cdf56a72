#pragma once

#include <memory>
#include <utility>

// A fixture the benchmarks of one run share: made at its first use, and
// removed with every file it made by release() at the end of main, while the
// application object still lives.
template <class T>
class RunFixture {
public:
    template <class... Arguments>
    T& get(Arguments&&... arguments) {
        if (!held_) held_ = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        return *held_;
    }
    void release() { held_.reset(); }

private:
    std::unique_ptr<T> held_;
};
