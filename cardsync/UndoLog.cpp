#include "UndoLog.h"

#include "LedgerText.h"
#include "SyncFailed.h"

#include <algorithm>
#include <stdexcept>

namespace cardsync {
namespace {

using Kind = UndoLog::Item::Kind;

constexpr std::size_t kValues = 4;

[[noreturn]] void notAnUndoLog()
{
    throw SyncFailed({SyncNotice::Kind::UndoLogUnreadable});
}

std::vector<std::string> fieldsOf(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
            continue;
        }
        if (c != '\\') {
            fields.back() += c;
            continue;
        }
        if (++i == line.size())
            notAnUndoLog();
        switch (line[i]) {
        case '\\':
            fields.back() += '\\';
            break;
        case 't':
            fields.back() += '\t';
            break;
        case 'n':
            fields.back() += '\n';
            break;
        case 'r':
            fields.back() += '\r';
            break;
        case '0':
            fields.back() += '\0';
            break;
        default:
            notAnUndoLog();
        }
    }
    return fields;
}

std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::EntryRemoved:
        return "entry-removed";
    case Kind::EntryOverwritten:
        return "entry-overwritten";
    case Kind::CardDeleted:
        return "card-deleted";
    case Kind::CardOverwritten:
        return "card-overwritten";
    }
    return {};
}

Kind kindNamed(const std::string& name)
{
    for (Kind kind :
         {Kind::EntryRemoved, Kind::EntryOverwritten, Kind::CardDeleted, Kind::CardOverwritten}) {
        if (kindName(kind) == name)
            return kind;
    }
    notAnUndoLog();
}

std::int64_t numberOf(const std::string& text)
{
    try {
        std::size_t used = 0;
        const long long number = std::stoll(text, &used);
        if (used != text.size())
            notAnUndoLog();
        return number;
    } catch (const std::logic_error&) {
        notAnUndoLog();
    }
}

// kind, entry, the four values, the four it was, href, text, etag
UndoLog::Item itemOf(const std::vector<std::string>& fields)
{
    if (fields.size() != 5 + 2 * kValues)
        notAnUndoLog();
    UndoLog::Item item{kindNamed(fields[0])};
    item.entry = numberOf(fields[1]);
    item.values = EntryValues::ofRow({fields.begin() + 2, fields.begin() + 2 + kValues});
    item.was = EntryValues::ofRow({fields.begin() + 2 + kValues, fields.begin() + 2 + 2 * kValues});
    item.href = fields[2 + 2 * kValues];
    item.text = fields[3 + 2 * kValues];
    item.etag = fields[4 + 2 * kValues];
    return item;
}

std::string lineOf(const UndoLog::Item& item)
{
    std::string line = kindName(item.kind) + "\t" + std::to_string(item.entry);
    for (const EntryValues* values : {&item.values, &item.was}) {
        for (const std::string& field : values->row())
            line += "\t" + LedgerText::field(field);
    }
    return line + "\t" + LedgerText::field(item.href) + "\t" + LedgerText::field(item.text) + "\t" +
           LedgerText::field(item.etag) + "\n";
}

} // namespace

std::vector<UndoLog::Sync> UndoLog::parsed(const std::string& text)
{
    std::vector<Sync> syncs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("sync ")) {
            syncs.push_back({static_cast<std::time_t>(numberOf(line.substr(5))), {}});
            continue;
        }
        if (syncs.empty())
            notAnUndoLog();
        syncs.back().items.push_back(itemOf(fieldsOf(line)));
    }
    return syncs;
}

std::string UndoLog::serialized(const std::vector<Sync>& syncs)
{
    std::string text;
    for (const Sync& sync : syncs) {
        text += "sync " + std::to_string(static_cast<long long>(sync.time)) + "\n";
        for (const Item& item : sync.items)
            text += lineOf(item);
    }
    return text;
}

void UndoLog::prune(std::vector<Sync>& syncs, std::time_t now)
{
    std::erase_if(syncs, [now](const Sync& sync) {
        return sync.items.empty() || now - sync.time > kKeptSeconds;
    });
}

} // namespace cardsync
