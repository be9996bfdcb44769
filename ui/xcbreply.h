#pragma once

#include <cstdlib>
#include <memory>

// A reply or an event from xcb, which hands it over to be released with free().
struct XcbFree {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;
