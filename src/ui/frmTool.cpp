#include "frmTool.h"
#include "application.h"
#include "chartplot.h"
#include "codepage.h"
#include "frmHelp.h"
#include "gauge.h"
#include "historychart.h"
#include "logedit.h"
#include "prompts.h"
#include "savefile.h"
#include "spinedit.h"
#include "uUtils.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

TForm2 *Form2 = nullptr;

// The pictures live in this static library's resources.
static void InitResources() { Q_INIT_RESOURCE(ui); }

namespace {

const QColor TxColour(0, 0, 255);
const QColor RxColour(0, 128, 0);
const QString OpenCaption = QStringLiteral("打开串口");
const QString CloseCaption = QStringLiteral("关闭串口");
const QString ReadCaption = QStringLiteral("读取");
const QString StopCaption = QStringLiteral("停止读取");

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

QPushButton *PictureButton(QWidget *parent, const char *name, const QString &caption, const char *icon, int l,
                           int t, int w, int h)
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

// A field that the operator types text into.
bool EditsText(const QWidget *w)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

// "txCount: %d" after one more line; 2147483647 is followed by 1.
void Count(qint32 &counter)
{
    if (counter == std::numeric_limits<qint32>::max())
        counter = 0;
    ++counter;
}

} // namespace

QString LogText(const std::uint8_t *bytes, int n)
{
    const QString decoded = FromCodePage936(QByteArrayView(reinterpret_cast<const char *>(bytes), n));
    QString out;
    out.reserve(decoded.size());
    for (const char32_t cp : decoded.toUcs4()) {
        // A CR would split the line in the log: no control code stands as it is.
        if (cp == 0xFFFD || !QChar::isPrint(cp))
            out += QChar(0x00B7);
        else
            out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

QByteArray LogToRtf(const QPlainTextEdit *log)
{
    const QTextDocument *doc = log->document();
    const int defaultHalfPoints = qMax(2, qRound(log->font().pointSizeF() > 0 ? log->font().pointSizeF() * 2
                                                                               : log->font().pixelSize() * 1.5));
    QList<QColor> colours;
    QByteArray body;
    auto escape = [](const QString &text) {
        QByteArray out;
        for (const QChar ch : text) {
            const ushort u = ch.unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u < 0x20) {
                continue; // no control code reaches the file
            } else if (u < 0x80) {
                out += char(u);
            } else {
                // UTF-16 units as signed 16-bit numbers, '?' for readers without
                // Unicode; the group keeps readers that skip too much in step.
                out += "{\\u" + QByteArray::number(static_cast<short>(u)) + "?}";
            }
        }
        return out;
    };
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const bool last = !block.next().isValid();
        if (last && block.text().isEmpty())
            break;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            int cf = 0;
            if (f.hasProperty(QTextFormat::ForegroundBrush)) {
                const QColor c = f.foreground().color();
                qsizetype i = colours.indexOf(c);
                if (i < 0) {
                    colours.append(c);
                    i = colours.size() - 1;
                }
                cf = int(i) + 1;
            }
            const int fs = f.fontPointSize() > 0 ? qRound(f.fontPointSize() * 2) : defaultHalfPoints;
            body += "\\cf" + QByteArray::number(cf) + "\\fs" + QByteArray::number(fs) + ' ' + escape(frag.text());
        }
        body += "\\par\n";
    }
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset134 " +
                     escape(log->font().family()) + ";}}\n{\\colortbl ;";
    for (const QColor &c : colours)
        rtf += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
               QByteArray::number(c.blue()) + ';';
    rtf += "}\n\\pard\\f0\\fs" + QByteArray::number(defaultHalfPoints) + '\n' + body + "}\n";
    return rtf;
}

TForm2::TForm2(QWidget *parent) : QMainWindow(parent)
{
    InitResources();
    Form2 = this;
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("液位计设备调试演示 v1.1 "));
    setFont(Face(SansSerif, 11));
    const QString sep = QLocale().decimalPoint();
    decimalSeparator_ = (sep.size() == 1 && sep[0].unicode() < 0x80) ? char(sep[0].unicode()) : '.';
    buildWindow();
    fitLabels();
    connectHandlers();
    resize(981, 597);
    tmr1->start();
}

TForm2::~TForm2()
{
    qApp->removeEventFilter(this);
    BoxPacer::setHeldNotice(nullptr);
    if (Form2 == this)
        Form2 = nullptr;
}

void TForm2::buildWindow()
{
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
    auto *bar = new QHBoxLayout(Panel4);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch(1);
    bar->addWidget(pnl7);
    pnl7->setFixedWidth(124);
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
    pnl2->setFixedWidth(130);
    logRow->addWidget(pnl2);
    chkHexRx = Place(new QCheckBox(QStringLiteral("HEX"), pnl2), "chkHexRx", 8, 8, 73, 17);
    chkHexRx->setChecked(true);
    btnSave = PictureButton(pnl2, "btnSave", QStringLiteral("保存"), "floppy", 8, 32, 73, 25);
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

    Comm1 = new TComm(this);
    Comm1->setObjectName(QStringLiteral("Comm1"));
    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(1000);
    tmrRead = new QTimer(this);
    tmrRead->setObjectName(QStringLiteral("tmrRead"));
    tmrRead->setInterval(1000);
    // Periods down to 100 ms: the coarse timer would drift by 5 %.
    tmrRead->setTimerType(Qt::PreciseTimer);

    // Screen readers (and tests) find each control by the text that names it.
    for (auto [label, field] : {std::pair<QLabel *, QWidget *>{lbl1, cbbCom}, {lbl3, cbbBaud}, {lbl6, cbb1},
                                {lbl2, seID}, {lbl7, seDamping}, {lbl10, seUploadInterval}}) {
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

void TForm2::connectHandlers()
{
    // A failure of the operator's own action gets its box at once; one of a
    // timer or a reply is paced (BoxPacer).
    auto on = [this](auto *sender, auto signal, void (TForm2::*handler)(), bool byOperator = true) {
        connect(sender, signal, this,
                [this, handler, byOperator] { Guarded([&] { (this->*handler)(); }, byOperator); });
    };
    on(btnOpen, &QPushButton::clicked, &TForm2::btnOpenClick);
    on(btnClose, &QPushButton::clicked, &TForm2::btnCloseClick);
    on(btn4, &QToolButton::clicked, &TForm2::btn4Click);
    on(btn3, &QToolButton::clicked, &TForm2::btn3Click);
    on(btnSet, &QPushButton::clicked, &TForm2::btnSetClick);
    on(btnRead, &QPushButton::clicked, &TForm2::btnReadClick);
    on(chkTmrRead, &QCheckBox::clicked, &TForm2::chkTmrReadClick);
    on(btnClear, &QPushButton::clicked, &TForm2::btnClearClick);
    on(btnSave, &QPushButton::clicked, &TForm2::btnSaveClick);
    on(btnClearChart, &QPushButton::clicked, &TForm2::btnClearChartClick);
    on(trckbr1, &QSlider::valueChanged, &TForm2::trckbr1Change);
    on(tmr1, &QTimer::timeout, &TForm2::tmr1Timer, false);
    on(tmrRead, &QTimer::timeout, &TForm2::tmrReadTimer, false);
    connect(Comm1, &TComm::OnReceiveData, this, [this](QObject *sender, const char *buffer, quint16 length) {
        Guarded([&] { Comm1DataReceived(sender, buffer, length); });
    });
    // PortHungUp is left unconnected on purpose: the window goes on showing
    // the port as the operator set it; requests after a hang-up are refused
    // (no TX line, the reason in level.serial) until 关闭串口 and 打开串口.
    // The window sees every key before the focused control does.
    qApp->installEventFilter(this);
    // Text typed into cbb1 that names no item goes back to the selected one
    // when the field is left, so a set click always has a setting to send.
    cbb1->installEventFilter(this);
    cbb1->lineEdit()->installEventFilter(this);
    // Boxes held back by the pacing are counted in panel 4, the design's
    // spare one; its tooltip names the last of them.
    BoxPacer::setHeldNotice([this](int held, const QString &last) {
        QLabel *p = StatusPanels[4];
        p->setText(held > 0 ? QStringLiteral("%1 次").arg(held > 999 ? QStringLiteral("999+") : QString::number(held))
                            : QString());
        p->setToolTip(held > 0 ? QStringLiteral("上次提示后又发生 %1 次，未逐一弹框；最后一次：%2").arg(held).arg(last)
                               : QString());
    });
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isActiveWindow()) {
        auto *w = qobject_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        // A key goes to the focused control first, then to its parents: act once.
        if (w && w->window() == this && (w == focus || (!focus && w == this))) {
            auto *key = static_cast<QKeyEvent *>(event);
            int k = key->key();
            Guarded([&] { FormKeyDown(k, key->modifiers()); }, true);
        }
    } else if ((watched == cbb1 || watched == cbb1->lineEdit()) && event->type() == QEvent::FocusOut) {
        if (cbb1->findText(cbb1->currentText(), Qt::MatchExactly) < 0 && cbb1->currentIndex() >= 0)
            cbb1->setEditText(cbb1->itemText(cbb1->currentIndex()));
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm2::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    if (QScreen *s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
    Guarded([this] { FormShow(); });
}

void TForm2::FormShow()
{
    RefreshPortList();
    RxCount = 0;
    TxCount = 0;
    ResetChart();
    PortOpen = false;
    UpdateControls();
}

// What the locale's time format writes between the hours and the minutes.
static QString TimeSeparator(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < format.size() && format[i].toLower() != u'h')
        ++i;
    while (i < format.size() && format[i].toLower() == u'h')
        ++i;
    QString sep;
    bool quoted = false;
    for (; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            if (i + 1 < format.size() && format[i + 1] == u'\'')
                sep += format[++i]; // '' is a quote
            else
                quoted = !quoted;
        } else if (!quoted && c == u'm') {
            return sep.isEmpty() ? QStringLiteral(":") : sep;
        } else {
            sep += c;
        }
    }
    return QStringLiteral(":");
}

void TForm2::tmr1Timer()
{
    QString sep = TimeSeparator(QLocale());
    sep = QLatin1Char('\'') + sep.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    StatusPanels[3]->setText(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh%1mm%1ss").arg(sep)));
}

void TForm2::btn3Click()
{
    if (helpForm)
        helpForm->showHelp();
}

// ---- Connection ----------------------------------------------------------

void TForm2::RefreshPortList()
{
    QStringList names;
    CollectSerialPortNames(names);
    FillPortCombo(cbbCom, names, 0);
    cbbCom->setToolTip(cbbCom->currentText());
}

void TForm2::SetPortOpen(bool Open)
{
    Comm1->ClosePort();
    PortOpen = false;
    if (!Open)
        return;
    QString name = cbbCom->currentText();
    while (!name.isEmpty() && (name.front().isSpace() || name.front().category() == QChar::Other_Control))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back().isSpace() || name.back().category() == QChar::Other_Control))
        name.chop(1);
    Comm1->CommName = name;
    bool ok = false;
    const int baud = cbbBaud->currentText().toInt(&ok);
    Comm1->BaudRate = ok ? baud : 9600;
    if (Comm1->CommName.isEmpty())
        return;
    try {
        Comm1->OpenPort();
        PortOpen = true;
    } catch (const std::exception &e) {
        PortOpen = false;
        qCWarning(lcUi) << "the port did not open:" << e.what(); // the box has no room for the reason
        Prompts::current().message(this, QStringLiteral("串口打开失败"));
    }
}

void TForm2::UpdateControls()
{
    btnOpen->setText(PortOpen ? CloseCaption : OpenCaption);
    btnSet->setEnabled(PortOpen);
    btnRead->setEnabled(PortOpen);
    imgOn->setVisible(PortOpen);
}

void TForm2::btnOpenClick()
{
    SetPortOpen(btnOpen->text() == OpenCaption);
    UpdateControls();
}

void TForm2::btnCloseClick()
{
    SetPortOpen(false);
    close();
}

void TForm2::btn4Click() { RefreshPortList(); }

// ---- Traffic log ---------------------------------------------------------

int TForm2::LogLineCount() const { return edtInfo->LineCount(); }

void TForm2::AppendLogLine(const QString &text, const QColor &colour)
{
    QTextCharFormat format;
    format.setForeground(colour);
    format.setFontPointSize(12);
    edtInfo->AppendLine(text, format);
}

void TForm2::LogTx(bool hex)
{
    if (LogLineCount() > MaxLogLines)
        edtInfo->clear();
    QString line = QStringLiteral(" TX: ");
    if (hex) {
        for (int i = 0; i < level::CmdLength; ++i)
            line += QString::fromStdString(level::ByteToHex(level::CmdBuffer[i])) + QLatin1Char(' ');
    } else {
        line += LogText(level::CmdBuffer, qMax(0, level::CmdLength - 2));
    }
    AppendLogLine(line, TxColour);
    Count(TxCount);
    StatusPanels[1]->setText(QStringLiteral("txCount: %1").arg(TxCount));
    lblID->setText(QString());
    lblValue->setText(QString());
    lblCmd->setText(QString());
}

void TForm2::LogRx(bool hex)
{
    if (LogLineCount() > MaxLogLines)
        edtInfo->clear();
    QString bytes;
    if (hex) {
        bytes.reserve(level::RxLength * 3);
        for (int i = 0; i < level::RxLength; ++i)
            bytes += QString::fromStdString(level::ByteToHex(RxChunk[size_t(i)])) + QLatin1Char(' ');
    } else {
        bytes = LogText(RxChunk.data(), qMax(0, level::RxLength - 2));
    }
    AppendLogLine(QStringLiteral("  ") + bytes, RxColour);
    Count(RxCount);
    StatusPanels[2]->setText(QStringLiteral("rxCount: %1").arg(RxCount));
}

void TForm2::btnClearClick()
{
    edtInfo->clear();
    RxCount = 0;
    TxCount = 0;
    StatusPanels[1]->setText(QStringLiteral("txCount: %1").arg(TxCount));
    StatusPanels[2]->setText(QStringLiteral("rxCount: %1").arg(RxCount));
}

void TForm2::FormKeyDown(int &Key, Qt::KeyboardModifiers)
{
    // In a field Delete edits the field alone: correcting a digit must not
    // cost the operator the log.
    if (Key != Qt::Key_Delete || EditsText(QApplication::focusWidget()))
        return;
    edtInfo->clear();
    btnClearClick();
    // Not consumed: the focused control still gets its Delete.
}

void TForm2::btnSaveClick()
{
    const std::optional<QString> name = Prompts::current().saveFileName(this);
    if (!name)
        return;
    const QString why = SaveFileContent(*name, LogToRtf(edtInfo));
    if (!why.isEmpty())
        throw std::runtime_error(QStringLiteral("无法保存文件 \"%1\"：%2").arg(*name, why).toStdString());
    Prompts::current().message(this, QStringLiteral("保存完毕"));
}

// ---- Requests ------------------------------------------------------------

bool TForm2::CheckDeviceId()
{
    int id = 0;
    if (!SpinTextToInt(seID->text(), &id))
        id = 1;
    if (id >= 1 && id <= 99)
        return true;
    // Ticks go on while the message is open and after it; they send nothing,
    // and are paced so that the operator can still stop them or fix the ID.
    BoxPacer::ask(BoxKind::DeviceId, !byTick_, QStringLiteral("设备Id只能为1-99之间的整数"),
                  [this](const QString &text) { Prompts::current().message(this, text); });
    return false;
}

void TForm2::SendRequest(const QString &keyword)
{
    CommandKeyword = keyword;
    level::ClearCmdBuffer();
    level::CmdLength = level::CmdFrameLength;
    level::BuildCommand(CommandKeyword.toStdString(), seID->Value(), seDamping->Value(), seUploadInterval->Value());
    if (Comm1->WriteBytes(level::CmdBuffer, level::CmdLength))
        LogTx(chkHexRx->isChecked());
    else
        qCDebug(lcUi) << "the" << keyword << "request was not sent"; // the reason is in level.serial
}

int TForm2::SelectedSetting() const
{
    // An item is selected when the combo's text is that item's text.
    return cbb1->findText(cbb1->currentText(), Qt::MatchExactly);
}

void TForm2::SendSetting()
{
    if (!CheckDeviceId())
        return;
    static const char *const keywords[] = {"setID", "setDamping", "setUploadTimer"};
    const int item = SelectedSetting();
    // Without a selected setting nothing is sent: not the previous request
    // again, and not ten zero bytes.
    if (item < 0 || item > 2)
        return;
    SendRequest(QString::fromLatin1(keywords[item]));
}

void TForm2::SendRead()
{
    if (!CheckDeviceId())
        return;
    SendRequest(rg1Group->checkedId() == 0 ? QStringLiteral("read") : QStringLiteral("readAD"));
}

void TForm2::btnSetClick() { SendSetting(); }

void TForm2::btnReadClick()
{
    if (btnRead->text() == ReadCaption) {
        if (chkTmrRead->isChecked()) {
            tmrRead->stop();
            tmrRead->setInterval(seReadInterval->Value());
            tmrRead->start();
            lblInfo->show();
            btnSet->setEnabled(false);
            btnRead->setText(StopCaption);
        } else {
            SendRead();
        }
        return;
    }
    btnRead->setText(ReadCaption);
    tmrRead->stop();
    btnSet->setEnabled(true);
    lblInfo->hide();
}

void TForm2::tmrReadTimer()
{
    const QScopedValueRollback tick(byTick_, true);
    SendRead();
}

void TForm2::chkTmrReadClick()
{
    if (!tmrRead->isActive() || chkTmrRead->isChecked())
        return;
    tmrRead->stop();
    btnRead->setEnabled(true);
    btnSet->setEnabled(true);
    lblInfo->hide();
}

// ---- Replies -------------------------------------------------------------

void TForm2::Comm1DataReceived(QObject *, const char *Buffer, quint16 BufferLength)
{
    if (BufferLength > MaxChunkLength) {
        qCDebug(lcUi) << "dropped a chunk of" << BufferLength << "bytes, more than" << MaxChunkLength;
        return;
    }
    level::RxLength = BufferLength;
    RxChunk.fill(0);
    std::memcpy(RxChunk.data(), Buffer, BufferLength);
    const std::array<std::uint8_t, 256> chunk = RxChunk;
    level::ScanChunk(chunk.data(), level::RxLength, [this](const level::ReplyFrame &frame) {
        LogRx(chkHexRx->isChecked());
        ShowReply(frame);
    });
    chtLineChart->flushPoints();
}

// A reply's bytes in a readout, decoded as the log decodes them.
static QString ReadoutText(const std::string &bytes)
{
    return LogText(reinterpret_cast<const std::uint8_t *>(bytes.data()), int(bytes.size()));
}

void TForm2::ShowReply(const level::ReplyFrame &frame)
{
    lblID->setText(ReadoutText(level::ReplyIdText(frame)));
    double lv = 0;
    switch (level::ReplyCodeOf(frame)) {
    case level::ReplyCode::RFV:
        lv = level::DecodeRfvLevel(level::ReplyValueText(frame));
        break;
    case level::ReplyCode::CFV:
        lv = level::DecodeCfvLevel(level::ReplyValueText(frame)); // may throw: the report shows it
        break;
    case level::ReplyCode::SID:
    case level::ReplyCode::SZN:
        lblCmd->setText(ReadoutText(level::ReplyValueText(frame)));
        return;
    case level::ReplyCode::None:
        return;
    }
    lblValue->setText(QString::fromStdString(level::FormatLevel(lv, decimalSeparator_)));
    g1->setProgress(level::GaugeProgress(lv));
    AddHistoryPoint(lv);
}

void TForm2::AddHistoryPoint(double lv)
{
    ++PointCount;
    if (PointCount > MaxHistoryPoints) {
        btnClearClick();
        // Then the curve starts anew, as the help text says: the history is
        // emptied and this level becomes its first point.
        btnClearChartClick();
        PointCount = 1;
    }
    LevelHistory[size_t(PointCount)] = lv;
    PlotPoint();
}

void TForm2::PlotPoint() { chtLineChart->addPoint(double(PointCount), LevelHistory[size_t(PointCount)]); }

void TForm2::ResetChart()
{
    chtLineChart->setSeriesActive(false);
    chtLineChart->clearSeries();
    chtLineChart->setAxisRange(HistoryChart::LeftAxis, 0, 100);
    chtLineChart->setAxisIncrement(HistoryChart::LeftAxis, 10);
    chtLineChart->setAxisAutomatic(HistoryChart::LeftAxis, false);
    chtLineChart->setAxisRange(HistoryChart::RightAxis, 0, 100);
    chtLineChart->setAxisIncrement(HistoryChart::RightAxis, chtLineChart->axisIncrement(HistoryChart::LeftAxis));
    chtLineChart->setAxisAutomatic(HistoryChart::RightAxis, chtLineChart->axisAutomatic(HistoryChart::LeftAxis));
    chtLineChart->setAxisRange(HistoryChart::BottomAxis, 0, 120);
    chtLineChart->setAxisIncrement(HistoryChart::BottomAxis, 1);
    chtLineChart->setAxisAutomatic(HistoryChart::BottomAxis, false);
    chtLineChart->setAllowZoom(true);
    chtLineChart->setSeriesActive(true);
    PointCount = 0;
}

void TForm2::ApplyZoomStep()
{
    const qint32 w = trckbr1->value() * PointsPerZoomStep;
    if (w > 0)
        chtLineChart->setAxisRange(HistoryChart::BottomAxis, 0, w);
}

void TForm2::trckbr1Change() { ApplyZoomStep(); }

void TForm2::btnClearChartClick()
{
    ResetChart();
    ApplyZoomStep();
}
