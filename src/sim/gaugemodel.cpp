/*
 * Simulates a gauge as a state machine fed with bytes and the current time. receive cuts the bytes
 * into checked command frames and passes them in order to answer, which changes the settings or
 * reads the level and builds the replies. The level depends on the time of the previous reading,
 * so callers should pass one clock that does not run backwards. Sending the replies and timing the
 * uploads are left to the caller.
 */
#include "gaugemodel.h"

#include <QRandomGenerator>

#include <cmath>
#include <numbers>

namespace {

constexpr qsizetype FrameLength = 10;

// The sum covers the first six bytes and is compared, modulo 256, with bytes 6 and 7 as upper-case
// hex. "$!DO01" adds up to 313, which leaves 57, so "39" must follow.
bool GoodCommandSum(const QByteArray &f)
{
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += static_cast<unsigned char>(f[i]);
    return f.mid(6, 2) == QByteArray::number(sum & 0xFF, 16).rightJustified(2, '0').toUpper();
}

// The two-character decimal field: "07", "42", "-5".
bool FieldValue(const QByteArray &f, int *value)
{
    bool ok = false;
    *value = f.mid(4, 2).toInt(&ok);
    return ok;
}

} // namespace

GaugeModel::GaugeModel(int id, double phase) : id_(id), phase_(phase) {}

// The sum includes the leading asterisk. ID 7 with value "050.00" gives "*RFV07050.00" for code
// RFV; its bytes add up to 674, so "A2" is appended before the line end.
QByteArray GaugeModel::MakeReply(const char *code, int id, const QByteArray &value)
{
    QByteArray f = "*" + QByteArray(code) + QByteArray::number(id % 100).rightJustified(2, '0') + value;
    unsigned sum = 0;
    for (char c : f)
        sum += static_cast<unsigned char>(c);
    return f + QByteArray::number(sum & 0xFF, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

double GaugeModel::level(double now)
{
    // A tank filling and draining over four minutes, seen through the
    // damping: a first-order lag of `damping` seconds.
    const double target = 50.0 + 45.0 * std::sin(2.0 * std::numbers::pi * (now / 240.0 + phase_));
    if (!started_) {
        level_ = target;
        started_ = true;
    }
    // On the first reading level_ already equals the target, so the long step from time 0 has no
    // effect. Later, with damping 1 and one second passed, the level covers about 63% of the gap.
    const double dt = std::max(0.0, now - lastTime_);
    const double follow = damping_ > 0 ? 1.0 - std::exp(-dt / damping_) : 1.0;
    level_ += (target - level_) * follow;
    lastTime_ = now;
    // Added to the result only, not to level_, so the ripple of at most 0.05 either way does not
    // build up.
    const double ripple = (QRandomGenerator::global()->generateDouble() - 0.5) * 0.1;
    return std::clamp(level_ + ripple, 0.0, 100.0);
}

QByteArray GaugeModel::levelReply(double now)
{
    return MakeReply("RFV", id_, QByteArray::number(level(now), 'f', 2).rightJustified(6, '0'));
}

std::vector<QByteArray> GaugeModel::TakeFrames(QByteArray &pending, const QByteArray &bytes)
{
    pending += bytes;
    std::vector<QByteArray> frames;
    qsizetype i = 0;
    // After a mismatch the search moves on by one byte, so a frame that follows noise is still
    // found. At most 9 bytes stay in pending.
    while (pending.size() - i >= FrameLength) {
        if (pending[i] == '$' && pending[i + 1] == '!' && GoodCommandSum(pending.mid(i, FrameLength))) {
            frames.push_back(pending.mid(i, FrameLength));
            i += FrameLength;
        } else {
            ++i;
        }
    }
    pending.remove(0, i);
    return frames;
}

std::vector<GaugeModel::Reply> GaugeModel::receive(const QByteArray &bytes, double now)
{
    std::vector<Reply> replies;
    for (const QByteArray &f : TakeFrames(pending_, bytes))
        for (Reply &r : answer(f, now))
            replies.push_back(std::move(r));
    return replies;
}

std::vector<GaugeModel::Reply> GaugeModel::answer(const QByteArray &f, double now)
{
    const QByteArray code = f.mid(2, 2);
    int field = 0;
    if (!FieldValue(f, &field))
        return {};
    // ID and ST come before the address check because their field holds a value; in the codes
    // below it, the field must match id_.
    if (code == "ID") { // the frame carries the new ID, not an address
        if (field < 0)
            return {};
        id_ = field;
        return {{MakeReply("SID", id_, QByteArray::number(id_).rightJustified(6, '0')),
                 QStringLiteral("ID set to %1").arg(id_)}};
    }
    if (code == "ST") { // carries the interval and no ID
        if (field < 0)
            return {};
        uploadInterval_ = field;
        return {{MakeReply("SZN", id_, QByteArray::number(field).rightJustified(6, '0')),
                 QStringLiteral("upload interval set to %1 s").arg(field)}};
    }
    if (field != id_)
        return {};
    if (code == "DO") {
        const QByteArray r = levelReply(now);
        // "*RFV" and the two ID digits take six characters, so the value starts at index 6.
        return {{r, QStringLiteral("level %1").arg(QString::fromLatin1(r.mid(6, 6)))}};
    }
    if (code == "RY") {
        // Full scale is 65535: a level of exactly 50 gives 32767.5, rounded to 32768 and sent as
        // "008000".
        const auto raw = static_cast<unsigned>(std::lround(level(now) / 100.0 * 65535.0));
        return {{MakeReply("CFV", id_, QByteArray::number(raw, 16).toUpper().rightJustified(6, '0')),
                 QStringLiteral("raw level %1").arg(raw)}};
    }
    // The digit in the code is the new damping, 0 to 9 seconds; 0 makes the level follow the
    // target without lag.
    if (code[0] == 'Z' && code[1] >= '0' && code[1] <= '9') {
        damping_ = code[1] - '0';
        return {{MakeReply("SZN", id_, QByteArray::number(damping_).rightJustified(6, '0')),
                 QStringLiteral("damping set to %1").arg(damping_)}};
    }
    return {};
}
