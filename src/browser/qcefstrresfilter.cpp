/*
 * Copies a response body while it streams through and delivers it from the destructor, because the
 * release of the filter marks the end of the response. The runtime calls InitFilter() once, then
 * Filter() repeatedly; m_body grows with each chunk passed on.
 */
#include "qcefstrresfilter.h"

#include "qcefwidget.h"

#include <algorithm>
#include <cstring>

QCefStrResFilter::QCefStrResFilter(CefRefPtr<QCefWidgetLink> link, const QString &key, const QString &method,
                                   const QString &url, int resourceType, int httpStatus,
                                   const QStrMultiMap &headers)
    : m_link(std::move(link))
    , m_key(key)
    , m_method(method)
    , m_url(url)
    , m_resourceType(resourceType)
    , m_httpStatus(httpStatus)
    , m_headers(headers)
{
}

QCefStrResFilter::~QCefStrResFilter()
{
    if (!m_link)
        return;
    QCefWidgetLink::Use use(m_link.get());
    if (QCefWidget *w = use.widget())
        emit w->pageResponseFilterComplete(m_key, m_method, m_url, m_resourceType, m_httpStatus, m_headers,
                                           m_body);
}

bool QCefStrResFilter::InitFilter()
{
    // Reserved ahead, so bodies up to 1 MiB grow without reallocation.
    m_body.reserve(ReservedBytes);
    return true;
}

QCefStrResFilter::FilterStatus QCefStrResFilter::Filter(void *dataIn, std::size_t dataInSize,
                                                        std::size_t &dataInRead, void *dataOut,
                                                        std::size_t dataOutSize, std::size_t &dataOutWritten)
{
    // The output buffer may be smaller than the input: with 5000 bytes in and room for 4096, 4096
    // are passed on and the runtime offers the other 904 again. Only the bytes consumed are
    // appended, so none is stored twice.
    const std::size_t n = std::min(dataInSize, dataOutSize);
    if (n > 0)
        std::memcpy(dataOut, dataIn, n);
    dataInRead = n;
    dataOutWritten = n;
    if (n == 0)
        return RESPONSE_FILTER_DONE;
    m_body.append(static_cast<const char *>(dataIn), static_cast<int>(n));
    return RESPONSE_FILTER_NEED_MORE_DATA;
}
