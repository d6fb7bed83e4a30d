#pragma once

#include <cstddef>
#include <string>
#include <typeinfo>

namespace corvane::test {

namespace afterlife {
void* open(std::size_t size, const std::type_info& type);
void close(void* object, std::size_t size);
} // namespace afterlife

// A stand-in for a T that can go, which records every touch it receives after its destructor ran: a
// member call, a signal, a field read or written through a pointer or reference someone kept. Whatever the
// touch does with the dead object, the build without a sanitizer could not tell it from a living one;
// this one tells it, so a lifetime test fails where CI runs it when its fault comes back.
//
// The object lives in pages of its own that are never given back, so no later object takes its place.
// Its end closes them; the first touch of each page afterwards is recorded, in a list that outlives it
// (touchesAfterDestruction), and then let through, so that the test goes on to its assertions instead of
// crashing somewhere later. Delete it as a Watched<T>, or as a T whose destructor is virtual (a QObject
// deleted by its parent or by deleteLater is).
template <class T> class Watched final : public T {
public:
    using T::T;

    static void* operator new(std::size_t size) { return afterlife::open(size, typeid(T)); }
    static void operator delete(void* object, std::size_t size) { afterlife::close(object, size); }
};

// Every touch of a Watched object after its destructor ran, a line each in the order they came: the type
// and the byte of the object touched ("corvane::BridgeLog at byte 16"). Empty when nothing touched a gone
// one.
std::string touchesAfterDestruction();

} // namespace corvane::test
