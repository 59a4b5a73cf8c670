#pragma once

#include "Contact.h"
#include "Notice.h"

#include <vector>

namespace exchange {

// Where a reader puts what it finds in one file, as it finds it: the entries in file order, and
// what it noticed on the way. A reader keeps no entry once it has handed it on, so that a file
// of millions of entries takes no more memory than one. An exception from a handler stops the
// reading and goes on to the reader's caller.
class ReadHandler {
public:
    virtual ~ReadHandler() = default;
    virtual void contact(Contact&& contact) = 0;
    virtual void notice(Notice&& notice) = 0;
};

// What a reader found in one file, all kept: the entries in file order, and what it noticed on
// the way.
struct ReadResult {
    std::vector<Contact> contacts;
    std::vector<Notice> notices;
};

// A handler that keeps everything in a ReadResult.
class ReadCollector : public ReadHandler {
public:
    explicit ReadCollector(ReadResult& result) : m_result(result) {}
    void contact(Contact&& contact) override { m_result.contacts.push_back(std::move(contact)); }
    void notice(Notice&& notice) override { m_result.notices.push_back(std::move(notice)); }

private:
    ReadResult& m_result;
};

} // namespace exchange
