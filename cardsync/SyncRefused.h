#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace cardsync {

// A sync that was not begun because its plan failed DeletionGuard's check: nothing was sent or
// written. It carries what the refusal is worded from: how many synced entries the plan would
// remove and how many synced cards it would delete (each 0 where that part is within the bound),
// of how many, and the address book.
class SyncRefused : public std::runtime_error {
public:
    SyncRefused(std::size_t entriesToRemove, std::size_t cardsToDelete, std::size_t synced,
                std::string addressBook)
        : std::runtime_error("the sync's plan would remove too much of one side"),
          entriesToRemove(entriesToRemove), cardsToDelete(cardsToDelete), synced(synced),
          addressBook(std::move(addressBook))
    {
    }

    std::size_t entriesToRemove, cardsToDelete, synced;
    std::string addressBook;
};

} // namespace cardsync
