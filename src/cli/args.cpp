/*
 * Turns the text of levelctl's command line into checked values. Args::Parse runs first and keeps
 * positional arguments and option values as plain strings, so a number is not looked at until a
 * command asks for it through int32() or bounded(). Those two rest on ParseInt32 and InRange,
 * which return a Result holding the value or a Failure whose text names the option. ParseIdList
 * builds a list of IDs from the same checks.
 */
#include "args.h"
#include "output.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <set>

namespace levelctl {

Result<std::int32_t> ParseInt32(const std::string &text, const std::string &what)
{
    std::int32_t v = 0;
    const char *first = text.data();
    const char *last = first + text.size();
    // std::from_chars takes a minus sign but no plus, so a leading plus is skipped by hand.
    if (first != last && *first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, v);
    // "12x" stops before `last`, and a number past 32 bits sets `ec`; both are refused.
    if (text.empty() || ec != std::errc() || ptr != last)
        return Failure{what + ": not a 32-bit integer: " + Echo(text)};
    return v;
}

Result<std::int32_t> ParseInt32(const std::string &text, const std::string &what, std::int32_t lo, std::int32_t hi)
{
    const Result<std::int32_t> v = ParseInt32(text, what);
    return v ? InRange(*v, what, lo, hi) : v;
}

Result<std::int32_t> InRange(std::int32_t v, const std::string &what, std::int32_t lo, std::int32_t hi)
{
    if (v < lo || v > hi)
        return Failure{what + ": " + std::to_string(v) + " is outside " + std::to_string(lo) + " to " +
                       std::to_string(hi)};
    return v;
}

Result<std::vector<std::int32_t>> ParseIdList(const std::string &text, const std::string &what, std::int32_t lo,
                                              std::int32_t hi)
{
    std::vector<std::int32_t> ids;
    std::set<std::int32_t> seen;
    std::size_t at = 0;
    while (at <= text.size()) {
        // With "1-5,9" the first item ends at 3 and `at` becomes 4; the second ends at the text's
        // size, 5, and `at` becomes 6, which ends the loop. An empty text or a trailing comma
        // gives an empty item, which ParseInt32 refuses.
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        // The search starts at 1 so that a leading minus is read as a sign, not as a range without
        // a start.
        const std::size_t dash = item.find('-', 1);
        const Result<std::int32_t> first = ParseInt32(item.substr(0, dash), what, lo, hi);
        if (!first)
            return first.failure();
        const Result<std::int32_t> last =
            dash == std::string::npos ? first : ParseInt32(item.substr(dash + 1), what, lo, hi);
        if (!last)
            return last.failure();
        if (*last < *first)
            return Failure{what + ": " + Echo(item) + " runs backwards"};
        for (std::int32_t id = *first; id <= *last; ++id) {
            if (!seen.insert(id).second)
                return Failure{what + ": " + std::to_string(id) + " is given twice"};
            ids.push_back(id);
        }
        at = comma + 1;
    }
    return ids;
}

Result<Args> Args::Parse(const std::vector<std::string> &argv, const QList<QCommandLineOption> &options)
{
    QCommandLineParser parser;
    parser.addOptions(options);
    QStringList arguments{QStringLiteral("levelctl")}; // the parser skips the program's name
    for (const std::string &a : argv)
        arguments << QString::fromUtf8(a); // UTF-8, as main() hands them on
    const bool parsed = parser.parse(arguments);

    Args args;
    for (const QString &p : parser.positionalArguments())
        args.positional_.push_back(p.toStdString());
    // A flag is stored with an empty value, which is enough for has().
    for (const QCommandLineOption &o : options)
        if (parser.isSet(o))
            args.values_[o.names().constLast().toStdString()] = parser.value(o).toStdString();
    if (args.has("help"))
        return args;
    if (!parsed) // its name or value as typed: escaped
        return Failure{EscapedText(parser.errorText().toStdString())};
    // Options without a value name are flags, and for them an empty value is normal.
    for (const QCommandLineOption &o : options)
        if (!o.valueName().isEmpty() && parser.isSet(o) && parser.value(o).isEmpty())
            return Failure{"Empty value for '--" + o.names().constLast().toStdString() + "'."};
    return args;
}

std::string Args::value(const std::string &name, const std::string &fallback) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

std::int32_t Args::int32(const std::string &name, std::int32_t fallback) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : ParseInt32(it->second, "--" + name).value();
}

std::int32_t Args::bounded(const std::string &name, std::int32_t fallback, std::int32_t lo, std::int32_t hi) const
{
    // The fallback goes through the range check too, so it has to lie within lo..hi.
    return InRange(int32(name, fallback), "--" + name, lo, hi).value();
}

} // namespace levelctl
