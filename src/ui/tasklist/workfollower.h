#pragma once
// Keeps the row of the latest work in sight in a list view: the view scrolls
// to it, unless the user has scrolled, clicked or typed in the view within
// the quiet period; the selection is never touched. Rows that start in a
// burst are followed once, after the burst, to the latest of them.

#include <QElapsedTimer>
#include <QObject>
#include <QPersistentModelIndex>
#include <QTimer>

class QAbstractItemView;

class WorkFollower : public QObject
{
    Q_OBJECT

public:
    explicit WorkFollower(QAbstractItemView *view);

    // How long the view is left alone after the user's last action in it.
    static constexpr int DefaultQuietMs = 5000;
    void setQuietPeriod(int ms) { m_quietMs = ms; }

    // The row where work has just started.
    void follow(const QModelIndex &index);
    // A follow waits for the event loop.
    bool isPending() const { return m_timer.isActive(); }
    // The user acted in the view within the quiet period.
    bool userIsActive() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollToLatest();
    void userActed();

    QAbstractItemView *m_view;
    QPersistentModelIndex m_latest;
    QTimer m_timer;
    QElapsedTimer m_sinceUser;
    int m_quietMs = DefaultQuietMs;
};
