#pragma once

#include "qcefwidgetlink.h"

#include <cef_request.h>

#include "utils.h"

#include <QByteArray>
#include <QString>

// Watches one response body on the runtime's IO thread: passes every chunk
// on unchanged, keeps a copy, and when the runtime releases it at the end of
// the response emits the widget's pageResponseFilterComplete with the
// response's HTTP status and headers (as they were when the body began) and
// the whole body (nothing when the widget has gone meanwhile).
class QCefStrResFilter : public CefResponseFilter
{
public:
    static constexpr int ReservedBytes = 1048576;

    QCefStrResFilter(CefRefPtr<QCefWidgetLink> link, const QString &key, const QString &method,
                     const QString &url, int resourceType, int httpStatus = 0,
                     const QStrMultiMap &headers = QStrMultiMap());
    ~QCefStrResFilter() override;

    bool InitFilter() override;
    FilterStatus Filter(void *dataIn, std::size_t dataInSize, std::size_t &dataInRead, void *dataOut,
                        std::size_t dataOutSize, std::size_t &dataOutWritten) override;

    const QByteArray &body() const { return m_body; }

private:
    CefRefPtr<QCefWidgetLink> m_link;
    QString m_key;
    QString m_method;
    QString m_url;
    int m_resourceType;
    int m_httpStatus;
    QStrMultiMap m_headers;
    QByteArray m_body;

    IMPLEMENT_REFCOUNTING(QCefStrResFilter);
};
