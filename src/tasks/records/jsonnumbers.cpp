/*
 * Tests type, wholeness and range in turn: 3.0 gives 3, but 3.5 gives 0.
 */
#include "jsonnumbers.h"

#include <cmath>
#include <limits>

int jsonInt32(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number)
        return 0;
    // Must come before the cast, since converting an out-of-range double to int is undefined.
    if (number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return 0;
    return int(number);
}
