// Owning pointers for xcb replies, events and errors, freed with free().
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace inkvane::x11 {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;

using XEvent = XReply<xcb_generic_event_t>;
using XError = XReply<xcb_generic_error_t>;

} // namespace inkvane::x11
