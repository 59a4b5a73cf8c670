/*
 * Writes a position as ":12" for lines and ", record 3" for records, and leaves it out for number
 * 0.
 */
#include "Origin.h"

namespace exchange {

std::string Origin::describe() const
{
    if (number == 0)
        return file;
    if (unit == Unit::Record)
        return file + ", record " + std::to_string(number);
    return file + ":" + std::to_string(number);
}

} // namespace exchange
