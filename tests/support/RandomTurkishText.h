#pragma once

// Random short texts for tests that compare two ways to one answer (a search against a plain
// walk, the server's order against the engine's): made of the letters whose case and dots
// Turkish treats apart from other languages (ı I i İ, ş s, ç c, ğ g, ö o, ü u) in both cases, a
// space, and one more piece of the test's choosing, so that every fold and collation rule is met
// often in a small table. The same seed gives the same texts.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

class RandomTurkishText {
public:
    RandomTurkishText(unsigned seed, std::string extraPiece);

    // Up to `maxPieces` pieces; empty now and then.
    std::string next(std::size_t maxPieces);

private:
    std::mt19937 m_random;
    std::vector<std::string> m_pieces;
};
