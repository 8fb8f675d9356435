// CPU of the console while it reads every 100 ms from a simulated gauge
// that runs as a process of its own, beside the floor: the same program
// started with --floor, a trivial window of plain Qt widgets measured over
// the same stretch on the same display.
#include "gauge_process.h"
#include "process_usage.h"
#include "report.h"
#include "spinedit.h"
#include "ui.h"
#include "uUtils.h"

#include "historychart.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <QVBoxLayout>

#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <map>

namespace {
// Time spent per receiver and event type, for BENCH_PROFILE=1.
class ProfilingApplication : public LevelApplication {
public:
    using LevelApplication::LevelApplication;
    std::map<QString, std::pair<qint64, int>> spent;
    std::map<QString, qint64> areas;
    int depth = 0;
    const bool profiling = qEnvironmentVariableIsSet("BENCH_PROFILE");
    bool notify(QObject *r, QEvent *e) override
    {
        if (!profiling)
            return LevelApplication::notify(r, e); // the figure is the console's, not ours
        if (e->type() == QEvent::Paint && depth > 0) {
            const QRect b = static_cast<QPaintEvent *>(e)->region().boundingRect();
            const QString key =
                QStringLiteral("paint ") + QString::fromLatin1(r->metaObject()->className()) + " " + r->objectName();
            QElapsedTimer t;
            t.start();
            ++depth;
            const bool ok = LevelApplication::notify(r, e);
            --depth;
            auto &slot = spent[key];
            slot.first += t.nsecsElapsed();
            ++slot.second;
            areas[key] += qint64(b.width()) * b.height();
            return ok;
        }
        if (depth++ > 0) {
            const bool ok = LevelApplication::notify(r, e);
            --depth;
            return ok;
        }
        // The receiver may be gone afterwards (deferred delete): name it first.
        const QString key = QString::number(int(e->type())) + " " + QString::fromLatin1(r->metaObject()->className()) +
                            " " + r->objectName();
        QElapsedTimer t;
        t.start();
        const bool ok = LevelApplication::notify(r, e);
        auto &slot = spent[key];
        slot.first += t.nsecsElapsed();
        ++slot.second;
        --depth;
        return ok;
    }
};

// QTest::qWait polls every 10 ms; the console itself sleeps in exec()
// until something happens, so that is what is measured.
void RunEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The measured stretch on its own, so that callgrind can count it alone
// (--toggle-collect=MeasuredStretch).
[[gnu::noinline]] void MeasuredStretch(int ms) { RunEventLoop(ms); }

constexpr int WarmUpMs = 2000;

// The least that a window showing a reading ten times a second costs: one
// line appended to a log, a label's text and a bar's value, each new on
// every tick. Stock widgets, each as large as its counterpart in the
// console (log, level readout, gauge), so that each paints as many pixels.
// Prints its CPU over the stretch, in % of a core.
int RunFloor(int argc, char **argv, int seconds)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("floor"));
    auto *bar = new QProgressBar;
    bar->setOrientation(Qt::Vertical);
    bar->setFixedSize(56, 343);
    auto *label = new QLabel;
    label->setFixedSize(76, 23);
    auto *log = new QPlainTextEdit;
    log->setReadOnly(true);
    log->setFixedSize(806, 115);
    auto *column = new QVBoxLayout;
    column->addWidget(label);
    column->addStretch(1);
    column->addWidget(log);
    auto *row = new QHBoxLayout(&window);
    row->addWidget(bar);
    row->addLayout(column);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(100);
    int n = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++n;
        const double level = 50 + 45 * std::sin(n / 50.0);
        const QByteArray reply = "*RFV01" + QByteArray::number(level, 'f', 2).rightJustified(6, '0') + "B1\r\n";
        log->appendPlainText(QStringLiteral("  ") + QString::fromLatin1(reply.toHex(' ').toUpper()) + u' ');
        label->setText(QString::number(level, 'f', 2) + QStringLiteral(" %"));
        bar->setValue(n % 101);
    });
    tick.start();
    RunEventLoop(WarmUpMs);
    const double c0 = CpuSeconds();
    MeasuredStretch(seconds * 1000);
    std::printf("%.6g\n", (CpuSeconds() - c0) / seconds * 100.0);
    return 0;
}

// CPU seconds of each thread of this process by its name, for BENCH_PROFILE=1.
std::map<QString, double> ThreadSeconds()
{
    std::map<QString, double> seconds;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' '); // from the state on: utime is the 12th
        if (close < 0 || fields.size() < 13)
            continue;
        const QString name = QString::fromLatin1(line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1));
        seconds[name + u' ' + tid] = (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    return seconds;
}

int CoresAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = qEnvironmentVariableIsSet("BENCH_QUICK") ? 10 : 60;
    if (argc > 1 && qstrcmp(argv[1], "--floor") == 0)
        return RunFloor(argc, argv, seconds);
    // The journal is on, as in the console, but writes into a folder of the
    // benchmark's own; BENCH_NOJOURNAL=1 gives it a folder it cannot make.
    QTemporaryDir journals;
    const bool journalOn = !qEnvironmentVariableIsSet("BENCH_NOJOURNAL");
    qputenv("LEVEL_JOURNAL_DIR", journalOn ? journals.path().toLocal8Bit() : QByteArray("/dev/null/journal"));
    ProfilingApplication app(argc, argv);
    // Started first, so that its stretch begins a little before the
    // console's and ends a little before the console's ends.
    QProcess floor;
    floor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    floor.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--floor")});
    QProcess sim;
    const QString port = StartGauge(sim);
    if (port.isEmpty())
        return 1;

    TForm2 form;
    ThelpForm help;
    if (!ShowAndOpen(form, port))
        return 1; // nothing painted, nothing to measure
    form.chkTmrRead->setChecked(true);
    form.seReadInterval->setText("100");
    form.btnRead->click();
    if (qEnvironmentVariableIsSet("BENCH_HIDDEN"))
        form.hide();
    if (qEnvironmentVariableIsSet("BENCH_NOLOG"))
        form.edtInfo->hide();
    if (qEnvironmentVariableIsSet("BENCH_NOCHART"))
        form.chtLineChart->hide();
    RunEventLoop(WarmUpMs);
    const int before = form.PointCount;
    const std::map<QString, double> threadsBefore = ThreadSeconds();
    const double c0 = CpuSeconds();
    MeasuredStretch(seconds * 1000);
    const double cpu = (CpuSeconds() - c0) / seconds * 100.0;
    const int replies = form.PointCount - before;
    if (qEnvironmentVariableIsSet("BENCH_PROFILE")) {
        std::vector<std::pair<qint64, QString>> rows;
        for (const auto &[k, v] : app.spent)
            rows.push_back(
                {v.first,
                 k + QStringLiteral(" x%1 area/paint %2").arg(v.second).arg(app.areas[k] / std::max(1, v.second))});
        std::sort(rows.rbegin(), rows.rend());
        for (std::size_t i = 0; i < std::min<std::size_t>(25, rows.size()); ++i)
            std::fprintf(stderr, "%8.1f ms  %s\n", double(rows[i].first) / 1e6, qPrintable(rows[i].second));
        for (const auto &[thread, s] : ThreadSeconds())
            if (const double used = threadsBefore.count(thread) ? s - threadsBefore.at(thread) : s; used > 0)
                std::fprintf(stderr, "%8.1f ms  thread %s\n", used * 1000, qPrintable(thread));
    }
    form.btnRead->click();
    form.btnOpen->click();
    form.Journal1->flush();
    qsizetype journalLines = 0;
    if (QFile f(form.Journal1->path()); f.open(QIODevice::ReadOnly))
        journalLines = f.readAll().count('\n');
    const std::string run = "reading every 100 ms for " + std::to_string(seconds) + " s, journal " +
                            (journalOn ? "on" : "off") + ", " + std::to_string(CoresAllowed()) + " cores";
    Report("console CPU, " + run, "% of a core", cpu, "<= 3", cpu <= 3.0,
           "\"replies\":" + std::to_string(replies) + ",\"journal_lines\":" + std::to_string(journalLines));
    floor.waitForFinished((seconds + 30) * 1000);
    bool read = false;
    const double floorCpu = floor.readAllStandardOutput().trimmed().toDouble(&read);
    if (!read || floor.exitCode() != 0 || floorCpu <= 0) {
        Report("console CPU against a trivial window: the window did not run", "", 0, "runs", false);
    } else {
        char extra[80];
        std::snprintf(extra, sizeof extra, "\"limit\":%.4g,\"ratio\":%.4g", floorCpu, cpu / floorCpu);
        char target[64];
        std::snprintf(target, sizeof target, "<= 1.3 x %.2f", floorCpu);
        Report("console CPU against a trivial window, " + run, "% of a core", cpu, target, cpu <= 1.3 * floorCpu,
               extra);
    }
    sim.terminate();
    sim.waitForFinished();
    return 0;
}
