#pragma once

#include "qcefwidgetlink.h"

#include <cef_browser.h>

// Receives a favicon download and hands the image to the delegate of the
// widget it was started for, if that widget still has one.
class QCefDownFavicon : public CefDownloadImageCallback
{
public:
    explicit QCefDownFavicon(CefRefPtr<QCefWidgetLink> link);

    void OnDownloadImageFinished(const CefString &imageUrl, int httpStatusCode,
                                 CefRefPtr<CefImage> image) override;

private:
    CefRefPtr<QCefWidgetLink> m_link;

    IMPLEMENT_REFCOUNTING(QCefDownFavicon);
};
