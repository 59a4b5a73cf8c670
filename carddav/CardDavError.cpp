/*
 * Hands the message to std::runtime_error and keeps kind, URL and status.
 */
#include "CardDavError.h"

namespace carddav {

CardDavError::CardDavError(Kind kind, std::string url, long status, const std::string& message)
    : std::runtime_error(message), m_kind(kind), m_url(std::move(url)), m_status(status)
{
}

} // namespace carddav
