#pragma once

#include "qcefapp.h"

// Application handler of the runtime's sub-processes other than renderers.
class QCefOtherApp : public QCefApp
{
public:
    QCefOtherApp();
    ~QCefOtherApp() override;

    static QCefOtherApp *instance();

private:
    IMPLEMENT_REFCOUNTING(QCefOtherApp);
};
