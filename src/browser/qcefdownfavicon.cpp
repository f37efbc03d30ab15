/*
 * Passes a downloaded favicon on to the delegate its widget has at that moment.
 */
#include "qcefdownfavicon.h"

#include "qcefdelegate.h"
#include "qcefwidget.h"

QCefDownFavicon::QCefDownFavicon(CefRefPtr<QCefWidgetLink> link)
    : m_link(std::move(link))
{
}

void QCefDownFavicon::OnDownloadImageFinished(const CefString &imageUrl, int httpStatusCode,
                                              CefRefPtr<CefImage> image)
{
    // Moving the link out releases it when this call ends; a second call would find null and
    // return.
    CefRefPtr<QCefWidgetLink> link = std::move(m_link);
    if (!link || !image)
        return;
    QCefWidget *w = link->widget();
    if (!w)
        return;
    if (CefRefPtr<QCefDelegate> delegate = w->delegate())
        delegate->OnDownloadImageFinished(imageUrl, httpStatusCode, image);
}
