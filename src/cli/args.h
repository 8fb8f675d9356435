// A small option parser: "--name value", "--name=value" and bare flags.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace levelctl {

// Bad usage: the message goes to stderr and the exit code is 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Args {
public:
    // valued: options that take a value; flags: options that do not.
    Args(const std::vector<std::string> &argv, const std::set<std::string> &valued, const std::set<std::string> &flags);

    const std::vector<std::string> &positional() const { return positional_; }
    bool has(const std::string &name) const { return values_.count(name) != 0; }
    std::string value(const std::string &name, const std::string &fallback) const;
    std::int32_t int32(const std::string &name, std::int32_t fallback) const;
    // As int32, but also refused outside lo..hi.
    std::int32_t bounded(const std::string &name, std::int32_t fallback, std::int32_t lo, std::int32_t hi) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> values_;
};

// Strict signed 32-bit decimal; throws UsageError naming `what`.
std::int32_t ParseInt32(const std::string &text, const std::string &what);
// v itself, or a UsageError naming `what`, v and the range.
std::int32_t InRange(std::int32_t v, const std::string &what, std::int32_t lo, std::int32_t hi);

// "3,7,12", "1-99" or both ("1-5,9"), each lo..hi, in the order given;
// a number given twice is bad usage.
std::vector<std::int32_t> ParseIdList(const std::string &text, const std::string &what, std::int32_t lo,
                                      std::int32_t hi);

} // namespace levelctl
