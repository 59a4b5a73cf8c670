/*
 * Joins randomly drawn pieces into texts; length and pieces come from one generator, so repeating
 * a text needs the same earlier calls too.
 */
#include "RandomTurkishText.h"

RandomTurkishText::RandomTurkishText(unsigned seed, std::string extraPiece)
    : m_random(seed), m_pieces{"a", "A", "ı", "I", "i", "İ", "ş",
                               "Ş", "s", "S", "ç", "c", "ğ", "g",
                               "ö", "o", "Ö", "ü", "U", "e", std::move(extraPiece),
                               " "}
{
}

std::string RandomTurkishText::next(std::size_t maxPieces)
{
    std::uniform_int_distribution<std::size_t> length(0, maxPieces);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> piece(0, m_pieces.size() - 1);
    std::string text;
    for (std::size_t n = length(m_random); n > 0; --n)
        text += m_pieces[piece(m_random)];
    return text;
}
