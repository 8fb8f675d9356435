// The level history leaves the program: CSV, PNG and PDF through 导出曲线,
// and the export dialog that remembers its folder.
#include "chartplot.h"
#include "console_fixture.h"
#include "levelcsv.h"

#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Standard output of a poppler tool, or a failed test when it is missing.
QString Poppler(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(tool, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void csvReadsBackAsTheHistory();
    void pictures_data();
    void pictures();
    void failures_data();
    void failures();
    void dialogRemembersItsFolder();

private:
    QTemporaryDir settingsDir_;
};

void TestExport::initTestCase()
{
    InstallFontSubstitutes();
    // The dialog's folder goes to a scratch place, never the user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
}

void TestExport::csvReadsBackAsTheHistory()
{
    Console c(false);
    QTemporaryDir dir;
    const QDateTime before = QDateTime::currentDateTime();
    // Levels below, inside and above the range, and one CFV level that no
    // two decimals hold exactly.
    for (const char *v : {"056.78", "-05.00", "123.40"}) {
        c.receive(MakeReply("RFV", "01", v));
        QTest::qWait(3); // distinct times
    }
    c.receive(MakeReply("CFV", "01", "01D4C3"));
    c.receive(MakeReply("SID", "01", "000005")); // an echo is no point
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(c.form->PointCount, 4);

    c.prompts.exportAs = dir.filePath("history.csv");
    c.click("btnExportChart");
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("导出完毕")});
    QVERIFY2(QRegularExpression(QStringLiteral("^液位曲线_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$"))
                 .match(c.prompts.exportOffered.value(0))
                 .hasMatch(),
             qPrintable(c.prompts.exportOffered.value(0)));

    QFile f(*c.prompts.exportAs);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 6); // header, four rows, the empty rest after the last line break
    QCOMPARE(lines[0], QByteArray("point,time,level"));
    QCOMPARE(lines[5], QByteArray());
    QDateTime previous = before.addMSecs(-1);
    for (int i = 1; i <= 4; ++i) {
        const QList<QByteArray> cols = lines[i].split(',');
        QCOMPARE(cols.size(), 3);
        QCOMPARE(cols[0].toInt(), i);
        const QDateTime at =
            QDateTime::fromString(QString::fromLatin1(cols[1]), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        QVERIFY2(at.isValid() && at >= previous && at <= after, cols[1].constData());
        QCOMPARE(at.toMSecsSinceEpoch(), c.form->LevelTimes[size_t(i)]);
        previous = at;
        bool ok = false;
        QCOMPARE(cols[2].toDouble(&ok), c.form->LevelHistory[size_t(i)]); // a full stop, every digit kept
        QVERIFY(ok);
    }
    QCOMPARE(lines[2].split(',')[2], QByteArray("-5"));

    // After 清空曲线 the export holds the new points alone, numbered from 1.
    c.click("btnClearChart");
    c.receive(MakeReply("RFV", "01", "011.00"));
    c.click("btnExportChart");
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly)); // the file was replaced, not appended to
    const QList<QByteArray> again = f.readAll().split('\n');
    QCOMPARE(again.size(), 3);
    QVERIFY2(again[1].startsWith("1,") && again[1].endsWith(",11"), again[1].constData());

    // An empty history is a header alone.
    c.click("btnClearChart");
    c.click("btnExportChart");
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("point,time,level\n"));
}

void TestExport::pictures_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("png") << "png";
    QTest::newRow("PDF, any case") << "PDF";
}

void TestExport::pictures()
{
    QFETCH(QString, suffix);
    Console c(false);
    QTemporaryDir dir;
    for (int i = 0; i < 60; ++i)
        c.receive(MakeReply("RFV", "01", QByteArray::number(20 + i, 'f', 2).rightJustified(6, '0')));
    c.prompts.exportAs = dir.filePath("chart." + suffix);
    c.click("btnExportChart");
    QCOMPARE(c.prompts.failures, QStringList());
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("导出完毕")});
    const QSize shown = c.form->chtLineChart->plot()->size();
    if (suffix == "png") {
        const QImage image(*c.prompts.exportAs, "PNG");
        QCOMPARE(image.size(), shown); // as shown in the window
        // The blue line is in the picture.
        int blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                blue += image.pixelColor(x, y) == QColor(0, 0, 255);
        QVERIFY2(blue > 100, qPrintable(QString::number(blue)));
    } else {
        const QString info = Poppler("pdfinfo", {*c.prompts.exportAs});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        // The axis labels are text in the file.
        const QString text = Poppler("pdftotext", {"-layout", *c.prompts.exportAs, "-"});
        for (const char *label : {"100", "90", "50", "120"})
            QVERIFY2(text.contains(QLatin1String(label)), qPrintable(text));
    }
}

void TestExport::failures_data()
{
    QTest::addColumn<QString>("suffix");
    for (const char *s : {"csv", "png", "pdf"})
        QTest::newRow(s) << QString::fromLatin1(s);
}

void TestExport::failures()
{
    QFETCH(QString, suffix);
    Console c(false);
    QTemporaryDir dir;
    c.receive(MakeReply("RFV", "01", "056.78"));
    // A folder that does not exist: a stop box naming the file and why.
    const QString path = dir.filePath("missing/chart." + suffix);
    c.prompts.exportAs = path;
    c.click("btnExportChart");
    QCOMPARE(c.prompts.messages, QStringList());
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY2(c.prompts.failures[0].startsWith(QStringLiteral("无法保存文件 \"%1\"：").arg(path)) &&
                 c.prompts.failures[0].size() > path.size() + 12,
             qPrintable(c.prompts.failures[0]));
    QVERIFY(!QFileInfo::exists(path));

    // Cancelled: nothing at all.
    c.prompts.exportAs.reset();
    c.click("btnExportChart");
    QCOMPARE(c.prompts.failures.size(), 1);
    QCOMPARE(c.prompts.messages, QStringList());
}

void TestExport::dialogRemembersItsFolder()
{
    QTemporaryDir first, second;
    Prompts real;
    struct Seen {
        QString folder, name, filter;
    };
    // Answers the dialog as the operator would: a name, the kind, OK.
    auto answer = [](Seen *seen, const QString &typed, int kinds, bool ok) {
        QTimer::singleShot(200, [=] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *kind = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            seen->folder = dialog->directory().absolutePath();
            seen->name = name ? name->text() : QString();
            for (int i = 0; kind && i < kinds; ++i)
                QTest::keyClick(kind, Qt::Key_Down);
            seen->filter = dialog->selectedNameFilter();
            if (!ok) {
                dialog->reject();
                return;
            }
            if (name)
                name->setText(typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    Seen seen;
    answer(&seen, first.filePath("day one"), 1, true); // no suffix, PNG chosen
    QCOMPARE(real.exportFileName(nullptr, "液位曲线_x"), std::optional<QString>(first.filePath("day one.png")));
    QCOMPARE(seen.name, QStringLiteral("液位曲线_x"));
    QCOMPARE(seen.filter, QStringLiteral("PNG 图片 (*.png)"));

    // The next time, in a later run too, the dialog opens in that folder.
    answer(&seen, second.filePath("b.txt"), 0, true); // an unknown suffix gets the kind's
    QCOMPARE(real.exportFileName(nullptr, "n"), std::optional<QString>(second.filePath("b.txt.csv")));
    QCOMPARE(seen.folder, QDir(first.path()).absolutePath());
    QSettings settings(QSettings::UserScope, QStringLiteral("level-console"), QStringLiteral("level-console"));
    QCOMPARE(settings.value("export/folder").toString(), QDir(second.path()).absolutePath());

    answer(&seen, QString(), 0, false);
    QCOMPARE(real.exportFileName(nullptr, "n"), std::optional<QString>());
    QCOMPARE(seen.folder, QDir(second.path()).absolutePath());
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
