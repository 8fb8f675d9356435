/*
 * Works through a plan of gauges on one bus: for each row it sets the ID, then the optional
 * settings, then reads a level as proof. It is a state machine in which each send stores its
 * request number in waiting_, and the session's signals take the next step when that number comes
 * back. In automatic mode a scan must first find exactly one gauge; between rows leave() then
 * polls the old gauge until it is silent and arrive() repeats the ID frame until a new one
 * answers. In operator mode nextGauge() starts each row. Every end, good or bad, goes through
 * finish().
 */
#include "commissioning.h"
#include "buslines.h"
#include "busscan.h"

#include <QTimer>

#include <memory>
#include <numeric>
#include <set>
#include <utility>

const char *Commissioning::KeywordOf(level::Setting what)
{
    switch (what) {
    case level::Setting::Id:
        return "setID";
    case level::Setting::Damping:
        return "setDamping";
    case level::Setting::UploadInterval:
        return "setUploadTimer";
    }
    return "";
}

bool Commissioning::Row::passed() const
{
    for (const Step &s : settings)
        if (s.outcome != level::EchoVerdict::Confirmed)
            return false;
    return readAnswered && level.has_value();
}

QString Commissioning::Row::reason() const
{
    if (!started)
        return QStringLiteral("未调试");
    // Steps stand in sending order and a row ends at the first one not confirmed, so the first
    // found here is the cause.
    for (const Step &s : settings) {
        const QString title = GaugeSession::SettingTitle(s.what);
        switch (s.outcome) {
        case level::EchoVerdict::Confirmed:
            continue;
        case level::EchoVerdict::Differs:
            return title + QStringLiteral(" 未确认 应答 ") + QString::fromLatin1(s.echoValue.c_str());
        case level::EchoVerdict::Unanswered:
            return title + QStringLiteral(" 无应答");
        case level::EchoVerdict::None:
            return title + QStringLiteral(" 未完成");
        }
    }
    if (!readAnswered)
        return readSent ? QStringLiteral("读取 无应答") : QStringLiteral("读取 未完成");
    if (!level)
        return QStringLiteral("读取 无液位");
    return {};
}

Commissioning::Commissioning(GaugeSession &session, const std::vector<PlanRow> &plan, Next next, int waitSeconds,
                             QObject *parent)
    : QObject(parent), session_(session), next_(next), waitSeconds_(waitSeconds), poll_(new QTimer(this))
{
    for (const PlanRow &p : plan) {
        Row r;
        r.plan = p;
        // The ID is always step 0; arrive() and endRow() address it by that index.
        r.settings.push_back({level::Setting::Id, p.id});
        if (p.damping)
            r.settings.push_back({level::Setting::Damping, *p.damping});
        if (p.upload)
            r.settings.push_back({level::Setting::UploadInterval, *p.upload});
        rows_.push_back(std::move(r));
    }
    poll_->setSingleShot(true);
    connect(poll_, &QTimer::timeout, this, &Commissioning::leave);
}

Commissioning::~Commissioning() = default;

void Commissioning::start()
{
    if (running() || rows_.empty())
        return;
    connections_ = {connect(&session_, &GaugeSession::settingSettled, this, &Commissioning::onSettled),
                    connect(&session_, &GaugeSession::received, this, &Commissioning::onChunk),
                    connect(&session_, &GaugeSession::unanswered, this, &Commissioning::onUnanswered)};
    session_.journal().note(buslines::PlanStarted(rows_.size(), next_));
    if (next_ == Next::Operator) {
        beginRow(0);
        return;
    }
    state_ = State::Checking;
    // The check asks IDs 1 to 99, at the port's present baud rate only.
    std::vector<std::int32_t> ids(99);
    std::iota(ids.begin(), ids.end(), 1);
    scan_ = new BusScan(session_, ids, {session_.comm().BaudRate}, false, this);
    // Shared by the two handlers, which outlive this call. As a set it counts distinct IDs,
    // however many replies came.
    auto heard = std::make_shared<std::set<std::string>>();
    connect(scan_, &BusScan::found, this, [heard](const DecodedReply &r, std::int32_t) { heard->insert(r.id); });
    connect(scan_, &BusScan::finished, this, [this, heard](BusScan::End end, const QString &why) {
        // finish() sets the state to Idle before it stops the scan, so the signal raised by that
        // stop ends here and the plan is not finished twice.
        if (state_ != State::Checking)
            return;
        // Deleted later because this runs inside the scan's own signal. The pointer is cleared
        // first so that finish() does not stop it again.
        scan_->deleteLater();
        scan_ = nullptr;
        if (end == BusScan::End::OpenFailed)
            finish(End::OpenFailed, why);
        else if (end == BusScan::End::Refused)
            finish(End::Refused);
        else
            checked(heard->size());
    });
    // Announced before the start, so that receivers can connect ahead of the scan's first signal.
    emit checking(scan_);
    scan_->start();
}

void Commissioning::checked(std::size_t found)
{
    found_ = found;
    if (found != 1) {
        finish(End::NotOneGauge, QStringLiteral("线上应答的仪表有 %1 台").arg(found));
        return;
    }
    beginRow(0);
}

void Commissioning::beginRow(std::size_t row)
{
    row_ = row;
    step_ = 0;
    waiting_ = 0;
    session_.journal().note(buslines::RowStarted(row_, rows_[row_]));
    if (next_ == Next::Operator) {
        state_ = State::WaitOperator;
        emit waitingForOperator(row_);
        return;
    }
    // One clock covers both the old gauge leaving and the new one arriving: with a limit of 60 s,
    // a gauge removed after 40 s leaves 20 s for the next to answer.
    waited_.start();
    emit waitingForGauge(row_, row_ > 0);
    // The scan has just shown the first gauge on the line, and no earlier one has to leave.
    if (row_ == 0)
        arrive();
    else
        leave();
}

void Commissioning::nextGauge()
{
    if (state_ != State::WaitOperator)
        return;
    // Here the ID goes out once as an ordinary step; without an answer the row fails, where
    // arrive() would ask again.
    startRow();
    sendStep();
}

void Commissioning::startRow()
{
    rows_[row_].started = true;
    emit rowStarted(row_);
}

bool Commissioning::waitedTooLong()
{
    // Looked at before each request of the wait, so the plan gives up at the next attempt past the
    // limit. On true the plan is already finished and the caller must return.
    if (waited_.elapsed() <= qint64(waitSeconds_) * 1000)
        return false;
    finish(End::GaveUp, QStringLiteral("等待下一台仪表超过 %1 s").arg(waitSeconds_));
    return true;
}

void Commissioning::leave()
{
    state_ = State::Leaving;
    if (waitedTooLong())
        return;
    // Asks under the previous row's ID, which that gauge has confirmed, so this needs row_ to be
    // at least 1. A request number of 0 means the port refused.
    if (!(waiting_ = session_.send("read", rows_[row_ - 1].plan.id)))
        finish(End::Refused);
}

void Commissioning::arrive()
{
    state_ = State::Arriving;
    if (waitedTooLong())
        return;
    rows_[row_].settings[0].sent = true;
    if (!(waiting_ = session_.send("setID", rows_[row_].plan.id)))
        finish(End::Refused);
}

void Commissioning::sendStep()
{
    state_ = State::Setting;
    Row &r = rows_[row_];
    if (step_ >= r.settings.size()) {
        read();
        return;
    }
    Step &s = r.settings[step_];
    s.sent = true;
    // send() takes both values whatever the keyword; the one not being set gets a fixed 1 or 0.
    const std::int32_t damping = s.what == level::Setting::Damping ? s.value : 1;
    const std::int32_t upload = s.what == level::Setting::UploadInterval ? s.value : 0;
    if (!(waiting_ = session_.send(KeywordOf(s.what), r.plan.id, damping, upload)))
        finish(End::Refused);
}

void Commissioning::read()
{
    state_ = State::Reading;
    rows_[row_].readSent = true;
    if (!(waiting_ = session_.send("read", rows_[row_].plan.id)))
        finish(End::Refused);
}

void Commissioning::onSettled(const SettingRecord &record)
{
    if (waiting_ == 0 || record.request != waiting_ || (state_ != State::Arriving && state_ != State::Setting))
        return;
    // Cleared before anything is sent below, as that stores the number of the next request here.
    waiting_ = 0;
    if (state_ == State::Arriving) {
        // Nobody yet: the ID frame again, until a gauge takes it.
        if (record.outcome == level::EchoVerdict::Unanswered) {
            arrive();
            return;
        }
        // Any answer shows that a gauge is there, even one with a different value; the row then
        // starts and the outcome is judged below like any other step.
        startRow();
    }
    // step_ is still 0 after an arrival, so the ID's outcome lands in the first step.
    Step &s = rows_[row_].settings[step_];
    s.outcome = record.outcome;
    s.echoCode = record.echoCode;
    s.echoValue = record.echoValue;
    emit rowChanged(row_);
    if (!running())
        return;
    // The remaining settings and the reading are not sent, and their steps keep the outcome they
    // had.
    if (s.outcome != level::EchoVerdict::Confirmed) {
        endRow();
        return;
    }
    ++step_;
    sendStep();
}

void Commissioning::onChunk(const ReceivedChunk &chunk)
{
    for (const DecodedReply &r : chunk.replies) {
        if (waiting_ == 0 || !r.answer.request || r.answer.request->number != waiting_)
            continue;
        waiting_ = 0;
        if (state_ == State::Leaving) {
            // Still there: look again in a while.
            poll_->start(PollMs);
        } else if (state_ == State::Reading) {
            Row &row = rows_[row_];
            row.readAnswered = true;
            // May be empty: the gauge then counts as having answered, but the row fails for want
            // of a level.
            row.level = r.level;
            if (r.answer.kind == level::RequestPairing::Match::Paired)
                row.replyMs = r.answer.ms;
            endRow();
        }
        // The rest of the chunk is passed over, since endRow() may already have begun another row
        // or finished the plan.
        return;
    }
}

void Commissioning::onUnanswered(const level::RequestPairing::Open &request)
{
    if (waiting_ == 0 || request.number != waiting_)
        return;
    // Silence is what leaving waits for: the old gauge is gone and the ID frame can go out. While
    // reading, it ends the row with readAnswered still false. Unanswered settings are handled in
    // onSettled().
    if (state_ == State::Leaving) {
        waiting_ = 0;
        emit waitingForGauge(row_, false);
        arrive();
    } else if (state_ == State::Reading) {
        waiting_ = 0;
        endRow();
    }
}

void Commissioning::endRow()
{
    Row &r = rows_[row_];
    r.done = true;
    waiting_ = 0;
    session_.journal().note(buslines::RowDone(row_, r));
    emit rowDone(row_);
    // A receiver of rowDone may have stopped the plan, and then no further row may begin.
    if (!running())
        return;
    // leave() recognises the old gauge by its planned ID. If that ID was not taken, the gauge
    // would be silent under it and seem to have left while still connected.
    if (next_ == Next::Auto && r.settings[0].outcome != level::EchoVerdict::Confirmed) {
        finish(End::IdUnconfirmed,
               QStringLiteral("第%1行的 ID 未确认，下一台的 ID 帧会再次到达这台仪表").arg(row_ + 1));
        return;
    }
    if (row_ + 1 < rows_.size())
        beginRow(row_ + 1);
    else
        finish(End::Done);
}

void Commissioning::stop()
{
    if (running())
        finish(End::Stopped);
}

void Commissioning::finish(End end, const QString &why)
{
    // Set before the scan is stopped and the signal goes out, so that handlers called from here on
    // find the plan over.
    state_ = State::Idle;
    waiting_ = 0;
    poll_->stop();
    if (scan_) {
        // stop() emits the scan's finished signal before it returns; the handler in start() then
        // does nothing, which leaves the deletion to the line after it.
        BusScan *scan = std::exchange(scan_, nullptr);
        scan->stop();
        scan->deleteLater();
    }
    for (const auto &c : connections_)
        disconnect(c);
    connections_.clear();
    session_.journal().note(buslines::PlanEnded(rows_, end, why));
    emit finished(end, why);
}
