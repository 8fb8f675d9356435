// The console's 总线 page against simulated gauges on real pseudo-terminals:
// the scan's table, a gauge chosen for 协议1, rounds of reading with a curve
// per gauge, commissioning by a plan on a production line, bad plans.
#include "buschart.h"
#include "console_fixture.h"
#include "fixed_peer.h"
#include "frmBus.h"
#include "historyplot.h"
#include "journal_files.h"
#include "pdf_pages.h"
#include "sim.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

class TestBusConsole : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondPage();
    void scanFillsTheTable();
    void choosingAGauge();
    void roundsDrawACurvePerGauge();
    void commissionOnALine();
    void badPlans_data();
    void badPlans();
    void closingThePortStopsTheBus();
    void reportOfScanAndRounds();
    void reportOfACommissioning();

private:
    std::unique_ptr<QTemporaryDir> journals_;
};

namespace {

void SetPlan(QTableWidget *t, const QList<QStringList> &rows)
{
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int k = 0; k < 3; ++k)
            t->setItem(r, k, new QTableWidgetItem(rows[r].value(k)));
}

// The console on the line of a simulated gauge, its port open.
struct BusConsole {
    SimulatedGauge gauge;
    Console c{false};
    TBusPage &page = *c.form->Bus1;
    int onLine = 1; // of a production line, the gauge on it

    explicit BusConsole(const SimOptions &options, const char *baud = "") : gauge(options)
    {
        if (!gauge.start(nullptr))
            qFatal("no simulated gauge");
        QObject::connect(&gauge, &SimulatedGauge::lineChanged, [this](int n) { onLine = n; });
        SetExtraPortName(gauge.portPath());
        c.click("btn4");
        c.form->cbbCom->setCurrentIndex(c.form->cbbCom->findText(gauge.portPath()));
        c.form->cbbBaud->setCurrentIndex(c.form->cbbBaud->findText(QString::fromLatin1(baud)));
        c.click("btnOpen");
        c.form->PageControl1->setCurrentWidget(&page);
    }
    void scan(int from, int to, bool allRates = false)
    {
        page.tabBus->setCurrentWidget(page.tabGauges);
        page.seScanFrom->setValue(from);
        page.seScanTo->setValue(to);
        page.cbbScanBaud->setCurrentIndex(allRates ? 1 : 0);
        c.click("btnScan");
        QTRY_VERIFY_WITH_TIMEOUT(!page.busy(), 20000);
    }
    void commission(const QList<QStringList> &plan)
    {
        page.tabBus->setCurrentWidget(page.tabPlan);
        SetPlan(page.tblPlan, plan);
        c.click("btnCommission");
    }
    QStringList column(QTableWidget *t, int column) const
    {
        QStringList cells;
        for (int r = 0; r < t->rowCount(); ++r)
            cells << (t->item(r, column) ? t->item(r, column)->text() : QString());
        return cells;
    }
    void choose(int row)
    {
        const QRect cell = page.tblGauges->visualItemRect(page.tblGauges->item(row, 0));
        QTest::mouseClick(page.tblGauges->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The page's 生成报告 into `pdf`: what it told the operator.
    QStringList report(const QString &pdf)
    {
        c.prompts.reportAs = pdf;
        c.click("btnBusReport");
        return c.prompts.messages + c.prompts.failures;
    }
    QStringList journal() const
    {
        c.form->Journal1->flush();
        return JournalEvents(c.form->Journal1->path());
    }
};

QStringList Starting(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &l : lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

} // namespace

void TestBusConsole::init()
{
    journals_ = std::make_unique<QTemporaryDir>();
    qputenv("LEVEL_JOURNAL_DIR", journals_->path().toLocal8Bit());
}

void TestBusConsole::cleanup()
{
    qunsetenv("LEVEL_JOURNAL_DIR");
    journals_.reset();
}

// 协议1 stays the first page, shown at start; 总线 is the second.
void TestBusConsole::secondPage()
{
    Console c(false);
    QTabWidget *pages = c.form->PageControl1;
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(pages->widget(0), c.form->TabSheet2);
    QCOMPARE(pages->tabText(0), QStringLiteral("协议1"));
    QCOMPARE(pages->tabText(1), QStringLiteral("总线"));
    QCOMPARE(pages->widget(1), c.form->Bus1);
    // Nothing to do on the line before the port is open.
    QVERIFY(!c.form->Bus1->btnScan->isEnabled());
    QVERIFY(!c.form->Bus1->btnWatch->isEnabled());
    QVERIFY(!c.form->Bus1->btnCommission->isEnabled());
}

// One row per gauge that answered and one for an ID whose turn brought
// damaged frames; each request in the log; 协议1's curve left alone.
void TestBusConsole::scanFillsTheTable()
{
    SimOptions opt;
    opt.ids = {3, 5, 5, 12};
    BusConsole b(opt);
    b.scan(1, 13);
    QCOMPARE(b.column(b.page.tblGauges, 0), (QStringList{"03", "05", "12"}));
    QCOMPARE(b.column(b.page.tblGauges, 1), (QStringList{"9600", "9600", "9600"}));
    const QStringList levels = b.column(b.page.tblGauges, 2);
    QVERIFY2(levels[0].endsWith(" %") && levels[1].isEmpty() && levels[2].endsWith(" %"), qPrintable(levels.join('|')));
    const QStringList damaged = b.column(b.page.tblGauges, 5);
    QCOMPARE(damaged[0], QStringLiteral("0"));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ 疑似ID冲突$")).match(damaged[1]).hasMatch(),
             qPrintable(damaged[1]));
    QCOMPARE(b.page.lblBusInfo->text(), QStringLiteral("扫描完成：2 台仪表应答，1 个ID疑似冲突"));
    QCOMPARE(b.page.pbScan->value(), b.page.pbScan->maximum());
    const QStringList log = b.c.logLines();
    for (int id = 1; id <= 13; ++id)
        QVERIFY2(log.contains(QStringLiteral(" TX: ") + QString::fromLatin1(FrameHex("read", id)) + ' '),
                 qPrintable(log.join('\n')));
    QCOMPARE(b.c.form->PointCount, 0);
    QCOMPARE(Starting(b.journal(), QStringLiteral("扫描 发现")).size(), 2);
}

// A row sets the ID that 协议1 talks to, and its baud rate, reopening the
// line in the same journal.
void TestBusConsole::choosingAGauge()
{
    SimOptions opt;
    opt.ids = {12};
    opt.baud = 19200;
    BusConsole b(opt, "9600");
    b.scan(11, 13, true);
    QCOMPARE(b.column(b.page.tblGauges, 0), QStringList{"12"});
    QCOMPARE(b.column(b.page.tblGauges, 1), QStringList{"19200"});
    QCOMPARE(b.c.form->Comm1->BaudRate, 9600); // back where it was
    b.choose(0);
    QCOMPARE(b.c.form->seID->Value(), 12);
    QCOMPARE(b.c.form->cbbBaud->currentText(), QStringLiteral("19200"));
    QCOMPARE(b.c.form->Comm1->BaudRate, 19200);
    QVERIFY(b.c.form->PortOpen);
    b.c.form->PageControl1->setCurrentIndex(0);
    b.c.click("btnRead");
    QTRY_COMPARE(b.c.form->lblID->text(), QStringLiteral("12"));
    const QStringList journal = b.journal();
    QCOMPARE(Starting(journal, QStringLiteral("打开串口")).size(), 1);
    QCOMPARE(Starting(journal, QStringLiteral("切换波特率")).last(), QStringLiteral("切换波特率 19200"));
}

// Each gauge read in turn: the table's levels, a curve per gauge named by its
// ID, and 协议1's curve only for the gauge chosen.
void TestBusConsole::roundsDrawACurvePerGauge()
{
    SimOptions opt;
    opt.ids = {3, 7, 12};
    BusConsole b(opt);
    b.scan(1, 12);
    b.choose(1);
    QCOMPARE(b.c.form->seID->Value(), 7);
    const QString heard = b.column(b.page.tblGauges, 4).at(2);
    b.page.tabBus->setCurrentWidget(b.page.tabWatch);
    b.page.seWatchPeriod->setValue(100);
    b.c.click("btnWatch");
    QCOMPARE(b.page.btnWatch->text(), QStringLiteral("停止巡检"));
    QVERIFY(!b.page.btnScan->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(b.page.watch->rounds() >= 4, 10000);
    b.c.click("btnWatch");
    QCOMPARE(b.page.btnWatch->text(), QStringLiteral("巡检"));
    QVERIFY(!b.page.watch->running());
    QTest::qWait(200); // the reply to the last read, after the stop
    BusChart *chart = b.page.chtBus;
    QCOMPARE(chart->curveCount(), 3);
    for (std::size_t row = 0; row < 3; ++row) {
        const BusGauge &g = b.page.table.at(row);
        QVERIFY(g.history.size() >= 4);
        QCOMPARE(chart->pointCount(QStringLiteral("ID ") + QString::fromStdString(g.id)), int(g.history.size()));
    }
    QVERIFY(b.column(b.page.tblGauges, 4).at(2) >= heard);
    QCOMPARE(b.c.form->PointCount, chart->pointCount(QStringLiteral("ID 07")));
    const QStringList rounds = Starting(b.journal(), QStringLiteral("巡检"));
    QCOMPARE(rounds.first(), QStringLiteral("巡检 开始 ID 03,07,12 周期 100 ms"));
    QVERIFY(rounds.last().startsWith(QStringLiteral("巡检 停止 轮数 ")));
}

// The operator says when each gauge of the line is on: a row each, 合格, and
// the rows in the journal.
void TestBusConsole::commissionOnALine()
{
    SimOptions opt;
    opt.line = 2;
    BusConsole b(opt);
    b.commission({{"5", "3", ""}, {"", "", ""}, {"6", "", "0"}});
    QCOMPARE(b.page.tblPlan->rowCount(), 2);
    QCOMPARE(b.page.lblPlanInfo->text(), QStringLiteral("请接上第 1 台仪表（将设为 ID 5），然后点击“下一台”"));
    QVERIFY(b.page.btnNextGauge->isEnabled());
    QVERIFY(!b.page.btnCommission->isEnabled());
    QCOMPARE(b.page.tblPlan->editTriggers(), QAbstractItemView::NoEditTriggers);
    b.c.click("btnNextGauge");
    QVERIFY(!b.page.btnNextGauge->isEnabled());
    QTRY_COMPARE(b.column(b.page.tblPlan, 3).at(0), QStringLiteral("合格"));
    QTRY_VERIFY(b.onLine == 2 && b.page.btnNextGauge->isEnabled());
    b.c.click("btnNextGauge");
    QTRY_VERIFY(!b.page.busy());
    QCOMPARE(b.column(b.page.tblPlan, 3), (QStringList{"合格", "合格"}));
    QCOMPARE(b.page.lblPlanInfo->text(), QStringLiteral("批量调试完成：合格 2，不合格 0，未调试 0"));
    QCOMPARE(b.gauge.models()[0].id(), 5);
    QCOMPARE(b.gauge.models()[0].damping(), 3);
    QCOMPARE(b.gauge.models()[1].id(), 6);
    const QStringList rows = Starting(b.journal(), QStringLiteral("批量调试"));
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.first(), QStringLiteral("批量调试 开始 行数 2 下一台 手动"));
    QCOMPARE(rows.last(), QStringLiteral("批量调试 结束 合格 2 不合格 0 未调试 0"));
}

void TestBusConsole::badPlans_data()
{
    QTest::addColumn<QList<QStringList>>("typed");
    QTest::addColumn<QByteArray>("file"); // loaded instead, when given
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("ids"); // the plan's IDs after
    // clang-format off
    QTest::newRow("ID 100") << QList<QStringList>{{"5", "", ""}, {"100", "", ""}} << QByteArray()
                            << "计划有误，未开始。第2行：ID 100 不在 1–99 之间" << QStringList{"5", "100"};
    QTest::newRow("an ID twice") << QList<QStringList>{{"5", "", ""}, {"7", "1", ""}, {"5", "", ""}} << QByteArray()
                                 << "计划有误，未开始。第3行：ID 5 与第1行重复" << QStringList{"5", "7", "5"};
    QTest::newRow("nothing") << QList<QStringList>{} << QByteArray() << "计划有误，未开始。计划中没有要调试的仪表"
                             << QStringList{};
    QTest::newRow("a file, unknown column") << QList<QStringList>{{"9", "", ""}} << QByteArray("id,gain\n5,3\n")
                                            << "计划有误，未载入。第1行：未知的列“gain”（只认 id、damping、upload）"
                                            << QStringList{"9"};
    QTest::newRow("a file") << QList<QStringList>{{"9", "", ""}} << QByteArray("upload,id\n3,21\n,22\n") << ""
                            << QStringList{"21", "22"};
    // clang-format on
}

// A plan with a bad row is refused whole, saying which row, before anything
// is sent; a file that is refused leaves the table as it was.
void TestBusConsole::badPlans()
{
    QFETCH(QList<QStringList>, typed);
    QFETCH(QByteArray, file);
    QFETCH(QString, box);
    QFETCH(QStringList, ids);
    FixedPeer peer(QByteArray{});
    Console c(false);
    SetExtraPortName(peer.port());
    c.click("btn4");
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->findText(peer.port()));
    c.open();
    TBusPage &page = *c.form->Bus1;
    c.form->PageControl1->setCurrentWidget(&page);
    page.tabBus->setCurrentWidget(page.tabPlan);
    SetPlan(page.tblPlan, typed);
    QTemporaryDir dir;
    if (!file.isEmpty()) {
        const QString name = dir.filePath(QStringLiteral("plan.csv"));
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        c.prompts.planAs = name;
        c.click("btnPlanLoad");
    } else {
        c.click("btnCommission");
    }
    QCOMPARE(c.prompts.messages, box.isEmpty() ? QStringList{} : QStringList{box});
    QStringList got;
    for (int r = 0; r < page.tblPlan->rowCount(); ++r)
        got << (page.tblPlan->item(r, 0) ? page.tblPlan->item(r, 0)->text() : QString());
    QCOMPARE(got, ids);
    QVERIFY(!page.busy());
    QTest::qWait(100);
    QCOMPARE(peer.received(), QByteArray());
}

// Closing the port ends what runs on the page.
void TestBusConsole::closingThePortStopsTheBus()
{
    SimOptions opt;
    opt.ids = {3};
    BusConsole b(opt);
    b.scan(3, 3);
    b.page.tabBus->setCurrentWidget(b.page.tabWatch);
    b.c.click("btnWatch");
    QTRY_VERIFY(b.page.watch->rounds() >= 1);
    b.c.click("btnOpen");
    QVERIFY(!b.c.form->PortOpen);
    QVERIFY(!b.page.watch->running());
    QVERIFY(!b.page.btnWatch->isEnabled());
    QVERIFY(!b.page.btnScan->isEnabled());
    QCOMPARE(Starting(b.journal(), QStringLiteral("巡检 停止")).size(), 1);
}

// 生成报告 on the page: the bus's report says what its journal says, the
// scan with its suspected clash, the rounds, a curve per gauge in its colour.
void TestBusConsole::reportOfScanAndRounds()
{
    SimOptions opt;
    opt.ids = {3, 5, 5, 12};
    BusConsole b(opt);
    b.scan(1, 13);
    b.page.tabBus->setCurrentWidget(b.page.tabWatch);
    b.page.seWatchPeriod->setValue(100);
    b.c.click("btnWatch");
    QTRY_VERIFY_WITH_TIMEOUT(b.page.watch->rounds() >= 4, 10000);
    b.c.click("btnWatch");
    QTest::qWait(200);
    const QString rounds = Starting(b.journal(), QStringLiteral("巡检 停止 轮数 ")).value(0).split(' ').last();

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("bus.pdf"));
    QCOMPARE(b.report(pdf), QStringList{QStringLiteral("报告已生成")});
    const QString text = PdfText(pdf);
    for (const QString &want : {
             QStringLiteral("总线 总结论 不合格 扫描发现 ID 05 疑似ID冲突"),
             QStringLiteral("各仪表一览"),
             QStringLiteral("扫描 ID 1-13，波特率 9600：完成，发现 2 台"),
             QStringLiteral("05 9600 — — 坏帧 1 个，疑似ID冲突"),
             QStringLiteral("开始，ID 03、12，周期 100 ms"),
             QStringLiteral("停止，轮数 ") + rounds,
             QStringLiteral("各仪表液位曲线"),
         })
        QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral("\n") + text));
    for (std::size_t row = 0; row < b.page.table.size(); ++row)
        if (const BusGauge &g = b.page.table.at(row); !g.history.empty())
            QVERIFY2(text.contains(QStringLiteral("ID %1 ").arg(QString::fromStdString(g.id))), qPrintable(text));

    // One curve per gauge that gave a level, each in its own colour.
    const QList<PdfWord> words = PdfWords(pdf);
    const PdfWord *head = FindWord(words, QStringLiteral("各仪表液位曲线"));
    QVERIFY(head);
    const QImage page = PdfPage(pdf, head->page, 100, dir.path());
    QVERIFY(!page.isNull());
    const auto near = [](QColor p, QColor q) {
        return std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) < 60;
    };
    QVERIFY(!near(CurveColor(0), CurveColor(1)));
    for (std::size_t n = 0; n < 2; ++n) {
        int pixels = 0;
        for (int y = int(head->box.bottom() * 100 / 72); y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                pixels += near(page.pixelColor(x, y), CurveColor(n));
        QVERIFY2(pixels > 150, qPrintable(QString::number(pixels)));
    }
}

// Commissioning a line: the report's rows are the page's, and its verdict
// counts them.
void TestBusConsole::reportOfACommissioning()
{
    SimOptions opt;
    opt.line = 2;
    BusConsole b(opt);
    b.commission({{"5", "3", ""}, {"6", "", "0"}, {"7", "", ""}});
    b.c.click("btnNextGauge");
    QTRY_VERIFY_WITH_TIMEOUT(b.onLine == 2 && b.page.btnNextGauge->isEnabled(), 10000);
    b.c.click("btnNextGauge");
    QTRY_COMPARE_WITH_TIMEOUT(b.column(b.page.tblPlan, 3).at(1), QStringLiteral("合格"), 10000);
    QTRY_VERIFY(b.page.btnNextGauge->isEnabled());
    b.c.click("btnCommissionStop"); // the third gauge never comes

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("line.pdf"));
    QCOMPARE(b.report(pdf), QStringList{QStringLiteral("报告已生成")});
    const QString text = PdfText(pdf);
    for (const QString &want : {
             QStringLiteral("总线 总结论 不合格 批量调试第3行 ID 07 未完成 各仪表一览"),
             QStringLiteral("共 3 行：合格 2，不合格 0，未调试 1；提前结束，原因 已停止"),
             QStringLiteral("1 05 3 不变 合格 — "),
             QStringLiteral("2 06 不变 0 合格 — "),
             QStringLiteral("3 07 不变 不变 未完成"),
         })
        QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral("\n") + text));
}

QTEST_MAIN(TestBusConsole)
#include "tst_bus_console.moc"
