// How levelctl's own functions report a failure.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace levelctl {

// Bad usage: the message goes to stderr and the exit code is 2. Thrown only
// inside a command, whose caller reports it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why there is no value; converts to a Result of any type.
struct Failure {
    std::string why;
};

// A value, or the text that says why there is none (std::expected<T,
// std::string>, before C++23).
template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : why_(std::move(failure.why)) {}

    explicit operator bool() const { return value_.has_value(); }
    const T &operator*() const { return *value_; }
    const T *operator->() const { return &*value_; }
    const std::string &error() const { return why_; }
    Failure failure() const { return {why_}; }
    // For a command, which cannot go on without it: the value, or bad usage.
    const T &value() const
    {
        if (!value_)
            throw UsageError(why_);
        return *value_;
    }

private:
    std::optional<T> value_;
    std::string why_;
};

} // namespace levelctl
