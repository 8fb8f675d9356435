/*
 * Runs three jobs over one shared gauge session: a scan that finds gauges, rounds that read those
 * found, and a commissioning run that works through a plan of settings. The jobs report by
 * signals, whose handlers bring the tables, the labels and the chart up to date. A scan comes
 * before the rounds, because they take their IDs from the BusTable it fills. Starting a job needs
 * an open port and nothing else running; updateControls keeps to this through the buttons, so call
 * it whenever that state changes. A row on screen has the index of the BusTable or commissioning
 * row it shows.
 */
#include "frmBus.h"
#include "buschart.h"
#include "prompts.h"
#include "spinedit.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// The order is also that of the sample texts given to Fit for tblGauges, so a new column has to be
// added in both places.
enum GaugeColumn { IdColumn, BaudColumn, LevelColumn, ReplyColumn, HeardColumn, DamagedColumn };
// PlanId to PlanUpload are walked as a range from 0 and index the array in showPlanRow; the result
// has to stay after them.
enum PlanColumn { PlanId, PlanDamping, PlanUpload, PlanResult };

const QColor Passed(0, 128, 0);
const QColor Failed(200, 0, 0);
const QColor Conflict(255, 220, 220);

// Each byte becomes one character, whatever its value; going through c_str() ends the text at the
// first zero byte.
QString Latin1(const std::string &bytes) { return QString::fromLatin1(bytes.c_str()); }

// A plan's cell: empty where the setting is left alone.
QString PlanCell(const std::optional<std::int32_t> &v) { return v ? QString::number(*v) : QString(); }

// The curve's name in the legend. The rounds read the gauges at the line's
// baud rate only, so the ID names one.
QString CurveName(const BusGauge &g) { return QStringLiteral("ID %1").arg(Latin1(g.id)); }

// Returns the cell's item, making a read-only one on first use; the table owns it from then on.
// The row has to exist already, because setItem does not add rows.
QTableWidgetItem *Cell(QTableWidget *t, int row, int column)
{
    QTableWidgetItem *item = t->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        t->setItem(row, column, item);
    }
    return item;
}

// Takes one sample text per column, from the left, and needs a header item for each of them. The
// wider of header and sample counts: a 40 pixel header over a 62 pixel sample gives 62 + 10 = 72.
void Fit(QTableWidget *t, std::initializer_list<QString> widest)
{
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
    QHeaderView *h = t->horizontalHeader();
    h->setHighlightSections(false);
    // Lowered before the widths are set, since the header would hold narrow columns to the style's
    // own minimum.
    h->setMinimumSectionSize(16);
    h->setStretchLastSection(true);
    int c = 0;
    for (const QString &text : widest) {
        const int header = h->fontMetrics().horizontalAdvance(t->horizontalHeaderItem(c)->text());
        t->setColumnWidth(c++, std::max(header, t->fontMetrics().horizontalAdvance(text)) + 10);
    }
}

} // namespace

// watch is built from the parameter, not from session_: members are initialised in the order of
// their declaration, and session_ is declared after watch.
TBusPage::TBusPage(GaugeSession &session, Window window, QWidget *parent)
    : QWidget(parent), watch(new BusWatch(session, this)), session_(session), window_(window)
{
    setupUi(this);
    const QString sep = QLocale().decimalPoint();
    // The separator is kept in one char, so a locale's mark is taken over only if it is a single
    // ASCII character: "," stays ",", while the Arabic U+066B falls back to ".".
    decimalSeparator_ = (sep.size() == 1 && sep[0].unicode() < 0x80) ? char(sep[0].unicode()) : '.';
    // Columns as wide as their widest text (the last one stretches from
    // there): six of them fit the page.
    Fit(tblGauges, {QStringLiteral("99"), QStringLiteral("115200"), QStringLiteral("100.00 %"), QStringLiteral("1000"),
                    QStringLiteral("00:00:00"), QStringLiteral("9 疑似ID冲突")});
    tblGauges->horizontalHeaderItem(ReplyColumn)->setToolTip(QStringLiteral("应答用时（ms）：从请求写出到应答送达"));
    Fit(tblPlan,
        {QStringLiteral("99"), QStringLiteral("阻尼系数"), QStringLiteral("上传间隔"), QStringLiteral("合格")});
    lblBroadcast->setStyleSheet(QStringLiteral("color: rgb(160, 0, 0)"));
    connectHandlers();
    updateControls();
}

TBusPage::~TBusPage() = default;

void TBusPage::connectHandlers()
{
    // The true tells Guarded that the operator asked for the action, so a failure gets its box at
    // once instead of being paced.
    auto on = [this](QAbstractButton *b, void (TBusPage::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }, true); });
    };
    on(btnScan, &TBusPage::btnScanClick);
    on(btnScanStop, &TBusPage::btnScanStopClick);
    on(btnWatch, &TBusPage::btnWatchClick);
    on(btnPlanLoad, &TBusPage::btnPlanLoadClick);
    on(btnPlanAdd, &TBusPage::btnPlanAddClick);
    on(btnPlanRemove, &TBusPage::btnPlanRemoveClick);
    on(btnCommission, &TBusPage::btnCommissionClick);
    on(btnNextGauge, &TBusPage::btnNextGaugeClick);
    on(btnCommissionStop, &TBusPage::btnCommissionStopClick);
    connect(tblGauges, &QTableWidget::cellClicked, this, [this](int row, int) { tblGaugesChosen(row); });
    connect(&session_, &GaugeSession::sent, this, [this](std::uint64_t number) {
        // Only numbers sent while a job runs are noted, so that owns() does not claim the answer
        // to a read made from the first page with the bus page at rest.
        if (!busy())
            return;
        // As many as can still wait for their answers: a few.
        if (requests_.size() == 16)
            requests_.pop_front();
        requests_.push_back(number);
    });
    connect(watch, &BusWatch::answered, this, &TBusPage::watchAnswered);
    // watchAnswered only adds points; the redraw is asked for here, once a round for all gauges
    // together.
    connect(watch, &BusWatch::roundDone, this, [this](std::size_t round, double ms) {
        lblWatchRound->setText(QStringLiteral("第 %1 轮 %2 ms").arg(round).arg(std::llround(ms)));
        chtBus->redraw();
    });
}

bool TBusPage::busy() const
{
    // scan_ and commissioning_ are null until their first start and keep the finished job
    // afterwards, so both the pointer and running() have to be tested. watch exists from the
    // constructor on.
    return (scan_ && scan_->running()) || watch->running() || (commissioning_ && commissioning_->running());
}

bool TBusPage::owns(const DecodedReply &reply) const
{
    // The second half matters once a job has stopped: a late reply is still claimed if its request
    // number is in requests_. One paired with no request is claimed only while busy. The window
    // uses this to keep other gauges' levels off its single curve.
    return busy() || (reply.answer.request &&
                      std::find(requests_.begin(), requests_.end(), reply.answer.request->number) != requests_.end());
}

void TBusPage::setPortOpen(bool open)
{
    // Set before anything is stopped, so that an updateControls reached from a finished handler
    // already sees the port closed. The window calls this at each refresh of its controls, so
    // repeated calls with the same value are normal.
    portOpen_ = open;
    if (!open) {
        if (scan_)
            scan_->stop();
        watch->stop();
        if (commissioning_)
            commissioning_->stop();
    }
    updateControls();
}

void TBusPage::updateControls()
{
    const bool scanning = scan_ && scan_->running();
    const bool commissioning = commissioning_ && commissioning_->running();
    const bool idle = portOpen_ && !busy();
    btnScan->setEnabled(idle);
    btnScanStop->setEnabled(scanning);
    // During a round busy() is true and idle therefore false, yet the button has to stay usable,
    // because the same button stops the round.
    btnWatch->setEnabled(portOpen_ && (watch->running() || idle));
    btnWatch->setText(watch->running() ? QStringLiteral("停止巡检") : QStringLiteral("巡检"));
    btnCommission->setEnabled(idle);
    btnCommissionStop->setEnabled(commissioning);
    btnNextGauge->setEnabled(commissioning && commissioning_->waitsForOperator());
    for (QWidget *w : std::initializer_list<QWidget *>{seScanFrom, seScanTo, cbbScanBaud})
        w->setEnabled(!scanning);
    seWatchPeriod->setEnabled(!watch->running());
    for (QWidget *w : std::initializer_list<QWidget *>{btnPlanLoad, btnPlanAdd, btnPlanRemove, chkAuto})
        w->setEnabled(!commissioning);
    // The run works on the rows parsed at its start, and showPlanRow writes them back into the
    // cells, so an edit made meanwhile would be lost.
    tblPlan->setEditTriggers(commissioning ? QAbstractItemView::NoEditTriggers
                                           : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                 QAbstractItemView::AnyKeyPressed);
}

// ---- Scan ----------------------------------------------------------------

void TBusPage::btnScanClick()
{
    std::vector<std::int32_t> ids;
    // The limits may be entered in either order: from 20 to 5 scans 5 up to 20, which is 16 IDs.
    for (int id = std::min(seScanFrom->value(), seScanTo->value());
         id <= std::max(seScanFrom->value(), seScanTo->value()); ++id)
        ids.push_back(id);
    std::vector<std::int32_t> bauds;
    // The second entry of the box scans at each rate the window offers; an item whose text is not
    // a positive number is passed over. Otherwise the line's present rate is the only one.
    if (cbbScanBaud->currentIndex() == 1) {
        for (int i = 0; i < window_.cbbBaud->count(); ++i)
            if (const int b = window_.cbbBaud->itemText(i).toInt(); b > 0)
                bauds.push_back(b);
    } else {
        bauds.push_back(session_.comm().BaudRate);
    }
    // Replaces the previous scan and, with it, the connections made from it. The lambdas below may
    // therefore keep the bare pointer: they cannot be called after their sender is gone.
    scan_ = std::make_unique<BusScan>(session_, ids, bauds, false);
    BusScan *scan = scan_.get();
    // Connected before start(), so that no early result is missed.
    followScan(scan);
    pbScan->setRange(0, int(scan->total()));
    pbScan->setValue(0);
    const auto progress = [this, scan] {
        pbScan->setValue(int(scan->asked()));
        lblScanLeft->setText(QStringLiteral("剩余 %1 s").arg(scan->msLeft() / 1000.0, 0, 'f', 1));
    };
    connect(scan, &BusScan::progress, this, progress);
    connect(scan, &BusScan::baudStarted, this,
            [this](std::int32_t baud) { lblBusInfo->setText(QStringLiteral("扫描中：%1 波特").arg(baud)); });
    connect(scan, &BusScan::finished, this, &TBusPage::scanFinished);
    scan->start();
    // start() may return with the scan already over, for example when the port did not open.
    // scanFinished has then cleared the time left, and calling progress() would put it back.
    if (scan->running())
        progress();
    updateControls();
}

// Serves both the scan button and the scan that a commissioning run makes for itself, and leaves
// progress and the end of the scan to the caller. The table, its rows on screen and the curves are
// emptied together, since rows are matched by index and curves by gauge.
void TBusPage::followScan(BusScan *scan)
{
    // A scan makes the table anew.
    table.clear();
    tblGauges->setRowCount(0);
    chtBus->clear();
    connect(scan, &BusScan::found, this, [this](const DecodedReply &r, std::int32_t baud) {
        showGauge(table.found(r, baud, QDateTime::currentMSecsSinceEpoch()));
    });
    // The false sets these replies apart from those of found; showGauge greys the ID of a gauge
    // that was not asked and explains it in the tip.
    connect(scan, &BusScan::heard, this, [this](const DecodedReply &r, std::int32_t baud) {
        showGauge(table.found(r, baud, QDateTime::currentMSecsSinceEpoch(), false));
    });
    connect(scan, &BusScan::damaged, this, [this](std::int32_t id, std::int32_t baud, std::size_t frames) {
        showGauge(table.damaged(id, baud, frames));
    });
}

void TBusPage::btnScanStopClick()
{
    if (scan_)
        scan_->stop();
}

void TBusPage::scanFinished(BusScan::End end, const QString &why)
{
    pbScan->setValue(pbScan->maximum());
    lblScanLeft->clear();
    std::size_t found = 0, conflicts = 0;
    for (const BusGauge &g : table.gauges()) {
        // Each comparison adds 0 or 1. A row without a time of hearing is not counted as a gauge
        // that answered, though it may still count as a conflict.
        found += g.heardMs > 0;
        conflicts += g.suspectConflict();
    }
    QString text = QStringLiteral("扫描%1：%2 台仪表应答")
                       .arg(end == BusScan::End::Stopped ? QStringLiteral("已停止") : QStringLiteral("完成"))
                       .arg(found);
    if (conflicts > 0)
        text += QStringLiteral("，%1 个ID疑似冲突").arg(conflicts);
    lblBusInfo->setText(text);
    updateControls();
    // Emitted last: the window answers by closing the port, which comes back through setPortOpen,
    // and then shows a message box. The page's own text and buttons are settled by then.
    if (end == BusScan::End::OpenFailed)
        emit portFailed(why);
}

// Writes the whole row anew from the BusTable, adding rows on screen up to that index, so it
// serves new and known gauges alike.
void TBusPage::showGauge(std::size_t row)
{
    if (int(row) >= tblGauges->rowCount())
        tblGauges->setRowCount(int(row) + 1);
    const BusGauge &g = table.at(row);
    const int r = int(row);
    QTableWidgetItem *id = Cell(tblGauges, r, IdColumn);
    id->setText(Latin1(g.id));
    id->setToolTip(g.asked ? QString() : QStringLiteral("扫描范围之外的ID，它的应答也听到了"));
    id->setForeground(g.asked ? palette().text() : QBrush(Qt::darkGray));
    Cell(tblGauges, r, BaudColumn)->setText(QString::number(g.baud));
    Cell(tblGauges, r, LevelColumn)
        ->setText(g.level ? QString::fromStdString(level::FormatLevel(*g.level, decimalSeparator_)) : QString());
    // Rounded to whole milliseconds, halves upwards: 12.4 shows 12 and 12.5 shows 13. Without a
    // measured time the cell is empty, not 0.
    Cell(tblGauges, r, ReplyColumn)->setText(g.replyMs ? QString::number(std::llround(*g.replyMs)) : QString());
    Cell(tblGauges, r, HeardColumn)
        ->setText(g.heardMs ? QDateTime::fromMSecsSinceEpoch(g.heardMs).toString(QStringLiteral("hh:mm:ss"))
                            : QString());
    QTableWidgetItem *damaged = Cell(tblGauges, r, DamagedColumn);
    damaged->setText(g.suspectConflict() ? QStringLiteral("%1 疑似ID冲突").arg(g.damaged) : QStringLiteral("0"));
    damaged->setToolTip(g.suspectConflict()
                            ? QStringLiteral("在这个ID的应答时段收到校验错误的帧：线上可能有两台仪表用同一个ID")
                            : QString());
    // An empty brush gives back the default background, so the colour also goes away once the
    // suspicion does.
    for (int c = 0; c < tblGauges->columnCount(); ++c)
        Cell(tblGauges, r, c)->setBackground(g.suspectConflict() ? QBrush(Conflict) : QBrush());
}

void TBusPage::tblGaugesChosen(int row)
{
    if (row < 0 || std::size_t(row) >= table.size())
        return;
    const BusGauge &g = table.at(std::size_t(row));
    const std::int32_t id = IdNumber(g.id);
    // An ID outside 1 to 99 cannot be asked for from the first page, so the click does nothing.
    if (id < 1 || id > 99)
        return;
    // Another baud rate means reopening the line: not under what runs here.
    const bool otherBaud = g.baud != session_.comm().BaudRate;
    if (otherBaud && busy())
        return;
    // At the line's own rate this is done even while a job runs; the window's curve then follows
    // the newly chosen gauge.
    window_.seID->setValue(id);
    if (!otherBaud)
        return;
    // A rate that the box does not list gives index -1, which leaves the box with no selection.
    window_.cbbBaud->setCurrentIndex(window_.cbbBaud->findText(QString::number(g.baud)));
    // With the port closed there is nothing to reopen, so the rate is only stored.
    if (!session_.isOpen()) {
        session_.comm().BaudRate = g.baud;
        return;
    }
    QString why;
    if (!session_.reopenAt(g.baud, &why))
        emit portFailed(why);
}

// ---- Rounds of reading ---------------------------------------------------

void TBusPage::btnWatchClick()
{
    if (watch->running()) {
        watch->stop();
        updateControls();
        return;
    }
    // Only gauges found at the line's present rate take part: with three found at 9600 and two at
    // 19200, a round at 9600 reads three.
    const std::vector<std::int32_t> ids = table.idsAt(session_.comm().BaudRate);
    if (ids.empty()) {
        Prompts::current().message(this, QStringLiteral("仪表列表中没有当前波特率下的仪表，请先扫描"));
        return;
    }
    watch->start(ids, seWatchPeriod->value());
    lblWatchRound->clear();
    updateControls();
}

void TBusPage::watchAnswered(std::int32_t, const DecodedReply &reply)
{
    // One time serves both the table's history and the curve, so that the cut below falls on the
    // same moment in both.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::size_t row = table.read(reply, session_.comm().BaudRate, now);
    showGauge(row);
    const BusGauge &g = table.at(row);
    // A reply without a level has still refreshed the row, but gives the curve no point.
    if (!reply.level)
        return;
    const QString name = CurveName(g);
    chtBus->addPoint(name, now, *reply.level);
    // Once the history is full, the curve is cut to the oldest reading still kept, so it does not
    // outgrow the table during long rounds.
    if (g.history.size() == BusTable::MaxHistory)
        chtBus->dropBefore(name, g.history.front().ms);
}

// ---- Commissioning -------------------------------------------------------

QList<QStringList> TBusPage::planCells() const
{
    QList<QStringList> rows;
    for (int r = 0; r < tblPlan->rowCount(); ++r) {
        QStringList cells;
        // A cell never filled has no item and counts as empty text, so each row yields exactly
        // three strings. The result column is left out.
        for (int c = PlanId; c <= PlanUpload; ++c)
            cells << (tblPlan->item(r, c) ? tblPlan->item(r, c)->text() : QString());
        rows << cells;
    }
    return rows;
}

void TBusPage::btnPlanLoadClick()
{
    const std::optional<QString> name = Prompts::current().planFileName(this);
    if (!name)
        return;
    QFile f(*name);
    if (!f.open(QIODevice::ReadOnly)) {
        Prompts::current().message(this, QStringLiteral("无法读取文件“%1”：%2").arg(*name, f.errorString()));
        return;
    }
    // The whole file is parsed before the table is touched, so a faulty plan leaves the present
    // one as it was.
    const Plan plan = ParsePlanCsv(f.readAll());
    if (plan.problem) {
        Prompts::current().message(this, QStringLiteral("计划有误，未载入。") + PlanProblemText(plan.problem));
        return;
    }
    tblPlan->setRowCount(int(plan.rows.size()));
    for (int r = 0; r < int(plan.rows.size()); ++r) {
        const PlanRow &p = plan.rows[std::size_t(r)];
        // Plain new items stay editable, unlike those from Cell(); setItem deletes the item it
        // replaces.
        tblPlan->setItem(r, PlanId, new QTableWidgetItem(QString::number(p.id)));
        tblPlan->setItem(r, PlanDamping, new QTableWidgetItem(PlanCell(p.damping)));
        tblPlan->setItem(r, PlanUpload, new QTableWidgetItem(PlanCell(p.upload)));
        // A null item deletes the old one, so a result of an earlier run does not stand beside the
        // newly loaded plan.
        tblPlan->setItem(r, PlanResult, nullptr);
    }
    setPlanInfo(QStringLiteral("已载入 %1 行").arg(plan.rows.size()));
}

void TBusPage::btnPlanAddClick()
{
    const int r = tblPlan->rowCount();
    tblPlan->insertRow(r);
    tblPlan->setCurrentCell(r, PlanId);
}

void TBusPage::btnPlanRemoveClick()
{
    // Without a current row, currentRow() is -1 and the last row goes; in an empty table that
    // gives -1 again and nothing is removed.
    const int r = tblPlan->currentRow() >= 0 ? tblPlan->currentRow() : tblPlan->rowCount() - 1;
    if (r >= 0)
        tblPlan->removeRow(r);
}

void TBusPage::btnCommissionClick()
{
    const Plan plan = ParsePlanCells(planCells());
    if (plan.problem) {
        Prompts::current().message(this, QStringLiteral("计划有误，未开始。") + PlanProblemText(plan.problem));
        return;
    }
    // The rows as they are run: empty rows gone, each with its result.
    tblPlan->setRowCount(int(plan.rows.size()));
    const Commissioning::Next next = chkAuto->isChecked() ? Commissioning::Next::Auto : Commissioning::Next::Operator;
    // Has to be stored before showPlanRow is called below, which reads its rows through
    // commissioning_.
    commissioning_ = std::make_unique<Commissioning>(session_, plan.rows, next);
    Commissioning *c = commissioning_.get();
    // Setting the row count only cuts rows off the end, so the cells are rewritten from the parsed
    // plan. With the second of three rows empty, the third one's values move up to the second row,
    // and table and run agree on the index again.
    for (std::size_t r = 0; r < plan.rows.size(); ++r)
        showPlanRow(r);
    connect(c, &Commissioning::checking, this, [this](BusScan *scan) {
        setPlanInfo(QStringLiteral("正在扫描 ID 1–99：线上只有一台仪表应答时才开始"));
        followScan(scan);
    });
    // Rows count from 0 and the operator's gauges from 1. The refresh of the controls is what
    // enables the button for the next gauge.
    connect(c, &Commissioning::waitingForOperator, this, [this, c](std::size_t row) {
        setPlanInfo(QStringLiteral("请接上第 %1 台仪表（将设为 ID %2），然后点击“下一台”")
                        .arg(row + 1)
                        .arg(c->rows()[row].plan.id));
        updateControls();
    });
    // When leaving is true the previous row is read, so row has to be at least 1: row 2 names the
    // ID of row 1 and announces gauge 3.
    connect(c, &Commissioning::waitingForGauge, this, [this, c](std::size_t row, bool leaving) {
        setPlanInfo(leaving ? QStringLiteral("等待上一台仪表（ID %1）离线，再等第 %2 台仪表")
                                  .arg(c->rows()[row - 1].plan.id)
                                  .arg(row + 1)
                            : QStringLiteral("每秒发送一次设置 ID %1，等待第 %2 台仪表应答")
                                  .arg(c->rows()[row].plan.id)
                                  .arg(row + 1));
    });
    connect(c, &Commissioning::rowStarted, this, [this](std::size_t row) {
        showPlanRow(row);
        setPlanInfo(QStringLiteral("第 %1 台仪表调试中").arg(row + 1));
        updateControls();
    });
    connect(c, &Commissioning::rowChanged, this, &TBusPage::showPlanRow);
    connect(c, &Commissioning::rowDone, this, &TBusPage::showPlanRow);
    connect(c, &Commissioning::finished, this, &TBusPage::commissioningFinished);
    c->start();
    updateControls();
}

void TBusPage::showPlanRow(std::size_t row)
{
    const Commissioning::Row &r = commissioning_->rows()[row];
    const int at = int(row);
    const QString cells[] = {QString::number(r.plan.id), PlanCell(r.plan.damping), PlanCell(r.plan.upload)};
    for (int c = PlanId; c <= PlanUpload; ++c) {
        // Made without Cell(), so that the operator can edit the plan again after the run.
        if (!tblPlan->item(at, c))
            tblPlan->setItem(at, c, new QTableWidgetItem);
        tblPlan->item(at, c)->setText(cells[c]);
    }
    QTableWidgetItem *result = Cell(tblPlan, at, PlanResult);
    // done is tested before started, so a finished row shows its verdict and not its progress. A
    // row that is neither gets an empty result.
    if (r.done) {
        result->setText(r.passed() ? QStringLiteral("合格") : QStringLiteral("不合格：") + r.reason());
        result->setForeground(r.passed() ? Passed : Failed);
    } else if (r.started) {
        QStringList done;
        for (const Commissioning::Step &s : r.settings)
            if (s.outcome == level::EchoVerdict::Confirmed)
                done << GaugeSession::SettingTitle(s.what);
        result->setText(QStringLiteral("进行中") +
                        (done.isEmpty()
                             ? QString()
                             : QStringLiteral("：") + done.join(QStringLiteral("、")) + QStringLiteral("已确认")));
        result->setForeground(palette().text());
    } else {
        result->setText(QString());
    }
    result->setToolTip(result->text());
    // Only the row in progress is scrolled to; filling in the plan before the start does not move
    // the view.
    if (r.started && !r.done)
        tblPlan->scrollToItem(result);
}

void TBusPage::commissioningFinished(Commissioning::End end, const QString &why)
{
    std::size_t passed = 0, failed = 0, left = 0;
    // Each row raises exactly one counter, and passed() is asked only of finished rows. Of five
    // rows with three done, one of them failed, this gives 2 passed, 1 failed and 2 left; a row
    // broken off midway counts as left.
    for (const Commissioning::Row &r : commissioning_->rows())
        ++(r.done ? (r.passed() ? passed : failed) : left);
    QString text = QStringLiteral("批量调试%1：合格 %2，不合格 %3，未调试 %4")
                       .arg(end == Commissioning::End::Done ? QStringLiteral("完成") : QStringLiteral("结束"))
                       .arg(passed)
                       .arg(failed)
                       .arg(left);
    // These two ends have fixed words and ignore why; other ends append it when there is one.
    if (end == Commissioning::End::Stopped)
        text += QStringLiteral("（已停止）");
    else if (end == Commissioning::End::Refused)
        text += QStringLiteral("（串口拒绝发送）");
    else if (!why.isEmpty())
        text += QStringLiteral("（%1）").arg(why);
    setPlanInfo(text);
    updateControls();
    // Last for the same reason as in scanFinished.
    if (end == Commissioning::End::OpenFailed)
        emit portFailed(why);
}

void TBusPage::setPlanInfo(const QString &text)
{
    lblPlanInfo->setText(text);
    lblPlanInfo->setToolTip(text);
}

void TBusPage::btnNextGaugeClick()
{
    if (commissioning_)
        commissioning_->nextGauge();
    // The run may no longer be waiting after nextGauge(), and the button has to follow.
    updateControls();
}

void TBusPage::btnCommissionStopClick()
{
    if (commissioning_)
        commissioning_->stop();
}
