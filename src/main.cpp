#include "sim.h"
#include "ui.h"
#include "uUtils.h"
#include "version.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Qt's own options, which QApplication takes out of the arguments. The
// command line is checked before there is an application object that could
// want a display, so they are known here too; --help-all lists them.
struct QtOption {
    const char *name;
    const char *value; // nullptr: a switch
    const char *text;
};
const QtOption QtOptions[] = {
    {"platform", "name[:options]", "The window system plugin: xcb, wayland, offscreen, windows ..."},
    {"platformpluginpath", "path", "Where the platform plugins are."},
    {"platformtheme", "theme", "The platform theme."},
    {"plugin", "plugin", "An additional plugin to load; may be given more than once."},
    {"qwindowgeometry", "geometry", "The main window's geometry, as 800x600+50+50."},
    {"qwindowicon", "icon", "The default window icon."},
    {"qwindowtitle", "title", "The main window's title."},
    {"reverse", nullptr, "Lays the window out from right to left."},
    {"session", "session", "Restores an earlier session."},
    {"style", "style", "The widget style, such as Fusion."},
    {"stylesheet", "file", "A Qt style sheet to apply."},
    {"widgetcount", nullptr, "Reports at the end how many widgets were left."},
    {"display", "display", "X11: the display, instead of $DISPLAY."},
    {"name", "name", "X11: the instance name."},
    {"nograb", nullptr, "X11: never grab the mouse."},
    {"dograb", nullptr, "X11: grab the mouse even under a debugger."},
    {"visual", "id", "X11: the visual to use."},
    {"geometry", "geometry", "X11: as -qwindowgeometry."},
    {"icon", "icon", "X11: as -qwindowicon."},
    {"title", "title", "X11: as -qwindowtitle."},
};

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Displays version information.")};
    QCommandLineOption simulate{QStringLiteral("simulate"),
                                QStringLiteral("Starts a simulated gauge on a pseudo-terminal; its port is listed.")};

    // Bad usage prints the parser's message and exits 1; --help and
    // --version print and exit 0. None of it needs a display.
    explicit CommandLine(const QCoreApplication &app)
    {
        parser.setApplicationDescription(
            QStringLiteral("Commissions and tests a liquid-level gauge on a serial port."));
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions); // -platform, as Qt has it
        parser.addHelpOption();
        parser.addOption(version);
        parser.addOption(simulate);
        const QStringList args = QCoreApplication::arguments();
        const bool helpAll = args.contains(QStringLiteral("--help-all")) || args.contains(QStringLiteral("-help-all"));
        for (const QtOption &q : QtOptions) {
            QCommandLineOption o(QString::fromLatin1(q.name), QString::fromLatin1(q.text));
            if (q.value)
                o.setValueName(QString::fromLatin1(q.value));
            if (!helpAll)
                o.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(o);
        }
        parser.process(app);
        if (parser.isSet(version)) {
            std::fputs("level-console " LEVEL_VERSION "\n" LEVEL_LICENSE_NOTICE, stdout);
            std::exit(0);
        }
        if (!parser.positionalArguments().isEmpty()) {
            std::fprintf(stderr, "level-console: unexpected argument '%s' (see --help)\n",
                         qPrintable(parser.positionalArguments().constFirst()));
            std::exit(1);
        }
    }
};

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
    bool simulate = false;
    {
        int n = argc;
        QCoreApplication app(n, argv);
        const CommandLine cl(app);
        simulate = cl.parser.isSet(cl.simulate);
    }
    LevelApplication app(argc, argv);
    // Before the windows, so it ends after them: the port closes first.
    GaugeThread gauge;
    if (simulate)
        StartSimulatedGauge(gauge);
    auto form2 = std::make_unique<TForm2>();
    auto help = std::make_unique<ThelpForm>();
    form2->show();
    return app.exec();
}
