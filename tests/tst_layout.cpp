// The main window's layout holds: at the design's size and at the least the
// window allows, with the splitter dragged as far as it goes either way, no
// control covers another, every control is whole and every label holds its
// text, in whatever face the platform gives. CTest runs the suite at the
// scale factors 1, 1.5 and 2.
#include "console_fixture.h"

#include <QGroupBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>

namespace {

// Where a control shows something: the ink of a label's text, else the
// whole control.
struct Face {
    QWidget *control;
    QRect rect; // in the window's coordinates
};

bool IsContainer(const QWidget *w)
{
    // Panels, group boxes, pages and the blue lines under the readouts show
    // nothing that a control could cover.
    const QByteArray kind = w->metaObject()->className();
    return kind == "QWidget" || kind == "QFrame" || kind == "QGroupBox" || kind == "QTabWidget" ||
           kind == "QSplitter" || kind == "QStatusBar" || kind == "QSplitterHandle";
}

QString Name(const QWidget *w) { return w->objectName(); }

QString Where(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What is wrong with the window as it stands: controls that cover one
// another, controls cut off by what holds them, labels too small for their
// text. Empty when the layout holds.
QStringList Faults(TForm2 *form)
{
    QStringList faults;
    std::vector<Face> faces;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || !w->isVisibleTo(form) ||
            IsContainer(w))
            continue;
        bool inControl = false; // a spin field's line edit, the chart's plot
        for (QWidget *p = w->parentWidget(); p != form; p = p->parentWidget())
            inControl = inControl || (!IsContainer(p) && p != form->centralWidget());
        if (inControl)
            continue;
        // The green lamp lies on the red one on purpose.
        if (w == form->imgOff && form->imgOn->isVisible())
            continue;
        QRect rect = w->rect();
        if (auto *label = qobject_cast<QLabel *>(w); label && label->pixmap().isNull()) {
            const QString text = label->text().trimmed();
            if (text.isEmpty())
                continue;
            // The line is placed by the label's alignment; its ink is what
            // the face draws of it, which the label's edges cut.
            const QFontMetrics fm = label->fontMetrics();
            const QRect room = label->contentsRect();
            const QRect line = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                                   QSize(fm.horizontalAdvance(text), fm.height()), room);
            rect = fm.tightBoundingRect(text).translated(line.left(), line.top() + fm.ascent());
            if (line.width() > room.width() || !label->rect().contains(rect))
                faults << QStringLiteral("%1 \"%2\" needs %3 wide, has %4; its ink at %5 in %6 (line %7, ascent %8)")
                              .arg(Name(w), text)
                              .arg(line.width())
                              .arg(room.width())
                              .arg(Where(rect), Where(label->rect()), Where(line))
                              .arg(fm.ascent());
        }
        rect.translate(w->mapTo(form, QPoint(0, 0)));
        // Whole: inside everything that holds it, and inside the window.
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
            const QRect held(p->mapTo(form, QPoint(0, 0)), p->size());
            if (!held.contains(rect)) {
                faults << QStringLiteral("%1 at %2 is cut by %3 at %4").arg(Name(w), Where(rect), Name(p), Where(held));
                break;
            }
            if (p == form)
                break;
        }
        faces.push_back({w, rect});
    }
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i + 1; j < faces.size(); ++j)
            if (faces[i].rect.intersects(faces[j].rect))
                faults << QStringLiteral("%1 at %2 and %3 at %4 overlap")
                              .arg(Name(faces[i].control), Where(faces[i].rect), Name(faces[j].control),
                                   Where(faces[j].rect));
    return faults;
}

// Drags the splitter's handle as far as it goes: up (the log grows) or down.
void DragSplitter(TForm2 *form, bool up)
{
    QSplitterHandle *handle = form->spl1->handle(1);
    const QPoint from = handle->rect().center();
    const QPoint to = handle->mapFrom(form->spl1, QPoint(from.x(), up ? 0 : form->spl1->height()));
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, (from + to) / 2);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    QApplication::processEvents();
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallFontSubstitutes(); }
    void nothingCovered_data();
    void nothingCovered();
    void splitterKeepsRequestsAndChart();
};

void TestLayout::nothingCovered_data()
{
    QTest::addColumn<bool>("least");
    QTest::addColumn<int>("drag"); // 0: none, 1: up, -1: down
    QTest::addColumn<bool>("reading");
    QTest::newRow("design") << false << 0 << false;
    QTest::newRow("design, reading") << false << 0 << true;
    QTest::newRow("least") << true << 0 << false;
    QTest::newRow("least, reading") << true << 0 << true;
    QTest::newRow("least, log as tall as it goes") << true << 1 << true;
    QTest::newRow("least, log as short as it goes") << true << -1 << true;
    QTest::newRow("design, log as short as it goes") << false << -1 << false;
}

void TestLayout::nothingCovered()
{
    QFETCH(bool, least);
    QFETCH(int, drag);
    QFETCH(bool, reading);
    Console c(false);
    TForm2 *form = c.form.get();
    if (reading) {
        // What an open port shows while periodic reading runs, with readouts
        // as wide as the gauge's replies make them.
        form->imgOn->show();
        form->lblInfo->show();
        form->btnRead->setText(QStringLiteral("停止读取"));
        form->lblID->setText(QStringLiteral("99"));
        form->lblValue->setText(QStringLiteral("-100.00 %"));
        form->lblCmd->setText(QStringLiteral("000099"));
        // A reason in panel 0, as long as a failed open gives.
        form->cbbCom->addItem(QStringLiteral("/dev/ttyUSB0"));
        form->cbbCom->setCurrentIndex(form->cbbCom->count() - 1);
        form->SetPortOpen(true);
        QVERIFY(!form->PortOpen);
        form->StatusPanels[1]->setText(QStringLiteral("txCount: 2147483647"));
        form->StatusPanels[2]->setText(QStringLiteral("rxCount: 2147483647"));
        form->StatusPanels[3]->setText(QStringLiteral("2026-12-31 23:59:59"));
    }
    if (least) {
        const QSize smallest = form->minimumSize();
        QVERIFY(!smallest.isEmpty());
        form->resize(smallest);
        QTRY_COMPARE(form->size(), smallest);
    } else {
        QCOMPARE(form->size(), QSize(981, 597));
    }
    if (drag)
        DragSplitter(form, drag > 0);
    QTest::qWait(20); // the layouts
    const QStringList faults = Faults(form);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1x%2: ").arg(form->width()).arg(form->height()) +
                                          faults.join(QStringLiteral("; "))));
}

void TestLayout::splitterKeepsRequestsAndChart()
{
    Console c(false);
    TForm2 *form = c.form.get();
    const int log = form->pnl1->height();
    // The log grows at the cost of the chart, never of the 读取液位 group.
    DragSplitter(form, true);
    QVERIFY(form->pnl1->height() > log);
    QVERIFY(form->grp4->height() >= form->btnRead->geometry().bottom());
    QVERIFY2(form->chtLineChart->height() >= 150, qPrintable(QString::number(form->chtLineChart->height())));
    // The window grows: the chart and the log take the room, as before.
    const int chart = form->chtLineChart->height();
    form->resize(form->width(), form->height() + 100);
    QTRY_COMPARE(form->chtLineChart->height(), chart + 100);
    QVERIFY(form->pnl1->height() > log);
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
