/*
 * Keeps phone book entries in a map under their first name and enforces that key: adding a name
 * already there, or replacing one that is not, throws std::logic_error. A caller therefore has to
 * ask hasFirstName before choosing between add and replace.
 */
#pragma once

// A phone book in a map, keyed by first name as the real one is, for the import rules' tests.
#include "ContactMatchers.h"
#include "PhoneBookSink.h"

#include <map>
#include <stdexcept>

class InMemoryPhoneBook : public exchange::PhoneBookSink {
public:
    InMemoryPhoneBook() = default;
    explicit InMemoryPhoneBook(const std::vector<Fields>& entries)
    {
        // Of two entries with the same first name the later one wins; seeded entries do not count
        // in adds.
        for (const Fields& f : entries)
            m_entries[f[0]] = f;
    }

    bool hasFirstName(const std::string& ad) override { return m_entries.count(ad) != 0; }

    void add(const exchange::Contact& c) override
    {
        // emplace leaves an existing entry as it was, so a refused add changes neither the map nor
        // the counter.
        if (!m_entries.emplace(c.ad, fieldsOf(c)).second)
            throw std::logic_error("key violation: " + c.ad);
        ++adds;
    }

    void replace(const exchange::Contact& c) override
    {
        auto it = m_entries.find(c.ad);
        if (it == m_entries.end())
            throw std::logic_error("no entry to replace: " + c.ad);
        it->second = fieldsOf(c);
    }

    std::vector<Fields> entries() const
    {
        std::vector<Fields> out;
        // Map order is the byte order of the UTF-8 keys, whatever order the entries arrived in.
        for (const auto& [key, f] : m_entries)
            out.push_back(f);
        return out;
    }

    int adds = 0;

private:
    std::map<std::string, Fields> m_entries;
};
