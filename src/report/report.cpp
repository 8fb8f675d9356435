/*
 * Turns one journal record and the engineer's details into a PDF by way of HTML: Builder writes
 * the text, a QTextDocument lays it out, and the pages are painted one after another through a
 * QPdfWriter. The charts travel beside the text: Builder stores each plot in ChartObjects and
 * leaves a numbered image in the HTML, and the layout calls back to have it drawn. Verdicts are
 * lists of faults, and an empty list is a pass. Settings live in one list in the journal, to which
 * the gauges hold indices.
 */
#include "report.h"

#include "gaugesession.h"
#include "protocol.h"

#include <qcustomplot.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>

#include <algorithm>
#include <memory>

namespace {

// Called once, where text meets markup: a "<" in a customer's name would start a tag, and a second
// pass would print the first one's "&lt;" as it is spelled.
QString Esc(const QString &text) { return text.toHtmlEscaped(); }

// An ID or a value as it came: printable ASCII as it is, any other byte as \xHH.
QString Bytes(const std::string &bytes)
{
    QString out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Space is the first byte that goes in as it is and "~" the last; DEL (0x7F) is written in
        // hex.
        if (b >= 0x20 && b < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x") + QString::fromStdString(level::ByteToHex(b));
    }
    return out;
}

QString Time(qint64 ms) { return JournalDateTime(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")); }

// The opening tag alone: whoever uses it appends the rows and then closes the table.
const QString Table = QStringLiteral(
    "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" style=\"margin-bottom: 8px\">");

// Escapes the cells itself, so callers pass plain text. Nothing here checks that a row has as many
// cells as its head.
QString Row(const QStringList &cells, bool head = false)
{
    QString row = QStringLiteral("<tr>");
    for (const QString &c : cells)
        row += head ? QStringLiteral("<th align=\"left\" bgcolor=\"#eeeeee\">%1</th>").arg(Esc(c))
                    : QStringLiteral("<td>%1</td>").arg(Esc(c));
    return row + QStringLiteral("</tr>");
}

QString Field(const QString &label, const QString &value)
{
    // Escapes first and puts in the line breaks after, or the tags would be printed as text. One
    // arg() call fills both places in one pass, so a "%2" in a label or value stays as typed.
    return QStringLiteral("<tr><td width=\"22%\" bgcolor=\"#f4f4f4\">%1</td><td>%2</td></tr>")
        .arg(Esc(label), Esc(value).replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

// `why` follows the coloured word in plain type; html() gives one for a journal without gauges.
QString VerdictText(bool passed, const QString &why = {})
{
    return QStringLiteral("<p><span style=\"font-size:13pt; font-weight:bold; color:%1\">%2</span>%3</p>")
        .arg(passed ? QStringLiteral("#007000") : QStringLiteral("#c00000"),
             passed ? QStringLiteral("合格") : QStringLiteral("不合格"), Esc(why));
}

// No reasons give no markup at all, so a pass leaves no empty list under the verdict.
QString Reasons(const Verdict &v)
{
    QString h;
    for (const QString &r : v.reasons)
        h += QStringLiteral("<li>%1</li>").arg(Esc(r));
    return h.isEmpty() ? h : QStringLiteral("<ul>") + h + QStringLiteral("</ul>");
}

QString SettingName(const RecordedSetting &s)
{
    return QStringLiteral("%1 %2").arg(GaugeSession::SettingTitle(s.what)).arg(s.value);
}

QString Outcome(const RecordedSetting &s)
{
    // Without a verdict on an echo, sessionEnded tells a port that was closed during the wait from
    // a journal that stops while the setting still waits.
    if (s.outcome != level::EchoVerdict::None)
        return GaugeSession::OutcomeName(s.outcome);
    return s.sessionEnded ? QStringLiteral("无应答（等待时串口已关闭）") : QStringLiteral("等待应答（日志至此结束）");
}

// The value may hold any byte, so it goes through Bytes(); a dash stands for no echo.
QString Echo(const RecordedSetting &s)
{
    return s.echoCode.empty() ? QStringLiteral("—")
                              : QString::fromStdString(s.echoCode) + QLatin1Char(' ') + Bytes(s.echoValue);
}

// What stands against a setting in the verdict; empty when it was confirmed.
QString Fault(const RecordedSetting &s)
{
    // Callers take an empty text for a pass, so each other outcome, a missing echo included, must
    // give some text.
    if (s.outcome == level::EchoVerdict::Confirmed)
        return {};
    QString why = SettingName(s) + QStringLiteral("：") + Outcome(s);
    if (s.outcome == level::EchoVerdict::Differs)
        why += QStringLiteral("（应答 %1）").arg(Echo(s));
    return why;
}

const QString Dash = QStringLiteral("—");

// A missing time is called unknown, since 0 ms would read as a measured one.
QString ReplyMs(const std::optional<qint64> &ms)
{
    return ms ? QStringLiteral("%1 ms").arg(*ms) : QStringLiteral("未知");
}

// Padded to two digits: 7 becomes "07", while 123 stays "123".
QString PlanId(const RecordedPlanRow &r) { return QStringLiteral("%1").arg(r.id, 2, 10, QLatin1Char('0')); }

QString RowResult(const RecordedPlanRow &r)
{
    // `passed` is looked at only once the row is done; an unfinished row is neither a pass nor a
    // failure.
    return !r.done ? QStringLiteral("未完成") : r.passed ? QStringLiteral("合格") : QStringLiteral("不合格");
}

struct PlanCounts {
    qint64 passed = 0, failed = 0, left = 0;
};

// As its last line says; a plan that the journal leaves running counts
// every row without a result as not done.
PlanCounts CountsOf(const RecordedPlan &p)
{
    if (p.ended)
        return {p.passed, p.failed, p.left};
    PlanCounts n;
    for (const RecordedPlanRow &r : p.rows)
        if (r.done)
            ++(r.passed ? n.passed : n.failed);
    // Counted from the plan's announced rows, not from those in the journal: 10 announced with 5
    // passed and 1 failed leave 4, even if `rows` holds just 7. The floor of 0 covers a journal
    // with more results than announced rows.
    n.left = std::max<qint64>(0, p.rowCount - n.passed - n.failed);
    return n;
}

// Summarise() takes a bare array of doubles, so the levels are copied out of their records.
// Callers test `count` before they use the other figures.
level::LevelStats StatsOf(const RecordedGauge &g)
{
    std::vector<double> v;
    v.reserve(g.levels.size());
    for (const RecordedLevel &l : g.levels)
        v.push_back(l.level);
    return level::Summarise(v.data(), v.size());
}

// The charts stand in the text as images named chart:N, drawn by the
// plots themselves (as vectors, their text as text) where the layout puts them.
class ChartObjects : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // Owned here until the pages are painted. A plot's position is the N of its chart:N, so plots
    // may be appended but not removed or moved.
    std::vector<std::unique_ptr<QCustomPlot>> plots;
    QCPPainter *painter = nullptr; // the pages' painter, which the layout draws with
    QRectF page;                   // the one being drawn, in the document

    // The size comes from the width and height in the img tag, so the layout can reserve the room
    // without loading a picture.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QTextImageFormat image = format.toImageFormat();
        return {image.width(), image.height()};
    }

    // toPainter() wants a QCPPainter, while the layout hands over a plain QPainter; the comparison
    // with `painter` proves them the same object before the typed pointer is used. The page is
    // widened by a pixel on each side, so that rounding does not drop a chart that ends flush with
    // its edge.
    void drawObject(QPainter *by, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        bool ok = false;
        // Skips the six characters of "chart:", so "chart:12" gives 12; a name without a number
        // after them clears `ok` and nothing is drawn.
        const std::size_t i = format.toImageFormat().name().mid(6).toULongLong(&ok);
        // A chart sets clips of its own: one that stands on another page
        // would draw into this one.
        if (!ok || by != painter || i >= plots.size() || !page.adjusted(-1, -1, 1, 1).contains(rect))
            return;
        // The plot paints from its own origin, so the painter is moved to the image's corner, then
        // put back for the text that follows.
        painter->save();
        painter->translate(rect.topLeft());
        plots[i]->toPainter(painter, int(rect.width()), int(rect.height()));
        painter->restore();
    }
};

// Writes the report's HTML, section by section, and fills `charts` on the way. It keeps references
// to the input and the charts, so both must outlive it. One html() call per ChartObjects: a second
// would append the same plots again.
class Builder {
public:
    Builder(const ReportInput &in, ChartObjects &charts, qreal width)
        : in_(in), j_(in.journal), charts_(charts), width_(width)
    {
    }
    QString html();

private:
    // The method shares its name with the namespace. Before "::" the compiler looks for namespaces
    // and types alone, so level::FormatLevel still finds the library.
    QString level(double v) const { return QString::fromStdString(level::FormatLevel(v, in_.decimalMark)).trimmed(); }
    QString connection() const;
    // One gauge with no scan, watch or plan gets a report without the bus section; any one of
    // these, or a second gauge, brings it in.
    bool bus() const { return j_.gauges.size() > 1 || !j_.scans.empty() || !j_.watches.empty() || !j_.plans.empty(); }
    QString busSection();
    QString overview() const;
    QString plans() const;
    QString scans() const;
    QString watches() const;
    QString busChart();
    QString gauge(const RecordedGauge &g);
    QString settings(const std::vector<std::size_t> &which) const;
    QString chart(const RecordedGauge &g);
    QString image(std::unique_ptr<QCustomPlot> plot, qreal aspect);
    QString logTail() const;
    QString notes() const;

    const ReportInput &in_;
    const JournalRecord &j_;
    ChartObjects &charts_;
    qreal width_;
};

QString Builder::html()
{
    const ReportDetails &d = in_.details;
    QString h = QStringLiteral("<h1>液位计调试报告</h1><p>%1　%2</p>")
                    .arg(Esc(in_.tool), in_.made.toString(QStringLiteral("yyyy-MM-dd")));
    h += QStringLiteral("<h3>项目</h3>") + Table;
    h += Field(QStringLiteral("客户"), d.customer) + Field(QStringLiteral("现场"), d.site) +
         Field(QStringLiteral("位号"), d.tag) + Field(QStringLiteral("仪表序列号"), d.serial) +
         Field(QStringLiteral("调试人员"), d.engineer) + Field(QStringLiteral("备注"), d.note);
    h += QStringLiteral("</table>") + connection();
    if (bus())
        h += busSection();
    for (const RecordedGauge &g : j_.gauges)
        h += gauge(g);
    // The loop above writes one verdict per gauge, so without gauges the failure is stated here.
    if (j_.gauges.empty())
        h += QStringLiteral("<h3>结论</h3>") + VerdictText(false, QStringLiteral("：没有仪表应答。"));
    // Settings that name no gauge belong to no gauge's table, so their indices are gathered for
    // one of their own.
    std::vector<std::size_t> unplaced;
    for (std::size_t i = 0; i < j_.settings.size(); ++i)
        if (j_.settings[i].gauge.empty())
            unplaced.push_back(i);
    if (!unplaced.empty())
        h += QStringLiteral("<h3>未对应仪表的设置</h3>") + settings(unplaced);
    return h + logTail() + notes();
}

// Ports, bauds and programs are each listed once, in the order they were first met: three
// connections on one port at 9600, 9600 and 19200 give that port once and two bauds.
QString Builder::connection() const
{
    QStringList ports, bauds, programs;
    for (const RecordedConnection &c : j_.connections) {
        if (!ports.contains(c.port))
            ports << c.port;
        if (!bauds.contains(QString::number(c.baud)))
            bauds << QString::number(c.baud);
        if (!programs.contains(c.program))
            programs << c.program;
    }
    QStringList ids;
    bool answered = false;
    for (const RecordedGauge &g : j_.gauges) {
        ids << Bytes(g.id);
        // One gauge that replied is enough to list all the IDs plainly. If none did, they are
        // labelled as addresses that were asked.
        answered = answered || g.replies > 0;
    }
    QString gauges = ids.isEmpty() ? QStringLiteral("（未收到应答）") : ids.join(QStringLiteral("、"));
    if (!ids.isEmpty() && !answered)
        gauges = QStringLiteral("（未收到应答）请求地址 ") + ids.join(QStringLiteral("、"));
    QStringList files;
    // Only the name goes in; the folder stays out of the report.
    for (const QString &f : j_.files)
        files << QFileInfo(f).fileName();
    QString h = QStringLiteral("<h3>连接</h3>") + Table;
    h += Field(QStringLiteral("串口"),
               ports.isEmpty() ? QStringLiteral("（未打开）") : ports.join(QStringLiteral("，")));
    h += Field(QStringLiteral("波特率"), bauds.isEmpty() ? QStringLiteral("—") : bauds.join(QStringLiteral("，")));
    h += Field(QStringLiteral("仪表ID"), gauges);
    h += Field(QStringLiteral("调试日志"), files.isEmpty() ? QStringLiteral("（无）") : files.join(QLatin1Char('\n')));
    // Without a line there is no first or last time to print.
    if (j_.lines > 0)
        h += Field(QStringLiteral("记录时间"),
                   Time(j_.firstMs) + QStringLiteral(" 至 ") + Time(j_.lastMs) +
                       (j_.zone.isEmpty() ? QString() : QStringLiteral("（%1）").arg(j_.zone)));
    if (!programs.isEmpty())
        h += Field(QStringLiteral("记录程序"), programs.join(QStringLiteral("，")));
    return h + QStringLiteral("</table>");
}

// The overall verdict comes first, then the parts that support it. Plans, scans and watches are
// called only when the journal holds some, so no heading stands alone; busChart() decides for
// itself.
QString Builder::busSection()
{
    const Verdict all = JournalVerdict(j_);
    QString h = QStringLiteral("<h2>总线</h2><h3>总结论</h3>") + VerdictText(all.passed) + Reasons(all) + overview();
    if (!j_.plans.empty())
        h += plans();
    if (!j_.scans.empty())
        h += scans();
    if (!j_.watches.empty())
        h += watches();
    return h + busChart();
}

QString Builder::overview() const
{
    QString h = QStringLiteral("<h3>各仪表一览</h3>");
    if (j_.gauges.empty())
        return h + QStringLiteral("<p>没有仪表应答。</p>");
    h += Table +
         Row({QStringLiteral("仪表ID"), QStringLiteral("波特率"), QStringLiteral("应答"), QStringLiteral("液位点数"),
              QStringLiteral("最后值"), QStringLiteral("最小值"), QStringLiteral("最大值"), QStringLiteral("平均值"),
              QStringLiteral("设置（确认/发送）"), QStringLiteral("结论")},
             true);
    for (const RecordedGauge &g : j_.gauges) {
        const level::LevelStats s = StatsOf(g);
        // A gauge without levels gets dashes, since a 0 would pass for a reading; a baud of 0
        // prints as a dash too. The cells must keep the order of the head row above.
        h += Row({Bytes(g.id), g.baud ? QString::number(g.baud) : Dash, QString::number(g.replies),
                  QString::number(s.count), s.count ? level(s.last) : Dash, s.count ? level(s.min) : Dash,
                  s.count ? level(s.max) : Dash, s.count ? level(s.mean) : Dash,
                  QStringLiteral("%1/%2").arg(ConfirmedSettings(j_, g)).arg(g.settings.size()),
                  GaugeVerdict(j_, g).passed ? QStringLiteral("合格") : QStringLiteral("不合格")});
    }
    return h + QStringLiteral("</table>");
}

QString Builder::plans() const
{
    QString h = QStringLiteral("<h3>批量调试</h3>");
    for (const RecordedPlan &p : j_.plans) {
        // Taken from CountsOf(), so a plan without an end in the journal still gets figures.
        const PlanCounts n = CountsOf(p);
        QString head = QStringLiteral("%1 开始，下一台 %2，共 %3 行：合格 %4，不合格 %5，未调试 %6")
                           .arg(Time(p.startedMs), p.automatic ? QStringLiteral("自动") : QStringLiteral("手动"))
                           .arg(p.rowCount)
                           .arg(n.passed)
                           .arg(n.failed)
                           .arg(n.left);
        if (!p.ended)
            head += QStringLiteral("；日志至此未见结束");
        else if (!p.why.isEmpty())
            head += QStringLiteral("；提前结束，原因 ") + p.why;
        h += QStringLiteral("<p>%1。</p>").arg(Esc(head));
        // A plan with no row in the journal gets its sentence and no empty table.
        if (p.rows.empty())
            continue;
        h += Table + Row({QStringLiteral("行"), QStringLiteral("仪表ID"), QStringLiteral("阻尼系数"),
                          QStringLiteral("自动上传间隔"), QStringLiteral("结果"), QStringLiteral("原因"),
                          QStringLiteral("液位"), QStringLiteral("应答用时")},
                         true);
        for (const RecordedPlanRow &r : p.rows) {
            // An empty optional means that the plan leaves this setting as it is, which is not the
            // same as sending 0.
            const auto planned = [](const std::optional<qint32> &v) {
                return v ? QString::number(*v) : QStringLiteral("不变");
            };
            // The reply time is shown for a row that passed, as unknown if none was recorded; an
            // unfinished or failed row gets a dash.
            h += Row({QString::number(r.row), PlanId(r), planned(r.damping), planned(r.upload), RowResult(r),
                      r.reason.isEmpty() ? Dash : r.reason, r.level ? level(*r.level) : Dash,
                      r.done && r.passed ? ReplyMs(r.replyMs) : Dash});
        }
        h += QStringLiteral("</table>");
    }
    return h;
}

QString Builder::scans() const
{
    QString h = QStringLiteral("<h3>扫描</h3>");
    for (const RecordedScan &s : j_.scans) {
        QStringList bauds;
        for (const qint32 b : s.bauds)
            bauds << QString::number(b);
        QString head =
            QStringLiteral("%1 扫描 ID %2，波特率 %3：").arg(Time(s.startedMs), s.ids, bauds.join(QLatin1Char(',')));
        // Shared by the three ways a scan can end. A scan without an end has no final count or
        // duration, so its case below counts the gauges found so far.
        const QString tail = QStringLiteral("发现 %1 台，用时 %2 s").arg(s.foundCount).arg(s.seconds, 0, 'f', 1);
        switch (s.end) {
        case RecordedScan::End::Done:
            head += QStringLiteral("完成，") + tail;
            break;
        case RecordedScan::End::Stopped:
            head += QStringLiteral("已停止，") + tail;
            break;
        case RecordedScan::End::Aborted:
            head += QStringLiteral("中止，%1，原因 %2").arg(tail, s.why);
            break;
        case RecordedScan::End::None:
            head += QStringLiteral("日志至此未见结束，已发现 %1 台").arg(s.found.size());
            break;
        }
        h += QStringLiteral("<p>%1。</p>").arg(Esc(head));
        // A scan with nothing found, heard or damaged is told in its sentence alone.
        if (s.found.empty() && s.heard.empty() && s.damaged.empty())
            continue;
        h += Table + Row({QStringLiteral("仪表ID"), QStringLiteral("波特率"), QStringLiteral("液位"),
                          QStringLiteral("应答用时"), QStringLiteral("说明")},
                         true);
        // Looks for the ID and the baud together, since one ID may turn up at several bauds. The
        // pointer goes into the scan's own list and is null when there is no match.
        const auto damaged = [&](const std::string &id, qint32 baud) -> const RecordedScan::Damaged * {
            for (const RecordedScan::Damaged &d : s.damaged)
                if (d.id == id && d.baud == baud)
                    return &d;
            return nullptr;
        };
        const auto clash = [](const RecordedScan::Damaged &d) {
            return QStringLiteral("坏帧 %1 个，疑似ID冲突").arg(d.frames);
        };
        // Bad frames under the same ID and baud are noted in the gauge's own row, next to its
        // level.
        for (const RecordedScan::Found &f : s.found) {
            const RecordedScan::Damaged *d = damaged(f.id, f.baud);
            h += Row({Bytes(f.id), QString::number(f.baud), f.level ? level(*f.level) : QStringLiteral("无效"),
                      ReplyMs(f.replyMs), d ? clash(*d) : Dash});
        }
        for (const RecordedScan::Heard &f : s.heard)
            h += Row({Bytes(f.id), QString::number(f.baud), Dash, Dash, QStringLiteral("范围外的应答")});
        // Damaged entries that a found row already tells of are passed over: an ID both found and
        // damaged at 9600 keeps its one row, while one found at 9600 and damaged at 19200 gets a
        // second.
        for (const RecordedScan::Damaged &d : s.damaged)
            if (std::none_of(s.found.begin(), s.found.end(),
                             [&](const RecordedScan::Found &f) { return f.id == d.id && f.baud == d.baud; }))
                h += Row({Bytes(d.id), QString::number(d.baud), Dash, Dash, clash(d)});
        h += QStringLiteral("</table>");
    }
    return h;
}

QString Builder::watches() const
{
    QString h = QStringLiteral("<h3>巡检</h3><ul>");
    for (const RecordedWatch &w : j_.watches) {
        QString line = QStringLiteral("%1 开始，ID %2，周期 %3 ms")
                           .arg(Time(w.startedMs), w.ids.join(QStringLiteral("、")))
                           .arg(w.periodMs);
        // `rounds` holds a value once the watch has stopped, and only then is endedMs read. A
        // watch stopped after 0 rounds still counts as stopped.
        line += w.rounds ? QStringLiteral("；%1 停止，轮数 %2").arg(Time(w.endedMs)).arg(*w.rounds)
                         : QStringLiteral("；日志至此未见停止");
        h += QStringLiteral("<li>%1。</li>").arg(Esc(line));
    }
    return h + QStringLiteral("</ul>");
}

// Puts the gauges that have levels into one chart. Gauges without levels are left out first, so
// colours go by place among the curves and not among the gauges.
QString Builder::busChart()
{
    std::vector<HistoryCurve> curves;
    for (const RecordedGauge &g : j_.gauges)
        if (!g.levels.empty())
            curves.push_back({Bytes(g.id), HistoryOf(g)});
    // A single curve would only repeat that gauge's own chart.
    if (curves.size() < 2)
        return {};
    auto plot = std::make_unique<QCustomPlot>();
    ShowHistories(plot.get(), curves, Qt::UTC, ReportFontFamily());
    return QStringLiteral("<h3>各仪表液位曲线</h3>") + image(std::move(plot), 0.5);
}

QString Builder::gauge(const RecordedGauge &g)
{
    QString h;
    // With one gauge the whole report is about it, and its ID already stands in the connection
    // table.
    if (j_.gauges.size() > 1)
        h += QStringLiteral("<h2>仪表 ID %1</h2>").arg(Esc(Bytes(g.id)));
    const Verdict v = GaugeVerdict(j_, g);
    h += QStringLiteral("<h3>结论</h3>") + VerdictText(v.passed) + Reasons(v);
    h += QStringLiteral("<h3>设置与应答</h3>");
    h += g.settings.empty() ? QStringLiteral("<p>未发送设置。</p>") : settings(g.settings);

    h += QStringLiteral("<h3>液位统计</h3>");
    const level::LevelStats s = StatsOf(g);
    // A count above 0 also means that `levels` is not empty, which front() and back() below rely
    // on.
    if (s.count == 0) {
        h += QStringLiteral("<p>没有液位点。</p>");
    } else {
        h += Table + Field(QStringLiteral("点数"), QString::number(s.count)) +
             Field(QStringLiteral("首点时间"), Time(g.levels.front().ms)) +
             Field(QStringLiteral("末点时间"), Time(g.levels.back().ms)) +
             Field(QStringLiteral("最小值"), level(s.min)) + Field(QStringLiteral("最大值"), level(s.max)) +
             Field(QStringLiteral("平均值"), level(s.mean)) + Field(QStringLiteral("标准差"), level(s.stdDev)) +
             Field(QStringLiteral("最后值"), level(s.last)) + QStringLiteral("</table>");
    }
    // Replies and read requests are stated even when 0; the three irregular counts below appear
    // only when there is something to tell.
    QStringList counts{QStringLiteral("应答 %1 个").arg(g.replies), QStringLiteral("读取请求 %1 次").arg(g.readsSent)};
    if (g.unpaired)
        counts << QStringLiteral("未配对的应答 %1 个").arg(g.unpaired);
    if (g.badValues)
        counts << QStringLiteral("CFV 值不是十六进制数 %1 次").arg(g.badValues);
    if (g.strayEchoes)
        counts << QStringLiteral("无设置等待的回显 %1 个").arg(g.strayEchoes);
    h += QStringLiteral("<p>%1。</p>").arg(Esc(counts.join(QStringLiteral("，"))));
    if (s.count > 0)
        h += QStringLiteral("<h3>液位曲线</h3>") + chart(g);
    return h;
}

// `which` holds indices into the journal's settings, so one table serves both a gauge's own
// settings and those without a gauge. Each index must be within that list.
QString Builder::settings(const std::vector<std::size_t> &which) const
{
    QString h = Table + Row({QStringLiteral("发送时间"), QStringLiteral("设置"), QStringLiteral("值"),
                             QStringLiteral("应答"), QStringLiteral("结果")},
                            true);
    for (const std::size_t i : which) {
        const RecordedSetting &s = j_.settings[i];
        h += Row({Time(s.sentMs), GaugeSession::SettingTitle(s.what), QString::number(s.value), Echo(s), Outcome(s)});
    }
    return h + QStringLiteral("</table>");
}

QString Builder::chart(const RecordedGauge &g)
{
    auto plot = std::make_unique<QCustomPlot>();
    // Qt::UTC prints the points' milliseconds as they stand, without a shift into the time zone of
    // the computer that makes the report.
    ShowWholeHistory(plot.get(), HistoryOf(g), Qt::UTC, ReportFontFamily());
    return image(std::move(plot), 0.42);
}

// Hands the plot over to ChartObjects and returns the image that stands for it. The number is the
// plot's position after the append, so the first is chart:0. At a page width of 680 and an aspect
// of 0.42 the image is 676 by 285 pixels.
QString Builder::image(std::unique_ptr<QCustomPlot> plot, qreal aspect)
{
    charts_.plots.push_back(std::move(plot));
    const int w = int(width_) - 4, h = int(width_ * aspect);
    return QStringLiteral("<p><img src=\"chart:%1\" width=\"%2\" height=\"%3\"></p>")
        .arg(charts_.plots.size() - 1)
        .arg(w)
        .arg(h);
}

QString Builder::logTail() const
{
    QString h = QStringLiteral("<h3>通信记录（最后 %1 行）</h3>").arg(j_.logTail.size());
    for (const RecordedLogLine &l : j_.logTail) {
        // As the window's log in hex, after the time.
        QString line = l.tx ? QStringLiteral(" TX: ") : QStringLiteral("  ");
        for (const char b : l.bytes)
            line += QString::fromStdString(level::ByteToHex(static_cast<std::uint8_t>(b))) + QLatin1Char(' ');
        // pre-wrap keeps the two blanks before received bytes, which HTML would fold into one, and
        // still lets a long line wrap.
        h += QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; font-size:8pt; color:%1\">%2%3</p>")
                 .arg(l.tx ? QStringLiteral("#0000ff") : QStringLiteral("#008000"),
                      JournalDateTime(l.ms).toString(QStringLiteral("hh:mm:ss.zzz")), Esc(line));
    }
    return h;
}

QString Builder::notes() const
{
    QStringList n;
    // This line is written for each journal; those after it appear only when their count is not 0
    // or their list has entries.
    n << QStringLiteral("调试日志共 %1 行（TX %2 行，RX %3 行）。").arg(j_.lines).arg(j_.txLines).arg(j_.rxLines);
    if (j_.unplaced)
        n << QStringLiteral("有 %1 行无法归入本报告，第一处在 %2 第 %3 行。")
                 .arg(j_.unplaced)
                 .arg(QFileInfo(j_.firstUnplacedFile).fileName())
                 .arg(j_.firstUnplacedLine);
    if (j_.linesLost)
        n << QStringLiteral("调试日志记有 %1 条记录因磁盘太慢未能写入。").arg(j_.linesLost);
    // Hang-ups are kept per connection, so they are added up for the report.
    int hangUps = 0;
    for (const RecordedConnection &c : j_.connections)
        hangUps += c.hangUps;
    if (hangUps)
        n << QStringLiteral("串口断开 %1 次。").arg(hangUps);
    if (j_.clockSteps)
        n << QStringLiteral("系统时钟回拨 %1 次。").arg(j_.clockSteps);
    if (j_.logClears || j_.historyClears)
        n << QStringLiteral("窗口中清空通信记录 %1 次、清空曲线 %2 次；调试日志与本报告包含全部记录。")
                 .arg(j_.logClears)
                 .arg(j_.historyClears);
    for (const QString &m : j_.missing)
        n << QStringLiteral("所接续的文件 %1 未提供。").arg(m);
    n << in_.notes;
    QString h = QStringLiteral("<h3>说明</h3><ul>");
    // Escaped here for all the notes, so the list above must hold plain text.
    for (const QString &line : n)
        h += QStringLiteral("<li>%1</li>").arg(Esc(line));
    return h + QStringLiteral("</ul>");
}

// A chart that the layout moves to the next page takes its heading along.
void KeepChartsWithTheirHeadings(QTextDocument &doc)
{
    // Builder puts each chart in a paragraph of its own right after its heading, so the block
    // before an image is the heading. Where the two stand on different pages, the heading gets a
    // page break before it and the chart follows.
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    const qreal height = doc.pageSize().height();
    // From front to back, asking the layout anew for each block: a break set for one chart moves
    // everything after it, and later charts are judged with that in place.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlock heading = block.previous();
        const bool chart = block.begin() != block.end() && block.begin().fragment().charFormat().isImageFormat();
        if (!chart || !heading.isValid())
            continue;
        // Where the first line stands: a block pushed to the next page
        // starts on this one, its line on the next.
        auto page = [&](const QTextBlock &b) {
            const qreal top = layout->blockBoundingRect(b).top();
            return int((top + (b.layout()->lineCount() > 0 ? b.layout()->lineAt(0).y() : 0)) / height);
        };
        const int headingPage = page(heading), chartPage = page(block);
        if (headingPage != chartPage) {
            QTextBlockFormat f = heading.blockFormat();
            f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            // Changes the format and leaves the blocks themselves, so the walk goes on from the
            // same block.
            QTextCursor(heading).setBlockFormat(f);
        }
    }
}

} // namespace

QString ReportFontFamily()
{
    // Qt writes CFF-based faces (Noto CJK) with a text layer that readers
    // get wrong; these are TrueType.
    const QStringList families = QFontDatabase::families();
    // In order of preference; the first one installed wins. SimSun and 宋体 are one face under two
    // names, as a system may list it by either.
    for (const char *f : {"WenQuanYi Micro Hei", "Microsoft YaHei", "SimSun", "宋体", "AR PL UMing CN"})
        if (families.contains(QString::fromUtf8(f), Qt::CaseInsensitive))
            return QString::fromUtf8(f);
    return QFont().family();
}

std::vector<HistoryPoint> HistoryOf(const RecordedGauge &gauge)
{
    std::vector<HistoryPoint> points;
    points.reserve(gauge.levels.size());
    for (const RecordedLevel &l : gauge.levels)
        points.push_back({l.ms, l.level, l.afterBreak});
    return points;
}

Verdict GaugeVerdict(const JournalRecord &journal, const RecordedGauge &gauge)
{
    Verdict v;
    // Collects each fault instead of stopping at the first, so the report can list them all. A
    // gauge that was sent no settings passes on having a level.
    for (const std::size_t i : gauge.settings)
        if (const QString fault = Fault(journal.settings[i]); !fault.isEmpty())
            v.reasons << fault;
    if (gauge.levels.empty())
        v.reasons << QStringLiteral("未读到液位");
    v.passed = v.reasons.isEmpty();
    return v;
}

std::size_t ConfirmedSettings(const JournalRecord &journal, const RecordedGauge &gauge)
{
    // Counts over the gauge's own indices, so the result never exceeds gauge.settings.size(),
    // beside which the overview prints it.
    return std::size_t(std::count_if(gauge.settings.begin(), gauge.settings.end(), [&](std::size_t i) {
        return journal.settings[i].outcome == level::EchoVerdict::Confirmed;
    }));
}

// Gathers what fails from gauges, settings without a gauge, plans and the last scan. A failed
// gauge gives one line here, however many faults it has; its own section lists them.
Verdict JournalVerdict(const JournalRecord &journal)
{
    Verdict v;
    for (const RecordedGauge &g : journal.gauges)
        if (!GaugeVerdict(journal, g).passed)
            v.reasons << QStringLiteral("仪表 ID %1 不合格").arg(Bytes(g.id));
    for (const RecordedSetting &s : journal.settings)
        if (s.gauge.empty())
            if (const QString fault = Fault(s); !fault.isEmpty())
                v.reasons << fault;
    for (const RecordedPlan &p : journal.plans) {
        for (const RecordedPlanRow &r : p.rows) {
            // Rows in the journal are named one by one, with the reason where there is one; those
            // it does not hold can only be counted, as done below.
            if (!r.done)
                v.reasons << QStringLiteral("批量调试第%1行 ID %2 未完成").arg(r.row).arg(PlanId(r));
            else if (!r.passed)
                v.reasons << QStringLiteral("批量调试第%1行 ID %2 不合格：%3").arg(r.row).arg(PlanId(r), r.reason);
        }
        // Rows never begun: the plan's own count, less those begun and left undone.
        const qint64 begunUndone =
            std::count_if(p.rows.begin(), p.rows.end(), [](const RecordedPlanRow &r) { return !r.done; });
        // A plan with 4 rows left, 1 of them begun and undone, gives 3 never begun. The begun one
        // already has its line from the loop above, so it is not told twice.
        if (const qint64 never = CountsOf(p).left - begunUndone; never > 0)
            v.reasons << QStringLiteral("批量调试有 %1 行未调试").arg(never) +
                             (p.why.isEmpty() ? QString() : QStringLiteral("（%1）").arg(p.why));
    }
    // The line as the last scan found it: an earlier clash may since be mended.
    if (!journal.scans.empty())
        for (const RecordedScan::Damaged &d : journal.scans.back().damaged)
            v.reasons << QStringLiteral("扫描发现 ID %1 疑似ID冲突（波特率 %2，坏帧 %3 个）")
                             .arg(Bytes(d.id))
                             .arg(d.baud)
                             .arg(d.frames);
    // Without this an empty journal would have no fault to list and would pass.
    if (journal.gauges.empty())
        v.reasons << QStringLiteral("没有仪表应答");
    v.passed = v.reasons.isEmpty();
    return v;
}

// Sets up the writer, lays the whole document out, settles the page breaks and then paints page by
// page. Fonts, layout and charts need a running QGuiApplication, the plots being widgets a
// QApplication.
QByteArray ReportPdf(const ReportInput &input, int *pageCount)
{
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // At 96 dots an inch a pixel of the layout is one of the page, so
        // the text, the tables and the charts share one measure; the PDF
        // itself is vectors and text whatever the resolution.
        QPdfWriter writer(&pdf);
        writer.setTitle(QStringLiteral("液位计调试报告"));
        writer.setCreator(input.tool);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 15, 12),
                                         QPageLayout::Millimeter));
        // Set before the area is measured and the document laid out, since both work in these
        // pixels.
        writer.setResolution(96);
        const QSizeF area = writer.pageLayout().paintRectPixels(96).size();
        const qreal footer = 28;
        // The document gets pages shorter than the paper's printable area, so its text cannot run
        // into the footer.
        const QSizeF page(area.width(), area.height() - footer);

        // Declared before the document, which keeps a pointer to it as its image handler, and so
        // destroyed after it.
        ChartObjects charts;
        QTextDocument doc;
        // Fonts are measured at the writer's 96 dots an inch; with the screen's measure the text
        // could be laid out in one size and painted in another.
        doc.documentLayout()->setPaintDevice(&writer);
        // From here on the layout asks `charts` for the size and the drawing of images, so it must
        // come before the HTML is set.
        doc.documentLayout()->registerHandler(QTextFormat::ImageObject, &charts);
        doc.setDefaultFont(QFont(ReportFontFamily(), 10));
        // A default style sheet applies to HTML set after it, not to text already there.
        doc.setDefaultStyleSheet(
            QStringLiteral("h2 { margin-top: 18px; } h3 { margin-top: 14px; margin-bottom: 4px; }"));
        doc.setDocumentMargin(0);
        doc.setPageSize(page);
        doc.setHtml(Builder(input, charts, page.width()).html());
        KeepChartsWithTheirHeadings(doc);
        // Counted after the headings are moved, since a break can add a page; the footers print
        // this total.
        const int pages = doc.pageCount();
        if (pageCount)
            *pageCount = pages;

        QCPPainter painter(&writer);
        // Each call switches one flag on and leaves the other: the plots draw for vector output
        // and without cached pixmaps.
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        // Until this is set drawObject() draws nothing, as no painter equals a null one.
        charts.painter = &painter;
        QFont small(ReportFontFamily());
        small.setPointSizeF(8);
        const QString made = input.made.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        for (int i = 0; i < pages; ++i) {
            // The painter's begin has already opened the first page; a call for it too would leave
            // an empty sheet in front.
            if (i > 0)
                writer.newPage();
            painter.save();
            // The document is one tall strip. With pages 1000 high, the third page (i = 2) is the
            // stretch from 2000 to 3000, and the shift by -2000 brings it to the top of the paper.
            const QRectF view(0, i * page.height(), page.width(), page.height());
            painter.translate(0, -view.top());
            // Set after the shift, so the rectangle is in the document's coordinates, as is
            // charts.page for the test in drawObject().
            painter.setClipRect(view);
            charts.page = view;
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = view;
            // The palette would otherwise come from the desktop, where a dark theme has light
            // text.
            context.palette.setColor(QPalette::Text, Qt::black);
            doc.documentLayout()->draw(&painter, context);
            // Takes back the shift and the clip; the footer lies outside both.
            painter.restore();
            // Every page says when it was made and where it stands.
            const QRectF foot(0, area.height() - footer + 8, area.width(), footer - 8);
            painter.setPen(QPen(QColor(128, 128, 128), 0.5));
            painter.drawLine(foot.topLeft(), foot.topRight());
            painter.setPen(Qt::black);
            painter.setFont(small);
            painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("液位计调试报告　生成时间 %1").arg(made));
            painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("第 %1 页 共 %2 页").arg(i + 1).arg(pages));
        }
    }
    // Read after the block, when the painter and the writer are gone: the end of a PDF is written
    // when painting ends, so inside the block the bytes would still be incomplete.
    return pdf.data();
}

#include "report.moc"
