#pragma once

// `sync --undo`: puts back what the last sync that removed or overwrote anything took, on both
// sides, from the UndoLog of the last 30 days. A second undo goes one sync further back.
//
//  * an entry it removed is added again (the next sync sends it as a new card);
//  * an entry it overwrote gets its values back if it still holds those the sync wrote, and is
//    left logged as changed, so that the next sync carries them to its card;
//  * a card it deleted is put back as the text it had, under its old resource name, or a new
//    one where that is taken (the next sync takes it in as a new card);
//  * a card it overwrote gets its text back if it still has the ETag the sync left (the next
//    sync carries it to the entry).
// What cannot be put back, since something changed it since, is named in a notice.
#include "SyncNotice.h"

#include <cstddef>
#include <string>
#include <vector>

namespace engine {
class Store;
}

namespace carddav {
class CardCollection;
}

namespace cardsync {

struct UndoReport {
    std::size_t entriesBack = 0, cardsBack = 0, notBack = 0;
    bool nothingToUndo = false;
    std::vector<SyncNotice> notices;

    // "undone: 2 entries and 1 cards put back; 0 could not be"
    std::string line() const;
};

class SyncUndo {
public:
    SyncUndo(engine::Store& book, carddav::CardCollection& addressBook);

    // Throws the store's EngineError, carddav::CardDavError, or SyncFailed (a book that is
    // synced with another address book, an undo log that cannot be read).
    UndoReport run();

private:
    engine::Store& m_book;
    carddav::CardCollection& m_addressBook;
};

} // namespace cardsync
