#pragma once
// A decoded image (favicons).

#include "cef_values.h"

class CefImage : public virtual CefBaseRefCounted
{
public:
    virtual bool IsEmpty() = 0;
    virtual std::size_t GetWidth() = 0;
    virtual std::size_t GetHeight() = 0;
    // PNG bytes of the image at the given scale; null when the image is empty.
    virtual CefRefPtr<CefBinaryValue> GetAsPNG(float scaleFactor, bool withTransparency,
                                               int &pixelWidth, int &pixelHeight) = 0;
};
