/*
 * Turns the progress and outcome of scans, rounds of reading and commissioning plans into one line
 * of Chinese text each. The functions keep no state and write nothing themselves: BusScan,
 * BusWatch and Commissioning pass in their values and hand the returned string to the journal.
 * Small helpers at the top settle how levels, times, baud rates and absent settings look, so that
 * the same kind of value reads alike in all lines.
 */
#include "buslines.h"
#include "bustable.h"

#include <QStringList>

#include <cmath>

namespace buslines {

namespace {

QString Level(double level) { return QString::number(level, 'f', 2); }

// Rounds to whole milliseconds, halves away from zero: 12.5 becomes 13.
QString Ms(double ms) { return QString::number(std::llround(ms)); }

QString Bauds(const std::vector<std::int32_t> &bauds)
{
    QStringList list;
    for (std::int32_t b : bauds)
        list << QString::number(b);
    return list.join(QLatin1Char(','));
}

// An empty optional means the plan leaves this setting as it is, which the line says in words
// instead of a number.
QString Unchanged(const std::optional<std::int32_t> &v) { return v ? QString::number(*v) : QStringLiteral("不变"); }

} // namespace

QString IdList(const std::vector<std::int32_t> &ids)
{
    QStringList parts;
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t j = i;
        // Moves j to the last ID of the run that begins at i. Only a step of exactly one continues
        // a run, so a repeated or smaller ID begins a new one.
        while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1)
            ++j;
        // Three or more in a row become a range, two are written singly: 1,2,3,5,6 gives "1-3" for
        // i=0, j=2, then "5" and "6" for i=3, j=4.
        parts << (j - i >= 2 ? QStringLiteral("%1-%2").arg(ids[i]).arg(ids[j]) : QString::number(ids[i]));
        if (j - i == 1)
            parts << QString::number(ids[j]);
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

QString ScanStarted(const std::vector<std::int32_t> &ids, const std::vector<std::int32_t> &bauds)
{
    return QStringLiteral("扫描 开始 ID %1 波特率 %2").arg(IdList(ids), Bauds(bauds));
}

QString ScanFound(const DecodedReply &r, std::int32_t baud)
{
    QString line = QStringLiteral("扫描 发现 ID %1 波特率 %2 液位 ").arg(QString::fromLatin1(r.id.c_str())).arg(baud);
    line += r.level ? Level(*r.level) : QStringLiteral("无效");
    line += QStringLiteral(" 应答用时 ");
    // The time counts only when the reply was paired with its request; any other match is written
    // as unknown.
    line += r.answer.kind == level::RequestPairing::Match::Paired ? Ms(r.answer.ms) + QStringLiteral(" ms")
                                                                  : QStringLiteral("未知");
    return line;
}

QString ScanHeard(const std::string &id, std::int32_t baud)
{
    return QStringLiteral("扫描 范围外 ID %1 波特率 %2").arg(QString::fromLatin1(id.c_str())).arg(baud);
}

QString ScanDamaged(std::int32_t id, std::int32_t baud, std::size_t frames)
{
    return QStringLiteral("扫描 坏帧 ID %1 波特率 %2 个数 %3 疑似ID冲突")
        .arg(QString::fromLatin1(IdField(id).c_str()))
        .arg(baud)
        .arg(frames);
}

QString ScanEnded(BusScan::End end, std::size_t found, double seconds, const QString &why)
{
    const QString tail = QStringLiteral("发现 %1 台 用时 %2 s").arg(found).arg(seconds, 0, 'f', 1);
    switch (end) {
    case BusScan::End::Done:
        return QStringLiteral("扫描 结束 ") + tail;
    case BusScan::End::Stopped:
        return QStringLiteral("扫描 停止 ") + tail;
    case BusScan::End::OpenFailed:
        // Both texts go in with one call, so a percent sign and digit inside the system's reason
        // is not taken for a placeholder.
        return QStringLiteral("扫描 中止 %1 原因 串口打开失败：%2").arg(tail, why);
    case BusScan::End::Refused:
        return QStringLiteral("扫描 中止 %1 原因 串口拒绝发送").arg(tail);
    }
    return {};
}

QString WatchStarted(const std::vector<std::int32_t> &ids, int periodMs)
{
    // Written one by one in the order they are asked, not joined into runs as for a scan.
    QStringList list;
    for (std::int32_t id : ids)
        list << QString::fromLatin1(IdField(id).c_str());
    return QStringLiteral("巡检 开始 ID %1 周期 %2 ms").arg(list.join(QLatin1Char(','))).arg(periodMs);
}

QString WatchStopped(std::size_t rounds) { return QStringLiteral("巡检 停止 轮数 %1").arg(rounds); }

QString PlanStarted(std::size_t rows, Commissioning::Next next)
{
    return QStringLiteral("批量调试 开始 行数 %1 下一台 %2")
        .arg(rows)
        .arg(next == Commissioning::Next::Auto ? QStringLiteral("自动") : QStringLiteral("手动"));
}

QString RowStarted(std::size_t row, const Commissioning::Row &r)
{
    return QStringLiteral("批量调试 第%1行 等待仪表 ID %2 阻尼系数 %3 自动上传间隔 %4")
        .arg(row + 1)
        .arg(r.plan.id)
        .arg(Unchanged(r.plan.damping), Unchanged(r.plan.upload));
}

QString RowDone(std::size_t row, const Commissioning::Row &r)
{
    const QString line =
        QStringLiteral("批量调试 第%1行 ID %2 ").arg(row + 1).arg(QString::fromLatin1(IdField(r.plan.id).c_str()));
    // A row that passed has a level, because passed() demands one; the dereference further down
    // relies on this early return.
    if (!r.passed())
        return line + QStringLiteral("不合格 原因 ") + r.reason();
    return line +
           QStringLiteral("合格 液位 %1 应答用时 %2")
               .arg(Level(*r.level), r.replyMs ? Ms(*r.replyMs) + QStringLiteral(" ms") : QStringLiteral("未知"));
}

QString PlanEnded(const std::vector<Commissioning::Row> &rows, Commissioning::End end, const QString &why)
{
    std::size_t passed = 0, failed = 0, left = 0;
    for (const Commissioning::Row &r : rows)
        (r.done ? (r.passed() ? passed : failed) : left) += 1;
    QString line = QStringLiteral("批量调试 结束 合格 %1 不合格 %2 未调试 %3").arg(passed).arg(failed).arg(left);
    switch (end) {
    case Commissioning::End::Done:
        return line;
    case Commissioning::End::Stopped:
        return line + QStringLiteral(" 原因 已停止");
    case Commissioning::End::Refused:
        return line + QStringLiteral(" 原因 串口拒绝发送");
    case Commissioning::End::OpenFailed:
        return line + QStringLiteral(" 原因 串口打开失败：") + why;
    // These ends come with a complete sentence from Commissioning, so it is appended without a
    // label of its own.
    case Commissioning::End::GaveUp:
    case Commissioning::End::NotOneGauge:
    case Commissioning::End::IdUnconfirmed:
        return line + QStringLiteral(" 原因 ") + why;
    }
    return line;
}

} // namespace buslines
