// A phone book on the server moved from one address book to another: bound by its first sync,
// refused another, unbound by forget() with its entries kept, and paired afresh by the next sync.
#include "AddressBookBinding.h"
#include "AddressBook.h"
#include "BookSync.h"
#include "HttpClient.h"
#include "ServerFixture.h"
#include "SyncUndo.h"
#include "TestRadicale.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class AddressBookBindingTest : public ServerFixture {
protected:
    std::string sync(carddav::AddressBook& addressBook)
    {
        auto book = open();
        return cardsync::BookSync(*book, addressBook).run().line();
    }

    TestRadicale m_server;
    carddav::HttpClient m_http{{m_server.user(), m_server.password()}};
};

TEST_F(AddressBookBindingTest, ForgetKeepsTheEntriesAndTheNextSyncPairsThemAfresh)
{
    open()->insert({"Ali", "Kaya", "0532 000 00 01", ""});
    open()->insert({"Veli", "Ak", "0533 000 00 02", ""});
    carddav::AddressBook contacts(m_http, m_server.bookUrl());
    EXPECT_EQ(sync(contacts),
              "2 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    EXPECT_EQ(cardsync::AddressBookBinding(*open()).boundUrl(), m_server.bookUrl());
    // A sync that removes an entry, which --undo could put back on this address book.
    for (const carddav::CardRef& card : contacts.list()) {
        if (contacts.fetch({card.href}).front().data.find("Veli") != std::string::npos)
            contacts.remove(card.href, card.etag);
    }
    EXPECT_EQ(sync(contacts),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 1 removed");

    carddav::AddressBook work(m_http, m_server.addBook("work"));
    work.create("ali.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ali-work\r\nN:Kaya;Ali;;;\r\n"
                           "FN:Ali Kaya\r\nTEL;TYPE=CELL:0532 000 00 01\r\nEND:VCARD\r\n");
    EXPECT_THROW(sync(work), std::runtime_error);

    EXPECT_EQ(cardsync::AddressBookBinding(*open()).forget(), m_server.bookUrl());
    EXPECT_EQ(cardsync::AddressBookBinding(*open()).boundUrl(), "");
    EXPECT_EQ(firstNames(*open()), std::vector<std::string>{"Ali"});
    EXPECT_TRUE(cardsync::SyncUndo(*open(), work).run().nothingToUndo);

    EXPECT_EQ(sync(work),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    EXPECT_EQ(cardsync::AddressBookBinding(*open()).boundUrl(), work.url());
    EXPECT_EQ(firstNames(*open()), std::vector<std::string>{"Ali"});
    EXPECT_EQ(work.list().size(), 1u);
    EXPECT_EQ(contacts.list().size(), 1u);
}

} // namespace
