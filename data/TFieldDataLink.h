#pragma once

// The link of a control that shows or edits one field. It finds the field by name whenever the
// table opens (a missing field is the control's error: "<control>: Field '<name>' not found"),
// and turns the table's notifications into three questions a control answers:
//   OnDataChange    show the field's value again (another record, this field written, opening,
//                   closing; also after Cancel, which drops text not yet written);
//   OnEditingChange the table entered or left edit or insert state;
//   OnUpdateData    write the control's text into the field; asked only when the user changed
//                   the text since the field was last shown (see Modified()).
#include "TDataLink.h"
#include "TDataSetState.h"

#include <functional>
#include <string>

class TFieldDataLink : public TDataLink {
public:
    std::string ControlName;

    const std::string& FieldName() const { return m_fieldName; }
    void SetFieldName(const std::string& fieldName);
    TField* Field() const { return m_field; }
    bool Editing() const { return m_editing; }
    bool CanModify() const;

    // The control's text was changed by the user and must be written back on the next update
    // request.
    void Modified() { m_modified = true; }
    bool IsModified() const { return m_modified; }
    // Asks for the table to be put into edit state; true when it is then in edit or insert state.
    bool Edit();
    // Writes the control's text now if the user changed it (leaving the control).
    void UpdateRecord();

    std::function<void()> OnDataChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnUpdateData;

    void StateChanged() override;
    void RecordChanged() override;
    void FieldChanged(TField& field) override;
    void UpdateData() override;

private:
    void lookUpField();
    void dataChanged();

    std::string m_fieldName;
    TField* m_field = nullptr;
    bool m_editing = false;
    bool m_modified = false;
};
