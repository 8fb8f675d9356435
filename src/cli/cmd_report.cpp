// levelctl report: the commissioning report from journal files, as the
// console's 生成报告 makes it.
#include "bustable.h"
#include "commands.h"
#include "levelctl.h"
#include "output.h"
#include "report.h"
#include "savefile.h"
#include "version.h"

#include <QApplication>

#include <ostream>
#include <utility>

namespace levelctl {

namespace {

// The report's fonts and its chart need a GUI application, but no window:
// the minimal platform with the system's fonts runs without a display.
void GuiApp()
{
    // QApplication keeps references to argc and argv instead of copying them, so all of these are
    // static: they must stay valid as long as the application object does, which is never deleted
    // here.
    static int argc = 3;
    static char name[] = "levelctl", option[] = "-platform", platform[] = "minimal:enable_fonts";
    static char *argv[] = {name, option, platform, nullptr};
    // Qt allows one application object in a process, so an existing one is kept.
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

// An option that was not given becomes an empty string.
QString Text(const Args &args, const char *name) { return QString::fromStdString(args.value(name, "")); }

} // namespace

// Everything that can be refused is refused before the PDF is built; the lines on stdout come only
// once the file is saved. A failed verdict still returns ExitOk: the exit code tells whether the
// report was made.
int CmdReport(const Args &args, Io io)
{
    if (args.positional().empty())
        throw UsageError("report needs one or more JOURNAL files");
    if (!args.has("output"))
        throw UsageError("-o REPORT.pdf is required");
    QStringList files;
    for (const std::string &f : args.positional())
        files << QString::fromStdString(f);
    const QString output = Text(args, "output");
    GuiApp();

    JournalReading reading = ReadJournal(files);
    // One refused file ends the command, even when others were given.
    if (reading.refused) {
        const JournalRefusal &r = *reading.refused;
        io.err << "levelctl: " << EscapedText(r.file.toStdString());
        // Without a positive line number the message names the file alone.
        if (r.line > 0)
            io.err << " 第 " << r.line << " 行";
        io.err << "：" << r.why.toStdString() << '\n';
        return ExitUsage;
    }
    ReportInput in;
    in.journal = std::move(reading.record);
    // The record has been moved into the input, so from here on it is read through this reference
    // and not through reading.
    const JournalRecord &journal = in.journal;
    // Only a warning: the report is still made from the lines that could be placed.
    if (journal.unplaced > 0)
        io.err << "levelctl: " << journal.unplaced
               << " journal line(s) could not be placed in the report, the first at "
               << EscapedText(journal.firstUnplacedFile.toStdString()) << " line " << journal.firstUnplacedLine << '\n';
    for (const QString &m : journal.missing)
        io.err << "levelctl: the file it continues, " << EscapedText(m.toStdString()) << ", was not given\n";

    // Filled by position, so this order must match the members of details.
    in.details = {Text(args, "customer"), Text(args, "site"),     Text(args, "tag"),
                  Text(args, "serial"),   Text(args, "operator"), Text(args, "note")};
    in.tool = QStringLiteral("levelctl " LEVEL_VERSION);
    in.made = QDateTime::currentDateTime();
    in.decimalMark = level::UserDecimalSeparator();
    int pages = 0;
    // ReportPdf runs first, as the argument, and sets pages; an empty answer from SaveFileContent
    // means that the file was written.
    const QString why = SaveFileContent(output, ReportPdf(in, &pages));
    if (!why.isEmpty()) {
        io.err << "levelctl: 无法保存文件 " << EscapedText(output.toStdString()) << "：" << why.toStdString() << '\n';
        return ExitReportUnsaved;
    }
    // One line a gauge, and the whole.
    for (const RecordedGauge &g : journal.gauges) {
        io.out << "id=" << EscapedText(g.id) << " verdict=" << (GaugeVerdict(journal, g).passed ? "pass" : "fail")
               << " levels=" << g.levels.size() << " settings=" << g.settings.size()
               << " confirmed=" << ConfirmedSettings(journal, g) << '\n';
    }
    // And one a commissioning row begun.
    for (const RecordedPlan &p : journal.plans)
        for (const RecordedPlanRow &r : p.rows)
            io.out << "row=" << r.row << " id=" << IdField(r.id) << " result="
                   << (!r.done    ? "not_done"
                       : r.passed ? "pass"
                                  : "fail")
                   << '\n';
    // Last line, with the verdict over the whole journal rather than one gauge.
    io.out << "report=" << EscapedText(output.toStdString()) << " pages=" << pages
           << " verdict=" << (JournalVerdict(journal).passed ? "pass" : "fail") << '\n';
    return ExitOk;
}

} // namespace levelctl
