#include "logedit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>

#include <memory>

namespace {

constexpr int ShapedLines = 64; // more than a maximised log shows

// The plain-text layout repaints just the changed lines when a change stays
// in one line or adds one line at the very end; otherwise it repaints the
// whole view. It takes a change to end at from + removed + added, so a
// change of formats (removed == added) seems to reach into the lines
// after it: given as what it is, [from, from + added). And a log line goes
// in front of the empty last line: the change is widened to take that line
// in, since it is an append all the same.
class AppendLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override
    {
        if (charsRemoved == charsAdded && charsAdded > 0)
            charsRemoved = 0;
        const QTextBlock last = document()->lastBlock();
        if (charsRemoved == 0 && last.length() == 1 && from + charsAdded == last.position())
            ++charsAdded;
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }
};

// Every append moves the handle by a fraction of a pixel, and on the way
// (range first, then value) by a pixel and back: look once the changes are
// done, and repaint only if what the scroll bar shows is no longer so.
class QuietScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override
    {
        if (change != SliderValueChange && change != SliderRangeChange) {
            QScrollBar::sliderChange(change);
            return;
        }
        if (lookQueued_)
            return;
        lookQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                lookQueued_ = false;
                if (Look() != painted_)
                    update();
            },
            Qt::QueuedConnection);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QScrollBar::paintEvent(event);
        painted_ = Look();
    }

private:
    struct Shown {
        QRect handle;
        bool atMinimum = false, atMaximum = false;
        bool operator==(const Shown &) const = default;
    };
    Shown Look() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }
    Shown painted_{QRect(-1, -1, 0, 0)};
    bool lookQueued_ = false;
};

} // namespace

TLogEdit::TLogEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    auto *doc = new QTextDocument(this);
    doc->setDocumentLayout(new AppendLayout(doc));
    doc->setUndoRedoEnabled(false); // no undo history of 2000 lines
    setDocument(doc);
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical, this));
    // A rich edit hides its selection while it lacks the focus, and every
    // new line is selected: show the selection only while the log has it.
    QPalette p = palette();
    p.setBrush(QPalette::Inactive, QPalette::Highlight, p.base());
    p.setBrush(QPalette::Inactive, QPalette::HighlightedText, Qt::NoBrush);
    setPalette(p);
    showTime_ = new QAction(QStringLiteral("显示时间"), this);
    showTime_->setObjectName(QStringLiteral("actShowTime"));
    showTime_->setCheckable(true);
    // The edit's text control asks for the repaints of its selection: the
    // one child with that signal. Without it every selection is repainted.
    repaint_ = metaObject()->method(metaObject()->indexOfSlot("_q_repaintContents(QRectF)"));
    for (QObject *child : children())
        if (const int signal = child->metaObject()->indexOfSignal("updateRequest(QRectF)");
            signal >= 0 && repaint_.isValid()) {
            control_ = child;
            controlRepaint_ = child->metaObject()->method(signal);
        }
}

void TLogEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The edit's own menu (copy, select all), the time switch after it.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    menu->addAction(showTime_);
    menu->exec(event->globalPos());
}

int TLogEdit::LineCount() const
{
    const QTextDocument *doc = document();
    const int blocks = doc->blockCount();
    return doc->lastBlock().text().isEmpty() ? blocks - 1 : blocks;
}

void TLogEdit::AppendLine(const QString &text, const QTextCharFormat &format)
{
    QTextDocument *doc = document();
    QTextCursor c(doc);
    // One change for the layout: the line and its break.
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    if (!c.block().text().isEmpty())
        c.insertBlock(); // the operator typed behind the last line break
    const int start = c.position();
    c.insertText(showTime_->isChecked() ? QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) + text : text,
                 format);
    const int end = c.position();
    c.insertBlock();
    c.endEditBlock();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    SelectQuietly(c);
    // Placing a cursor in a line keeps its shaped glyphs, about 13 KB for a
    // long line, until the line changes: a full log would hold some 30 MB.
    // Setting the formats of a line well out of view again drops them; it
    // is shaped anew if it comes back into view.
    const QTextBlock old = doc->findBlockByNumber(doc->blockCount() - 1 - ShapedLines);
    if (old.isValid() && old.length() > 1) {
        QTextCursor again(doc);
        again.beginEditBlock(); // inside an edit block a cursor move shapes nothing
        for (auto it = old.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            again.setPosition(frag.position());
            again.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
            again.setCharFormat(frag.charFormat());
        }
        again.endEditBlock();
    }
}

bool TLogEdit::SelectionShown() const { return hasFocus() || !extraSelections().isEmpty() || document()->isEmpty(); }

void TLogEdit::SelectQuietly(const QTextCursor &c)
{
    // Where the selection is not drawn, moving it from the previous line to
    // the new one changes no pixel of either: the edit's repaint of both
    // (the new line is repainted for its text all the same) is left out.
    const bool quiet = control_ && !SelectionShown() && disconnect(control_, controlRepaint_, this, repaint_);
    setTextCursor(c);
    if (quiet)
        connect(control_, controlRepaint_, this, repaint_);
}

void TLogEdit::paintEvent(QPaintEvent *event)
{
    // Without the focus there is no caret and the selection looks like the
    // rest of the text, yet the edit would draw the selected text a second
    // time: draw the lines alone.
    if (SelectionShown()) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.setClipRect(area);
    painter.setPen(palette().text().color()); // for text typed without a colour of its own
    QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= viewport()->height();
         block = block.next()) {
        const QRectF r = blockBoundingRect(block).translated(offset);
        if (block.isVisible() && r.bottom() >= area.top() && r.top() <= area.bottom())
            block.layout()->draw(&painter, offset, {}, area);
        offset.ry() += r.height();
    }
}
