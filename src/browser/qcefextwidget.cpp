/*
 * Makes one object both widget and delegate: createClient() connects it to its own client, and
 * closing or destroying it detaches it.
 */
#include "qcefextwidget.h"

#include "qcefbrowserapp.h"
#include "qcefncwclient.h"

QCefExtWidget::QCefExtWidget(const QString &url, QWidget *parent, Qt::WindowFlags flags)
    : QCefNcwWidget(url, parent, flags)
    , QCefNcwDelegate(nullptr)
{
}

QCefExtWidget::~QCefExtWidget()
{
    QCefWidget::closeBrowser();
    QCefNcwDelegate::detach();
}

int QCefExtWidget::createClient()
{
    if (delegate())
        return 0;
    // Taken once, before the first CefRefPtr to this object; otherwise releasing the last one
    // would delete the widget.
    if (!m_selfReferenced) {
        QCefNcwDelegate::AddRef();
        m_selfReferenced = true;
    }
    attach(this);
    CefRefPtr<QCefDelegate> self(static_cast<QCefDelegate *>(this));
    CefRefPtr<QCefClient> client = new QCefNcwClient(QCefBrowserApp::instance(), nullptr);
    client->setDelegate(self);
    setClient(client, self);
    return 0;
}

void QCefExtWidget::closeEvent(QCloseEvent *event)
{
    QCefNcwDelegate::detach();
    QCefNcwWidget::closeEvent(event);
}
