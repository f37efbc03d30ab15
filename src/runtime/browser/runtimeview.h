#pragma once

#include <QMetaObject>
#include <QVector>
#include <QWebEngineView>

// The view that shows a browser's page. While the native window it was
// placed in is hidden (a browser inside a never-shown host, as the hidden
// task views are) the view stays shown, so its page behaves as a shown one
// (visibility state, size, timers, animation frames), but it does not
// paint: nobody can see it, and painting a large page surface on every
// frame costs far more than loading the page. Painting comes back once
// every window above the view is visible. A view never keeps the program
// running: it does not count as a window of its own when the last window
// closes.
class RuntimeView : public QWebEngineView
{
    Q_OBJECT

public:
    explicit RuntimeView(QWidget *parent = nullptr);
    ~RuntimeView() override;

    void setVisible(bool visible) override;

private:
    bool hostShown() const;
    void updatePainting();
    void watchHost();
    void unwatchHost();

    QVector<QMetaObject::Connection> m_hostConnections;
};
