#include "application.h"
#include "prompts.h"
#include "sim.h"
#include "uUtils.h"
#include "version.h"

#include <QCommandLineParser>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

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

Q_LOGGING_CATEGORY(lcUi, "level.ui", QtInfoMsg)

bool InstallQtTranslations(const QLocale &locale)
{
    // Qt's own texts (message box buttons, the file dialog) in the user's
    // language where Qt has it, else in the Chinese of the rest of the window.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(qApp);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir) &&
        !translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
        qCWarning(lcUi) << "no Qt translations in" << dir;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

namespace {

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Displays version information.")};
    QCommandLineOption simulate{QStringLiteral("simulate"),
                                QStringLiteral("Starts a simulated gauge on a pseudo-terminal; its port is listed.")};

    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Commissions and tests a liquid-level gauge on a serial port."));
        parser.addHelpOption();
        parser.addOption(version);
        parser.addOption(simulate);
    }

    void answerVersion() const
    {
        if (!parser.isSet(version))
            return;
        std::fputs("level-console " LEVEL_VERSION "\n" LEVEL_LICENSE_NOTICE, stdout);
        std::exit(0);
    }
};

} // namespace

void AnswerHelpAndVersion(int argc, char **argv)
{
    int n = argc;
    QCoreApplication app(n, argv);
    CommandLine cl;
    cl.parser.parse(app.arguments()); // other errors wait for the real start, where Qt has taken its own options
    cl.answerVersion();
    if (cl.parser.isSet(QStringLiteral("help-all")))
        cl.parser.process(app);
    if (cl.parser.isSet(QStringLiteral("help")))
        cl.parser.showHelp(0);
}

LevelApplication::LevelApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("level-console"));
    setApplicationDisplayName(QStringLiteral("level-console"));
    setApplicationVersion(QStringLiteral(LEVEL_VERSION));
    setDesktopFileName(QStringLiteral("level-console"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/level-console.svg")));
    CommandLine cl;
    cl.parser.process(*this); // --help and bad usage print and exit
    cl.answerVersion();
    if (!cl.parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "level-console: unexpected argument '%s' (see --help)\n",
                     qPrintable(cl.parser.positionalArguments().constFirst()));
        std::exit(1);
    }

    InstallQtTranslations(QLocale());
    InstallFontSubstitutes();
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPixelSize(11);
    setFont(base);
    if (cl.parser.isSet(cl.simulate))
        startSimulatedGauge();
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
