/*
 * Joins origin, level and text into one message line.
 */
#include "Notice.h"

namespace exchange {

std::string Notice::describe() const
{
    return origin.describe() + (level == Level::Warning ? ": warning: " : ": note: ") + text;
}

} // namespace exchange
