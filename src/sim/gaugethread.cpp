/*
 * Runs a simulated gauge on its own thread, with start and stop each waiting for the gauge to
 * finish that step there. Both must therefore be called from another thread. The members are set
 * only once the gauge has started, so thread_ tells whether it runs.
 */
#include "gaugethread.h"

#include <QThread>

GaugeThread::GaugeThread(const SimOptions &options) : options_(options) {}

GaugeThread::~GaugeThread() { stop(); }

bool GaugeThread::start(QString *error)
{
    if (thread_) {
        *error = QStringLiteral("the simulated gauge is already running");
        return false;
    }
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("simulated gauge"));
    auto *gauge = new SimulatedGauge(options_);
    gauge->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::finished, gauge, &QObject::deleteLater);
    thread->start();

    bool ok = false;
    QString path;
    // Blocking keeps error, ok and path valid while the gauge's thread writes to them.
    QMetaObject::invokeMethod(
        gauge,
        [&] {
            ok = gauge->start(error);
            path = gauge->portPath();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        // The gauge is deleted as the thread finishes, and the thread must end before its QThread
        // object goes.
        thread->quit();
        thread->wait();
        return false;
    }
    thread_ = std::move(thread);
    gauge_ = gauge;
    portPath_ = path;
    return true;
}

void GaugeThread::stop()
{
    if (!thread_)
        return;
    // Its timers and notifier belong to its thread: they stop there.
    QMetaObject::invokeMethod(
        gauge_, [g = gauge_] { g->stop(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    thread_.reset();
    gauge_ = nullptr;
    portPath_.clear();
}
