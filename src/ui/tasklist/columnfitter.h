#pragma once
// Gives one column of a tree view the width its texts need while the view
// has room for it. The column never gets narrower than the width it had when
// the fitter was made, nor so wide that the view's last column (which takes
// what is left of the width: QHeaderView::stretchLastSection) keeps less
// than lastKeep pixels; a narrow view leaves the column as it was, and its
// delegate shortens the texts. The texts measured are those of the rows in
// sight and around them (the header's resize-contents precision). Changes
// of the view's width, rows and the column's texts are fitted after the
// event loop has served them all.

#include <QObject>
#include <QTimer>

class QTreeView;

class ColumnFitter : public QObject
{
    Q_OBJECT

public:
    ColumnFitter(QTreeView *view, int column, int lastKeep);

    // The width the column should have now.
    int fittedWidth() const;
    // Gives the column that width at once.
    void fit();
    // A fit waits for the event loop.
    bool isPending() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void schedule();

    QTreeView *m_view;
    QWidget *m_viewport; // the view's, as it was when the fitter was made
    int m_column;
    int m_base;
    int m_lastKeep;
    QTimer m_timer;
};
