// The main window's controls, placed as the design places them: the
// hand-written counterpart of a generated setupUi. What the controls do is
// in frmTool.cpp.
#include "chartplot.h"
#include "frmTool.h"
#include "gauge.h"
#include "historychart.h"
#include "logedit.h"
#include "spinedit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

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

template <class W>
W *Place(W *w, const char *name, int left, int top, int width, int height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel *Label(QWidget *parent, const char *name, const QString &text, int l, int t, int w, int h,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop)
{
    auto *label = Place(new QLabel(text, parent), name, l, t, w, h);
    label->setAlignment(align);
    return label;
}

QFrame *Panel(QWidget *parent, const char *name, QFrame::Shape shape = QFrame::NoFrame,
              QFrame::Shadow shadow = QFrame::Plain)
{
    auto *p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(shape);
    p->setFrameShadow(shadow);
    return p;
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

QPushButton *PictureButton(QWidget *parent, const char *name, const QString &caption, const char *icon, int l, int t,
                           int w, int h)
{
    auto *b = Place(new QPushButton(caption, parent), name, l, t, w, h);
    b->setIcon(Icon(icon)); // the style greys it while the button is disabled
    b->setIconSize(QSize(16, 16));
    return b;
}

QFrame *BlueLine(QWidget *parent, const char *name, int l, int t, int w)
{
    auto *line = Place(new QFrame(parent), name, l, t, w, 1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor(0, 0, 255));
    line->setPalette(p);
    return line;
}

TSpinEdit *Spin(QWidget *parent, const char *name, int l, int t, int w, int h, int min, int max, int step,
                int maxLength, int value)
{
    auto *s = Place(new TSpinEdit(parent), name, l, t, w, h);
    s->MinValue = min;
    s->MaxValue = max;
    s->Increment = step;
    s->MaxLength = maxLength;
    s->setValue(value);
    return s;
}

void SetTextColour(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
}

} // namespace

void TForm2::buildWindow()
{
    setFont(Face(SansSerif, 11));
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    auto *outer = Flat<QVBoxLayout>(central);

    // Top bar: serial settings at the left, exit and help at the right.
    Panel1 = Panel(central, "Panel1");
    Panel1->setFixedHeight(81);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    grp1 = new QGroupBox(QStringLiteral("串口设置"), Panel1);
    grp1->setObjectName(QStringLiteral("grp1"));
    grp1->setFixedWidth(328);
    pnl5 = Panel(Panel1, "pnl5");
    pnl5->setFixedWidth(185);
    top->addWidget(grp1);
    top->addStretch(1);
    top->addWidget(pnl5);
    outer->addWidget(Panel1);

    lbl1 = Label(grp1, "lbl1", QStringLiteral("串口"), 3, 19, 54, 30, Qt::AlignRight | Qt::AlignTop);
    lbl1->setFont(Face(SongTi, 19, true));
    cbbCom = Place(new QComboBox(grp1), "cbbCom", 72, 16, 89, 28);
    cbbCom->setFont(Face(SansSerif, 16, true));
    for (int i = 1; i <= 7; ++i)
        cbbCom->addItem(QStringLiteral("com%1").arg(i));
    btn4 = Place(new QToolButton(grp1), "btn4", 168, 16, 23, 22);
    btn4->setIcon(Icon("computer"));
    btn4->setAutoRaise(true);
    btn4->setToolTip(QStringLiteral("刷新串口"));
    lbl3 = Label(grp1, "lbl3", QStringLiteral("波特率   "), 8, 45, 70, 26);
    lbl3->setFont(Face(SongTi, 19, true));
    cbbBaud = Place(new QComboBox(grp1), "cbbBaud", 72, 46, 89, 28);
    cbbBaud->setFont(Face(SansSerif, 16, true));
    cbbBaud->addItems({"4800", "9600", "19200", "38400", "57600", "115200", ""});
    cbbBaud->setCurrentIndex(-1);
    imgOff = Place(new QLabel(grp1), "imgOff", 169, 40, 17, 17);
    imgOff->setPixmap(Icon("lamp-off").pixmap(17, 17));
    imgOn = Place(new QLabel(grp1), "imgOn", 169, 40, 17, 17);
    imgOn->setPixmap(Icon("lamp-on").pixmap(17, 17));
    imgOn->raise();
    imgOn->hide();
    btnOpen = Place(new QPushButton(OpenCaption, grp1), "btnOpen", 199, 15, 107, 57);
    btnOpen->setFont(Face(SongTi, 19, true));
    SetTextColour(btnOpen, QPalette::ButtonText, QColor(0, 0, 255));

    btnClose = PictureButton(pnl5, "btnClose", QStringLiteral("退出"), "exit", 13, 14, 115, 57);
    btnClose->setFont(Face(SongTi, 19, true));
    btn3 = Place(new QToolButton(pnl5), "btn3", 138, 56, 23, 22);
    btn3->setIcon(Icon("help"));
    btn3->setAutoRaise(true);

    // Middle: the page of requests at the left, readouts, gauge and chart.
    spl1 = new QSplitter(Qt::Vertical, central);
    spl1->setObjectName(QStringLiteral("spl1"));
    spl1->setHandleWidth(3);
    spl1->setChildrenCollapsible(false);
    outer->addWidget(spl1, 1);

    Panel2 = Panel(spl1, "Panel2");
    auto *middle = Flat<QHBoxLayout>(Panel2);
    PageControl1 = new QTabWidget(Panel2);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFixedWidth(328);
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("协议1"));
    auto *page = Flat<QVBoxLayout>(TabSheet2);
    grp2 = new QGroupBox(QStringLiteral("设置设备"), TabSheet2);
    grp2->setObjectName(QStringLiteral("grp2"));
    grp2->setFixedHeight(137);
    grp4 = new QGroupBox(QStringLiteral("读取液位"), TabSheet2);
    grp4->setObjectName(QStringLiteral("grp4"));
    page->addWidget(grp2);
    page->addWidget(grp4, 1);
    middle->addWidget(PageControl1);

    lbl6 = Label(grp2, "lbl6", QStringLiteral("设置指令  "), 29, 23, 68, 13);
    cbb1 = Place(new QComboBox(grp2), "cbb1", 87, 20, 145, 24);
    cbb1->setEditable(true);
    cbb1->setInsertPolicy(QComboBox::NoInsert);
    cbb1->setFont(Face(SongTi, 16));
    cbb1->addItems({QStringLiteral("设置ID"), QStringLiteral("设置阻尼系数"), QStringLiteral("设置自动上传间隔")});
    cbb1->setCurrentIndex(0);
    lbl2 = Label(grp2, "lbl2", QStringLiteral("ID   "), 67, 49, 46, 24);
    seID = Spin(grp2, "seID", 87, 48, 57, 22, 0, 99, 1, 0, 1);
    lbl7 = Label(grp2, "lbl7", QStringLiteral("阻尼系数  "), 28, 79, 69, 13);
    seDamping = Spin(grp2, "seDamping", 87, 75, 75, 22, 0, 9, 1, 3, 1);
    lbl10 = Label(grp2, "lbl10", QStringLiteral("自动上传间隔  "), 3, 105, 102, 13);
    seUploadInterval = Spin(grp2, "seUploadInterval", 87, 101, 75, 22, 0, 99, 1, 3, 0);
    btnSet = PictureButton(grp2, "btnSet", QStringLiteral("设置"), "keypad", 206, 85, 91, 41);
    btnSet->setFont(Face(SongTi, 19, true));
    // Labels lie under the spin fields they name; keep the fields on top.
    for (QWidget *w : {static_cast<QWidget *>(seID), static_cast<QWidget *>(seDamping),
                       static_cast<QWidget *>(seUploadInterval), static_cast<QWidget *>(cbb1)})
        w->raise();

    chkTmrRead = Place(new QCheckBox(QStringLiteral("定时读取"), grp4), "chkTmrRead", 6, 21, 83, 17);
    seReadInterval = Spin(grp4, "seReadInterval", 88, 18, 75, 22, 100, 10000, 100, 3, 1000);
    lbl8 = Label(grp4, "lbl8", QStringLiteral(" （ms）"), 154, 20, 49, 13);
    seReadInterval->raise();
    lbl8->move(166, 20); // the spin field's arrows would hide it at the design place
    rg1 = Place(new QGroupBox(grp4), "rg1", 8, 40, 281, 41);
    rg1->setFlat(true);
    rg1Group = new QButtonGroup(this);
    rg1Group->setObjectName(QStringLiteral("rg1Group"));
    rg1Item0 = Place(new QRadioButton(QStringLiteral("读取液位即时值"), rg1), "rg1Item0", 4, 10, 136, 24);
    rg1Item1 = Place(new QRadioButton(QStringLiteral("读取液位滤波值"), rg1), "rg1Item1", 142, 10, 136, 24);
    rg1Group->addButton(rg1Item0, 0);
    rg1Group->addButton(rg1Item1, 1);
    rg1Item0->setChecked(true);
    lblInfo = Label(grp4, "lblInfo", QStringLiteral("定时读取中......"), 16, 82, 145, 13);
    SetTextColour(lblInfo, QPalette::WindowText, QColor(0, 0, 255));
    lblInfo->hide();
    btnRead = PictureButton(grp4, "btnRead", ReadCaption, "book", 176, 88, 137, 41);
    btnRead->setFont(Face(SongTi, 19, true));

    Panel3 = Panel(Panel2, "Panel3", QFrame::StyledPanel, QFrame::Sunken);
    middle->addWidget(Panel3, 1);
    auto *right = new QVBoxLayout(Panel3);
    right->setContentsMargins(2, 2, 2, 2);
    right->setSpacing(0);
    Panel4 = Panel(Panel3, "Panel4");
    Panel4->setFixedHeight(30);
    right->addWidget(Panel4);
    lbl4 = Label(Panel4, "lbl4", QStringLiteral("ID：   "), 11, 4, 46, 23);
    lbl4->setFont(Face(SongTi, 19, true));
    lblID = Label(Panel4, "lblID", QString(), 48, 5, 57, 18, Qt::AlignCenter);
    lblID->setFont(Face(SongTi, 16));
    shp1 = BlueLine(Panel4, "shp1", 45, 24, 65);
    lbl9 = Label(Panel4, "lbl9", QStringLiteral("液位：   "), 129, 4, 48, 20);
    lbl9->setFont(Face(SongTi, 19, true));
    lblValue = Label(Panel4, "lblValue", QStringLiteral("  "), 181, 5, 76, 18, Qt::AlignCenter);
    lblValue->setFont(Face(SongTi, 16));
    shp2 = BlueLine(Panel4, "shp2", 184, 24, 75);
    lbl12 = Label(Panel4, "lbl12", QStringLiteral("设置：   "), 276, 3, 55, 20);
    lbl12->setFont(Face(SongTi, 19, true));
    lblCmd = Label(Panel4, "lblCmd", QStringLiteral("  "), 331, 5, 77, 18, Qt::AlignCenter);
    lblCmd->setFont(Face(SongTi, 16));
    shp3 = BlueLine(Panel4, "shp3", 329, 24, 75);
    for (QLabel *l : {lblID, lblValue, lblCmd})
        l->raise();
    pnl7 = Panel(Panel4, "pnl7");
    // The export button stands left of the clear button, in a panel of its
    // own, so that the design's panel keeps its place at the right end.
    pnl8 = Panel(Panel4, "pnl8");
    auto *bar = new QHBoxLayout(Panel4);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addStretch(1);
    bar->addWidget(pnl8);
    bar->addWidget(pnl7);
    pnl8->setFixedWidth(88);
    pnl7->setFixedWidth(124);
    btnExportChart = PictureButton(pnl8, "btnExportChart", QStringLiteral("导出曲线"), "export", 7, 1, 81, 25);
    btnClearChart = PictureButton(pnl7, "btnClearChart", QStringLiteral("清空曲线"), "chart", 7, 1, 81, 25);

    auto *below = new QHBoxLayout;
    below->setSpacing(0);
    right->addLayout(below, 1);
    pnl3 = Panel(Panel3, "pnl3");
    pnl3->setFixedWidth(56);
    auto *gaugeBox = new QVBoxLayout(pnl3);
    gaugeBox->setContentsMargins(0, 0, 0, 0);
    g1 = new TGauge(pnl3);
    g1->setObjectName(QStringLiteral("g1"));
    gaugeBox->addWidget(g1);
    below->addWidget(pnl3);
    pnl4 = Panel(Panel3, "pnl4");
    auto *chartBox = Flat<QVBoxLayout>(pnl4);
    chtLineChart = new HistoryChart(pnl4);
    chtLineChart->setObjectName(QStringLiteral("chtLineChart"));
    trckbr1 = new QSlider(Qt::Horizontal, pnl4);
    trckbr1->setObjectName(QStringLiteral("trckbr1"));
    trckbr1->setFixedHeight(28);
    trckbr1->setRange(1, 100);
    trckbr1->setValue(1);
    trckbr1->setTickPosition(QSlider::TicksBelow);
    trckbr1->setTickInterval(10);
    chartBox->addWidget(chtLineChart, 1);
    chartBox->addWidget(trckbr1);
    below->addWidget(pnl4, 1);

    // Bottom: the traffic log with its buttons.
    pnl1 = Panel(spl1, "pnl1");
    auto *logRow = Flat<QHBoxLayout>(pnl1);
    // A plain-text edit still carries a colour and size per fragment, and
    // lays out only the lines in view: appending to a full log stays cheap.
    edtInfo = new TLogEdit(pnl1);
    edtInfo->setObjectName(QStringLiteral("edtInfo"));
    edtInfo->setFont(Face(SansSerif, 11));
    edtInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edtInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtInfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logRow->addWidget(edtInfo, 1);
    pnl2 = Panel(pnl1, "pnl2");
    pnl2->setFixedWidth(175); // the design's 130, and room for 生成报告 beside 保存
    logRow->addWidget(pnl2);
    chkHexRx = Place(new QCheckBox(QStringLiteral("HEX"), pnl2), "chkHexRx", 8, 8, 73, 17);
    chkHexRx->setChecked(true);
    btnSave = PictureButton(pnl2, "btnSave", QStringLiteral("保存"), "floppy", 8, 32, 73, 25);
    btnReport = PictureButton(pnl2, "btnReport", QStringLiteral("生成报告"), "report", 86, 32, 81, 25);
    btnClear = PictureButton(pnl2, "btnClear", QStringLiteral("清空"), "eraser", 8, 72, 73, 25);

    spl1->addWidget(Panel2);
    spl1->addWidget(pnl1);
    spl1->setStretchFactor(0, 1);
    spl1->setStretchFactor(1, 0);
    pnl1->setMinimumHeight(40);
    spl1->setSizes({379, 115});

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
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
    setStatusBar(StatusBar1);

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(1000);
    tmrRead = new QTimer(this);
    tmrRead->setObjectName(QStringLiteral("tmrRead"));
    tmrRead->setInterval(1000);
    // Periods down to 100 ms: the coarse timer would drift by 5 %.
    tmrRead->setTimerType(Qt::PreciseTimer);

    // Screen readers (and tests) find each control by the text that names it.
    const std::pair<QLabel *, QWidget *> named[] = {{lbl1, cbbCom}, {lbl3, cbbBaud},   {lbl6, cbb1},
                                                    {lbl2, seID},   {lbl7, seDamping}, {lbl10, seUploadInterval}};
    for (auto [label, field] : named) {
        label->setBuddy(field);
        field->setAccessibleName(label->text().trimmed());
    }
    seReadInterval->setAccessibleName(chkTmrRead->text() + lbl8->text().trimmed());
    btn4->setAccessibleName(btn4->toolTip());
    btn3->setAccessibleName(QStringLiteral("帮助"));
    trckbr1->setAccessibleName(QStringLiteral("缩放曲线"));
    chtLineChart->plot()->setAccessibleName(QStringLiteral("液位曲线"));
    edtInfo->setAccessibleName(QStringLiteral("通信记录"));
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
    cbbCom->view()->setMinimumWidth(240); // device paths are longer than COM names
}
