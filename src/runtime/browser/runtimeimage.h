/*
 * Wraps a QImage as a CefImage that can be measured and exported as PNG.
 */
#pragma once
// A decoded image held as a QImage.

#include "cef_image.h"

#include <QImage>

class RuntimeImage : public CefImage
{
public:
    explicit RuntimeImage(const QImage &image);

    bool IsEmpty() override;
    std::size_t GetWidth() override;
    std::size_t GetHeight() override;
    CefRefPtr<CefBinaryValue> GetAsPNG(float scaleFactor, bool withTransparency, int &pixelWidth,
                                       int &pixelHeight) override;

private:
    // Constant after construction, so the getters need no lock.
    const QImage m_image;

    IMPLEMENT_REFCOUNTING(RuntimeImage);
};
