#pragma once

class TTable;

// A change the user left pending in the record-edit window is, at program end, settled as the
// next step would settle it: posted if a field was written, dropped otherwise. Nothing the main
// window already shows as saved is lost. A post that fails for a lost connection is tried once
// more; one that fails again, or for another reason, is reported in the error box.
class PendingChange {
public:
    static void settleAtProgramEnd(TTable& table);
};
