/*
 * Plays one or more gauges at the far end of a pseudo-terminal. Bytes from the port wake
 * readCommands(), which has them cut into frames and hands each frame to the gauges now on the
 * line. Their replies pass through sendReply() into a queue of timed segments, and drain() writes
 * each segment once its moment has come. Unasked levels from the upload timer join the same queue,
 * while random noise goes straight to the port. Due times are milliseconds on clock_, which starts
 * in the constructor; no command is heard until start() has succeeded.
 */
#include "simulatedgauge.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcSim, "level.sim", QtInfoMsg)
} // namespace

SimulatedGauge::SimulatedGauge(const SimOptions &options, QObject *parent)
    : QObject(parent), options_(options), drainTimer_(new QTimer(this)), uploadTimer_(new QTimer(this)),
      noiseTimer_(new QTimer(this))
{
    // At least one ID must exist: the division by n below and model() both rely on it.
    if (options_.ids.empty())
        options_.ids = {1};
    if (options_.line > 0)
        options_.ids.assign(std::size_t(options_.line), options_.ids.front());
    const auto n = static_cast<double>(options_.ids.size());
    // The second argument spreads the gauges evenly over 0 to 1: four of them get 0, 0.25, 0.5 and
    // 0.75. models_ is not resized after this loop, so the pointers onLine() hands out stay valid.
    for (std::size_t k = 0; k < options_.ids.size(); ++k)
        models_.emplace_back(options_.ids[k], static_cast<double>(k) / n);
    lineAt_ = options_.line > 0 ? 0 : -1;
    // Single shot, because drain() arms it anew for whichever segment is then at the front.
    drainTimer_->setSingleShot(true);
    drainTimer_->setTimerType(Qt::PreciseTimer);
    connect(drainTimer_, &QTimer::timeout, this, &SimulatedGauge::drain);
    uploadTimer_->setTimerType(Qt::PreciseTimer);
    connect(uploadTimer_, &QTimer::timeout, this, &SimulatedGauge::upload);
    noiseTimer_->setTimerType(Qt::PreciseTimer);
    connect(noiseTimer_, &QTimer::timeout, this, &SimulatedGauge::sendNoise);
    clock_.start();
}

SimulatedGauge::~SimulatedGauge() { stop(); }

// The port is opened first because the notifier needs its handle. The upload timer is not started
// here: syncUploadTimer() does that once a command has set an interval.
bool SimulatedGauge::start(QString *error)
{
    if (!pty_.open(error)) {
        qCDebug(lcSim) << "no pseudo-terminal:" << *error;
        return false;
    }
    notifier_ = new QSocketNotifier(pty_.handle(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SimulatedGauge::readCommands);
    if (options_.noiseRate > 0)
        noiseTimer_->start(10);
    return true;
}

void SimulatedGauge::stop()
{
    quiet();
    pty_.close();
}

// Replies still queued are discarded, not sent. Deleting a null notifier does nothing, so this may
// run again, as when stop() follows a hang-up.
void SimulatedGauge::quiet()
{
    delete notifier_;
    notifier_ = nullptr;
    drainTimer_->stop();
    uploadTimer_->stop();
    noiseTimer_->stop();
    queue_.clear();
}

double SimulatedGauge::now() const { return static_cast<double>(clock_.elapsed()) / 1000.0; }

void SimulatedGauge::readCommands()
{
    const QByteArray bytes = pty_.readAvailable();
    if (bytes.isEmpty())
        return;
    // Frames are searched for in the model; this is only for looking back.
    received_ += bytes;
    receivedTotal_ += bytes.size();
    // Drops the oldest bytes: with 4000 kept and 200 new ones, the first 104 go.
    if (received_.size() > ReceivedKept)
        received_.remove(0, received_.size() - ReceivedKept);
    emit log(QStringLiteral("rx %1").arg(QString::fromLatin1(bytes.toHex(' ').toUpper())));
    const qint32 speed = pty_.lineSpeed(); // 0: not known, taken as right
    if (options_.baud > 0 && speed != 0 && speed != options_.baud) {
        // Sent at another speed, the bytes arrive as garbage.
        emit log(QStringLiteral("sent at %1 baud, not understood at %2").arg(speed).arg(options_.baud));
        pending_.clear();
        return;
    }
    for (const QByteArray &frame : GaugeModel::TakeFrames(pending_, bytes)) {
        // Gauges of one ID answer at the same moment: on the line their
        // replies are one, garbled where they differ.
        std::vector<std::pair<int, GaugeModel::Reply>> together;
        // Asked anew for each frame, since the frame before may have taken the gauge off the line;
        // the rest of the batch then goes unanswered.
        const std::vector<GaugeModel *> here = onLine();
        for (GaugeModel *model : here) {
            for (const GaugeModel::Reply &r : model->answer(frame, now())) {
                QByteArray frames = r.frame;
                // A burst repeats level replies with fresh readings in one write.
                if (r.frame.startsWith("*RFV") || r.frame.startsWith("*CFV"))
                    for (int k = 1; k < options_.burst; ++k)
                        frames += r.frame.startsWith("*RFV") ? model->levelReply(now()) : r.frame;
                auto same = std::find_if(together.begin(), together.end(),
                                         [&](const auto &t) { return t.first == model->id(); });
                if (same == together.end()) {
                    together.emplace_back(model->id(), GaugeModel::Reply{frames, r.what});
                    continue;
                }
                QByteArray &mixed = same->second.frame;
                // A bit survives only if both replies have it set: '5' (0x35) and '6' (0x36) give
                // '4' (0x34). The result keeps the first reply's length.
                for (qsizetype i = 0; i < std::min(mixed.size(), frames.size()); ++i)
                    mixed[i] = char(mixed[i] & frames[i]);
                same->second.what = QStringLiteral("replies of two gauges at ID %1 at once").arg(model->id());
            }
        }
        for (const auto &[id, r] : together)
            sendReply(r.frame, r.what, frame.size());
        if (lineAt_ >= 0 && !here.empty()) {
            const QByteArray code = frame.mid(2, 2);
            // Stays set until the next gauge comes on, so a DO or RY answered before any ID does
            // not end this gauge's turn.
            tookId_ = tookId_ || (code == "ID" && !together.empty());
            if (tookId_ && (code == "DO" || code == "RY") && !together.empty()) {
                // Done with: the operator takes it off and puts on the next.
                emit log(QStringLiteral("gauge %1 of %2 leaves the line with ID %3")
                             .arg(lineAt_ + 1)
                             .arg(options_.line)
                             .arg(here.front()->id()));
                // The successor is kept apart because lineAt_ must be -1 during the swap: that is
                // what leaves onLine() empty and commands unanswered for SwapMs.
                lineNext_ = lineAt_ + 1;
                lineAt_ = -1;
                emit lineChanged(0);
                QTimer::singleShot(SwapMs, this, &SimulatedGauge::nextOnLine);
            }
        }
    }
    // Any of the frames may have changed the interval, or emptied the line, which stops the
    // uploads.
    syncUploadTimer();
}

std::vector<GaugeModel *> SimulatedGauge::onLine()
{
    std::vector<GaugeModel *> here;
    if (options_.line == 0) {
        for (GaugeModel &m : models_)
            here.push_back(&m);
    } else if (lineAt_ >= 0) {
        here.push_back(&models_[std::size_t(lineAt_)]);
    }
    return here;
}

void SimulatedGauge::nextOnLine()
{
    const int next = lineNext_;
    // No lineChanged here: the 0 was already sent when the last gauge left.
    if (next >= options_.line) {
        lineAt_ = -1;
        emit log(QStringLiteral("the line is empty"));
        return;
    }
    lineAt_ = next;
    tookId_ = false;
    emit log(QStringLiteral("gauge %1 of %2 comes onto the line at ID %3")
                 .arg(next + 1)
                 .arg(options_.line)
                 .arg(models_[std::size_t(next)].id()));
    emit lineChanged(next + 1);
}

void SimulatedGauge::syncUploadTimer()
{
    // The interval's frame carries no ID: every gauge on the line has the same.
    const std::vector<GaugeModel *> here = onLine();
    const int interval = here.empty() ? 0 : here.front()->uploadInterval();
    // An unchanged interval leaves the timer alone; restarting it at every command would keep
    // putting off the next upload.
    if (interval == uploadShown_)
        return;
    uploadShown_ = interval;
    if (interval > 0)
        uploadTimer_->start(interval * 1000);
    else
        uploadTimer_->stop();
}

void SimulatedGauge::upload()
{
    for (GaugeModel *model : onLine())
        if (model->uploadInterval() > 0)
            sendReply(model->levelReply(now()), QStringLiteral("upload"), 0);
}

// Rounded up to whole milliseconds: 14 bytes at 9600 baud take 14.58 ms and count as 15.
qint64 SimulatedGauge::lineMs(qsizetype bytes) const
{
    // 8N1: ten bits a byte.
    return options_.baud > 0 ? (bytes * 10 * 1000 + options_.baud - 1) / options_.baud : 0;
}

void SimulatedGauge::sendReply(QByteArray frames, const QString &what, qsizetype requestBytes)
{
    auto *rng = QRandomGenerator::global();
    if (options_.badSumPercent > 0 && rng->bounded(100) < options_.badSumPercent) {
        // Must come before the noise is prepended, as index 13 counts from the start of the frame;
        // frames needs at least 14 bytes. In a burst only the first frame is altered.
        frames[13] = frames[13] == '0' ? '1' : '0';
    }
    QByteArray noise;
    for (int k = 0; k < options_.noise; ++k)
        noise += static_cast<char>(rng->bounded(256));
    noise += options_.prefix;
    frames.prepend(noise);

    // The request's last byte arrives, the gauge thinks, then its reply takes
    // the line behind any reply still on it; the bytes come out at its end.
    const qint64 t = clock_.elapsed();
    // At 9600 baud, an 8-byte request handled at 1000 with a 10 ms delay gives 1000 + 9 + 10 =
    // 1019, and a 14-byte reply is due at 1034. If the last queued segment is due at 1030, the
    // reply starts there and is due at 1045.
    const qint64 start =
        std::max(t + lineMs(requestBytes) + options_.delayMs, queue_.empty() ? 0 : queue_.back().dueMs);
    const qint64 due = start + lineMs(frames.size());
    emit log(QStringLiteral("tx %1 (%2)").arg(QString::fromLatin1(frames.toHex(' ').toUpper()), what));
    if (options_.splitMs > 0 && frames.size() > noise.size() + 8) {
        // Noise and prefix do not count towards the 8 bytes. Only the second part ends the reply,
        // so a split one is still counted once.
        const qsizetype cut = noise.size() + 8;
        queue_.push_back({due, frames.left(cut), false});
        queue_.push_back({due + options_.splitMs, frames.mid(cut), true});
    } else {
        queue_.push_back({due, frames, true});
    }
    drain();
}

void SimulatedGauge::drain()
{
    // Each reply starts no earlier than the last queued segment is due, so the queue is in time
    // order and looking at its front is enough.
    while (!queue_.empty() && queue_.front().dueMs <= clock_.elapsed()) {
        const Segment s = queue_.front();
        queue_.pop_front();
        send(s.bytes);
        // The count is at least 1 here, so a hangupAfter of 0 never matches.
        if (s.endsReply && ++repliesSent_ == options_.hangupAfter) {
            // A pty drops unread input when its master closes: give the last
            // reply time to be read, as a cable pulled a moment later would.
            quiet();
            QTimer::singleShot(100, this, [this] {
                emit log(QStringLiteral("hanging up after %1 replies").arg(repliesSent_));
                qCDebug(lcSim) << "hanging up after" << repliesSent_ << "replies";
                pty_.close();
                emit hungUp();
            });
            return;
        }
    }
    if (!queue_.empty())
        drainTimer_->start(static_cast<int>(std::max<qint64>(0, queue_.front().dueMs - clock_.elapsed())));
}

void SimulatedGauge::sendNoise()
{
    // Called every 10 ms, a hundred times a second: a rate of 250 gives 3 bytes a call. The added
    // 1 keeps rates below 100 from sending nothing.
    QByteArray noise(options_.noiseRate / 100 + 1, '\0');
    for (char &c : noise)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    send(noise);
}

void SimulatedGauge::send(const QByteArray &bytes)
{
    // A gauge's line does not wait for a reader: what the port's buffer
    // cannot take is lost, as it would be on a real line.
    const qsizetype n = pty_.offer(bytes);
    if (n < 0) // hung up
        return;
    if (n == bytes.size()) {
        if (dropping_)
            emit log(QStringLiteral("the line is read again; %1 bytes dropped so far").arg(dropped_));
        dropping_ = false;
        return;
    }
    // If 12 of 20 bytes fit, 8 are added. dropping_ limits the log to one line when the loss
    // begins and one when a write fits whole again.
    dropped_ += bytes.size() - n;
    if (!dropping_) {
        emit log(QStringLiteral("nobody reads the line: dropping what does not fit"));
        qCDebug(lcSim) << "nobody reads" << pty_.portPath() << "- dropping what does not fit";
    }
    dropping_ = true;
}
