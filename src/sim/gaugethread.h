// A simulated gauge on a thread of its own, so that a busy window does not
// delay its answers. The thread is owned as TComm owns its port's: start()
// makes it, stop() (or the destructor) stops the gauge and joins it.
#pragma once

#include "simulatedgauge.h"

#include <QString>

#include <memory>

class QThread;

class GaugeThread {
public:
    explicit GaugeThread(const SimOptions &options = {});
    ~GaugeThread();
    GaugeThread(const GaugeThread &) = delete;
    GaugeThread &operator=(const GaugeThread &) = delete;

    // False with the reason when the gauge could not open its line; no
    // thread is left running then.
    bool start(QString *error);
    void stop();
    bool running() const { return thread_ != nullptr; }
    // Empty while not running.
    QString portPath() const { return portPath_; }

private:
    SimOptions options_;
    std::unique_ptr<QThread> thread_;
    SimulatedGauge *gauge_ = nullptr; // lives on thread_, deleted when it ends
    QString portPath_;
};
