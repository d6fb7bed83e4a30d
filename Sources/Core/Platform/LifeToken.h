#pragma once

#include <memory>

namespace corvane {

// What a QPointer is to a QObject, for a plain class whose coroutines may outlive it: the object holds a
// token, a coroutine takes a `watch()` before its first suspension and asks it after every co_await
// whether the object still lives. A copied or moved-to object gets a token of its own, so a watch follows
// the one object it was taken from. Main thread only, like the objects that hold one.
class LifeToken {
public:
    class Watch {
    public:
        explicit operator bool() const { return !m_life.expired(); }

    private:
        friend class LifeToken;
        explicit Watch(std::weak_ptr<const char> life) : m_life(std::move(life)) {}
        std::weak_ptr<const char> m_life;
    };

    LifeToken() = default;
    LifeToken(const LifeToken&) {}
    LifeToken& operator=(const LifeToken&) { return *this; }

    Watch watch() const { return Watch(m_life); }

private:
    std::shared_ptr<const char> m_life = std::make_shared<const char>('\0');
};

} // namespace corvane
