/*
 * Answers size queries from the held QImage and encodes it as PNG on request, scaled and with or
 * without transparency. The held image is never changed; scaling and conversion work on a copy.
 */
#include "runtimeimage.h"

#include <QBuffer>

RuntimeImage::RuntimeImage(const QImage &image)
    : m_image(image)
{
}

bool RuntimeImage::IsEmpty()
{
    return m_image.isNull();
}

std::size_t RuntimeImage::GetWidth()
{
    return std::size_t(m_image.width());
}

std::size_t RuntimeImage::GetHeight()
{
    return std::size_t(m_image.height());
}

CefRefPtr<CefBinaryValue> RuntimeImage::GetAsPNG(float scaleFactor, bool withTransparency, int &pixelWidth,
                                                 int &pixelHeight)
{
    pixelWidth = 0;
    pixelHeight = 0;
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (m_image.isNull() || !(scaleFactor > 0))
        return nullptr;
    QImage image = m_image;
    // A 16 x 16 image at 1.5 becomes 24 x 24; a 1 pixel side at 0.25 rounds to 0 and is raised to
    // 1, since a QImage without width or height is null.
    const QSize size(qMax(1, qRound(m_image.width() * scaleFactor)), qMax(1, qRound(m_image.height() * scaleFactor)));
    if (size != m_image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(withTransparency ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return nullptr;
    // Set after encoding succeeded, so every failure leaves both sizes at 0.
    pixelWidth = image.width();
    pixelHeight = image.height();
    return CefBinaryValue::Create(png.constData(), std::size_t(png.size()));
}
