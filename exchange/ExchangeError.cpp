/*
 * Joins origin and problem into what(), reading origin before m_origin takes it over.
 */
#include "ExchangeError.h"

namespace exchange {

ExchangeError::ExchangeError(Origin origin, const std::string& problem)
    : std::runtime_error(origin.describe() + ": " + problem), m_origin(std::move(origin)),
      m_problem(problem)
{
}

} // namespace exchange
