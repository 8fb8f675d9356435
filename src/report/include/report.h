// The commissioning report: one PDF that the engineer hands to the
// customer, made from the session's journal alone (journalreader.h), so
// that it says what the journal says. 生成报告 and `levelctl report` both
// make it here.
#pragma once

#include "historyplot.h"
#include "journalreader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// What the engineer fills in: 客户, 现场, 位号, 仪表序列号, 调试人员, 备注.
struct ReportDetails {
    QString customer, site, tag, serial, engineer, note;
    bool operator==(const ReportDetails &) const = default;
};

struct ReportInput {
    JournalRecord journal;
    ReportDetails details;
    QString tool;   // that makes the report: "level-console 1.1"
    QDateTime made; // local time
    char decimalMark = '.';
    QStringList notes; // said beside the journal's own (a journal that could not be written)
};

// 合格: every setting for the gauge was confirmed and a level was read.
struct Verdict {
    bool passed = false;
    QStringList reasons; // why not
};
Verdict GaugeVerdict(const JournalRecord &journal, const RecordedGauge &gauge);
// How many of the gauge's settings were confirmed.
std::size_t ConfirmedSettings(const JournalRecord &journal, const RecordedGauge &gauge);
// Every gauge passed and every setting for no gauge in particular was
// confirmed; no gauge at all is no pass.
Verdict JournalVerdict(const JournalRecord &journal);

// The report as PDF bytes; `pages` gets its number of pages.
QByteArray ReportPdf(const ReportInput &input, int *pages = nullptr);

// The face the report is set in: one with Chinese that the PDF writer
// embeds as text (TrueType), or the default where there is none.
QString ReportFontFamily();

// The history of a gauge as the chart draws it.
std::vector<HistoryPoint> HistoryOf(const RecordedGauge &gauge);
