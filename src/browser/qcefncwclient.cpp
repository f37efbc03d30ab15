/*
 * Passes the application handler and the delegate straight on to QCefClient.
 */
#include "qcefncwclient.h"

#include "qcefdelegate.h"

QCefNcwClient::QCefNcwClient(QCefApp *app, CefRefPtr<QCefDelegate> delegate)
    : QCefClient(app, delegate)
{
}
