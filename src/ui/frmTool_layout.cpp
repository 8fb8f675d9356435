// The main window's controls come from the form frmTool.ui; here is what a
// form cannot hold: faces at pixel heights, how the regions share a change
// of the window's size, the status bar's panels and the components without
// a face. What the controls do is in frmTool.cpp.
#include "chartplot.h"
#include "frmTool.h"

#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

// Builds a font sized in pixels, not points, because the controls are placed in pixels: text then
// keeps its proportion to its box whatever the screen's DPI.
QFont Face(const char *family, int pixels, bool bold = false)
{
    // SongTi holds Han characters in UTF-8; read as Latin-1 it would become a family name that
    // matches no font.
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

// The room kept between a region's edge and what it holds.
constexpr int Margin = 4;

// What a widget's children take of it, but for `except`.
QRect Content(const QWidget *w, std::initializer_list<const QWidget *> except = {})
{
    QRect taken;
    for (const QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (std::find(except.begin(), except.end(), child) == except.end())
            taken |= child->geometry();
    return taken;
}

// A layout without margins or spacing: the regions touch, as panels do.
template <class L>
L *Flat(QWidget *parent)
{
    // Giving the parent here installs the layout on it. A widget takes only one layout, so call
    // this once per widget.
    auto *l = new L(parent);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

// The name is a file in the resources without its extension: "lamp-on" becomes
// ":/icons/lamp-on.svg".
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
    spl1->setSizes({Panel2->height(), pnl1->height()});

    // A form cannot put widgets into a status bar. The design's bar is 19
    // high, its panels 16 and 3 kept above them; a face with a taller line
    // than the design's makes both taller.
    const int panelHeight = std::max(16, fontMetrics().height() + 2);
    StatusBar1->setFixedHeight(panelHeight + 3);
    const int widths[5] = {50, 120, 120, 150, 50};
    const char *texts[5] = {"状态", "txCount", "rxCount", "", ""};
    for (int i = 0; i < 5; ++i) {
        auto *p = new QLabel(QString::fromUtf8(texts[i]), StatusBar1);
        p->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        p->setFixedSize(widths[i], panelHeight);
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
    // The design's label sizes were made for bitmap faces; the faces that
    // stand in for them are taller and often wider, so let no label clip
    // its text (the blanks that pad the design's captions aside). A label
    // grows away from the side its text keeps to.
    for (QLabel *l : findChildren<QLabel *>()) {
        if (l->pixmap().isNull()) {
            QString text = l->text();
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            QRect place = l->geometry();
            const int grow = l->fontMetrics().horizontalAdvance(text) - l->contentsRect().width();
            if (grow > 0) {
                if (l->alignment() & Qt::AlignRight)
                    place.setLeft(place.left() - grow);
                else if (l->alignment() & Qt::AlignHCenter)
                    place.adjust(-grow / 2, 0, grow - grow / 2, 0);
                else
                    place.setRight(place.right() + grow);
            }
            place.setHeight(std::max(place.height(), l->fontMetrics().height()));
            l->setGeometry(place);
        }
        // Fixed in both directions: a new text then repaints the label
        // alone instead of laying out the whole window again.
        l->setFixedSize(l->size());
    }
}

void TForm2::holdLayout()
{
    // The least the regions may be, and with them the window: every control
    // whole and apart. The readout bar keeps the readouts left of the
    // chart's buttons; the splitter stops where 读取 would leave the 读取液位
    // group, where the chart would be too small to read, and where the
    // log's buttons would leave their column.
    Panel4->setMinimumWidth(Content(Panel4, {pnl8, pnl7}).right() + 1 + pnl8->width() + pnl7->width());
    grp4->setMinimumHeight(Content(grp4).bottom() + 1 + Margin);
    chtLineChart->setMinimumSize(240, 150);
    clearPlace_ = btnClear->geometry();
    pnl1->setMinimumHeight(Content(pnl2, {btnClear}).bottom() + 1 + Margin);
    edtInfo->setMinimumHeight(pnl1->minimumHeight());
}

void TForm2::placeClearButton()
{
    // A log too short for its column's rows puts 清空 beside HEX.
    if (pnl2->height() >= clearPlace_.bottom() + 1 + Margin)
        btnClear->move(clearPlace_.topLeft());
    else
        btnClear->move(btnReport->x(), chkHexRx->geometry().center().y() - btnClear->height() / 2);
}

void TForm2::fitToScreen()
{
    // Centred on the screen's free area. On a screen too small for the
    // design (a dense one at a high scale) the window is fitted to it and
    // maximised, so that the window manager fits it, frame and all; never
    // smaller than its least, and never with its title bar off the screen.
    QScreen *s = screen();
    if (!s)
        return;
    const QRect room = s->availableGeometry();
    const QRect outer = frameGeometry(), inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QSize space = room.size().shrunkBy(frame);
    QSize fitted = size();
    if (fitted.width() > space.width() || fitted.height() > space.height()) {
        fitted = fitted.boundedTo(space).expandedTo(minimumSize());
        resize(fitted);
        if (minimumWidth() <= space.width() && minimumHeight() <= space.height())
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    QRect place(QPoint(), fitted.grownBy(frame));
    place.moveCenter(room.center());
    move(std::max(place.left(), room.left()), std::max(place.top(), room.top()));
}
