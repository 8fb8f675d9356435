// Reading PDFs back in tests with poppler-utils: their text, where each
// word stands, and their pages as pictures.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

// Standard output of a poppler tool, or a text that says it failed.
inline QString Poppler(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(tool, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text in reading order, each run of blanks and line breaks as one blank.
inline QString PdfText(const QString &pdf)
{
    QString text = Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

struct PdfWord {
    int page = 0; // from 1
    QRectF box;   // in points from the page's top left
    QString text;
};

inline QList<PdfWord> PdfWords(const QString &pdf)
{
    QList<PdfWord> words;
    QXmlStreamReader xml(Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            const QPointF from(a.value("xMin").toDouble(), a.value("yMin").toDouble());
            const QPointF to(a.value("xMax").toDouble(), a.value("yMax").toDouble());
            words.append({page, QRectF(from, to), xml.readElementText()});
        }
    }
    return words;
}

inline const PdfWord *FindWord(const QList<PdfWord> &words, const QString &text, int page = 0)
{
    for (const PdfWord &w : words)
        if (w.text == text && (page == 0 || w.page == page))
            return &w;
    return nullptr;
}

// A page drawn at `dpi` into `folder`.
inline QImage PdfPage(const QString &pdf, int page, int dpi, const QString &folder)
{
    const QString stem = folder + QStringLiteral("/page");
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                                   QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                   QString::number(page), QStringLiteral("-singlefile"), pdf, stem});
    return QImage(stem + QStringLiteral(".png"));
}

inline bool IsBlue(QColor c) { return c.blue() > c.red() + 100 && c.blue() > c.green() + 100; }
inline bool IsGreen(QColor c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 60; }

// Where a line is drawn between rows top and bottom: the first and last
// column with a blue pixel, and the widest run of columns without one
// between them.
struct LineSpan {
    int left = -1, right = -1, widestGap = 0;
    int width() const { return left < 0 ? 0 : right - left + 1; }
};

inline LineSpan BlueSpan(const QImage &image, int top, int bottom)
{
    LineSpan s;
    int gap = 0;
    for (int x = 0; x < image.width(); ++x) {
        bool blue = false;
        for (int y = std::max(0, top); y < std::min(bottom, image.height()) && !blue; ++y)
            blue = IsBlue(image.pixelColor(x, y));
        if (!blue) {
            ++gap;
            continue;
        }
        if (s.left < 0)
            s.left = x;
        else
            s.widestGap = std::max(s.widestGap, gap);
        s.right = x;
        gap = 0;
    }
    return s;
}
