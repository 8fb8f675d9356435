/*
 * Turns a table of gauges to set up, given as CSV bytes or as rows of cells, into a list of
 * checked rows, or refuses it whole at the first problem. Both parsers strip the cells, bring them
 * into the order id, damping, upload and pass them to the same row check, which appends to the
 * rows so far and so can spot a repeated ID. A problem holds its kind, line and cell; its wording
 * is made separately.
 */
#include "commissionplan.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <map>

namespace {

// The values are also the positions in the cell list Row() reads, and ParsePlanCells() takes its
// cells in this same order.
enum Column { IdColumn, DampingColumn, UploadColumn };

PlanProblem Problem(PlanProblem::Kind kind, int line = 0, const QString &cell = {}, int firstLine = 0)
{
    PlanProblem p;
    p.kind = kind;
    p.line = line;
    p.cell = cell;
    p.firstLine = firstLine;
    return p;
}

// The rows gathered so far are dropped, so a refused plan comes without rows.
Plan Refused(const PlanProblem &p) { return {{}, p}; }

// A cell as a spreadsheet writes it: blanks around, quotes where it likes.
QString Cell(QString text)
{
    text = text.trimmed();
    // A lone quote both starts and ends with one; the size check leaves it in place. Blanks inside
    // the quotes go too: " 7 " becomes 7.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2).trimmed();
    return text;
}

// An integer as written in the cell (a sign, digits), or a problem.
PlanProblem Number(const QString &cell, int line, std::optional<std::int32_t> *value)
{
    // Nine digits at most keep toInt() within 32 bits: 999999999 is below 2147483647.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    // An empty cell is no problem here and leaves the value unset; Row() decides which value may
    // be missing.
    if (cell.isEmpty())
        return {};
    if (!integer.match(cell).hasMatch())
        return Problem(PlanProblem::NotANumber, line, cell);
    *value = cell.toInt();
    return {};
}

// One row's cells in column order; the rows before it for its ID.
PlanProblem Row(const QStringList &cells, int line, std::vector<PlanRow> &rows)
{
    PlanRow row;
    row.line = line;
    std::optional<std::int32_t> id;
    for (const auto &[column, value] :
         {std::pair{IdColumn, &id}, std::pair{DampingColumn, &row.damping}, std::pair{UploadColumn, &row.upload}})
        if (const PlanProblem p = Number(cells.value(column), line, value))
            return p;
    if (!id)
        return Problem(PlanProblem::NoId, line);
    if (*id < 1 || *id > 99)
        return Problem(PlanProblem::IdRange, line, QString::number(*id));
    if (row.damping && (*row.damping < 0 || *row.damping > 9))
        return Problem(PlanProblem::DampingRange, line, QString::number(*row.damping));
    if (row.upload && (*row.upload < 0 || *row.upload > 99))
        return Problem(PlanProblem::UploadRange, line, QString::number(*row.upload));
    // Numbers are compared, so 3 and 03 count as the same ID. Unique IDs of 1 to 99 also keep this
    // list at 99 rows or fewer.
    for (const PlanRow &before : rows)
        if (before.id == *id)
            return Problem(PlanProblem::DuplicateId, line, QString::number(*id), before.line);
    row.id = *id;
    rows.push_back(row);
    return {};
}

} // namespace

QByteArray PlanCsvHeader() { return "id,damping,upload"; }

Plan ParsePlanCsv(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder hands back a proxy that decodes on conversion to QString, so hasError() can be
    // asked only after this assignment.
    QString text = utf8(bytes);
    if (utf8.hasError())
        return Refused(Problem(PlanProblem::NotUtf8));
    if (text.startsWith(QChar(0xFEFF))) // a spreadsheet's byte-order mark
        text.remove(0, 1);
    // The text is split before quotes are looked at, so a quoted cell cannot hold a comma or a
    // line break.
    const QStringList lines = text.split(QLatin1Char('\n'));
    std::map<int, Column> columns; // cell index -> column
    int headerCells = 0;
    Plan plan;
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Skipped lines still count in n, so the reported number is the one an editor shows.
        if (line.trimmed().isEmpty())
            continue;
        const QStringList raw = line.split(QLatin1Char(','));
        if (headerCells == 0) {
            static const std::map<QString, Column> known{{QStringLiteral("id"), IdColumn},
                                                         {QStringLiteral("damping"), DampingColumn},
                                                         {QStringLiteral("upload"), UploadColumn}};
            std::map<Column, int> seen;
            for (int i = 0; i < raw.size(); ++i) {
                const QString name = Cell(raw[i]);
                const auto k = known.find(name.toLower());
                if (k == known.end())
                    return Refused(Problem(PlanProblem::UnknownColumn, n + 1, name));
                if (seen.count(k->second))
                    return Refused(Problem(PlanProblem::RepeatedColumn, n + 1, name));
                seen[k->second] = i;
                columns[i] = k->second;
            }
            if (!seen.count(IdColumn))
                return Refused(Problem(PlanProblem::NoIdColumn, n + 1));
            headerCells = int(raw.size());
            continue;
        }
        // Cells a short row lacks, or whose column the header lacks, stay empty. Under the header
        // upload,id the row 10,3 becomes 3, empty, 10.
        QStringList cells(3);
        for (int i = 0; i < raw.size(); ++i) {
            const QString cell = Cell(raw[i]);
            if (i >= headerCells) {
                if (!cell.isEmpty())
                    return Refused(Problem(PlanProblem::ExtraCell, n + 1, cell));
                continue;
            }
            cells[columns[i]] = cell;
        }
        if (const PlanProblem p = Row(cells, n + 1, plan.rows))
            return Refused(p);
    }
    if (plan.rows.empty())
        return Refused(Problem(PlanProblem::NoRows));
    return plan;
}

// There is no header here: the first three cells are id, damping and upload, further ones are
// ignored, and an empty row is skipped but still counted.
Plan ParsePlanCells(const QList<QStringList> &rows)
{
    Plan plan;
    for (int n = 0; n < rows.size(); ++n) {
        QStringList cells;
        bool any = false;
        for (int c = 0; c < 3; ++c) {
            cells << Cell(rows[n].value(c));
            any = any || !cells.back().isEmpty();
        }
        if (!any)
            continue;
        if (const PlanProblem p = Row(cells, n + 1, plan.rows))
            return Refused(p);
    }
    if (plan.rows.empty())
        return Refused(Problem(PlanProblem::NoRows));
    return plan;
}

QString PlanProblemText(const PlanProblem &p)
{
    const QString at = QStringLiteral("第%1行：").arg(p.line);
    switch (p.kind) {
    case PlanProblem::None:
        return {};
    case PlanProblem::NotUtf8:
        return QStringLiteral("计划文件不是 UTF-8 文本");
    case PlanProblem::NoRows:
        return QStringLiteral("计划中没有要调试的仪表");
    case PlanProblem::UnknownColumn:
        return at + QStringLiteral("未知的列“%1”（只认 id、damping、upload）").arg(p.cell);
    case PlanProblem::RepeatedColumn:
        return at + QStringLiteral("列“%1”重复").arg(p.cell);
    case PlanProblem::NoIdColumn:
        return at + QStringLiteral("表头缺少 id 列");
    case PlanProblem::ExtraCell:
        return at + QStringLiteral("“%1”超出表头的列").arg(p.cell);
    case PlanProblem::NotANumber:
        return at + QStringLiteral("“%1”不是整数").arg(p.cell);
    case PlanProblem::NoId:
        return at + QStringLiteral("没有 ID");
    case PlanProblem::IdRange:
        return at + QStringLiteral("ID %1 不在 1–99 之间").arg(p.cell);
    case PlanProblem::DampingRange:
        return at + QStringLiteral("阻尼系数 %1 不在 0–9 之间").arg(p.cell);
    case PlanProblem::UploadRange:
        return at + QStringLiteral("自动上传间隔 %1 不在 0–99 之间").arg(p.cell);
    case PlanProblem::DuplicateId:
        // The cell is a plain number, so the second arg() finds only %2 to replace.
        return at + QStringLiteral("ID %1 与第%2行重复").arg(p.cell).arg(p.firstLine);
    }
    return {};
}
