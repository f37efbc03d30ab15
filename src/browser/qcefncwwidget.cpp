/*
 * Puts the Ncw client and delegate in place of the plain pair when the base widget's creation
 * sequence calls createClient().
 */
#include "qcefncwwidget.h"

#include "qcefbrowserapp.h"
#include "qcefncwclient.h"
#include "qcefncwdelegate.h"

QCefNcwWidget::QCefNcwWidget(const QString &url, QWidget *parent, Qt::WindowFlags flags)
    : QCefWidget(url, parent, flags)
{
}

QCefNcwWidget::QCefNcwWidget(QWidget *parent, Qt::WindowFlags flags)
    : QCefWidget(parent, flags)
{
}

int QCefNcwWidget::createClient()
{
    // A delegate already set means the pair exists; 1 tells the caller that nothing was built.
    if (delegate())
        return 1;
    CefRefPtr<QCefDelegate> delegate = new QCefNcwDelegate(this);
    CefRefPtr<QCefClient> client = new QCefNcwClient(QCefBrowserApp::instance(), nullptr);
    client->setDelegate(delegate);
    setClient(client, delegate);
    return 0;
}
