#pragma once

// A shared library opened with dlopen at its first use, for a part of the program that most runs
// never need. It is never closed: the functions taken from it stay in use until the program
// ends. Every failure leaves the loader's reason in problem().
#include <string>

namespace support {

class SharedLibrary {
public:
    // Opens `name` (a file name the loader searches for, such as "libpq.so.5").
    explicit SharedLibrary(const char* name);

    bool isOpen() const { return m_handle != nullptr; }
    // Points `function` at the library's `symbol`; false if the library lacks it.
    template <typename Function> bool resolve(Function*& function, const char* symbol)
    {
        function = reinterpret_cast<Function*>(address(symbol));
        return function != nullptr;
    }
    const std::string& problem() const { return m_problem; }

private:
    void* address(const char* symbol);
    void noteLoaderError();

    const char* m_name;
    void* m_handle = nullptr;
    std::string m_problem;
};

} // namespace support
