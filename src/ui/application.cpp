#include "application.h"
#include "prompts.h"
#include "sim.h"
#include "uUtils.h"

#include <QFontDatabase>
#include <QThread>

#include <cstdio>

void InstallFontSubstitutes()
{
#ifndef Q_OS_WIN // Windows has the design's faces; a substitute would shadow them
    // Without these Qt picks a Japanese face for Chinese text.
    const QStringList serif{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
                            QStringLiteral("WenQuanYi Micro Hei")};
    const QStringList sans{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")};
    const QStringList families = QFontDatabase::families();
    auto substitute = [&](const QString &face, const QStringList &with) {
        if (!families.contains(face, Qt::CaseInsensitive))
            QFont::insertSubstitutions(face, with);
    };
    substitute(QStringLiteral("SimSun"), serif);
    substitute(QStringLiteral("宋体"), serif);
    substitute(QStringLiteral("MS Sans Serif"), sans);
#endif
}

LevelApplication::LevelApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("level-console"));
    setApplicationDisplayName(QStringLiteral("level-console"));
    InstallFontSubstitutes();
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPixelSize(11);
    setFont(base);

    const QStringList args = arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--simulate")) {
            startSimulatedGauge();
        } else {
            std::fprintf(stderr, "level-console: unknown argument '%s' (only --simulate)\n", qPrintable(args[i]));
        }
    }
}

LevelApplication::~LevelApplication()
{
    if (simThread_) {
        QMetaObject::invokeMethod(gauge_, [g = gauge_] { g->stop(); }, Qt::BlockingQueuedConnection);
        simThread_->quit();
        simThread_->wait();
        delete simThread_;
    }
}

void LevelApplication::startSimulatedGauge()
{
    // Its own thread, so a busy window does not delay the gauge's answers.
    simThread_ = new QThread;
    simThread_->setObjectName(QStringLiteral("simulated gauge"));
    gauge_ = new SimulatedGauge;
    gauge_->moveToThread(simThread_);
    connect(simThread_, &QThread::finished, gauge_, &QObject::deleteLater);
    simThread_->start();
    QString error;
    bool ok = false;
    QMetaObject::invokeMethod(gauge_, [&] { ok = gauge_->start(&error); }, Qt::BlockingQueuedConnection);
    if (!ok) {
        std::fprintf(stderr, "level-console: no simulated gauge: %s\n", qPrintable(error));
        return;
    }
    simulatedPort_ = gauge_->portPath();
    SetExtraPortName(simulatedPort_);
    std::fprintf(stderr, "level-console: simulated gauge on %s\n", qPrintable(simulatedPort_));
}

bool LevelApplication::notify(QObject *receiver, QEvent *event)
{
    // Handlers are guarded where they are connected; this catches the rest.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportFailure(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportFailure(QStringLiteral("unknown failure"));
    }
    return false;
}
