#pragma once

// Which address book a phone book is bound to: the first sync binds the book to the address book
// it synced with (its URL in the sync ledger's settings), and every later sync refuses another.
// Forgetting the binding, to move the book to another address book or server, keeps every
// entry and drops what the book knows of the old address book's cards, its sync token and the
// undo log of the syncs with it (which would put cards back there), so that the next sync pairs the
// entries with the new address book's cards by first name, as a first sync does.
#include <memory>
#include <string>

namespace engine {
class Store;
class SyncLedger;
} // namespace engine

namespace cardsync {

class AddressBookBinding {
public:
    // A writable book; its sync bookkeeping is made where missing. Throws the store's
    // EngineError.
    explicit AddressBookBinding(engine::Store& book);
    ~AddressBookBinding();
    AddressBookBinding(const AddressBookBinding&) = delete;
    AddressBookBinding& operator=(const AddressBookBinding&) = delete;

    // The URL of the address book the book is synced with; empty when none.
    std::string boundUrl();
    // Unbinds the book in one transaction; returns the URL it was bound to (empty: none).
    std::string forget();

private:
    std::unique_ptr<engine::SyncLedger> m_ledger;
};

} // namespace cardsync
