// The traffic log's edit control: a plain-text edit that the system appends
// lines to several times a second while the operator may select and type.
// An append lays out and repaints the new line, not the whole view.
#pragma once

#include <QMetaMethod>
#include <QPlainTextEdit>

class QAction;
class QTextCharFormat;
class QTextCursor;

class TLogEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TLogEdit(QWidget *parent = nullptr);

    // Adds text as a new last line in the given format, ended by a line
    // break, and leaves exactly its characters selected (which also brings
    // it into view).
    void AppendLine(const QString &text, const QTextCharFormat &format);
    // Lines held; an empty last line does not count.
    int LineCount() const;
    // "显示时间" in the context menu, off at start: while it is ticked each
    // new line starts with the time it was added (hh:mm:ss.zzz).
    QAction *ShowTimeAction() const { return showTime_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Whether the selection is drawn: with the focus, or where Qt's own paint runs.
    bool SelectionShown() const;
    void SelectQuietly(const QTextCursor &c);

    QAction *showTime_;
    QObject *control_ = nullptr;
    QMetaMethod controlRepaint_, repaint_;
};
