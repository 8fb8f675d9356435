// The application object: fonts, the application's title, the top-level
// error report for anything an event handler lets escape, and the
// simulated gauge behind --simulate.
#pragma once

#include <QApplication>
#include <QLoggingCategory>

#include <memory>

class QLocale;
class QThread;
class SimulatedGauge;

// The console's log: reasons that its boxes do not show. Debug messages are
// off unless QT_LOGGING_RULES="level.ui.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcUi)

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

// --help and --version print and exit; called before the application
// object, as they need no display.
void AnswerHelpAndVersion(int argc, char **argv);

// Qt's own translations for locale, Chinese where Qt has none for it.
// False: none installed (the message is in the log).
bool InstallQtTranslations(const QLocale &locale);
