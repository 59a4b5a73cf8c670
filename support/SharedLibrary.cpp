#include "SharedLibrary.h"

#include <dlfcn.h>

namespace support {

SharedLibrary::SharedLibrary(const char* name) : m_name(name)
{
    m_handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        noteLoaderError();
}

void* SharedLibrary::address(const char* symbol)
{
    void* found = m_handle ? ::dlsym(m_handle, symbol) : nullptr;
    if (!found && m_handle)
        noteLoaderError();
    return found;
}

void SharedLibrary::noteLoaderError()
{
    const char* reason = ::dlerror();
    m_problem = reason ? reason : m_name;
}

} // namespace support
