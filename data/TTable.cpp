#include "TTable.h"

#include "AsciiText.h"
#include "Collation.h"
#include "EDBEngineError.h"
#include "EngineError.h"
#include "StoreLocation.h"
#include "TDataSource.h"
#include "TSession.h"

#include <algorithm>
#include <cassert>

namespace {

const char* const kNoIndexMessage = "'%s' has no index for fields '%s'";
const char* const kFieldNotFoundMessage = "%s: Field '%s' not found";
const char* const kReadOnlyMessage = "Cannot modify a read-only dataset";
const char* const kNotEditingMessage = "Dataset not in edit or insert mode";
const char* const kRequiredMessage = "Field '%s' must have a value";
const char* const kEmptyMessage = "Cannot perform this operation on an empty dataset";
const char* const kClosedMessage = "Cannot perform this operation on a closed dataset";

// Engine errors cross into the data layer here, and only here, as EDBEngineError (an engine that
// cannot even start is the one exception: startEngine reports that with a message of its own).
template <typename Call> decltype(auto) engineCall(Call&& call)
{
    try {
        return call();
    } catch (const engine::EngineError& error) {
        throw EDBEngineError(error);
    }
}

// Builds the form TIndexDef::Fields uses: "A" and "B" give "A;B", and no fields give an empty
// string.
std::string joinedFields(const std::vector<std::string>& fields)
{
    std::string out;
    for (const std::string& field : fields)
        out += (out.empty() ? "" : ";") + field;
    return out;
}

std::string leadingField(const std::string& fields)
{
    // Without a ";" find returns npos, and substr then yields the whole text.
    return fields.substr(0, fields.find(';'));
}

// With ttDefault the last extension decides: "phone" and "PHONE.DB" are accepted, "phone.dbf" is
// not. ttParadox accepts any name.
bool usesDriverOfOurs(TTableType type, const std::string& tableName)
{
    if (type == ttParadox)
        return true;
    if (type != ttDefault)
        return false;
    size_t dot = tableName.rfind('.');
    return dot == std::string::npos ||
           engine::equalsIgnoringAsciiCase(tableName.substr(dot), ".db");
}

} // namespace

TTable::TTable() = default;

TTable::~TTable()
{
    resetInactive();
    for (TDataSource* dataSource : std::vector<TDataSource*>(m_dataSources))
        dataSource->DataSetDestroyed();
}

void TTable::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TTable::startEngine()
{
    static bool started = false;
    if (started)
        return;
    try {
        engine::Collation::instance();
    } catch (const engine::EngineError& error) {
        throw EDBEngineError::InitializationFailed(error);
    }
    // Set only after success, so an opening that follows a failed start tries the engine again.
    started = true;
}

void TTable::Open()
{
    if (Active())
        return;
    startEngine();
    try {
        openStore();
        chooseIndex();
        // Fields must exist before setCurrent, which sizes the blank buffer of an empty table by
        // their number.
        createFields();
        setCurrent(engineCall([&] { return m_store->first(); }));
        m_bof = true;
        m_eof = !m_current;
        m_state = dsBrowse;
        notifyStateChanged();
    } catch (...) {
        // A failure at any step above, a listener's exception included, drops what was built, so
        // Active() is false again before the error travels on.
        resetInactive();
        throw;
    }
}

void TTable::openStore()
{
    // The type check runs inside engineCall so that its engine error is converted like those of
    // the store.
    m_store = engineCall([&] {
        if (!usesDriverOfOurs(TableType, TableName))
            throw engine::engineError(engine::Status::UnknownTableType, TableName);
        return storeAskingForPasswords();
    });
    // Definitions set before opening are replaced by the store's, in the store's field order.
    // Required comes in as false, so Post checks only the fields marked after opening.
    FieldDefs.clear();
    for (const engine::FieldInfo& field : m_store->fields())
        FieldDefs.push_back({field.name, field.size, false});
    IndexDefs.clear();
    for (const engine::IndexInfo& index : m_store->indexes()) {
        int options = (index.primary ? ixPrimary : 0) | (index.unique ? ixUnique : 0) |
                      (index.descending ? ixDescending : 0) | (index.expression ? ixExpression : 0);
        IndexDefs.push_back({index.name, joinedFields(index.fields), options});
    }
}

// A server that refuses every password held is asked about again after each answer, until the
// person gives up; the engine's refusal is then the error.
std::unique_ptr<engine::Store> TTable::storeAskingForPasswords() const
{
    // Each round reads the session's password list anew, so a password added by the OnPassword
    // hook counts in the next attempt. Errors other than PasswordRequired end the loop at once.
    for (;;) {
        try {
            return location().open(TableName, {ReadOnly, Exclusive}, &Session().Passwords());
        } catch (const engine::EngineError& error) {
            if (error.status() != engine::Status::PasswordRequired || !Session().AskForPassword())
                throw;
        }
    }
}

// An index on exactly IndexFieldNames is preferred, else one that leads with them; descending
// and expression indexes never give the table its order.
void TTable::chooseIndex()
{
    m_indexName.clear();
    if (IndexFieldNames.empty())
        return;
    const TIndexDef* chosen = nullptr;
    // An exact match ends the search, while a match on the first field alone is kept
    // provisionally. With IndexFieldNames "A;B" and indexes "A" then "A;B", "A" is noted first and
    // "A;B" replaces it; if "A" were the only index, it would be chosen.
    for (const TIndexDef& index : IndexDefs) {
        if (index.Has(ixDescending) || index.Has(ixExpression))
            continue;
        if (engine::equalsIgnoringAsciiCase(index.Fields, IndexFieldNames)) {
            chosen = &index;
            break;
        }
        if (!chosen && engine::equalsIgnoringAsciiCase(leadingField(index.Fields),
                                                       leadingField(IndexFieldNames)))
            chosen = &index;
    }
    if (!chosen) {
        throw EDatabaseError(FormatMessage(kNoIndexMessage, Name.c_str(), IndexFieldNames.c_str()));
    }
    m_indexName = chosen->Name;
}

// A field's index is its position in FieldDefs, and SetFieldValue and FieldValue use the same
// number as the position in m_buffer, so the two orders must stay equal.
void TTable::createFields()
{
    m_fields.clear();
    for (size_t i = 0; i < FieldDefs.size(); ++i) {
        m_fields.push_back(
            std::make_unique<TField>(*this, FieldDefs[i].Name, FieldDefs[i].Size, int(i)));
    }
}

void TTable::Close()
{
    if (!Active())
        return;
    // The state changes and is announced while the field objects still exist. A field link sees an
    // inactive table and drops its pointer before resetInactive destroys the fields.
    m_state = dsInactive;
    notifyStateChanged();
    resetInactive();
}

// Drops everything that belongs to an open table. Closing the store releases every record lock.
void TTable::resetInactive()
{
    m_state = dsInactive;
    m_current.reset();
    m_beforeInsert.reset();
    m_buffer.clear();
    m_fields.clear();
    m_store.reset();
    m_bof = m_eof = m_modified = false;
}

engine::StoreLocation TTable::location() const
{
    if (!ServerConnection.empty())
        return engine::StoreLocation::server(ServerConnection);
    return engine::StoreLocation::directory(DatabaseName);
}

void TTable::CreateTable()
{
    std::vector<engine::FieldInfo> fields;
    for (const TFieldDef& def : FieldDefs)
        fields.push_back({def.Name, def.Size});
    engineCall([&] { location().create(TableName, fields, &Session().Passwords()); });
}

bool TTable::CanModify() const
{
    // Active() is tested first because m_store is null while the table is closed.
    return Active() && !m_store->isReadOnly();
}

// A record being inserted counts as content even when no row is stored yet. A closed table counts
// as empty.
bool TTable::IsEmpty() const
{
    return !m_current && m_state != dsInsert;
}

void TTable::checkActive() const
{
    if (!Active())
        throw EDatabaseError(kClosedMessage);
}

void TTable::checkCanModify() const
{
    if (!CanModify())
        throw EDatabaseError(kReadOnlyMessage);
}

void TTable::setCurrent(std::optional<engine::Row> row)
{
    // The values are copied into the buffer before the row is moved into m_current; the other way
    // round the buffer would receive moved-from values. Without a row the buffer still gets one
    // blank per field, so index access stays in range.
    if (row) {
        m_buffer = row->values;
        m_current = std::make_unique<engine::Row>(std::move(*row));
        return;
    }
    m_current.reset();
    m_buffer.assign(m_fields.size(), std::string());
}

void TTable::Next()
{
    step(true);
}

void TTable::Prior()
{
    step(false);
}

void TTable::step(bool forward)
{
    checkActive();
    // Settling comes before the flag test because Post clears both flags: Next at the end of the
    // table with a changed record posts it, then asks the store for a following row instead of
    // returning.
    CheckBrowseMode();
    if (forward ? m_eof : m_bof)
        return;
    m_bof = m_eof = false;
    std::optional<engine::Row> row;
    if (m_current) {
        row = engineCall(
            [&] { return forward ? m_store->next(*m_current) : m_store->prior(*m_current); });
    }
    // Running off an end keeps the current record and only raises the flag. With a single row, the
    // first Next sets m_eof and stays on that row; a second one returns before asking the store.
    if (row)
        setCurrent(std::move(row));
    else
        (forward ? m_eof : m_bof) = true;
    notifyRecordChanged();
}

void TTable::First()
{
    jump(true);
}

void TTable::Last()
{
    jump(false);
}

void TTable::jump(bool toFirst)
{
    checkActive();
    CheckBrowseMode();
    setCurrent(engineCall([&] { return toFirst ? m_store->first() : m_store->last(); }));
    // In an empty table both flags end up true, whichever end was asked for.
    m_bof = toFirst || !m_current;
    m_eof = !toFirst || !m_current;
    notifyRecordChanged();
}

bool TTable::Locate(const std::string& fieldName, const std::string& value, TLocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    int field = m_store->fieldIndex(fieldName);
    if (field < 0)
        throw EDatabaseError(FieldNotFoundMessage(Name, fieldName));
    engine::LocateOptions engineOptions{(options & loCaseInsensitive) != 0,
                                        (options & loPartialKey) != 0};
    std::optional<engine::Row> row =
        engineCall([&] { return m_store->locate(field, value, engineOptions); });
    // A failed search leaves record and flags alone, though a pending change has already been
    // settled.
    if (!row)
        return false;
    setCurrent(std::move(row));
    m_bof = m_eof = false;
    notifyRecordChanged();
    return true;
}

void TTable::CheckBrowseMode()
{
    if (!IsEditing(m_state))
        return;
    // Controls must write their text before m_modified is read, since that writing is what sets
    // the flag; testing it first would discard what the user just typed.
    UpdateRecord();
    if (m_modified)
        Post();
    else
        Cancel();
}

void TTable::UpdateRecord()
{
    // Post relies on this check to refuse a table that is not in edit or insert state.
    if (!IsEditing(m_state))
        throw EDatabaseError(kNotEditingMessage);
    notifyUpdateData();
}

void TTable::Edit()
{
    checkActive();
    if (IsEditing(m_state))
        return;
    if (IsEmpty()) {
        Insert();
        return;
    }
    CheckBrowseMode();
    checkCanModify();
    std::int64_t id = m_current->id;
    // The lock is taken before the row is read again, so editing starts from values read under the
    // lock and not from the older copy in m_current.
    engineCall([&] { m_store->lockRecord(id); });
    std::optional<engine::Row> row;
    try {
        row = engineCall([&] {
            std::optional<engine::Row> stored = m_store->byId(id);
            if (!stored)
                throw engine::engineError(engine::Status::RecordDeleted, m_store->description());
            return stored;
        });
    } catch (...) {
        // The state is still dsBrowse here, so releaseLock would do nothing and the lock has to be
        // given back directly.
        m_store->unlockRecord(id);
        throw;
    }
    setCurrent(std::move(row));
    m_state = dsEdit;
    m_modified = false;
    notifyStateChanged();
    notifyRecordChanged();
}

void TTable::KeepLocksAlive()
{
    if (m_state == dsEdit)
        m_store->keepLocksAlive();
}

void TTable::Insert()
{
    checkActive();
    CheckBrowseMode();
    checkCanModify();
    // m_current stays in place during the insert, while the buffer turns blank. In a table without
    // rows the saved row is null, and Cancel then returns to no record.
    m_beforeInsert = m_current ? std::make_unique<engine::Row>(*m_current) : nullptr;
    m_buffer.assign(m_fields.size(), std::string());
    m_state = dsInsert;
    m_modified = false;
    notifyStateChanged();
    notifyRecordChanged();
}

void TTable::Post()
{
    checkActive();
    UpdateRecord();
    for (const std::unique_ptr<TField>& field : m_fields) {
        if (FieldDefs[size_t(field->Index())].Required && field->IsNull())
            throw EDatabaseError(FormatMessage(kRequiredMessage, field->FieldName().c_str()));
    }
    engine::Row row = engineCall([&] {
        return m_state == dsEdit ? m_store->updateAndUnlock(m_current->id, m_buffer)
                                 : m_store->insert(m_buffer);
    });
    setCurrent(std::move(row));
    m_beforeInsert.reset();
    m_state = dsBrowse;
    m_modified = false;
    m_bof = m_eof = false;
    notifyStateChanged();
    notifyRecordChanged();
}

void TTable::releaseLock()
{
    if (m_state == dsEdit && m_current)
        m_store->unlockRecord(m_current->id);
}

void TTable::Cancel()
{
    if (!IsEditing(m_state))
        return;
    releaseLock();
    // The lock test above needs the old m_current, so the row saved by Insert is put back only
    // now. In edit state m_current was never altered, and refilling the buffer from it undoes the
    // field writes.
    if (m_state == dsInsert)
        m_current = std::move(m_beforeInsert);
    setCurrent(m_current ? std::optional<engine::Row>(*m_current) : std::nullopt);
    m_state = dsBrowse;
    m_modified = false;
    m_bof = m_eof = !m_current;
    notifyStateChanged();
    notifyRecordChanged();
}

void TTable::Delete()
{
    checkActive();
    // An inserted record is not in the store yet, so deleting it means dropping it.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty())
        throw EDatabaseError(kEmptyMessage);
    checkCanModify();
    // A copy, because the row serves as the starting point for finding a neighbour after it has
    // left the store.
    const engine::Row deleted = *m_current;
    // In edit state the lock was already held by Edit. If the removal fails, only a lock taken by
    // this call is released, so the edit can continue with its own.
    bool lockedHere = m_state == dsBrowse;
    engineCall([&] { m_store->lockRecord(deleted.id); });
    try {
        engineCall([&] { m_store->remove(deleted.id); });
    } catch (...) {
        if (lockedHere)
            m_store->unlockRecord(deleted.id);
        throw;
    }
    m_store->unlockRecord(deleted.id);
    // The following row is preferred, then the preceding one: of A, B and C, deleting B moves to
    // C, and deleting C moves to B. Deleting the only row leaves no current record.
    std::optional<engine::Row> row = engineCall([&] {
        std::optional<engine::Row> following = m_store->next(deleted);
        return following ? following : m_store->prior(deleted);
    });
    bool wasEditing = m_state == dsEdit;
    setCurrent(std::move(row));
    m_state = dsBrowse;
    m_modified = false;
    m_bof = m_eof = !m_current;
    // Deleting from browse state changes no state, so only the record change is announced.
    if (wasEditing)
        notifyStateChanged();
    notifyRecordChanged();
}

void TTable::Refresh()
{
    checkActive();
    CheckBrowseMode();
    // A current record that another program removed gives way to its neighbour in order.
    std::optional<engine::Row> row = engineCall([&] {
        m_store->refresh();
        return m_current ? m_store->nearest(*m_current) : m_store->first();
    });
    setCurrent(std::move(row));
    m_bof = m_eof = !m_current;
    notifyRecordChanged();
}

void TTable::ApplyBulk(const std::function<std::optional<std::string>(engine::Store&)>& bulk)
{
    checkActive();
    CheckBrowseMode();
    checkCanModify();
    std::optional<std::string> goTo = engineCall([&] { return bulk(*m_store); });
    std::optional<engine::Row> row = engineCall([&] {
        m_store->refresh();
        // A key that is not found is treated like no key: the cursor goes to the row nearest the
        // current one, or to the first row if there was none.
        std::optional<engine::Row> found = goTo ? m_store->byKey(*goTo) : std::nullopt;
        if (found)
            return found;
        return m_current ? m_store->nearest(*m_current) : m_store->first();
    });
    setCurrent(std::move(row));
    m_bof = m_eof = !m_current;
    notifyRecordChanged();
}

// The pointer belongs to the table and is valid until its fields are cleared, at closing or when
// they are built again.
TField* TTable::FindField(const std::string& fieldName) const
{
    for (const std::unique_ptr<TField>& field : m_fields) {
        if (engine::equalsIgnoringAsciiCase(field->FieldName(), fieldName))
            return field.get();
    }
    return nullptr;
}

TField& TTable::FieldByName(const std::string& fieldName) const
{
    TField* field = FindField(fieldName);
    if (!field)
        throw EDatabaseError(FieldNotFoundMessage(Name, fieldName));
    return *field;
}

std::string TTable::FieldNotFoundMessage(const std::string& requester, const std::string& fieldName)
{
    return FormatMessage(kFieldNotFoundMessage, requester.c_str(), fieldName.c_str());
}

std::string TTable::FieldValue(int index) const
{
    // The buffer is empty once the table has been reset, so a read then gives an empty string.
    if (index < 0 || size_t(index) >= m_buffer.size())
        return {};
    return m_buffer[size_t(index)];
}

void TTable::SetFieldValue(TField& field, const std::string& value)
{
    if (!IsEditing(m_state))
        throw EDatabaseError(kNotEditingMessage);
    assert(&field.DataSet() == this && "field of another table");
    // Normalising must come before cutting because it can lower the character count. "e" followed
    // by a combining acute is two characters that become one "é"; with Size 1, cutting first would
    // lose the accent.
    std::string stored = engineCall([&] {
        return engine::Collation::truncated(engine::Collation::normalized(value),
                                            size_t(field.Size()));
    });
    m_buffer[size_t(field.Index())] = std::move(stored);
    m_modified = true;
    notifyFieldChanged(field);
}

void TTable::AddDataSource(TDataSource& dataSource)
{
    m_dataSources.push_back(&dataSource);
}

void TTable::RemoveDataSource(TDataSource& dataSource)
{
    // Removes every entry for this data source; one that is not listed changes nothing.
    m_dataSources.erase(std::remove(m_dataSources.begin(), m_dataSources.end(), &dataSource),
                        m_dataSources.end());
}

// The notify methods walk a copy of the list, as the destructor does, so a data source may be
// added or removed during a call without invalidating the loop.
void TTable::notifyStateChanged()
{
    for (TDataSource* dataSource : std::vector<TDataSource*>(m_dataSources))
        dataSource->NotifyStateChanged();
}

void TTable::notifyRecordChanged()
{
    for (TDataSource* dataSource : std::vector<TDataSource*>(m_dataSources))
        dataSource->NotifyRecordChanged();
}

void TTable::notifyFieldChanged(TField& field)
{
    for (TDataSource* dataSource : std::vector<TDataSource*>(m_dataSources))
        dataSource->NotifyFieldChanged(field);
}

void TTable::notifyUpdateData()
{
    for (TDataSource* dataSource : std::vector<TDataSource*>(m_dataSources))
        dataSource->NotifyUpdateData();
}
