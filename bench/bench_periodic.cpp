// CPU of the console while it reads every 100 ms from a simulated gauge
// that runs as a process of its own.
#include "gauge_process.h"
#include "process_usage.h"
#include "report.h"
#include "spinedit.h"
#include "ui.h"
#include "uUtils.h"

#include "historychart.h"
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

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

} // namespace

int main(int argc, char **argv)
{
    const int seconds = qEnvironmentVariableIsSet("BENCH_QUICK") ? 10 : 60;
    // The journal is on, as in the console, but writes into a folder of the
    // benchmark's own; BENCH_NOJOURNAL=1 gives it a folder it cannot make.
    QTemporaryDir journals;
    const bool journalOn = !qEnvironmentVariableIsSet("BENCH_NOJOURNAL");
    qputenv("LEVEL_JOURNAL_DIR", journalOn ? journals.path().toLocal8Bit() : QByteArray("/dev/null/journal"));
    ProfilingApplication app(argc, argv);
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
    RunEventLoop(2000);
    const int before = form.PointCount;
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
    }
    form.btnRead->click();
    form.btnOpen->click();
    form.Journal1->flush();
    qsizetype journalLines = 0;
    if (QFile f(form.Journal1->path()); f.open(QIODevice::ReadOnly))
        journalLines = f.readAll().count('\n');
    Report("console CPU, reading every 100 ms for " + std::to_string(seconds) + " s, journal " +
               (journalOn ? "on" : "off"),
           "% of a core", cpu, "<= 3", cpu <= 3.0,
           "\"replies\":" + std::to_string(replies) + ",\"journal_lines\":" + std::to_string(journalLines));
    sim.terminate();
    sim.waitForFinished();
    return 0;
}
