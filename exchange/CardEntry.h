#pragma once

#include "Contact.h"

#include <string>

namespace exchange {

// A phone book entry as a card on the server gives it, and the card's UID that ties the two.
struct CardEntry {
    std::string uid; // empty when the card has none
    exchange::Contact contact;
};

} // namespace exchange
