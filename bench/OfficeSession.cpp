#include "OfficeSession.h"

#include "EDBEngineError.h"
#include "Status.h"

#include <thread>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The search window's options.
constexpr TLocateOptions kSearchOptions = loCaseInsensitive | loPartialKey;
constexpr std::size_t kLongestTyped = 6; // characters a person types before the entry shows

// A person's pace: between keystrokes, between steps, while typing a new number, and between
// one task and the next; and when a person starts the program after arriving.
constexpr Ms kKeystroke[] = {Ms(150), Ms(350)};
constexpr Ms kStep[] = {Ms(400), Ms(1500)};
constexpr Ms kTyping[] = {Ms(2000), Ms(6000)};
constexpr Ms kPause[] = {Ms(1000), Ms(4000)};
constexpr Ms kArrival[] = {Ms(0), Ms(2000)};
// After a failed opening, before the next try, for either profile.
constexpr Ms kRetryOpen = Ms(500);

// The engine refuses an edit or a post when someone else holds the record, and a post when
// someone changed the record since Edit read it.
bool isRefusal(const EDBEngineError& error)
{
    return error.ErrorCode() == static_cast<std::uint16_t>(engine::Status::RecordLocked) ||
           error.ErrorCode() == static_cast<std::uint16_t>(engine::Status::RecordChanged);
}

// The first `count` characters of UTF-8 text.
std::string leadingCharacters(const std::string& text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        bool startsCharacter = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
        if (startsCharacter && seen++ == count)
            break;
    }
    return text.substr(0, end);
}

std::size_t characterCount(const std::string& text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

double secondsSince(Clock::time_point begin)
{
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

} // namespace

OfficeSession::OfficeSession(SessionPlan plan) : m_plan(std::move(plan)), m_random(m_plan.seed)
{
    m_table.Name = "Table1";
    m_table.ServerConnection = m_plan.conninfo;
    m_table.TableName = m_plan.tableName;
}

SessionLog OfficeSession::run()
{
    think(kArrival[0], kArrival[1]);
    while (!pastDeadline()) {
        if (!m_table.Active()) {
            open();
            if (!m_table.Active())
                std::this_thread::sleep_for(kRetryOpen);
            continue;
        }
        doTask();
        think(kPause[0], kPause[1]);
    }
    m_table.Close();
    return std::move(m_log);
}

// A refused call is timed like a successful one (the server answered it); a failed one is not.
template <typename Call>
OfficeSession::Outcome OfficeSession::timed(Operation operation, Call&& call)
{
    Clock::time_point begin = Clock::now();
    try {
        call();
    } catch (const EDBEngineError& error) {
        if (!isRefusal(error)) {
            m_log.addError(operation, error.what());
            return Outcome::Failed;
        }
        addLatency(operation, begin);
        m_log.addRefusal(operation);
        return Outcome::Refused;
    } catch (const Exception& error) {
        m_log.addError(operation, error.what());
        return Outcome::Failed;
    }
    addLatency(operation, begin);
    return Outcome::Done;
}

void OfficeSession::addLatency(Operation operation, Clock::time_point begin)
{
    if (begin >= m_plan.measuredFrom)
        m_log.addLatency(operation, secondsSince(begin));
}

void OfficeSession::open()
{
    timed(Operation::Open, [&] { m_table.Open(); });
}

void OfficeSession::doTask()
{
    std::size_t roll = below(100);
    if (roll < 45)
        search();
    else if (roll < 75)
        browse();
    else if (roll < 98)
        edit();
    else
        restart();
}

// Types the beginning of someone's first name or surname into the search window.
void OfficeSession::search()
{
    const OfficeEntry& entry = (*m_plan.entries)[below(m_plan.entries->size())];
    bool bySurname = below(4) == 0 && !entry.surname.empty();
    const std::string& text = bySurname ? entry.surname : entry.firstName;
    std::size_t typed =
        1 + below(std::min(kLongestTyped, std::max<std::size_t>(characterCount(text), 1)));
    for (std::size_t length = 1; length <= typed && !pastDeadline(); ++length) {
        std::string prefix = leadingCharacters(text, length);
        timed(Operation::Locate,
              [&] { m_table.Locate(bySurname ? "SOYAD" : "AD", prefix, kSearchOptions); });
        think(kKeystroke[0], kKeystroke[1]);
    }
}

void OfficeSession::browse()
{
    bool forward = below(2) == 0;
    std::size_t steps = 3 + below(8);
    for (std::size_t i = 0; i < steps && !pastDeadline(); ++i) {
        if (forward ? m_table.Eof() : m_table.Bof())
            forward = !forward;
        timed(Operation::Step, [&] { forward ? m_table.Next() : m_table.Prior(); });
        think(kStep[0], kStep[1]);
    }
}

// Finds an entry by its whole first name, as a person would before changing it. The search may
// land on another entry whose name begins the same way; that one is edited then.
void OfficeSession::edit()
{
    const OfficeEntry& entry = entryToEdit();
    if (timed(Operation::Locate, [&] { m_table.Locate("AD", entry.firstName, kSearchOptions); }) !=
        Outcome::Done)
        return;
    if (timed(Operation::Edit, [&] { m_table.Edit(); }) != Outcome::Done)
        return;
    editFound();
}

// The record is locked and read again: change one number, keep the rest as read, post.
void OfficeSession::editFound()
{
    PostRecord post;
    post.firstName = m_table.FieldByName("AD").AsString();
    post.before = currentValues();
    think(kTyping[0], kTyping[1]);
    if (pastDeadline()) {
        m_table.Cancel();
        return;
    }
    post.tag = nextTag();
    m_table.FieldByName(below(2) == 0 ? "TELEFON1" : "TELEFON2").SetAsString(post.tag);
    post.after = currentValues();
    post.beganNs = Clock::now().time_since_epoch().count();
    Outcome outcome = timed(Operation::Post, [&] { m_table.Post(); });
    post.outcome = outcome == Outcome::Done      ? PostOutcome::Stored
                   : outcome == Outcome::Refused ? PostOutcome::Refused
                                                 : PostOutcome::Unknown;
    if (outcome != Outcome::Done)
        m_table.Cancel();
    m_log.addPost(std::move(post));
}

// Half the edits go to the few entries everyone changes, the rest anywhere in the book.
const OfficeEntry& OfficeSession::entryToEdit()
{
    const std::vector<OfficeEntry>& entries = *m_plan.entries;
    std::size_t hot = std::min(m_plan.hotEntries, entries.size());
    if (hot > 0 && below(2) == 0)
        return entries[below(hot)];
    return entries[below(entries.size())];
}

void OfficeSession::restart()
{
    m_table.Close();
    open();
}

std::vector<std::string> OfficeSession::currentValues() const
{
    std::vector<std::string> values;
    for (const std::unique_ptr<TField>& field : m_table.Fields())
        values.push_back(field->AsString());
    return values;
}

std::string OfficeSession::nextTag()
{
    return m_plan.run + "." + std::to_string(m_plan.number) + "." + std::to_string(++m_posts);
}

void OfficeSession::think(Milliseconds least, Milliseconds most)
{
    if (m_plan.pace <= 0)
        return;
    Milliseconds pause =
        least + Milliseconds(below(static_cast<std::size_t>((most - least).count()) + 1));
    auto scaled = std::chrono::duration_cast<Clock::duration>(pause * m_plan.pace);
    std::this_thread::sleep_until(std::min(Clock::now() + scaled, m_plan.deadline));
}

bool OfficeSession::pastDeadline() const
{
    return Clock::now() >= m_plan.deadline;
}

std::size_t OfficeSession::below(std::size_t bound)
{
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(m_random);
}

} // namespace bench
