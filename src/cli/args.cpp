/*
 * Sorts a command's arguments into positionals and named options, and reads integers out of their
 * text. The Args constructor sorts once, against the two name sets its caller passes; later
 * lookups read the stored strings and convert them on request. Bad input leaves as a UsageError
 * that names the option or the value concerned.
 */
#include "args.h"
#include "output.h"

#include <algorithm>
#include <charconv>

namespace levelctl {

std::int32_t ParseInt32(const std::string &text, const std::string &what)
{
    std::int32_t v = 0;
    const char *first = text.data();
    const char *last = first + text.size();
    // std::from_chars accepts no leading plus sign, so one is stepped over.
    if (first != last && *first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, v);
    // Overflow and leading blanks show up in ec, trailing text as ptr short of last: "12x" is
    // refused, not read as 12.
    if (text.empty() || ec != std::errc() || ptr != last)
        throw UsageError(what + ": not a 32-bit integer: " + Echo(text));
    return v;
}

std::int32_t InRange(std::int32_t v, const std::string &what, std::int32_t lo, std::int32_t hi)
{
    if (v < lo || v > hi)
        throw UsageError(what + ": " + std::to_string(v) + " is outside " + std::to_string(lo) + " to " +
                         std::to_string(hi));
    return v;
}

std::vector<std::int32_t> ParseIdList(const std::string &text, const std::string &what, std::int32_t lo,
                                      std::int32_t hi)
{
    std::vector<std::int32_t> ids;
    std::set<std::int32_t> seen;
    std::size_t at = 0;
    // The bound is inclusive so that an empty item is parsed and refused, as in "" or after the
    // last comma of "1,". For "1-3,9" the items start at 0 and 4, then at becomes 6, past the size
    // of 5.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        // The search starts at 1, so a leading minus stays a sign: "-5" is a number, not a range.
        const std::size_t dash = item.find('-', 1);
        const std::int32_t first = InRange(ParseInt32(item.substr(0, dash), what), what, lo, hi);
        const std::int32_t last =
            dash == std::string::npos ? first : InRange(ParseInt32(item.substr(dash + 1), what), what, lo, hi);
        if (last < first)
            throw UsageError(what + ": " + Echo(item) + " runs backwards");
        for (std::int32_t id = first; id <= last; ++id) {
            if (!seen.insert(id).second)
                throw UsageError(what + ": " + std::to_string(id) + " is given twice");
            ids.push_back(id);
        }
        at = comma + 1;
    }
    return ids;
}

Args::Args(const std::vector<std::string> &argv, const std::set<std::string> &valued,
           const std::set<std::string> &flags)
{
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string &a = argv[i];
        // "--" alone, "-x" and negative numbers such as "-5" count as positionals.
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            positional_.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::string val;
        const auto eq = name.find('=');
        const bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            val = name.substr(eq + 1);
            name.erase(eq);
        }
        if (flags.count(name)) {
            if (inlineValue)
                throw UsageError("option --" + name + " takes no value");
            values_[name] = "";
        } else if (valued.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= argv.size())
                    throw UsageError("option --" + name + " needs a value");
                // The next argument is taken whatever it looks like, even if it starts with "--".
                val = argv[++i];
            }
            if (val.empty())
                throw UsageError("option --" + name + " needs a value");
            // A repeated option keeps its last value.
            values_[name] = val;
        } else {
            throw UsageError("unknown option --" + EscapedText(name));
        }
    }
}

std::string Args::value(const std::string &name, const std::string &fallback) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

std::int32_t Args::int32(const std::string &name, std::int32_t fallback) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : ParseInt32(it->second, "--" + name);
}

std::int32_t Args::bounded(const std::string &name, std::int32_t fallback, std::int32_t lo, std::int32_t hi) const
{
    // The fallback passes the range check too.
    return InRange(int32(name, fallback), "--" + name, lo, hi);
}

} // namespace levelctl
