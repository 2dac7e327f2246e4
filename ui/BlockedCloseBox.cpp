/*
 * On X, catches the window manager's close request (a WM_PROTOCOLS client message carrying
 * WM_DELETE_WINDOW) for the main window while a modal form blocks it and a cancellable wait or an
 * abandonable worker is running, then closes the main window and cancels the wait. The xcb
 * functions are looked up at run time with dlsym, and the two atoms are interned once, on first
 * use. sendCloseRequest builds the same message and sends it through the X server, so it reaches
 * this filter as a real close box click would. install must run once the application and its X
 * connection exist.
 */
#include "ui/BlockedCloseBox.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/vb/EventLoop.h"

namespace ui {
namespace {

// The X protocol's client message as the connection delivers it (32 bytes on the wire).
struct ClientMessage
{
    uint8_t responseType;
    uint8_t format;
    uint16_t sequence;
    uint32_t window;
    uint32_t type;
    uint32_t data32[5];
};
constexpr uint8_t ClientMessageCode = 33;

// Mirrors xcb's cookie, which is passed and returned by value; only the sequence number is
// carried.
struct AtomCookie
{
    unsigned int sequence;
};
// Mirrors the leading fields of the intern-atom reply; only atom is read.
struct AtomReply
{
    uint8_t responseType;
    uint8_t pad0;
    uint16_t sequence;
    uint32_t length;
    uint32_t atom;
};

// The X library is the one Qt's X platform has loaded already: looked up, not linked, so the program
// builds and runs without it wherever another platform serves.
template <class Function> Function* xcb(const char* name)
{
    // Null when no loaded library exports the name; every caller checks each pointer before
    // calling it.
    return reinterpret_cast<Function*>(::dlsym(RTLD_DEFAULT, name));
}

xcb_connection_t* connection()
{
    // qGuiApp is null before the application exists, and nativeInterface gives null on a platform
    // other than X.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

uint32_t atom(xcb_connection_t* cnn, const char* name)
{
    auto* intern = xcb<AtomCookie(xcb_connection_t*, uint8_t, uint16_t, const char*)>("xcb_intern_atom");
    auto* reply = xcb<AtomReply*(xcb_connection_t*, AtomCookie, void**)>("xcb_intern_atom_reply");
    if (!cnn || !intern || !reply) {
        return 0;
    }
    // The second argument 0 lets the server create the atom if it does not exist yet. A null reply
    // gives 0, and free on null does nothing.
    AtomReply* answer = reply(cnn, intern(cnn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const uint32_t value = answer ? answer->atom : 0;
    std::free(answer);
    return value;
}

struct Atoms
{
    uint32_t protocols = 0;
    uint32_t deleteWindow = 0;
};

const Atoms& atoms()
{
    // Looked up only on the first call; zeros found then, for example with no X connection, stay
    // for the rest of the run.
    static const Atoms known = [] {
        xcb_connection_t* cnn = connection();
        return Atoms{atom(cnn, "WM_PROTOCOLS"), atom(cnn, "WM_DELETE_WINDOW")};
    }();
    return known;
}

} // namespace

void BlockedCloseBox::install()
{
    static bool installed = false;
    if (installed || !connection() || !atoms().deleteWindow) {
        return;
    }
    installed = true;
    // Static because Qt keeps only the pointer; the filter must outlive every event.
    static BlockedCloseBox filter;
    qGuiApp->installNativeEventFilter(&filter);
}

bool BlockedCloseBox::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const ClientMessage*>(message);
    // The mask drops the bit X sets on events sent by a client, so the message from
    // sendCloseRequest matches as well.
    if ((event->responseType & 0x7f) != ClientMessageCode || event->format != 32 || event->type != atoms().protocols ||
        event->data32[0] != atoms().deleteWindow) {
        return false;
    }
    auto* main = qobject_cast<QMainWindow*>(QWidget::find(event->window));
    const bool waiting = vb::CancellableWaitRunning() || vb::WaitingOnAbandonableWorker();
    // In any other case Qt handles the message as usual.
    if (!main || !QGuiApplication::modalWindow() || !waiting) {
        return false;
    }
    main->close();
    if (vb::CancellableWaitRunning()) {
        vb::CancelWait();
    }
    // Returning true keeps Qt from seeing the message.
    return true;
}

bool sendCloseRequest(QWidget* window)
{
    xcb_connection_t* cnn = connection();
    auto* send = xcb<unsigned int(xcb_connection_t*, uint8_t, uint32_t, uint32_t, const char*)>("xcb_send_event");
    auto* flush = xcb<int(xcb_connection_t*)>("xcb_flush");
    if (!cnn || !send || !flush || !window) {
        return false;
    }
    ClientMessage event{};
    event.responseType = ClientMessageCode;
    event.format = 32;
    // winId creates the native window if there is none yet.
    event.window = static_cast<uint32_t>(window->winId());
    event.type = atoms().protocols;
    event.data32[0] = atoms().deleteWindow;
    // With an empty event mask, X delivers the event to the client that created the window, which
    // is this program.
    send(cnn, 0, event.window, 0, reinterpret_cast<const char*>(&event));
    // Sends the buffered request now rather than at the next flush.
    flush(cnn);
    return true;
}

} // namespace ui
