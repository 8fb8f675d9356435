// The main window's controls come from the form frmTool.ui; here is what a
// form cannot hold: faces at pixel heights, how the regions share a change
// of the window's size, the status bar's panels and the components without
// a face. What the controls do is in frmTool.cpp.
#include "chartplot.h"
#include "frmTool.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

QFont Face(const char *family, int pixels, bool bold = false)
{
    QFont f(QString::fromUtf8(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    // Latin and Han text need no OpenType shaping, and every log line and
    // readout is laid out anew several times a second.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

const char *const SongTi = "宋体";
const char *const SansSerif = "MS Sans Serif";

void SetFace(const QFont &face, std::initializer_list<QWidget *> widgets)
{
    for (QWidget *w : widgets)
        w->setFont(face);
}

void KeepHeight(std::initializer_list<QWidget *> widgets)
{
    for (QWidget *w : widgets)
        w->setFixedHeight(w->height());
}

void KeepWidth(std::initializer_list<QWidget *> widgets)
{
    for (QWidget *w : widgets)
        w->setFixedWidth(w->width());
}

// A layout without margins or spacing: the regions touch, as panels do.
template <class L>
L *Flat(QWidget *parent)
{
    auto *l = new L(parent);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

QIcon Icon(const char *name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(name))); }

} // namespace

void TForm2::buildWindow()
{
    setFont(Face(SansSerif, 11)); // first, so that every control is made with it
    setupUi(this);

    // A form gives a face in points, which the screen's density scales; the
    // design's places and faces are in pixels.
    SetFace(Face(SongTi, 19, true), {lbl1, lbl3, btnOpen, btnClose, btnSet, btnRead, lbl4, lbl9, lbl12});
    SetFace(Face(SansSerif, 16, true), {cbbCom, cbbBaud});
    SetFace(Face(SongTi, 16), {cbb1, lblID, lblValue, lblCmd});
    edtInfo->setFont(Face(SansSerif, 11));

    // Drawn at the screen's pixel ratio: a form's picture is one image of
    // 17 pixels, scaled up on a dense screen.
    imgOff->setPixmap(Icon("lamp-off").pixmap(imgOff->size()));
    imgOn->setPixmap(Icon("lamp-on").pixmap(imgOn->size()));
    // A form cannot number the buttons of a group: which reading rg1 asks for.
    rg1Group->setId(rg1Item0, 0);
    rg1Group->setId(rg1Item1, 1);

    // Resizing: the regions of a fixed height or width keep the one the form
    // gives them; the chart and the log take up the change, and only the
    // splitter changes the log's height.
    KeepHeight({Panel1, grp2, Panel4, trckbr1});
    KeepWidth({grp1, pnl5, PageControl1, pnl8, pnl7, pnl3, pnl2});
    StatusBar1->setFixedHeight(19);

    auto *outer = Flat<QVBoxLayout>(centralwidget);
    outer->addWidget(Panel1);
    outer->addWidget(spl1, 1);

    // Top bar: serial settings at the left, exit and help at the right.
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(grp1);
    top->addStretch(1);
    top->addWidget(pnl5);

    // Middle: the page of requests at the left, readouts, gauge and chart.
    auto *middle = Flat<QHBoxLayout>(Panel2);
    middle->addWidget(PageControl1);
    middle->addWidget(Panel3, 1);
    auto *page = Flat<QVBoxLayout>(TabSheet2);
    page->addWidget(grp2);
    page->addWidget(grp4, 1);
    auto *right = new QVBoxLayout(Panel3);
    right->setContentsMargins(2, 2, 2, 2);
    right->setSpacing(0);
    right->addWidget(Panel4);
    // The export button's panel stands left of the design's one, which
    // keeps its place at the right end.
    auto *bar = Flat<QHBoxLayout>(Panel4);
    bar->addStretch(1);
    bar->addWidget(pnl8);
    bar->addWidget(pnl7);
    auto *below = new QHBoxLayout;
    below->setSpacing(0);
    right->addLayout(below, 1);
    below->addWidget(pnl3);
    below->addWidget(pnl4, 1);
    Flat<QVBoxLayout>(pnl3)->addWidget(g1);
    auto *chartBox = Flat<QVBoxLayout>(pnl4);
    chartBox->addWidget(chtLineChart, 1);
    chartBox->addWidget(trckbr1);

    // Bottom: the traffic log with its buttons.
    auto *logRow = Flat<QHBoxLayout>(pnl1);
    logRow->addWidget(edtInfo, 1);
    logRow->addWidget(pnl2);
    spl1->setStretchFactor(0, 1);
    spl1->setStretchFactor(1, 0);
    pnl1->setMinimumHeight(40);
    spl1->setSizes({Panel2->height(), pnl1->height()});

    // A form cannot put widgets into a status bar.
    const int widths[5] = {50, 120, 120, 150, 50};
    const char *texts[5] = {"状态", "txCount", "rxCount", "", ""};
    for (int i = 0; i < 5; ++i) {
        auto *p = new QLabel(QString::fromUtf8(texts[i]), StatusBar1);
        p->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        p->setFixedSize(widths[i], 17);
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        StatusBar1->addWidget(p);
        StatusPanels[size_t(i)] = p;
    }

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(1000);
    tmrRead = new QTimer(this);
    tmrRead->setObjectName(QStringLiteral("tmrRead"));
    tmrRead->setInterval(1000);
    // Periods down to 100 ms: the coarse timer would drift by 5 %.
    tmrRead->setTimerType(Qt::PreciseTimer);

    // Screen readers (and tests) find the chart by this name.
    chtLineChart->plot()->setAccessibleName(QStringLiteral("液位曲线"));
}

void TForm2::fitLabels()
{
    // The design's label heights were made for bitmap faces; the CJK faces
    // that stand in for them are taller, so let no label clip its text.
    for (QLabel *l : findChildren<QLabel *>()) {
        const int needed = l->fontMetrics().height();
        if (l->height() < needed && l->pixmap().isNull())
            l->resize(l->width(), needed);
        // Fixed in both directions: a new text then repaints the label
        // alone instead of laying out the whole window again.
        l->setFixedSize(l->size());
    }
}
