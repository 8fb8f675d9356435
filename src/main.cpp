#include "sim.h"
#include "ui.h"
#include "uUtils.h"
#include "version.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <memory>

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

// --help and --version print and exit before the application object, as
// they need no display.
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

// The gauge's port joins the port list; without it the console still starts.
void StartSimulatedGauge(GaugeThread &gauge)
{
    QString error;
    if (!gauge.start(&error)) {
        std::fprintf(stderr, "level-console: no simulated gauge: %s\n", qPrintable(error));
        return;
    }
    SetExtraPortName(gauge.portPath());
    std::fprintf(stderr, "level-console: simulated gauge on %s\n", qPrintable(gauge.portPath()));
}

} // namespace

int main(int argc, char **argv)
{
    AnswerHelpAndVersion(argc, argv);
    CommandLine cl;
    LevelApplication app(argc, argv, [&cl](QCoreApplication &qt) {
        cl.parser.process(qt); // bad usage prints and exits
        cl.answerVersion();
        if (!cl.parser.positionalArguments().isEmpty()) {
            std::fprintf(stderr, "level-console: unexpected argument '%s' (see --help)\n",
                         qPrintable(cl.parser.positionalArguments().constFirst()));
            std::exit(1);
        }
    });
    // Before the windows, so it ends after them: the port closes first.
    GaugeThread gauge;
    if (cl.parser.isSet(cl.simulate))
        StartSimulatedGauge(gauge);
    auto form2 = std::make_unique<TForm2>();
    auto help = std::make_unique<ThelpForm>();
    form2->show();
    return app.exec();
}
