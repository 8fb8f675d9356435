/*
 * Composes the report as one HTML string, lays it out in a QTextDocument and prints that to a PDF
 * in memory. The finished bytes go to SaveFileContent, whose result is returned as it is: empty on
 * success, otherwise the reason. The page layout is shared by the text document and the PDF
 * writer, so both must keep using the same one.
 */
#include "report.h"

#include "protocol.h"
#include "savefile.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

namespace {

// Escaped because ports, replies and names are free text: "a<b" must print as such and not open a
// tag.
QString Cell(const QString &text) { return QStringLiteral("<td>%1</td>").arg(text.toHtmlEscaped()); }

QString Row(const QStringList &cells, bool head = false)
{
    QString row = QStringLiteral("<tr>");
    for (const QString &c : cells)
        row += head ? QStringLiteral("<th align=\"left\">%1</th>").arg(c.toHtmlEscaped()) : Cell(c);
    return row + QStringLiteral("</tr>");
}

QString Time(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")); }

} // namespace

QString ReportFontFamily()
{
    // Qt writes CFF-based faces (Noto CJK) with a text layer that readers
    // get wrong; these are TrueType.
    const QStringList families = QFontDatabase::families();
    // The order is the preference: the first installed face wins, whatever its case.
    for (const char *f : {"WenQuanYi Micro Hei", "Microsoft YaHei", "SimSun", "宋体", "AR PL UMing CN"})
        if (families.contains(QString::fromUtf8(f), Qt::CaseInsensitive))
            return QString::fromUtf8(f);
    return QFont().family();
}

QString WriteReport(const QString &path, const ReportContent &c)
{
    // Writes a level with the content's own decimal mark, without surrounding blanks.
    auto level = [&](double v) { return QString::fromStdString(level::FormatLevel(v, c.decimalMark)).trimmed(); };
    const QString table = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">");

    QString html = QStringLiteral("<h2>液位计调试报告</h2>") + table;
    html += Row({QStringLiteral("生成时间"), c.made.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
    html += Row({QStringLiteral("串口"), c.port.isEmpty() ? QStringLiteral("（未打开）") : c.port});
    // The baud rate means nothing without an open port, so a dash stands in for it.
    html += Row({QStringLiteral("波特率"), c.port.isEmpty() ? QStringLiteral("—") : QString::number(c.baud)});
    html += Row({QStringLiteral("仪表ID（应答）"), c.gaugeId.isEmpty() ? QStringLiteral("（未收到应答）") : c.gaugeId});
    html += Row({QStringLiteral("请求地址"), QString::number(c.addressedId)});
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h3>设置与应答</h3>");
    if (c.settings.empty()) {
        html += QStringLiteral("<p>本次未发送设置。</p>");
    } else {
        html += table + Row({QStringLiteral("发送时间"), QStringLiteral("设置"), QStringLiteral("值"),
                             QStringLiteral("应答"), QStringLiteral("结果")},
                            true);
        for (const ReportSetting &s : c.settings)
            html += Row({Time(s.sent), s.name, QString::number(s.value),
                         s.echo.isEmpty() ? QStringLiteral("—") : s.echo, s.outcome});
        html += QStringLiteral("</table>");
    }

    html += QStringLiteral("<h3>液位统计</h3>");
    // Without points there are no figures or times to print, so a sentence takes the table's
    // place.
    if (c.stats.count == 0) {
        html += QStringLiteral("<p>曲线中没有液位点。</p>");
    } else {
        html += table;
        html += Row({QStringLiteral("点数"), QString::number(c.stats.count)});
        html += Row({QStringLiteral("首点时间"), Time(c.firstPoint)});
        html += Row({QStringLiteral("末点时间"), Time(c.lastPoint)});
        html += Row({QStringLiteral("最小值"), level(c.stats.min)});
        html += Row({QStringLiteral("最大值"), level(c.stats.max)});
        html += Row({QStringLiteral("平均值"), level(c.stats.mean)});
        html += Row({QStringLiteral("标准差"), level(c.stats.stdDev)});
        html += Row({QStringLiteral("最后值"), level(c.stats.last)});
        html += QStringLiteral("</table>");
    }

    // The page's printable area in the document's units (pixels at 96 dpi):
    // laid out on it, the document fills the page and the chart its width.
    const QPageLayout page(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                           QPageLayout::Millimeter);
    // A4 less 15 mm on each side is 180 by 267 mm, about 680 by 1009 pixels.
    const QSizeF area = page.paintRectPixels(96).size();
    QTextDocument doc;
    html += QStringLiteral("<h3>液位曲线</h3>");
    // With an area 680 wide and a document margin of 4, the chart is 680 - 8 - 8 = 664 wide; its
    // height follows in proportion. A null chart leaves the heading alone.
    if (!c.chart.isNull())
        html += QStringLiteral("<p><img src=\"report:chart\" width=\"%1\"></p>")
                    .arg(int(area.width() - 2 * doc.documentMargin() - 8));

    // The font is named here because preformatted text would otherwise get a fixed-pitch face,
    // which may have no Chinese.
    html += QStringLiteral("<h3>通信记录（最后 %1 行）</h3><pre style=\"font-family: '%2'\">")
                .arg(c.logTail.size())
                .arg(ReportFontFamily().toHtmlEscaped());
    for (const QString &line : c.logTail)
        html += line.toHtmlEscaped() + QLatin1Char('\n');
    html += QStringLiteral("</pre>");

    // An explicit page size makes print() keep this pagination; without one it would lay out a
    // copy with its own margins and page numbers.
    doc.setPageSize(area);
    doc.setDefaultFont(QFont(ReportFontFamily(), 10));
    // Registered before the HTML is set, so that the image's name resolves when the text is laid
    // out.
    if (!c.chart.isNull())
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("report:chart")), c.chart);
    doc.setHtml(html);

    // Written in memory first, so that the file is replaced whole or not at all.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The writer's scope ends before the buffer is read: the PDF is complete only once the
        // writer has finished.
        QPdfWriter writer(&pdf);
        writer.setTitle(QStringLiteral("液位计调试报告"));
        writer.setCreator(QStringLiteral("level-console"));
        writer.setPageLayout(page);
        // Printing scales from 96 to 300 dpi, so the 180 mm text width becomes about 2126 dots.
        writer.setResolution(300);
        doc.print(&writer);
    }
    return SaveFileContent(path, pdf.data());
}
