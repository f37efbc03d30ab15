#include "cobject.h"

CObject::~CObject() = default;

void CObject::addReference()
{
    // Wraps instead of overflowing, so a runaway count turns negative and is
    // reported by dropReference rather than being undefined behaviour.
    m_refCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_refCount) + 1u);
}

void CObject::dropReference()
{
    if (m_refCount < 0)
        throw "something wrong, reference count is negative";
    if (m_refCount == 1) {
        delete this;
        return;
    }
    --m_refCount;
}
