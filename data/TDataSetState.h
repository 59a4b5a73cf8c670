#pragma once

// The states of a table's cursor.
//
//   inactive --Open--> browse --Edit (non-empty table)--> edit
//                       browse --Insert, Edit (empty table)--> insert
//   edit, insert --Post, Cancel, Delete, settling by a move--> browse
//   any --Close--> inactive (a pending change is dropped)
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Edit or insert: the record buffer holds a change that is not posted yet.
inline bool IsEditing(TDataSetState state)
{
    return state == dsEdit || state == dsInsert;
}
