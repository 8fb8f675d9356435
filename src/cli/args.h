// levelctl's command line: QCommandLineParser underneath, and the checks of
// the values that levelctl's options and arguments take.
#pragma once

#include "result.h"

#include <QCommandLineOption>
#include <QList>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace levelctl {

// Strict signed 32-bit decimal; the failure names `what`.
Result<std::int32_t> ParseInt32(const std::string &text, const std::string &what);
// As ParseInt32, but also refused outside lo..hi.
Result<std::int32_t> ParseInt32(const std::string &text, const std::string &what, std::int32_t lo, std::int32_t hi);
// v itself, or a failure naming `what`, v and the range.
Result<std::int32_t> InRange(std::int32_t v, const std::string &what, std::int32_t lo, std::int32_t hi);

// "3,7,12", "1-99" or both ("1-5,9"), each lo..hi, in the order given;
// a number given twice is refused.
Result<std::vector<std::int32_t>> ParseIdList(const std::string &text, const std::string &what, std::int32_t lo,
                                              std::int32_t hi);

// A command's options and arguments as parsed. An option is named by its
// last (long) name; "--name value", "--name=value", "-n value" and "-nvalue"
// all give it.
class Args {
public:
    // A help asked for wins over any error; an option given an empty value
    // is refused.
    static Result<Args> Parse(const std::vector<std::string> &argv, const QList<QCommandLineOption> &options);

    const std::vector<std::string> &positional() const { return positional_; }
    bool has(const std::string &name) const { return values_.count(name) != 0; }
    std::string value(const std::string &name, const std::string &fallback) const;
    // These end the command with bad usage when the value does not fit.
    std::int32_t int32(const std::string &name, std::int32_t fallback) const;
    std::int32_t bounded(const std::string &name, std::int32_t fallback, std::int32_t lo, std::int32_t hi) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> values_;
};

} // namespace levelctl
