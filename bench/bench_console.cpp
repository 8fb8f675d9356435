// The console under load: one reply end to end with a full history and a
// full log, the chart's full repaint beside a QtCharts line series, start-up,
// memory, and CPU during periodic reading against the simulated gauge.
#include "gauge.h"
#include "historychart.h"
#include "process_usage.h"
#include "report.h"
#include "ui.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <QValueAxis>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

QByteArray Reply(double lv)
{
    QByteArray f = "*RFV01" + QByteArray::number(lv, 'f', 2).rightJustified(6, '0');
    unsigned sum = 0;
    for (char c : f)
        sum += static_cast<unsigned char>(c);
    return f + QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// The window with `points` levels in its history and `lines` hex RX lines of
// 126 bytes in its log.
void Fill(TForm2 &form, int points, int lines)
{
    for (int i = 0; i < points; ++i)
        form.AddHistoryPoint(50 + 40 * std::sin(i / 500.0));

    QByteArray chunk = Reply(50);
    chunk += QByteArray(126 - chunk.size(), '\x55');
    for (int i = 0; i < lines; ++i) {
        form.Comm1DataReceived(form.Comm1, chunk.constData(), 126);
        --form.PointCount; // log lines only: keep the history where it is
    }

    form.chtLineChart->clearSeries();
    for (int i = 1; i <= form.PointCount; ++i)
        form.chtLineChart->addPoint(i, form.LevelHistory[size_t(i)]);
    QCoreApplication::processEvents();
}

Stats TimeRepaint(const std::function<void()> &paint, int n)
{
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        paint();
        t.push_back(Ms(Clock::now() - t0));
    }
    return Summarise(t);
}

int StartupChild()
{
    // Started by the parent: prints the time of the first painted frame.
    int argc = 1;
    char name[] = "level-console";
    char *argv[] = {name, nullptr};
    LevelApplication app(argc, argv);
    TForm2 form;
    ThelpForm help;
    struct FirstPaint : QObject {
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && !done) {
                done = true;
                QTimer::singleShot(0, [] {
                    std::printf("%lld\n",
                                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                           std::chrono::system_clock::now().time_since_epoch())
                                                           .count()));
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            }
            return false;
        }
        bool done = false;
    } first;
    form.installEventFilter(&first);
    form.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--startup-child")
        return StartupChild();
    const bool quick = qEnvironmentVariableIsSet("BENCH_QUICK");

    // Start-up: process start to the first painted frame, median of 7.
    {
        std::vector<double> t;
        for (int i = 0; i < 7; ++i) {
            QProcess p;
            const auto start = std::chrono::system_clock::now();
            p.start(QString::fromLocal8Bit(argv[0]), {"--startup-child"});
            p.waitForFinished(10000);
            const qint64 painted = p.readAllStandardOutput().trimmed().toLongLong();
            t.push_back(
                double(painted -
                       std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count()) /
                1000.0);
        }
        const Stats s = Summarise(t);
        Report("start-up to the first painted frame", "ms", s.median, "<= 400", s.median <= 400, StatsJson(s));
    }

    LevelApplication app(argc, argv);
    TForm2 form;
    ThelpForm help;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1; // nothing painted, nothing to measure
    QTest::qWait(200);
    const double idleRss = RssMb();
    Report("resident memory, idle", "MB", idleRss, "<= 80", idleRss <= 80);

    // One reply end to end with a day of history and a full log: once with
    // the view on the newest points (each reply repaints the line), once
    // in the start view 0..120, where new points lie beyond the axis.
    Fill(form, TForm2::MaxHistoryPoints - 500, 1800);
    const double fullRss = RssMb();
    auto replies = [&](const char *what, int count) {
        std::vector<double> t;
        for (int i = 0; i < count; ++i) {
            const QByteArray r = Reply(20 + i % 60);
            const auto t0 = Clock::now();
            form.Comm1DataReceived(form.Comm1, r.constData(), 16);
            QCoreApplication::processEvents(); // the queued chart paint, the log's and the labels'
            t.push_back(Ms(Clock::now() - t0));
        }
        const Stats s = Summarise(t);
        Report(std::string(
                   "one reply end to end (scan, log line, readouts, gauge, point, paint), full history and log, ") +
                   what,
               "ms", s.median, "<= 1", s.median <= 1.0,
               StatsJson(s) + ",\"points\":" + std::to_string(form.PointCount) +
                   ",\"log_lines\":" + std::to_string(form.LogLineCount()));
    };
    form.chtLineChart->setAxisRange(HistoryChart::BottomAxis, form.PointCount - 100, form.PointCount + 300);
    replies("newest points in view", 200);
    form.trckbr1Change();
    replies("start view 0..120", 200);
    Report("resident memory, full history and full log", "MB", fullRss, "<= 80", fullRss <= 80);

    // The chart's full repaint at its design size, beside QtCharts.
    HistoryChart chart;
    chart.resize(981 - 328 - 56 - 8, 379 - 30 - 28 - 8);
    chart.show();
    if (!QTest::qWaitForWindowExposed(&chart))
        return 1; // nothing painted, nothing to measure
    chart.setAxisRange(HistoryChart::LeftAxis, 0, 100);
    for (int i = 1; i <= TForm2::MaxHistoryPoints; ++i)
        chart.addPoint(i, 50 + 40 * std::sin(i / 500.0));

    QChartView view;
    auto *series = new QLineSeries;
    QList<QPointF> pts;
    for (int i = 1; i <= TForm2::MaxHistoryPoints; ++i)
        pts.append(QPointF(i, 50 + 40 * std::sin(i / 500.0)));
    series->replace(pts);
    series->setPen(QPen(QColor(0, 0, 255), 2));
    view.chart()->addSeries(series);
    auto *ax = new QValueAxis;
    auto *ay = new QValueAxis;
    ay->setRange(0, 100);
    view.chart()->addAxis(ax, Qt::AlignBottom);
    view.chart()->addAxis(ay, Qt::AlignLeft);
    series->attachAxis(ax);
    series->attachAxis(ay);
    view.chart()->legend()->hide();
    view.resize(chart.size());
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1; // nothing painted, nothing to measure

    const int n = quick ? 5 : 30;
    for (int width : {12000, TForm2::MaxHistoryPoints}) {
        chart.setAxisRange(HistoryChart::BottomAxis, 0, width);
        chart.replotNow();
        const Stats ours = TimeRepaint([&] { chart.replotNow(); }, n);
        ax->setRange(0, width);
        view.viewport()->repaint();
        // The scene caches its items: invalidate it so that the line is drawn again.
        const Stats theirs = TimeRepaint(
            [&] {
                view.scene()->invalidate();
                view.viewport()->repaint();
            },
            std::max(3, n / 3));
        const std::string label = std::to_string(width) + " points in view";
        Report("chart full repaint, " + label, "ms", ours.median, "<= 8", ours.median <= 8.0,
               StatsJson(ours) + ",\"qtcharts_median\":" + std::to_string(theirs.median) +
                   ",\"ratio\":" + std::to_string(theirs.median / std::max(1e-6, ours.median)));
        Report("QtCharts line series full repaint, " + label + " (comparison)", "ms", theirs.median, "-", true,
               StatsJson(theirs));
    }

    // Append one point and repaint, with 86,400 points held.
    {
        chart.setAxisRange(HistoryChart::BottomAxis, 0, 120);
        ax->setRange(0, 120);
        double x = TForm2::MaxHistoryPoints;
        const Stats ours = TimeRepaint(
            [&] {
                chart.addPoint(++x, 50);
                chart.replotNow();
            },
            n);
        const Stats theirs = TimeRepaint(
            [&] {
                series->append(++x, 50);
                view.viewport()->repaint();
            },
            std::max(3, n / 3));
        Report("append and repaint with 86,400 points held, 0..120 in view", "ms", ours.median, "<= 8",
               ours.median <= 8.0,
               StatsJson(ours) + ",\"qtcharts_median\":" + std::to_string(theirs.median) +
                   ",\"ratio\":" + std::to_string(theirs.median / std::max(1e-6, ours.median)));
    }
    return 0;
}
