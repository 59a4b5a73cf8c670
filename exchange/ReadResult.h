#pragma once

#include "Contact.h"
#include "Notice.h"

#include <vector>

namespace exchange {

// What a reader found in one file: the entries in file order, and what it noticed on the way.
struct ReadResult {
    std::vector<Contact> contacts;
    std::vector<Notice> notices;
};

} // namespace exchange
