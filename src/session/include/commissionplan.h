// A plan for commissioning a series of gauges: one row per gauge, the ID it
// is to get and, where given, its damping and upload interval. From a CSV
// file (UTF-8, a header line naming the columns id, damping and upload) or
// from the cells of a table; a bad plan is refused whole, naming its line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct PlanRow {
    int line = 0;                                // in the file (its header is line 1), or in the table
    std::int32_t id = 0;                         // the ID to assign, 1..99
    std::optional<std::int32_t> damping, upload; // none: left as it is
};

struct PlanProblem {
    enum Kind {
        None,
        NotUtf8,
        NoRows,
        UnknownColumn,  // cell: the column's name
        RepeatedColumn, // cell: the column's name
        NoIdColumn,
        ExtraCell,  // cell: the first cell past the header's columns
        NotANumber, // cell: as written
        NoId,       // the row's ID cell is empty
        IdRange,    // cell: the value
        DampingRange,
        UploadRange,
        DuplicateId, // cell: the ID; firstLine: where it came first
    };
    Kind kind = None;
    int line = 0;
    QString cell;
    int firstLine = 0;

    explicit operator bool() const { return kind != None; }
};

struct Plan {
    std::vector<PlanRow> rows;
    PlanProblem problem; // the first one; rows are empty then
};

// The CSV columns in their usual order: "id,damping,upload".
QByteArray PlanCsvHeader();
Plan ParsePlanCsv(const QByteArray &bytes);
// Rows of cells as the table holds them: ID, damping, upload; row n
// (from 1) is line n. Rows whose cells are all empty are skipped.
Plan ParsePlanCells(const QList<QStringList> &rows);

// The problem in the console's words: "第3行：ID 100 不在 1–99 之间".
QString PlanProblemText(const PlanProblem &problem);
