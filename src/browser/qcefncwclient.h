#pragma once

#include "qcefclient.h"

// The client of QCefNcwWidget and its subclasses; behaves as QCefClient.
class QCefNcwClient : public QCefClient
{
public:
    QCefNcwClient(QCefApp *app, CefRefPtr<QCefDelegate> delegate);
};
