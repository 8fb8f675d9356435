// The log and the chart repaint only what a change touches. What they show
// after many such small repaints must be what a full repaint shows.
#include "application.h"
#include "chartplot.h"
#include "historychart.h"
#include "logedit.h"

#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

namespace {

// What the window's backing store holds: the pixels on the screen.
QImage OnScreen(QWidget *w)
{
    return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The same after everything has been drawn anew.
QImage RepaintedWhole(QWidget *w)
{
    for (QWidget *child : w->findChildren<QWidget *>())
        child->update();
    w->update();
    QCoreApplication::processEvents();
    return OnScreen(w);
}

QTextCharFormat LineFormat(const QColor &colour)
{
    QTextCharFormat f;
    f.setForeground(colour);
    f.setFontPointSize(12);
    return f;
}

QString Line(int i)
{
    // Short lines and lines that wrap over several rows, as TX and RX do.
    return i % 3 ? QStringLiteral(" TX: 24 21 44 4F 30 31 33 39 0D 0A %1").arg(i)
                 : QStringLiteral("  %1%2").arg(QStringLiteral("2A 52 46 56 30 31 ").repeated(8)).arg(i);
}

struct PaintSpy : QObject {
    QRegion painted;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};

} // namespace

class TestDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InstallFontSubstitutes();
        QApplication::setCursorFlashTime(0); // a caret that blinks between two grabs is no fault
    }
    void logShowsWhatItHolds_data();
    void logShowsWhatItHolds();
    void logAppendRepaintsTheNewLine();
    void chartShowsEveryPoint_data();
    void chartShowsEveryPoint();
    void chartFarLevels_data();
    void chartFarLevels();
    void chartZoomAndUndo();
    void chartLabelsFitAfterResize();
};

void TestDisplay::logShowsWhatItHolds_data()
{
    QTest::addColumn<QString>("situation");
    for (const char *s : {"at the bottom", "scrolled to the top", "typed at the end", "cleared", "focused"})
        QTest::newRow(s) << QString::fromLatin1(s);
}

void TestDisplay::logShowsWhatItHolds()
{
    QFETCH(QString, situation);
    TLogEdit log;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    log.setFont(font);
    log.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log.resize(420, 130);
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    if (situation == "focused") {
        log.activateWindow();
        log.setFocus();
        QTRY_VERIFY(log.hasFocus());
    }
    for (int i = 0; i < 150; ++i) {
        log.AppendLine(Line(i), LineFormat(i % 3 ? Qt::blue : Qt::darkGreen));
        if (i == 20 && situation == "scrolled to the top")
            log.verticalScrollBar()->setValue(0);
        if (i == 40 && situation == "typed at the end") {
            QTextCursor c(log.document());
            c.movePosition(QTextCursor::End);
            c.insertText(QStringLiteral("typed"));
        }
        QCoreApplication::processEvents(); // each line painted on its own
        if (i == 90 && situation == "cleared") {
            log.clear();
            QCoreApplication::processEvents();
        }
        if (i % 37 == 0)
            QCOMPARE(OnScreen(&log), RepaintedWhole(&log));
    }
    const QImage shown = OnScreen(&log);
    QCOMPARE(shown, RepaintedWhole(&log));
    // Without the focus the log draws its lines itself: as the edit would.
    QTextEdit::ExtraSelection marker;
    marker.cursor = QTextCursor(log.document());
    log.setExtraSelections({marker}); // any extra selection: the edit's own paint
    QCOMPARE(RepaintedWhole(&log), shown);
}

void TestDisplay::logAppendRepaintsTheNewLine()
{
    QWidget window;
    auto *log = new TLogEdit(&window);
    log->setGeometry(10, 10, 420, 200);
    window.resize(440, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 1000; ++i) // the handle at its least length
        log->AppendLine(QStringLiteral("line %1").arg(i), LineFormat(Qt::blue));
    QTest::qWait(50);
    PaintSpy viewport, bar;
    log->viewport()->installEventFilter(&viewport);
    log->verticalScrollBar()->installEventFilter(&bar);
    log->AppendLine(QStringLiteral("new"), LineFormat(Qt::blue));
    QCoreApplication::processEvents();
    // The new line, the one whose selection it took over and the empty
    // line below: not the rows above, and not the scroll bar, whose handle
    // sits at the bottom as before.
    const int lineHeight = log->fontMetrics().height();
    QVERIFY2(viewport.painted.boundingRect().height() < 5 * lineHeight,
             qPrintable(QStringLiteral("%1 px").arg(viewport.painted.boundingRect().height())));
    QVERIFY(bar.painted.isEmpty());
    QCOMPARE(log->textCursor().selectedText(), QStringLiteral("new"));
}

void TestDisplay::chartShowsEveryPoint_data()
{
    QTest::addColumn<double>("xMax");
    QTest::addColumn<int>("before"); // points held before the painted ones
    QTest::newRow("start view") << 360.0 << 0;
    QTest::newRow("zoomed, line leaves the view") << 500.0 << 480;
    QTest::newRow("a day in view") << 86400.0 << 86000;
}

void TestDisplay::chartShowsEveryPoint()
{
    QFETCH(double, xMax);
    QFETCH(int, before);
    HistoryChart chart;
    chart.resize(640, 320);
    chart.setAxisRange(HistoryChart::BottomAxis, 0, xMax);
    chart.setAxisRange(HistoryChart::LeftAxis, 0, 100);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    auto level = [](int i) { return 50 + 45 * std::sin(i / 7.0); };
    int x = 1;
    for (; x <= before; ++x)
        chart.addPoint(x, level(x));
    chart.replotNow();
    QCoreApplication::processEvents();
    for (int n = 0; n < 40; ++n, ++x) {
        chart.addPoint(x, level(x));
        if (n % 4 == 0) { // several points in one chunk now and then
            ++x;
            chart.addPoint(x, level(x));
        }
        chart.flushPoints();
        QCoreApplication::processEvents();
    }
    const QImage shown = OnScreen(&chart);
    chart.replotNow(); // every layer drawn anew
    QCoreApplication::processEvents();
    QCOMPARE(shown, RepaintedWhole(&chart));
}

// What the chart shows now, and what it shows when drawn anew from scratch.
static QPair<QImage, QImage> ShownAndRedrawn(HistoryChart &chart)
{
    QCoreApplication::processEvents();
    const QImage shown = OnScreen(&chart);
    chart.replotNow();
    QCoreApplication::processEvents();
    return {shown, OnScreen(&chart)};
}

void TestDisplay::chartFarLevels_data()
{
    QTest::addColumn<double>("level");
    const double lowest = std::numeric_limits<double>::lowest(), highest = std::numeric_limits<double>::max();
    for (const double level : {-1e8, -1e9, -1e10, -1e20, -1e99, -1e300, lowest, 1e9, 1e20, 1e300, highest})
        QTest::newRow(qPrintable(QString::number(level))) << level;
}

void TestDisplay::chartFarLevels()
{
    // A level far outside the view is drawn as a line leaving the view on
    // its own side: below the bottom or above the top, never across it.
    QFETCH(double, level);
    HistoryChart chart;
    chart.resize(640, 320);
    chart.setAxisRange(HistoryChart::BottomAxis, 0, 4);
    chart.setAxisRange(HistoryChart::LeftAxis, 0, 100);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    for (const auto &[x, y] : {std::pair{1.0, 50.0}, {2.0, level}, {3.0, 50.0}})
        chart.addPoint(x, y);
    chart.replotNow();
    QCoreApplication::processEvents();
    const QImage shown = OnScreen(&chart);
    QCPAxis *xAxis = chart.plot()->xAxis, *yAxis = chart.plot()->yAxis;
    const QPoint origin = chart.plot()->mapTo(&chart, QPoint(0, 0));
    auto blueInRow = [&](double value) {
        const int row = origin.y() + int(yAxis->coordToPixel(value));
        for (int col = int(xAxis->coordToPixel(1)) - 3; col <= int(xAxis->coordToPixel(3)) + 3; ++col)
            if (shown.pixelColor(origin.x() + col, row) == QColor(0, 0, 255))
                return true;
        return false;
    };
    const bool below = level < 0;
    QVERIFY2(blueInRow(below ? 10 : 90), "the line leaves the view on the level's side");
    QVERIFY2(!blueInRow(below ? 90 : 10), "no line crosses to the other side");
}

void TestDisplay::chartZoomAndUndo()
{
    HistoryChart chart;
    chart.resize(640, 320);
    chart.setAxisRange(HistoryChart::BottomAxis, 0, 120);
    chart.setAllowZoom(true);
    for (int x = 1; x <= 120; ++x)
        chart.addPoint(x, 50 + 40 * std::sin(x / 9.0));
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QWidget *plot = chart.plot();
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(plot, Qt::LeftButton, {}, from);
        QTest::mouseMove(plot, (from + to) / 2);
        QTest::mouseMove(plot, to);
        QTest::mouseRelease(plot, Qt::LeftButton, {}, to);
    };
    using R = QPair<double, double>;
    const R start(0, 120);

    drag({200, 60}, {400, 200}); // towards the lower right: zoom in
    const R zoomed = chart.axisRange(HistoryChart::BottomAxis);
    QVERIFY(zoomed.first > 10 && zoomed.second < 110 && zoomed.first < zoomed.second);
    auto [shown, redrawn] = ShownAndRedrawn(chart);
    QCOMPARE(shown, redrawn);

    drag({300, 50}, {302, 250}); // under 3 px wide: nothing, and no rectangle left behind
    QCOMPARE(chart.axisRange(HistoryChart::BottomAxis), zoomed);
    std::tie(shown, redrawn) = ShownAndRedrawn(chart);
    QCOMPARE(shown, redrawn);

    drag({400, 200}, {200, 60}); // towards the upper left: undo
    QCOMPARE(chart.axisRange(HistoryChart::BottomAxis), start);
    std::tie(shown, redrawn) = ShownAndRedrawn(chart);
    QCOMPARE(shown, redrawn);
}

void TestDisplay::chartLabelsFitAfterResize()
{
    // Narrowing the window must thin the bottom axis's labels so that none
    // runs into the next.
    HistoryChart chart;
    chart.resize(1200, 300);
    chart.setAxisIncrement(HistoryChart::BottomAxis, 1);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.replotNow();
    chart.setAxisRange(HistoryChart::BottomAxis, 0, 12000); // the step is thinned for this width
    for (const int width : {1200, 300, 180, 900}) {
        chart.resize(width, 300);
        QCoreApplication::processEvents();
        chart.replotNow();
        QCPAxis *axis = chart.plot()->xAxis;
        const QFontMetrics metrics(axis->tickLabelFont());
        const QVector<double> ticks = axis->tickVector();
        const QVector<QString> labels = axis->tickVectorLabels();
        QVERIFY(ticks.size() >= 2);
        for (qsizetype i = 1; i < ticks.size(); ++i) {
            const double gap = axis->coordToPixel(ticks[i]) - axis->coordToPixel(ticks[i - 1]);
            const double needed =
                (metrics.horizontalAdvance(labels[i]) + metrics.horizontalAdvance(labels[i - 1])) / 2.0;
            QVERIFY2(gap > needed, qPrintable(QStringLiteral("width %1: %2 and %3 are %4 px apart")
                                                  .arg(width)
                                                  .arg(labels[i - 1], labels[i])
                                                  .arg(gap)));
        }
    }
}

QTEST_MAIN(TestDisplay)
#include "tst_display.moc"
