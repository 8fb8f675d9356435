#include "busscan.h"

#include <QTimer>

#include <algorithm>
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
    baudAt_ = idAt_ = asked_ = 0;
    wasOpen_ = session_.isOpen();
    restoreBaud_ = session_.comm().BaudRate;
    chunks_ = connect(&session_, &GaugeSession::received, this, &BusScan::onChunk);
    if (openAt(0))
        ask();
}

void BusScan::stop()
{
    if (running_)
        end({});
}

bool BusScan::openAt(std::size_t b)
{
    baudAt_ = b;
    answered_.clear();
    TComm &comm = session_.comm();
    if (!session_.isOpen() || comm.BaudRate != bauds_[b]) {
        comm.BaudRate = bauds_[b];
        QString why;
        if (!session_.open(&why)) {
            end(why);
            return false;
        }
    }
    emit baudStarted(bauds_[b]);
    return true;
}

void BusScan::ask()
{
    if (!session_.send(keyword_, ids_[idAt_])) {
        end(QStringLiteral("the port refused the frame"));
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
            end({});
            return;
        }
        if (!openAt(baudAt_ + 1))
            return;
    }
    emit progress();
    ask();
}

void BusScan::onChunk(const ReceivedChunk &chunk)
{
    bool current = false, late = false;
    for (const DecodedReply &r : chunk.replies) {
        if (!running_)
            return;
        const auto &asked = r.answer.request;
        if (!asked || !level::CarriesLevel(r.code)) {
            const std::int32_t id = r.id.size() == 2 ? IdOf(r.id.data()) : -1;
            // Another gauge's upload is asked in its turn; an ID outside the
            // scan only ever shows here.
            if (level::CarriesLevel(r.code) && std::find(ids_.begin(), ids_.end(), id) == ids_.end())
                emit heard(r, bauds_[baudAt_]);
            continue;
        }
        const std::int32_t id = IdOf(asked->request.idField.data());
        if (!answered_.insert(id).second)
            continue; // the answer to a request asked again
        if (r.answer.kind == level::RequestPairing::Match::Paired)
            lateMs_ = std::max(lateMs_, r.answer.ms - waitMs(bauds_[baudAt_]));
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

void BusScan::end(const QString &why)
{
    running_ = false;
    wait_->stop();
    disconnect(chunks_);
    TComm &comm = session_.comm();
    if (why.isEmpty() && comm.BaudRate != restoreBaud_) {
        comm.BaudRate = restoreBaud_;
        if (wasOpen_)
            session_.open();
        else
            session_.close();
    }
    emit finished(why);
}
