// The bus on real pseudo-terminals: the scan's count of damaged frames, rounds
// of reading several gauges, and commissioning by a plan against simulated
// gauges on a production line, a gauge that echoes another value and a line
// where nobody answers.
#include "busscan.h"
#include "buswatch.h"
#include "commissioning.h"
#include "fixed_peer.h"
#include "journal_files.h"
#include "journalreader.h"
#include "replies.h"
#include "sim.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

class TestBus : public QObject {
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void planCells();
    void scanCountsDamagedFramesPerId();
    void scanAtOtherRatesKeepsOneJournal();
    void roundsReadInTurn();
    void commission_data();
    void commission();
    void automaticStartsOnlyWithOneGauge_data();
    void automaticStartsOnlyWithOneGauge();
    void automaticGivesUp();
};

namespace {

// A session on `port`, its journal in a file of its own.
struct Line {
    QTemporaryDir dir;
    GaugeSession session;
    explicit Line(const QString &port, qint32 baud = 9600)
    {
        session.comm().CommName = port;
        session.comm().BaudRate = baud;
        session.setJournalFile(dir.filePath(QStringLiteral("journal.txt")));
        session.listen();
    }
    QStringList journal()
    {
        session.journal().flush();
        return JournalEvents(dir.filePath(QStringLiteral("journal.txt")));
    }
    // As a report reads it.
    JournalRecord record()
    {
        session.journal().flush();
        JournalReading r = ReadJournal({dir.filePath(QStringLiteral("journal.txt"))});
        if (r.refused)
            qWarning() << r.refused->text();
        return std::move(r.record);
    }
};

// "5,3,": a plan row as the tests write it.
QString RowText(const PlanRow &r)
{
    const auto cell = [](const std::optional<std::int32_t> &v) { return v ? QString::number(*v) : QString(); };
    return QStringLiteral("%1@%2:%3,%4").arg(r.id).arg(r.line).arg(cell(r.damping), cell(r.upload));
}

// How a run of the plan went, a word per row.
QString Results(const Commissioning &c)
{
    QStringList words;
    for (const Commissioning::Row &r : c.rows())
        words << (!r.done ? QStringLiteral("-") : r.passed() ? QStringLiteral("合格") : r.reason());
    return words.join(QStringLiteral(" | "));
}

QStringList Matching(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &l : lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

} // namespace

void TestBus::plan_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("rows");    // RowText of each, or empty
    QTest::addColumn<QString>("problem"); // PlanProblemText, or empty
    // clang-format off
    QTest::newRow("plain") << QByteArray("id,damping,upload\n5,3,0\n6,,\n7,9,99\n") << "5@2:3,0 6@3:, 7@4:9,99" << "";
    QTest::newRow("a spreadsheet's") << QByteArray("\xEF\xBB\xBFid,damping,upload\r\n\"5\", 3 ,\r\n\r\n6,,1\r\n")
                                     << "5@2:3, 6@4:,1" << "";
    QTest::newRow("other order, fewer columns") << QByteArray("Upload,ID\n4,12\n") << "12@2:,4" << "";
    QTest::newRow("unknown column") << QByteArray("id,damp\n5,3\n") << ""
                                    << "第1行：未知的列“damp”（只认 id、damping、upload）";
    QTest::newRow("column twice") << QByteArray("id,upload,id\n") << "" << "第1行：列“id”重复";
    QTest::newRow("no id column") << QByteArray("damping\n3\n") << "" << "第1行：表头缺少 id 列";
    QTest::newRow("a cell too many") << QByteArray("id,damping\n5,3,7\n") << "" << "第2行：“7”超出表头的列";
    QTest::newRow("not a number") << QByteArray("id,damping\n5,3.5\n") << "" << "第2行：“3.5”不是整数";
    QTest::newRow("no ID") << QByteArray("id,damping\n5,1\n,3\n") << "" << "第3行：没有 ID";
    QTest::newRow("ID 0") << QByteArray("id\n0\n") << "" << "第2行：ID 0 不在 1–99 之间";
    QTest::newRow("ID 100") << QByteArray("id\n100\n") << "" << "第2行：ID 100 不在 1–99 之间";
    QTest::newRow("damping 10") << QByteArray("id,damping\n5,10\n") << "" << "第2行：阻尼系数 10 不在 0–9 之间";
    QTest::newRow("damping -1") << QByteArray("id,damping\n5,-1\n") << "" << "第2行：阻尼系数 -1 不在 0–9 之间";
    QTest::newRow("upload 100") << QByteArray("id,upload\n5,100\n") << "" << "第2行：自动上传间隔 100 不在 0–99 之间";
    QTest::newRow("ID twice") << QByteArray("id\n5\n6\n\n5\n") << "" << "第5行：ID 5 与第2行重复";
    QTest::newRow("only a header") << QByteArray("id,damping,upload\n") << "" << "计划中没有要调试的仪表";
    QTest::newRow("not UTF-8") << QByteArray("id\n\xB5\xE7\n") << "" << "计划文件不是 UTF-8 文本";
    // clang-format on
}

void TestBus::plan()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, rows);
    QFETCH(QString, problem);
    const Plan p = ParsePlanCsv(csv);
    QStringList got;
    for (const PlanRow &r : p.rows)
        got << RowText(r);
    QCOMPARE(got.join(QLatin1Char(' ')), rows);
    QCOMPARE(PlanProblemText(p.problem), problem);
}

// Typed into the console's table: rows are numbered as the table shows
// them, and empty ones are left out.
void TestBus::planCells()
{
    Plan p = ParsePlanCells({{"5", "3", ""}, {"", " ", ""}, {" 6", "", "2"}});
    QCOMPARE(int(p.rows.size()), 2);
    QCOMPARE(RowText(p.rows[0]) + ' ' + RowText(p.rows[1]), QStringLiteral("5@1:3, 6@3:,2"));
    p = ParsePlanCells({{"5", "", ""}, {"", "4", ""}});
    QCOMPARE(PlanProblemText(p.problem), QStringLiteral("第2行：没有 ID"));
    QCOMPARE(PlanProblemText(ParsePlanCells({{"", "", ""}}).problem), QStringLiteral("计划中没有要调试的仪表"));
}

// Two gauges at ID 5 answer together and garble each other's reply: the
// damaged frames are counted in ID 5's turn, nowhere else, and journalled.
void TestBus::scanCountsDamagedFramesPerId()
{
    SimOptions opt;
    opt.ids = {3, 5, 5, 7};
    // Late enough that a reply comes in the next ID's turn.
    opt.delayMs = 40;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    Line line(gauge.portPath());
    QVERIFY(line.session.open());
    BusScan scan(line.session, {2, 3, 4, 5, 6, 7, 8}, {9600}, false);
    QStringList found;
    std::map<std::int32_t, std::size_t> damaged;
    connect(&scan, &BusScan::found,
            [&](const DecodedReply &r, std::int32_t) { found << QString::fromStdString(r.id); });
    connect(&scan, &BusScan::damaged, [&](std::int32_t id, std::int32_t, std::size_t frames) { damaged[id] = frames; });
    QSignalSpy finished(&scan, &BusScan::finished);
    scan.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(found, (QStringList{"03", "07"}));
    QCOMPARE(int(damaged.size()), 1);
    QCOMPARE(damaged.begin()->first, 5);
    QVERIFY(damaged.begin()->second >= 1);
    const QStringList journal = line.journal();
    QCOMPARE(Matching(journal, QStringLiteral("扫描 坏帧")),
             QStringList{QStringLiteral("扫描 坏帧 ID 05 波特率 9600 个数 %1 疑似ID冲突").arg(damaged[5])});
    QCOMPARE(Matching(journal, QStringLiteral("扫描 开始")), QStringList{"扫描 开始 ID 2-8 波特率 9600"});
    QCOMPARE(Matching(journal, QStringLiteral("扫描 发现")).size(), 2);
    // Read back: every line placed, the suspected clash where it was heard.
    const JournalRecord j = line.record();
    QCOMPARE(j.unplaced, std::size_t(0));
    QCOMPARE(j.scans.size(), std::size_t(1));
    const RecordedScan &s = j.scans[0];
    QCOMPARE(s.ids, QStringLiteral("2-8"));
    QCOMPARE(s.end, RecordedScan::End::Done);
    QCOMPARE(s.foundCount, qint64(2));
    QStringList foundBack;
    for (const RecordedScan::Found &f : s.found)
        foundBack << QStringLiteral("%1@%2 %3 ms").arg(f.id.c_str()).arg(f.baud).arg(f.replyMs.value_or(-1));
    QCOMPARE(foundBack.size(), 2);
    QVERIFY2(QRegularExpression(QStringLiteral("^03@9600 [1-9]\\d+ ms$")).match(foundBack[0]).hasMatch(),
             qPrintable(foundBack[0]));
    QCOMPARE(s.damaged.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(s.damaged[0].id), QStringLiteral("05"));
    QCOMPARE(s.damaged[0].frames, qint64(damaged[5]));
}

// A scan at several baud rates switches the open line and returns it, in
// the one journal.
void TestBus::scanAtOtherRatesKeepsOneJournal()
{
    SimOptions opt;
    opt.ids = {4};
    opt.baud = 19200;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    Line line(gauge.portPath(), 9600);
    QVERIFY(line.session.open());
    BusScan scan(line.session, {3, 4}, {9600, 19200}, false);
    QStringList found;
    connect(&scan, &BusScan::found, [&](const DecodedReply &r, std::int32_t baud) {
        found << QStringLiteral("%1@%2").arg(r.id.c_str()).arg(baud);
    });
    QSignalSpy finished(&scan, &BusScan::finished);
    scan.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(found, QStringList{"04@19200"});
    QVERIFY(line.session.isOpen());
    QCOMPARE(line.session.comm().BaudRate, 9600);
    const QStringList journal = line.journal();
    QCOMPARE(Matching(journal, QStringLiteral("打开串口")).size(), 1);
    QCOMPARE(Matching(journal, QStringLiteral("关闭串口")).size(), 0);
    QCOMPARE(Matching(journal, QStringLiteral("切换波特率")), (QStringList{"切换波特率 19200", "切换波特率 9600"}));
    // Read back: the gauge at the rate it answered at.
    const JournalRecord j = line.record();
    QCOMPARE(j.unplaced, std::size_t(0));
    QCOMPARE(j.connections.at(0).switchedTo, (std::vector<qint32>{19200, 9600}));
    QCOMPARE(j.scans.at(0).bauds, (std::vector<qint32>{9600, 19200}));
    QCOMPARE(j.scans.at(0).found.at(0).baud, 19200);
    QCOMPARE(j.gauges.size(), std::size_t(1));
    QCOMPARE(j.gauges[0].baud, 19200);
}

// One read per gauge, each sent only once the one before has answered or
// timed out, the gauges in the order given, round after round.
void TestBus::roundsReadInTurn()
{
    SimOptions opt;
    opt.ids = {3, 7, 12};
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    Line line(gauge.portPath());
    line.session.setAnswerMs(200);
    QVERIFY(line.session.open());
    BusWatch watch(line.session);
    QStringList order;
    std::size_t mostOpen = 0;
    connect(&line.session, &GaugeSession::sent, [&](std::uint64_t, const level::Request &r) {
        order << QString::fromLatin1(r.idField.data(), 2);
        mostOpen = std::max(mostOpen, line.session.pairing().open().size());
    });
    QStringList heard;
    connect(&watch, &BusWatch::answered, [&](std::int32_t id, const DecodedReply &r) {
        heard << QStringLiteral("%1=%2").arg(id).arg(QString::fromStdString(r.id));
    });
    QStringList missed;
    connect(&watch, &BusWatch::missed, [&](std::int32_t id) { missed << QString::number(id); });
    QSignalSpy rounds(&watch, &BusWatch::roundDone);
    watch.start({7, 40, 3, 12}, 100);
    while (rounds.size() < 3)
        QVERIFY(rounds.wait(3000));
    watch.stop();
    QCOMPARE(order.mid(0, 12), (QStringList{"07", "40", "03", "12", "07", "40", "03", "12", "07", "40", "03", "12"}));
    QCOMPARE(mostOpen, std::size_t(1));
    QCOMPARE(heard.mid(0, 6), (QStringList{"7=07", "3=03", "12=12", "7=07", "3=03", "12=12"}));
    QCOMPARE(missed.mid(0, 3), (QStringList{"40", "40", "40"}));
    QVERIFY(watch.summary(3).paired >= 3);
    QCOMPARE(watch.summary(3).unanswered, std::size_t(0));
    QVERIFY(watch.summary(40).unanswered >= 3);
    QCOMPARE(watch.summary(40).paired, std::size_t(0));
    // A round is as long as its gauges take, each ~60 ms here and 200 ms for
    // the one that never answers: well past the period, so none waits for it.
    const double round = rounds.at(1).at(1).toDouble();
    QVERIFY2(round >= 3 * 55 + 200 && round < 3 * 55 + 200 + 150, qPrintable(QString::number(round)));
    const QStringList journal = line.journal();
    QCOMPARE(Matching(journal, QStringLiteral("巡检")).first(), QStringLiteral("巡检 开始 ID 07,40,03,12 周期 100 ms"));
    QVERIFY(Matching(journal, QStringLiteral("巡检")).last().startsWith(QStringLiteral("巡检 停止 轮数 ")));
    const JournalRecord j = line.record();
    QCOMPARE(j.unplaced, std::size_t(0));
    QCOMPARE(j.watches.size(), std::size_t(1));
    QCOMPARE(j.watches[0].ids, (QStringList{"07", "40", "03", "12"}));
    QCOMPARE(j.watches[0].periodMs, 100);
    QCOMPARE(j.watches[0].rounds, std::optional<qint64>(qint64(watch.rounds())));
}

namespace {

// Answers as a gauge at ID 1 would, with another value in the damping echo.
QByteArray WrongDampingEcho(const QByteArray &frame)
{
    const QByteArray field = frame.mid(4, 2);
    if (frame.mid(2, 2) == "ID")
        return MakeReply("SID", field, "0000" + field);
    if (frame[2] == 'Z')
        return MakeReply("SZN", field, "000007");
    return MakeReply("RFV", field, "050.00");
}

// Takes the new ID but echoes it from the ID it had.
QByteArray SidFromTheOldId(const QByteArray &frame)
{
    if (frame.mid(2, 2) == "ID")
        return MakeReply("SID", "01", "0000" + frame.mid(4, 2));
    return frame.mid(2, 2) == "DO" && frame.mid(4, 2) == "01" ? MakeReply("RFV", "01", "050.00") : QByteArray();
}

QByteArray Silent(const QByteArray &) { return {}; }

// A line where the operator is slow: the gauge done still answers at its new
// ID for a while, then the next one comes at ID 1. `took` lists which
// gauge took which ID ("1:5").
struct SlowSwap {
    int gauge = 1, id = 1;
    bool tookId = false;
    QElapsedTimer leaving;
    QStringList took;

    QByteArray answer(const QByteArray &frame)
    {
        if (leaving.isValid() && leaving.elapsed() > 1500) {
            ++gauge;
            id = 1;
            tookId = false;
            leaving.invalidate();
        }
        const QByteArray code = frame.mid(2, 2), field = frame.mid(4, 2);
        const QByteArray mine = QByteArray::number(id).rightJustified(2, '0');
        if (code == "ID") {
            id = field.toInt();
            tookId = true;
            took << QStringLiteral("%1:%2").arg(gauge).arg(id);
            return MakeReply("SID", field, "0000" + field);
        }
        if (code == "ST")
            return MakeReply("SZN", mine, "0000" + field);
        if (field != mine)
            return {};
        if (code[0] == 'Z')
            return MakeReply("SZN", mine, "00000" + code.mid(1, 1));
        if (code == "DO" && tookId && !leaving.isValid())
            leaving.start();
        return code == "DO" ? MakeReply("RFV", mine, "050.00") : QByteArray();
    }
};

} // namespace

void TestBus::commission_data()
{
    QTest::addColumn<QString>("gauge"); // "line N", or a peer: "wrong damping", "old ID", "silent"
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QString>("results");
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("never"); // bytes that must not go out
    const int done = int(Commissioning::End::Done), unconfirmed = int(Commissioning::End::IdUnconfirmed);
    const QByteArray three("id,damping,upload\n5,3,\n6,,0\n7,4,2\n");
    // clang-format off
    QTest::newRow("a line, the operator says") << "line 2" << false << QByteArray("id,damping,upload\n5,3,\n6,,0\n")
                                                << "合格 | 合格" << done << QByteArray();
    QTest::newRow("a line, automatically") << "line 3" << true << three << "合格 | 合格 | 合格" << done << QByteArray();
    QTest::newRow("a slow swap, automatically") << "slow swap" << true << QByteArray("id\n5\n6\n")
                                                << "合格 | 合格" << done << QByteArray();
    // A failed step ends its row: nothing more goes to that gauge.
    QTest::newRow("the damping echoed wrong") << "wrong damping" << false << QByteArray("id,damping,upload\n5,3,1\n")
                                              << "阻尼系数 未确认 应答 000007" << done << QByteArray("$!ST");
    QTest::newRow("nobody answers") << "silent" << false << QByteArray("id,damping\n5,3\n6,1\n")
                                    << "设备ID 无应答 | 设备ID 无应答" << done << QByteArray("$!Z");
    QTest::newRow("an ID echoed from the old ID, automatically") << "old ID" << true << three
                                                                 << "设备ID 未确认 应答 000005 | - | -" << unconfirmed
                                                                 << QByteArray("$!ID06");
    // clang-format on
}

void TestBus::commission()
{
    QFETCH(QString, gauge);
    QFETCH(bool, automatic);
    QFETCH(QByteArray, plan);
    QFETCH(QString, results);
    QFETCH(int, end);
    QFETCH(QByteArray, never);
    std::unique_ptr<SimulatedGauge> sim;
    std::unique_ptr<FixedPeer> peer;
    SlowSwap swap;
    QString port;
    if (gauge == QLatin1String("slow swap")) {
        peer = std::make_unique<FixedPeer>([&swap](const QByteArray &f) { return swap.answer(f); });
        port = peer->port();
    } else if (gauge.startsWith(QLatin1String("line"))) {
        SimOptions opt;
        opt.line = gauge.section(QLatin1Char(' '), 1).toInt();
        sim = std::make_unique<SimulatedGauge>(opt);
        QVERIFY(sim->start(nullptr));
        port = sim->portPath();
    } else {
        peer = std::make_unique<FixedPeer>(gauge == QLatin1String("wrong damping") ? WrongDampingEcho
                                           : gauge == QLatin1String("old ID")      ? SidFromTheOldId
                                                                                   : Silent);
        port = peer->port();
    }
    // The automatic start scans 99 IDs: at the fastest rate, on a pseudo-terminal.
    Line line(port, 115200);
    line.session.setAnswerMs(300);
    QVERIFY(line.session.open());
    const Plan p = ParsePlanCsv(plan);
    QVERIFY(!p.problem);
    Commissioning c(line.session, p.rows, automatic ? Commissioning::Next::Auto : Commissioning::Next::Operator);
    // The operator's word comes once the next gauge is on the line.
    int onLine = sim ? 1 : 0;
    if (sim)
        connect(sim.get(), &SimulatedGauge::lineChanged, [&](int n) {
            onLine = n;
            if (n > 0 && c.waitsForOperator())
                c.nextGauge();
        });
    connect(&c, &Commissioning::waitingForOperator, [&] {
        if (!sim || onLine > 0)
            QTimer::singleShot(0, &c, &Commissioning::nextGauge);
    });
    QSignalSpy finished(&c, &Commissioning::finished);
    c.start();
    QVERIFY(finished.wait(30000));
    QCOMPARE(Results(c), results);
    QCOMPARE(finished.at(0).at(0).value<Commissioning::End>(), Commissioning::End(end));

    const QStringList rows = Matching(line.journal(), QStringLiteral("批量调试"));
    QCOMPARE(rows.first(), QStringLiteral("批量调试 开始 行数 %1 下一台 %2")
                               .arg(p.rows.size())
                               .arg(automatic ? QStringLiteral("自动") : QStringLiteral("手动")));
    QVERIFY2(rows.last().startsWith(QStringLiteral("批量调试 结束 ")), qPrintable(rows.last()));
    if (!never.isEmpty())
        QVERIFY(!peer->received().contains(never));
    // Read back, the journal gives each row as the run had it, and nothing
    // it cannot place; rows never begun are not in it.
    const JournalRecord j = line.record();
    QCOMPARE(j.unplaced, std::size_t(0));
    QCOMPARE(j.plans.size(), std::size_t(1));
    const RecordedPlan &rp = j.plans[0];
    QVERIFY(rp.ended);
    QCOMPARE(rp.automatic, automatic);
    QCOMPARE(rp.rowCount, qint64(p.rows.size()));
    QStringList readBack;
    for (std::size_t k = 0; k < p.rows.size(); ++k) {
        const RecordedPlanRow *r = k < rp.rows.size() ? &rp.rows[k] : nullptr;
        readBack << (!r || !r->done ? QStringLiteral("-") : r->passed ? QStringLiteral("合格") : r->reason);
        if (!r)
            continue;
        QCOMPARE(r->row, qint64(k + 1));
        QCOMPARE(r->id, p.rows[k].id);
        QCOMPARE(r->damping, p.rows[k].damping);
        QCOMPARE(r->upload, p.rows[k].upload);
        QCOMPARE(r->level, c.rows()[k].level);
    }
    QCOMPARE(readBack.join(QStringLiteral(" | ")), results);
    // The gauge done keeps its ID: the next ID frame waits until it has left.
    if (gauge == QLatin1String("slow swap"))
        QCOMPARE(swap.took, (QStringList{"1:5", "2:6"}));
    if (!sim)
        return;
    // Each gauge of the line has the settings of its row, and the journal says so.
    QCOMPARE(rows[1], QStringLiteral("批量调试 第1行 等待仪表 ID 5 阻尼系数 3 自动上传间隔 不变"));
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^批量调试 第1行 ID 05 合格 液位 \d+\.\d\d 应答用时 \d+ ms$)"))
                 .match(rows[2])
                 .hasMatch(),
             qPrintable(rows[2]));
    for (std::size_t k = 0; k < p.rows.size(); ++k) {
        const GaugeModel &m = sim->models()[k];
        QCOMPARE(m.id(), p.rows[k].id);
        QCOMPARE(m.damping(), p.rows[k].damping.value_or(1));
        QCOMPARE(m.uploadInterval(), p.rows[k].upload.value_or(0));
    }
}

// The ID and upload frames reach every gauge on the line: with two, or with
// none, the automatic start sets nothing.
void TestBus::automaticStartsOnlyWithOneGauge_data()
{
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("two") << QList<int>{1, 2};
    QTest::newRow("none") << QList<int>{};
}

void TestBus::automaticStartsOnlyWithOneGauge()
{
    QFETCH(QList<int>, ids);
    SimOptions opt;
    opt.ids.assign(ids.begin(), ids.end());
    SimulatedGauge gauge(opt);
    FixedPeer nobody(Silent);
    if (!ids.isEmpty())
        QVERIFY(gauge.start(nullptr));
    Line line(ids.isEmpty() ? nobody.port() : gauge.portPath(), 115200);
    QVERIFY(line.session.open());
    Commissioning c(line.session, ParsePlanCsv("id\n5\n").rows, Commissioning::Next::Auto);
    QSignalSpy finished(&c, &Commissioning::finished);
    c.start();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).value<Commissioning::End>(), Commissioning::End::NotOneGauge);
    QCOMPARE(c.gaugesFound(), std::size_t(ids.size()));
    QVERIFY(!(ids.isEmpty() ? nobody.received() : gauge.received()).contains("$!ID"));
    QCOMPARE(Matching(line.journal(), QStringLiteral("批量调试 结束")),
             QStringList{
                 QStringLiteral("批量调试 结束 合格 0 不合格 0 未调试 1 原因 线上应答的仪表有 %1 台").arg(ids.size())});
}

// Automatically, the next gauge is waited for as long as asked, no longer.
void TestBus::automaticGivesUp()
{
    SimOptions opt;
    opt.line = 1;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    Line line(gauge.portPath(), 115200);
    line.session.setAnswerMs(300);
    QVERIFY(line.session.open());
    Commissioning c(line.session, ParsePlanCsv("id\n5\n6\n").rows, Commissioning::Next::Auto, 2);
    QSignalSpy rowDone(&c, &Commissioning::rowDone);
    QSignalSpy finished(&c, &Commissioning::finished);
    c.start();
    QVERIFY(finished.wait(20000));
    QCOMPARE(Results(c), QStringLiteral("合格 | -"));
    QCOMPARE(finished.at(0).at(0).value<Commissioning::End>(), Commissioning::End::GaveUp);
    // The ID frame went out again and again meanwhile, once an answer time apart.
    const qsizetype tries = gauge.received().count("$!ID06");
    QVERIFY2(tries >= 4 && tries <= 8, qPrintable(QString::number(tries)));
}

QTEST_GUILESS_MAIN(TestBus)
#include "tst_bus.moc"
