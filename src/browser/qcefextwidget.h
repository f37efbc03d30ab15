#pragma once

#include "qcefncwdelegate.h"
#include "qcefncwwidget.h"

// A browser widget that is its own delegate: subclasses override runtime
// callbacks (and may call the QCefDelegate behaviour from there).
//
// Callbacks of the resource-request group run on the runtime's IO thread,
// inside the subclass. Closing the widget (closeEvent or closeBrowser) waits
// for such calls in progress and stops new ones, so a subclass that
// overrides them must close its browser before its own members go: call
// closeBrowser() in the subclass's destructor.
class QCefExtWidget : public QCefNcwWidget, public QCefNcwDelegate
{
    Q_OBJECT

public:
    explicit QCefExtWidget(const QString &url, QWidget *parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
    ~QCefExtWidget() override;

    int createClient() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The runtime counts references to the widget as a delegate; the widget
    // holds one on itself so that count never deletes it.
    bool m_selfReferenced = false;
};
