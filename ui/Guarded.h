#pragma once

#include <QObject>

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "foundation/vb/VbError.h"

namespace ui {

// The boundary of each handler of the program's own windows: the slots and lambdas they connect, the
// callbacks they queue (QTimer::singleShot, QMetaObject::invokeMethod) and the event handlers they
// override. What a handler throws stops here, never unwinding through Qt's own frames, which are built
// without exception tables and would skip their clean-up: it is logged at level 0 as "Unexpected error:
// ...", shown in a critical box, and the window goes on. This is the boundary the design gives window
// handlers, and with GuardedApplication (the last net, for a handler nobody wrapped) the program's only
// catch-all.

// Runs handler at once; false when it threw (what it threw has been reported). For event handlers:
//     void CommonUI::closeEvent(QCloseEvent* event) { runGuarded([&] { exitProgram(); }); event->accept(); }
bool runGuarded(vb::CallableRef<void()> handler);

template <class Handler> class Guarded
{
  public:
    explicit Guarded(Handler handler)
        : m_handler(std::move(handler))
    {
    }

    // Constrained, so that Qt can tell how many of a signal's arguments the handler takes.
    template <class... Args>
    requires std::invocable<Handler&, Args&&...>
    void operator()(Args&&... args)
    {
        runGuarded([&] { std::invoke(m_handler, std::forward<Args>(args)...); });
    }

  private:
    Handler m_handler;
};

// A handler for Qt to call later:
//     QTimer::singleShot(0, this, guarded([this] { showFormat(); }));
template <class Handler> Guarded<Handler> guarded(Handler handler)
{
    return Guarded<Handler>(std::move(handler));
}

// A member function called on receiver.
template <class Receiver, class Member>
requires std::is_member_function_pointer_v<Member>
auto guarded(Receiver* receiver, Member member)
{
    return guarded(std::bind_front(member, receiver));
}

// The way the windows connect their handlers: QObject::connect with the handler guarded. The handler is a
// lambda or a member function of context, which ends the connection when it goes:
//     connectGuarded(m_ui->btnOK, &QPushButton::clicked, this, &CommonAskForConfigPassword::btnOK_Click);
//     connectGuarded(m_ui->btnHelpMe, &QPushButton::clicked, this, [] { importing::ShowHelpTopic("12056"); });
template <class Sender, class Signal, class Context, class Handler>
QMetaObject::Connection connectGuarded(const Sender* sender, Signal signal, Context* context, Handler handler)
{
    if constexpr (std::is_member_function_pointer_v<Handler>) {
        return QObject::connect(sender, signal, context, guarded(context, handler));
    } else {
        return QObject::connect(sender, signal, context, guarded(std::move(handler)));
    }
}

} // namespace ui
