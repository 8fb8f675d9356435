/*
 * Runs the exchange with gauges on one port: sends requests, decodes the chunks that come in,
 * pairs replies with open requests and keeps the journal. A request gets its number in send();
 * later receive() settles it by a reply, or the single-shot timer or a lost port settles it as
 * unanswered. Settings are also kept as records, whose outcome settle() fills in. Sending,
 * receiving and expiry all move the next deadline, so each re-arms the timer.
 */
#include "gaugesession.h"
#include "uMakeCmd.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>
#include <cmath>

Q_LOGGING_CATEGORY(lcSession, "level.session", QtInfoMsg)

GaugeSession::GaugeSession(QObject *parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &GaugeSession::expire);
    // A loss leaves open_ set, so the port can come back without a new open(). Open requests are
    // settled before linkLost() goes out.
    connect(&comm_, &TComm::PortHungUp, this, [this] {
        journal_.hungUp(comm_.CommName);
        // What went out before the loss is answered by nobody: the line
        // that comes back is a new one.
        settleUnanswered(pairing_.expireAll());
        emit linkLost();
    });
    connect(&comm_, &TComm::PortReopened, this, [this] {
        journal_.returned(comm_.CommName);
        emit linkBack();
    });
    connect(&journal_, &Journal::opened, this, &GaugeSession::journalOpened);
    connect(&journal_, &Journal::failed, this, &GaugeSession::journalFailed);
}

GaugeSession::~GaugeSession() = default;

// Only open() reads the target, so a change made while the port is open waits for the next open().
// An empty target starts no journal.
void GaugeSession::setJournalFolder(const QString &folder)
{
    journalTarget_ = folder;
    journalAppends_ = false;
}

void GaugeSession::setJournalFile(const QString &file)
{
    journalTarget_ = file;
    journalAppends_ = true;
}

void GaugeSession::setAnswerMs(int ms) { pairing_.setTimeoutMs(ms); }

// Depends on the baud rate and on the port, so open() and reopenAt() both ask again after
// OpenPort().
double GaugeSession::floorMs() const { return level::EarliestReplyMs(comm_.LineTimed() ? comm_.BaudRate : 0); }

bool GaugeSession::open(QString *why)
{
    // Opening an open session first ends it, with its journal entry and its waiting requests.
    close();
    try {
        comm_.OpenPort();
    } catch (const CommError &e) {
        if (why)
            *why = QString::fromUtf8(e.what());
        return false;
    }
    open_ = true;
    pairing_.setFloorMs(floorMs());
    if (!journalTarget_.isEmpty()) {
        if (journalAppends_)
            journal_.startInFile(journalTarget_, comm_.CommName, comm_.BaudRate);
        else
            journal_.startInFolder(journalTarget_, comm_.CommName, comm_.BaudRate);
    }
    return true;
}

bool GaugeSession::reopenAt(qint32 baud, QString *why)
{
    if (!open_) {
        comm_.BaudRate = baud;
        return open(why);
    }
    if (comm_.BaudRate == baud)
        return true;
    comm_.ClosePort();
    // Unlike a lost port, a change of baud rate discards open requests without emitting
    // unanswered() or settling their records.
    pairing_.drop();
    comm_.BaudRate = baud;
    try {
        comm_.OpenPort();
    } catch (const CommError &e) {
        // The session now counts as closed, but comm_ keeps the new baud rate, which the next
        // open() will use.
        open_ = false;
        journal_.closed(comm_.CommName);
        if (why)
            *why = QString::fromUtf8(e.what());
        return false;
    }
    pairing_.setFloorMs(floorMs());
    journal_.baudChanged(baud);
    armTimer();
    return true;
}

void GaugeSession::close(const QString &cause)
{
    if (open_)
        journal_.closed(comm_.CommName, cause);
    comm_.ClosePort();
    open_ = false;
    // What waits now can never be answered; the journal says why.
    pairing_.drop();
    timer_->stop();
}

std::uint64_t GaugeSession::send(std::string_view keyword, std::int32_t deviceId, std::int32_t damping,
                                 std::int32_t uploadInterval)
{
    // The frame is left in level::CmdBuffer, so it has to be written and journalled before another
    // request is built.
    level::BuildRequest(keyword, deviceId, damping, uploadInterval);
    const level::Request request = level::RequestOf(keyword, deviceId, damping, uploadInterval);
    // Timed from before the hand-over: once the port has the frame, the
    // gauge may answer before this thread runs again.
    const Clock::time_point at = clock_();
    if (!comm_.WriteBytes(level::CmdBuffer, level::CmdLength)) {
        qCDebug(lcSession) << "the" << QByteArray(keyword.data(), qsizetype(keyword.size()))
                           << "request was not sent"; // the reason is in level.serial
        return 0;
    }
    if (request.setting)
        journal_.setting(request.setting->what, request.setting->value);
    journal_.tx(level::CmdBuffer, level::CmdLength);
    const std::uint64_t number = pairing_.sent(request, at);
    if (request.setting) {
        // The oldest record makes room even if it is still waiting; settle() then finds nothing
        // for it.
        if (settings_.size() >= size_t(MaxSettingsKept))
            settings_.erase(settings_.begin());
        settings_.push_back({number, QDateTime::currentMSecsSinceEpoch(), *request.setting, {}, {}, {}});
    }
    armTimer();
    emit sent(number, request);
    return number;
}

void GaugeSession::listen()
{
    // Each call adds a connection, so calling this twice would handle every chunk twice.
    connect(&comm_, &TComm::OnReceiveData, this,
            [this](QObject *, const char *buffer, quint16 length) { receive(buffer, length); });
}

std::vector<DecodedReply> DecodeChunk(const std::uint8_t *bytes, quint16 length)
{
    std::vector<DecodedReply> replies;
    // The callback cannot end the scan, so after a level that does not convert the remaining
    // frames are passed over. Of three frames with a bad second one, two replies come back, the
    // second with levelError.
    bool stop = false;
    level::ScanChunkAt(bytes, length, [&](std::size_t offset, const level::ReplyFrame &frame) {
        if (stop)
            return;
        DecodedReply r;
        r.offset = offset;
        r.frame = frame;
        r.code = level::ReplyCodeOf(frame);
        r.id = level::ReplyIdText(frame);
        r.value = level::ReplyValueText(frame);
        try {
            r.level = level::ReplyLevel(frame);
        } catch (const level::ConversionError &e) {
            r.levelError = e.what();
            stop = true;
        }
        replies.push_back(std::move(r));
    });
    return replies;
}

ReceivedChunk GaugeSession::receive(const char *buffer, quint16 length)
{
    ReceivedChunk chunk;
    if (length > MaxChunkLength) {
        qCDebug(lcSession) << "dropped a chunk of" << length << "bytes, more than" << MaxChunkLength;
        return chunk;
    }
    // Taken once, before decoding: all frames of the chunk share this arrival time, and the
    // decoding does not lengthen their reply times.
    chunk.at = clock_();
    chunk.atMs = QDateTime::currentMSecsSinceEpoch();
    chunk.bytes = QByteArray(buffer, length);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(chunk.bytes.constData());
    chunk.damaged = level::DamagedFrames(bytes, length);
    chunk.replies = DecodeChunk(bytes, length);
    for (DecodedReply &r : chunk.replies) {
        // As the log: the whole chunk for each frame in it.
        journal_.rx(chunk.bytes.constData(), length);
        lastReplyId_ = r.id;
        // A frame without a known code is journalled and reported but leaves the open requests
        // alone.
        if (r.code != level::ReplyCode::None)
            r.answer = pairing_.replied(r.frame, chunk.at);
        const auto &taken = r.answer.request;
        if (r.answer.kind == level::RequestPairing::Match::Unpaired)
            journal_.unpaired(QString::fromLatin1(level::ReplyCodeName(r.code)),
                              QString::fromLatin1(r.id.data(), qsizetype(r.id.size())), int(r.answer.fit));
        const level::SentSetting *settled = taken && taken->request.setting ? &*taken->request.setting : nullptr;
        if (r.code == level::ReplyCode::SID || r.code == level::ReplyCode::SZN)
            journal_.echo(QString::fromLatin1(level::ReplyCodeName(r.code)),
                          QString::fromLatin1(r.id.data(), qsizetype(r.id.size())),
                          QString::fromLatin1(r.value.data(), qsizetype(r.value.size())), r.answer.verdict, settled);
        if (settled)
            settle(taken->number, r.answer.verdict, &r);
    }
    armTimer();
    // Comes last, so for one chunk settingSettled() is emitted before received().
    emit received(chunk);
    return chunk;
}

void GaugeSession::settle(std::uint64_t request, level::EchoVerdict outcome, const DecodedReply *echo)
{
    for (auto it = settings_.rbegin(); it != settings_.rend(); ++it) {
        if (it->request != request)
            continue;
        it->outcome = outcome;
        if (echo) {
            it->echoCode = level::ReplyCodeName(echo->code);
            it->echoValue = echo->value;
        }
        emit settingSettled(*it);
        // A slot may have sent another setting and changed settings_, so the iterator must not be
        // used after the signal.
        return;
    }
}

void GaugeSession::expire() { settleUnanswered(pairing_.expire(clock_())); }

void GaugeSession::settleUnanswered(const std::vector<level::RequestPairing::Open> &gone)
{
    for (const level::RequestPairing::Open &o : gone) {
        if (o.request.setting) {
            journal_.unanswered(*o.request.setting);
            settle(o.number, level::EchoVerdict::Unanswered, nullptr);
        }
        emit unanswered(o);
    }
    // Armed after the signals, so requests sent by their slots are covered too.
    armTimer();
}

void GaugeSession::armTimer()
{
    const auto deadline = pairing_.nextDeadline();
    if (!deadline) {
        timer_->stop();
        return;
    }
    const double ms = std::chrono::duration<double, std::milli>(*deadline - clock_()).count();
    // Rounded up and one more, so that the timer does not fire before the deadline and find
    // nothing expired: 12.3 ms left gives 14. A deadline 5.2 ms past gives -4, held to 0, and
    // fires on the next turn of the event loop.
    timer_->start(std::max(0, int(std::ceil(ms)) + 1));
}

// None reads as still waiting, so a setting can be named before its reply is in.
QString GaugeSession::OutcomeName(level::EchoVerdict outcome)
{
    switch (outcome) {
    case level::EchoVerdict::None:
        return QStringLiteral("等待应答");
    case level::EchoVerdict::Confirmed:
        return QStringLiteral("已确认");
    case level::EchoVerdict::Differs:
        return QStringLiteral("应答不符");
    case level::EchoVerdict::Unanswered:
        return QStringLiteral("无应答");
    }
    return {};
}

QString GaugeSession::SettingTitle(level::Setting what)
{
    switch (what) {
    case level::Setting::Id:
        return QStringLiteral("设备ID");
    case level::Setting::Damping:
        return QStringLiteral("阻尼系数");
    case level::Setting::UploadInterval:
        return QStringLiteral("自动上传间隔");
    }
    return {};
}
