#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QTest>
#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
#include <optional>
#include <string>

namespace corvane::test {

// A rectangle on the screen as a failing check tells it.
inline std::string described(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " +
           std::to_string(rect.x()) + "," + std::to_string(rect.y());
}

// A user's keyboard and window manager as the X server gives them: XTest key presses into the focused
// window, the close button's WM_DELETE_WINDOW, and where a window manager framed a window. The libraries
// are loaded at run time, since only they (not their headers) are installed.
class XInput {
public:
    XInput() {
        m_x11 = ::dlopen("libX11.so.6", RTLD_NOW);
        m_xtst = ::dlopen("libXtst.so.6", RTLD_NOW);
        if (!m_x11 || !m_xtst)
            return;
        resolve(m_x11, "XOpenDisplay", m_open);
        resolve(m_x11, "XCloseDisplay", m_close);
        resolve(m_x11, "XDefaultRootWindow", m_root);
        resolve(m_x11, "XQueryTree", m_queryTree);
        resolve(m_x11, "XFetchName", m_fetchName);
        resolve(m_x11, "XFree", m_free);
        resolve(m_x11, "XInternAtom", m_internAtom);
        resolve(m_x11, "XSendEvent", m_sendEvent);
        resolve(m_x11, "XSetInputFocus", m_setInputFocus);
        resolve(m_x11, "XSync", m_sync);
        resolve(m_x11, "XKeysymToKeycode", m_keycode);
        resolve(m_x11, "XGetWindowAttributes", m_windowAttributes);
        resolve(m_x11, "XGetGeometry", m_geometry);
        resolve(m_x11, "XGetSelectionOwner", m_selectionOwner);
        resolve(m_x11, "XCreateSimpleWindow", m_createWindow);
        resolve(m_x11, "XMapWindow", m_mapWindow);
        resolve(m_x11, "XDestroyWindow", m_destroyWindow);
        resolve(m_x11, "XGetWindowProperty", m_windowProperty);
        resolve(m_xtst, "XTestFakeKeyEvent", m_fakeKey);
        resolve(m_xtst, "XTestFakeMotionEvent", m_fakeMotion);
        resolve(m_xtst, "XTestFakeButtonEvent", m_fakeButton);
        if (m_open && m_close && m_root && m_queryTree && m_fetchName && m_free && m_internAtom &&
            m_sendEvent && m_setInputFocus && m_sync && m_keycode && m_windowAttributes && m_geometry &&
            m_selectionOwner && m_createWindow && m_mapWindow && m_destroyWindow && m_windowProperty &&
            m_fakeKey && m_fakeMotion && m_fakeButton)
            m_display = m_open(nullptr);
    }
    ~XInput() {
        if (m_display)
            m_close(m_display);
        for (void* library : {m_xtst, m_x11})
            if (library)
                ::dlclose(library);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool isReady() const { return m_display != nullptr; }

    // A mapped window with this title, framed by a window manager or not.
    std::optional<unsigned long> findWindow(const QByteArray& title) const {
        const QList<unsigned long> found = windowsNamed(title);
        return found.isEmpty() ? std::nullopt : std::optional<unsigned long>(found.first());
    }

    // Every mapped window with this title, in the order the server stacks them under their parents.
    QList<unsigned long> windowsNamed(const QByteArray& title) const {
        QList<unsigned long> found;
        collectNamed(m_root(m_display), title, found);
        return found;
    }

    // Mapped and shown: other windows of the program may carry its name too.
    bool isViewable(unsigned long window) const {
        // XWindowAttributes, read as raw memory: map_state is the int at byte 92 on a 64-bit system.
        alignas(8) unsigned char attributes[256] = {};
        if (!m_windowAttributes(m_display, window, attributes))
            return false;
        int mapState = 0;
        std::memcpy(&mapState, attributes + 92, sizeof mapState);
        return mapState == isViewableState;
    }

    // Whether a window manager runs on the screen: it holds the screen's WM_S0 selection.
    bool hasWindowManager() const {
        return m_selectionOwner(m_display, m_internAtom(m_display, "WM_S0", 0)) != 0;
    }

    // Whether a window manager took `window` into its care: it sets WM_STATE on every window it manages,
    // and on none it has not.
    bool isManaged(unsigned long window) const {
        unsigned long type = 0, count = 0, after = 0;
        int format = 0;
        unsigned char* data = nullptr;
        const int status = m_windowProperty(m_display, window, m_internAtom(m_display, "WM_STATE", 0), 0, 2,
                                            0, anyPropertyType, &type, &format, &count, &after, &data);
        if (data)
            m_free(data);
        return status == success && type != 0;
    }

    // A small top-level window of this connection, mapped at once (as a program shows one), and its end.
    unsigned long mapNewWindow() {
        const unsigned long window = m_createWindow(m_display, m_root(m_display), 0, 0, 10, 10, 0, 0, 0);
        m_mapWindow(m_display, window);
        m_sync(m_display, 0);
        return window;
    }
    void destroyWindow(unsigned long window) {
        m_destroyWindow(m_display, window);
        m_sync(m_display, 0);
    }

    // The whole of what stands for `window` on the screen, in the root's coordinates: the window manager's
    // frame with its title bar around it, or the window itself where nothing framed it.
    std::optional<QRect> frameOf(unsigned long window) const {
        const unsigned long root = m_root(m_display);
        unsigned long top = window;
        while (true) {
            const std::optional<unsigned long> parent = parentOf(top);
            if (!parent)
                return std::nullopt;
            if (*parent == root)
                break;
            top = *parent;
        }
        unsigned long geometryRoot = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (!m_geometry(m_display, top, &geometryRoot, &x, &y, &width, &height, &border, &depth))
            return std::nullopt;
        return QRect(x, y, int(width + 2 * border), int(height + 2 * border));
    }

    // Into `window`, or, without one, wherever the program put the keyboard's focus (a popup's grab, a
    // question's window).
    void pressControlQ(std::optional<unsigned long> window = std::nullopt) {
        pressKeys({controlKey, 0x71 /* q */}, window);
    }

    // The keys (X key symbols) held down in order and let go in reverse, as a chord is typed.
    void pressKeys(std::initializer_list<unsigned long> keysyms,
                   std::optional<unsigned long> window = std::nullopt) {
        if (window) {
            m_setInputFocus(m_display, *window, revertToParent, currentTime);
            m_sync(m_display, 0);
            QTest::qWait(200); // the window hears of its focus before the keys arrive
        }
        QList<unsigned int> codes;
        for (const unsigned long keysym : keysyms)
            codes.append(m_keycode(m_display, keysym));
        for (const unsigned int code : codes)
            m_fakeKey(m_display, code, 1, 0);
        for (auto code = codes.crbegin(); code != codes.crend(); ++code)
            m_fakeKey(m_display, *code, 0, 0);
        m_sync(m_display, 0);
    }

    static constexpr unsigned long controlKey = 0xffe3; // Control_L
    static constexpr unsigned long altKey = 0xffe9;     // Alt_L
    static constexpr unsigned long escapeKey = 0xff1b;
    static constexpr unsigned long returnKey = 0xff0d;
    static constexpr unsigned long upKey = 0xff52;

    // The pointer moved to `position` on the screen, and a click of its left button there, as a mouse
    // gives them: the server sends the motion and the button's press and release to whatever window lies
    // under the pointer.
    void movePointer(const QPoint& position) {
        m_fakeMotion(m_display, -1, position.x(), position.y(), 0);
        m_sync(m_display, 0);
    }
    void clickLeftButton() { clickButton(1); }
    // The right button's click, which asks for a context menu.
    void clickRightButton() { clickButton(3); }
    // A button held down and let go again, for a drag between the two.
    void pressButton(unsigned int button) {
        m_fakeButton(m_display, button, 1, 0);
        m_sync(m_display, 0);
    }
    void releaseButton(unsigned int button) {
        m_fakeButton(m_display, button, 0, 0);
        m_sync(m_display, 0);
    }
    void clickButton(unsigned int button) {
        m_fakeButton(m_display, button, 1, 0);
        m_fakeButton(m_display, button, 0, 0);
        m_sync(m_display, 0);
    }

    // What a window manager sends when the user clicks the window's close button.
    void requestClose(unsigned long window) {
        ClientMessageEvent event{};
        event.type = clientMessage;
        event.window = window;
        event.messageType = m_internAtom(m_display, "WM_PROTOCOLS", 0);
        event.format = 32;
        event.data[0] = long(m_internAtom(m_display, "WM_DELETE_WINDOW", 0));
        event.data[1] = currentTime;
        XEventStorage storage{};
        storage.message = event;
        m_sendEvent(m_display, window, 0, 0, &storage);
        m_sync(m_display, 0);
    }

private:
    struct ClientMessageEvent {
        int type;
        unsigned long serial;
        int sendEvent;
        void* display;
        unsigned long window;
        unsigned long messageType;
        int format;
        long data[5];
    };
    union XEventStorage {
        ClientMessageEvent message;
        long pad[24];
    };
    static constexpr int clientMessage = 33;
    static constexpr int success = 0;
    static constexpr unsigned long anyPropertyType = 0;
    static constexpr int isViewableState = 2;
    static constexpr int revertToParent = 2;
    static constexpr long currentTime = 0;

    template <typename F> static void resolve(void* library, const char* name, F& function) {
        function = reinterpret_cast<F>(::dlsym(library, name));
    }

    std::optional<unsigned long> parentOf(unsigned long window) const {
        unsigned long root = 0, parent = 0;
        unsigned long* children = nullptr;
        unsigned int count = 0;
        if (!m_queryTree(m_display, window, &root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            m_free(children);
        return parent;
    }

    void collectNamed(unsigned long window, const QByteArray& title, QList<unsigned long>& found) const {
        unsigned long root = 0, parent = 0;
        unsigned long* children = nullptr;
        unsigned int count = 0;
        if (!m_queryTree(m_display, window, &root, &parent, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i) {
            char* name = nullptr;
            if (m_fetchName(m_display, children[i], &name) && name) {
                if (title == name && isViewable(children[i]))
                    found.append(children[i]);
                m_free(name);
            }
            collectNamed(children[i], title, found);
        }
        if (children)
            m_free(children);
    }

    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    void* m_display = nullptr;
    void* (*m_open)(const char*) = nullptr;
    int (*m_close)(void*) = nullptr;
    unsigned long (*m_root)(void*) = nullptr;
    int (*m_queryTree)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
                       unsigned int*) = nullptr;
    int (*m_fetchName)(void*, unsigned long, char**) = nullptr;
    int (*m_free)(void*) = nullptr;
    unsigned long (*m_internAtom)(void*, const char*, int) = nullptr;
    int (*m_sendEvent)(void*, unsigned long, int, long, XEventStorage*) = nullptr;
    int (*m_setInputFocus)(void*, unsigned long, int, long) = nullptr;
    int (*m_sync)(void*, int) = nullptr;
    unsigned char (*m_keycode)(void*, unsigned long) = nullptr;
    int (*m_windowAttributes)(void*, unsigned long, void*) = nullptr;
    int (*m_geometry)(void*, unsigned long, unsigned long*, int*, int*, unsigned int*, unsigned int*,
                      unsigned int*, unsigned int*) = nullptr;
    unsigned long (*m_selectionOwner)(void*, unsigned long) = nullptr;
    unsigned long (*m_createWindow)(void*, unsigned long, int, int, unsigned int, unsigned int, unsigned int,
                                    unsigned long, unsigned long) = nullptr;
    int (*m_mapWindow)(void*, unsigned long) = nullptr;
    int (*m_destroyWindow)(void*, unsigned long) = nullptr;
    int (*m_windowProperty)(void*, unsigned long, unsigned long, long, long, int, unsigned long,
                            unsigned long*, int*, unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*m_fakeMotion)(void*, int, int, int, unsigned long) = nullptr;
    int (*m_fakeButton)(void*, unsigned int, int, unsigned long) = nullptr;
    int (*m_fakeKey)(void*, unsigned int, int, unsigned long) = nullptr;
};

} // namespace corvane::test
