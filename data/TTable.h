#pragma once

// The contact table: one phone book table, in a file or on a server, opened through the storage
// engine (engine::Store), and the one cursor that the whole program shares.
//
// Cursor: a current record (none while the table is empty or closed), a state (TDataSetState),
// the beginning and end flags, the modified flag (a field was written in edit or insert state)
// and the can-modify flag (the table was opened for writing).
//
// Transitions, and the operation that makes each:
//   inactive -> browse         Open
//   browse   -> edit           Edit on a non-empty table (reads the record again and locks it)
//   browse   -> insert         Insert; Edit on an empty table
//   edit/insert -> browse      Post, Cancel, Delete, or settling (see CheckBrowseMode)
//   any      -> inactive       Close (a pending change is dropped, its lock released)
//
// Settling a pending change (CheckBrowseMode) is the first step of Next, Prior, First, Last,
// Insert, Refresh, Locate and of Edit on a non-empty table: the controls write what the user
// typed (update request), then the change is posted if a field was written, dropped otherwise.
// If that post fails, its exception stops the calling operation before anything moves.
//
// Every failure is an exception: EDatabaseError for the layer's own checks, EDBEngineError for
// the engine's (converted in one place, engineCall in TTable.cpp). A failed operation leaves the
// cursor as it was.
#include "TDataSetState.h"
#include "TField.h"
#include "TFieldDef.h"
#include "TIndexDef.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class Store;
class StoreLocation;
struct Row;
} // namespace engine

class TDataSource;

enum TTableType { ttDefault, ttParadox, ttDBase, ttASCII };

enum TLocateOption { loCaseInsensitive = 1 << 0, loPartialKey = 1 << 1 };
using TLocateOptions = int;

class TTable {
public:
    TTable();
    ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    // Settings.
    std::string Name = "Table1";
    std::string DatabaseName; // the directory that holds the table file
    std::string TableName;    // the table file's name
    // A libpq connection string: when set, the table lives on that PostgreSQL server, under
    // TableName without its extension, and DatabaseName is not used.
    std::string ServerConnection;
    TTableType TableType = ttDefault;
    std::string IndexFieldNames;
    bool ReadOnly = false;
    bool Exclusive = false;
    TFieldDefs FieldDefs;
    TIndexDefs IndexDefs;

    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool active);
    void Open();
    void Close();
    // Creates the table from FieldDefs (the key comes from IndexDefs' primary index): the file in
    // DatabaseName, or the table on the ServerConnection's server.
    void CreateTable();

    // Cursor.
    TDataSetState State() const { return m_state; }
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool Modified() const { return m_modified; }
    bool CanModify() const;
    bool IsEmpty() const;
    // The name of the index that gives the table its order.
    const std::string& IndexName() const { return m_indexName; }

    // Moving.
    void Next();
    void Prior();
    void First();
    void Last();
    bool Locate(const std::string& fieldName, const std::string& value, TLocateOptions options);

    // Changing.
    void Edit();
    void Insert();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();
    void CheckBrowseMode();
    void UpdateRecord();
    // Keeps the lock of the record being edited, for as long as the edit stays open: the window
    // calls it every second or more often while the table is in edit state (a server's locks run
    // out unless renewed). Does nothing in other states; never throws.
    void KeepLocksAlive();
    // Runs `bulk` (an import) on the table's store as one operation of the cursor: a pending
    // change is settled first, as a step settles it; a table that cannot be modified refuses;
    // afterwards the entry whose first name `bulk` returns becomes current (with none, the
    // current entry stays, as after Refresh).
    void ApplyBulk(const std::function<std::optional<std::string>(engine::Store&)>& bulk);

    // Fields, looked up by name without regard to case.
    const std::vector<std::unique_ptr<TField>>& Fields() const { return m_fields; }
    TField* FindField(const std::string& fieldName) const;
    TField& FieldByName(const std::string& fieldName) const;
    // The message for a field that `requester` (a control's or the table's name) could not find.
    static std::string FieldNotFoundMessage(const std::string& requester,
                                            const std::string& fieldName);

    // Used by TField and TDataSource.
    std::string FieldValue(int index) const;
    void SetFieldValue(TField& field, const std::string& value);
    void AddDataSource(TDataSource& dataSource);
    void RemoveDataSource(TDataSource& dataSource);

private:
    void startEngine();
    void openStore();
    std::unique_ptr<engine::Store> storeAskingForPasswords() const;
    engine::StoreLocation location() const;
    void chooseIndex();
    void createFields();
    void checkActive() const;
    void checkCanModify() const;
    void step(bool forward);
    void jump(bool toFirst);
    void setCurrent(std::optional<engine::Row> row);
    void resetInactive();
    void releaseLock();
    void notifyStateChanged();
    void notifyRecordChanged();
    void notifyFieldChanged(TField& field);
    void notifyUpdateData();

    std::unique_ptr<engine::Store> m_store; // the table's file or server table while open
    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<TDataSource*> m_dataSources;
    std::string m_indexName;

    TDataSetState m_state = dsInactive;
    std::unique_ptr<engine::Row> m_current;      // the current record as stored
    std::unique_ptr<engine::Row> m_beforeInsert; // what Cancel returns to after Insert
    std::vector<std::string> m_buffer;           // the values the controls see
    bool m_bof = false;
    bool m_eof = false;
    bool m_modified = false;
};
