// The commissioning report: one PDF that an engineer hands to the customer,
// with the session's settings and their echoes, the level figures, the
// chart and the end of the traffic log.
#pragma once

#include "levelstats.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

struct ReportSetting {
    QDateTime sent;
    QString name; // 设备ID, 阻尼系数, 自动上传间隔
    qint32 value = 0;
    QString echo;    // the echo's code and value; empty when none came
    QString outcome; // 已确认, 应答不符, 无应答, 等待应答
};

struct ReportContent {
    QDateTime made;
    QString port; // empty: no port open
    qint32 baud = 0;
    QString gaugeId; // as the last reply gave it; empty when none came
    qint32 addressedId = 0;
    std::vector<ReportSetting> settings;
    level::LevelStats stats;
    QDateTime firstPoint, lastPoint;
    char decimalMark = '.';
    QImage chart;
    QStringList logTail; // oldest first
};

// The report as a PDF file; empty on success, else why it was not written.
QString WriteReport(const QString &path, const ReportContent &content);

// The face the report is set in: one with Chinese that the PDF writer
// embeds as text (TrueType), or the default where there is none.
QString ReportFontFamily();
