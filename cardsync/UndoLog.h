#pragma once

// What the syncs of the last 30 days removed or overwrote, on either side, so that `sync --undo`
// can put it back: kept in the ledger's settings (the setting "undo"), written in the same
// transaction as the rest of a sync's bookkeeping.
//
// The text form: one line per sync ("sync <seconds since 1970>") followed by one line per item,
// its fields separated by tabs; a backslash, tab, line feed, carriage return or NUL in a field is
// written as a backslash followed by itself or by t, n, r or 0.
#include "SyncPlan.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace cardsync {

class UndoLog {
public:
    static constexpr std::time_t kKeptSeconds = 30 * 24 * 60 * 60;
    static constexpr const char* kSetting = "undo";

    struct Item {
        enum class Kind {
            EntryRemoved,     // `values` as they were
            EntryOverwritten, // entry `entry` held `was` and was given `values`
            CardDeleted,      // the card at `href` had `text`
            CardOverwritten,  // the card at `href` had `text` and was given ETag `etag`
        } kind;
        std::int64_t entry = 0;
        EntryValues values = {}, was = {};
        std::string href = {}, text = {}, etag = {};
    };

    struct Sync {
        std::time_t time = 0;
        std::vector<Item> items;
    };

    // Throws SyncFailed (UndoLogUnreadable) for text that is no undo log.
    static std::vector<Sync> parsed(const std::string& text);
    static std::string serialized(const std::vector<Sync>& syncs);
    // The syncs of the last kKeptSeconds before `now`, and none without items.
    static void prune(std::vector<Sync>& syncs, std::time_t now);
};

} // namespace cardsync
