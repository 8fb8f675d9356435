// The application object: fonts, the application's title, the top-level
// error report for anything an event handler lets escape, and the
// simulated gauge behind --simulate.
#pragma once

#include <QApplication>

#include <memory>

class QThread;
class SimulatedGauge;

class LevelApplication : public QApplication {
    Q_OBJECT

public:
    LevelApplication(int &argc, char **argv);
    ~LevelApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // The simulated gauge's port, empty without --simulate.
    QString simulatedPort() const { return simulatedPort_; }

private:
    void startSimulatedGauge();

    QThread *simThread_ = nullptr;
    SimulatedGauge *gauge_ = nullptr;
    QString simulatedPort_;
};

// Maps the design's font faces to installed ones with the same role.
void InstallFontSubstitutes();
