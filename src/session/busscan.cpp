#include "busscan.h"
#include "buslines.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

// The ID a two-digit field names, or -1.
std::int32_t IdOf(const char *field)
{
    if (field[0] < '0' || field[0] > '9' || field[1] < '0' || field[1] > '9')
        return -1;
    return (field[0] - '0') * 10 + (field[1] - '0');
}

double MsBetween(GaugeSession::Clock::time_point from, GaugeSession::Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

BusScan::BusScan(GaugeSession &session, std::vector<std::int32_t> ids, std::vector<std::int32_t> bauds, bool ad,
                 QObject *parent)
    : QObject(parent), session_(session), ids_(std::move(ids)), bauds_(std::move(bauds)),
      keyword_(ad ? "readAD" : "read"), wait_(new QTimer(this))
{
    wait_->setSingleShot(true);
    wait_->setTimerType(Qt::PreciseTimer);
    connect(wait_, &QTimer::timeout, this, &BusScan::next);
}

double BusScan::waitMs(std::int32_t baud) const
{
    // As a line at this rate takes it, also where a pseudo-terminal stands
    // in for the line: a simulated bus answers at the line's pace.
    return level::EarliestReplyMs(baud) + DeliveryMs;
}

double BusScan::msLeft() const
{
    if (!running_)
        return 0;
    double ms = double(ids_.size() - idAt_) * waitMs(bauds_[baudAt_]);
    for (std::size_t b = baudAt_ + 1; b < bauds_.size(); ++b)
        ms += double(ids_.size()) * waitMs(bauds_[b]);
    return ms;
}

void BusScan::start()
{
    if (running_ || ids_.empty() || bauds_.empty())
        return;
    running_ = true;
    lingering_ = drowned_ = false;
    lateMs_ = 0;
    baudAt_ = idAt_ = asked_ = found_ = 0;
    started_ = GaugeSession::Clock::now();
    wasOpen_ = session_.isOpen();
    restoreBaud_ = session_.comm().BaudRate;
    chunks_ = connect(&session_, &GaugeSession::received, this, &BusScan::onChunk);
    if (openAt(0))
        ask();
}

void BusScan::stop()
{
    if (running_)
        end(End::Stopped);
}

void BusScan::journalDamaged()
{
    for (const auto &[id, frames] : damaged_)
        session_.journal().note(buslines::ScanDamaged(id, bauds_[baudAt_], frames));
}

bool BusScan::openAt(std::size_t b)
{
    if (b > 0)
        journalDamaged();
    baudAt_ = b;
    answered_.clear();
    heardIds_.clear();
    damaged_.clear();
    QString why;
    if (!session_.reopenAt(bauds_[b], &why)) {
        end(End::OpenFailed, why);
        return false;
    }
    // The journal is open now, also where the scan opened the port itself.
    if (b == 0)
        session_.journal().note(buslines::ScanStarted(ids_, bauds_));
    emit baudStarted(bauds_[b]);
    return true;
}

void BusScan::ask()
{
    askedAt_ = GaugeSession::Clock::now();
    if (!session_.send(keyword_, ids_[idAt_])) {
        end(End::Refused);
        return;
    }
    wait_->start(int(std::ceil(waitMs(bauds_[baudAt_]))));
}

void BusScan::next()
{
    if (!running_)
        return;
    if (std::exchange(drowned_, false) && !answered_.count(ids_[idAt_])) {
        ask();
        return;
    }
    if (idAt_ + 1 == ids_.size() && !lingering_) {
        lingering_ = true;
        wait_->start(int(std::ceil(std::max(LingerMs, 2 * lateMs_))));
        return;
    }
    lingering_ = false;
    ++asked_;
    if (++idAt_ == ids_.size()) {
        idAt_ = 0;
        if (baudAt_ + 1 == bauds_.size()) {
            end(End::Done);
            return;
        }
        if (!openAt(baudAt_ + 1))
            return;
    }
    emit progress();
    ask();
}

void BusScan::countDamaged(const ReceivedChunk &chunk)
{
    // In the turn of the ID whose reply could be on the line by now: a
    // chunk sooner than that after this ID's request is the last one's.
    const double floor = level::EarliestReplyMs(session_.comm().LineTimed() ? bauds_[baudAt_] : 0);
    const std::size_t at = idAt_ > 0 && !lingering_ && MsBetween(askedAt_, chunk.at) < floor ? idAt_ - 1 : idAt_;
    const std::int32_t id = ids_[at];
    std::size_t &frames = damaged_[id];
    frames += chunk.damaged;
    emit damaged(id, bauds_[baudAt_], frames);
}

void BusScan::onChunk(const ReceivedChunk &chunk)
{
    if (!running_)
        return;
    if (chunk.damaged > 0)
        countDamaged(chunk);
    bool current = false, late = false;
    for (const DecodedReply &r : chunk.replies) {
        if (!running_)
            return;
        const auto &asked = r.answer.request;
        if (!asked || !level::CarriesLevel(r.code)) {
            const std::int32_t id = r.id.size() == 2 ? IdOf(r.id.data()) : -1;
            // Another gauge's upload is asked in its turn; an ID outside the
            // scan only ever shows here.
            if (level::CarriesLevel(r.code) && std::find(ids_.begin(), ids_.end(), id) == ids_.end()) {
                if (heardIds_.insert(r.id).second)
                    session_.journal().note(buslines::ScanHeard(r.id, bauds_[baudAt_]));
                emit heard(r, bauds_[baudAt_]);
            }
            continue;
        }
        const std::int32_t id = IdOf(asked->request.idField.data());
        if (!answered_.insert(id).second)
            continue; // the answer to a request asked again
        if (r.answer.kind == level::RequestPairing::Match::Paired)
            lateMs_ = std::max(lateMs_, r.answer.ms - waitMs(bauds_[baudAt_]));
        ++found_;
        session_.journal().note(buslines::ScanFound(r, bauds_[baudAt_]));
        emit found(r, bauds_[baudAt_]);
        if (id == ids_[idAt_])
            current = true;
        else
            late = true;
    }
    // Lingering, the scan only listens until its time is up.
    if (!running_ || lingering_)
        return;
    if (current) {
        wait_->stop();
        next();
    } else if (late) {
        drowned_ = true;
    }
}

void BusScan::end(End how, const QString &why)
{
    running_ = false;
    wait_->stop();
    disconnect(chunks_);
    journalDamaged();
    session_.journal().note(
        buslines::ScanEnded(how, found_, MsBetween(started_, GaugeSession::Clock::now()) / 1000.0, why));
    // Back at its baud rate, unless someone closed the port meanwhile.
    if ((how == End::Done || how == End::Stopped) && session_.comm().BaudRate != restoreBaud_) {
        if (wasOpen_ && session_.isOpen()) {
            session_.reopenAt(restoreBaud_);
        } else {
            session_.close();
            session_.comm().BaudRate = restoreBaud_;
        }
    }
    emit finished(how, why);
}
