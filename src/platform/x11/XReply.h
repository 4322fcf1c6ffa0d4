// Owning pointers for xcb replies and errors, freed with free().
#pragma once

#include <cstdlib>
#include <memory>

namespace inkvane::x11 {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;

} // namespace inkvane::x11
