#include "simulatedgauge.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcSim, "level.sim", QtInfoMsg)
} // namespace

SimulatedGauge::SimulatedGauge(const SimOptions &options, QObject *parent)
    : QObject(parent), options_(options), model_(options.id), drainTimer_(new QTimer(this)),
      uploadTimer_(new QTimer(this)), noiseTimer_(new QTimer(this))
{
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
    if (received_.size() > ReceivedKept)
        received_.remove(0, received_.size() - ReceivedKept);
    emit log(QStringLiteral("rx %1").arg(QString::fromLatin1(bytes.toHex(' ').toUpper())));
    for (const GaugeModel::Reply &r : model_.receive(bytes, now())) {
        QByteArray frames = r.frame;
        // A burst repeats level replies with fresh readings in one write.
        if (r.frame.startsWith("*RFV") || r.frame.startsWith("*CFV"))
            for (int k = 1; k < options_.burst; ++k)
                frames += r.frame.startsWith("*RFV") ? model_.levelReply(now()) : r.frame;
        sendReply(frames, r.what);
    }
    syncUploadTimer();
}

void SimulatedGauge::syncUploadTimer()
{
    const int interval = model_.uploadInterval();
    if (interval == uploadShown_)
        return;
    uploadShown_ = interval;
    if (interval > 0)
        uploadTimer_->start(interval * 1000);
    else
        uploadTimer_->stop();
}

void SimulatedGauge::upload() { sendReply(model_.levelReply(now()), QStringLiteral("upload")); }

void SimulatedGauge::sendReply(QByteArray frames, const QString &what)
{
    auto *rng = QRandomGenerator::global();
    if (options_.badSumPercent > 0 && rng->bounded(100) < options_.badSumPercent) {
        frames[13] = frames[13] == '0' ? '1' : '0';
    }
    QByteArray noise;
    for (int k = 0; k < options_.noise; ++k)
        noise += static_cast<char>(rng->bounded(256));
    noise += options_.prefix;
    frames.prepend(noise);

    const qint64 t = clock_.elapsed();
    qint64 due = std::max(t + options_.delayMs, queue_.empty() ? 0 : queue_.back().dueMs);
    emit log(QStringLiteral("tx %1 (%2)").arg(QString::fromLatin1(frames.toHex(' ').toUpper()), what));
    if (options_.splitMs > 0 && frames.size() > noise.size() + 8) {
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
    while (!queue_.empty() && queue_.front().dueMs <= clock_.elapsed()) {
        const Segment s = queue_.front();
        queue_.pop_front();
        send(s.bytes);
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
    dropped_ += bytes.size() - n;
    if (!dropping_) {
        emit log(QStringLiteral("nobody reads the line: dropping what does not fit"));
        qCDebug(lcSim) << "nobody reads" << pty_.portPath() << "- dropping what does not fit";
    }
    dropping_ = true;
}
