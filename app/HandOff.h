#pragma once

#include "WorkerGroup.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

// How a worker's result reaches the windows: a queued call on the application object,
// which outlives every window, that looks for its receiver only when it runs on the main
// thread.

namespace handoff_detail {

// Posts the boxed call. The main thread empties the box once the call has run or been
// dropped, so what it holds is let go there, whichever thread frees Qt's copy of the event.
template <class TReceiver, class TCall>
void PostBoxed(const QPointer<TReceiver> &AReceiver, std::shared_ptr<std::optional<TCall>> ABox)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [receiver = AReceiver, box = std::move(ABox)] {
            if (receiver)
                (**box)(*receiver);
            box->reset();
        },
        Qt::QueuedConnection);
}

// A handler with the result it is to be given.
template <class TOnResult, class TResult>
struct TDelivery {
    TOnResult OnResult;
    TResult Result;
    void operator()(QObject &) { OnResult(std::move(Result)); }
};

template <class TOnResult>
struct TEndDelivery {
    TOnResult OnResult;
    void operator()(QObject &) { OnResult(); }
};

} // namespace handoff_detail

// Runs ACall(receiver) on the main thread later, and only if the receiver still exists
// then. Any thread may call it; the guard itself must have been taken on the main thread.
template <class TReceiver, class TCall>
void HandToMainThread(const QPointer<TReceiver> &AReceiver, TCall ACall)
{
    handoff_detail::PostBoxed(AReceiver, std::make_shared<std::optional<TCall>>(std::move(ACall)));
}

// Starts AWork(stop token) through AStart and hands its result to AOnResult on the main
// thread, only while AReceiver exists (HandToMainThread). A void work hands over nothing
// but its end. The work and what it holds are let go on the worker before the hand-off;
// the handler and the result are let go on the main thread, also when they are dropped.
// When the work does not start (no starter, or the workers are stopping), AOnNotStarted
// runs at once and the result is false. Call on the main thread.
template <class TWork, class TOnResult>
bool StartHandOff(const std::function<bool(TWorkerGroup::TWork)> &AStart, QObject *AReceiver, TWork AWork,
                  TOnResult AOnResult, const std::function<void()> &AOnNotStarted = {})
{
    using TResult = std::invoke_result_t<TWork &, std::stop_token>;
    const QPointer<QObject> receiver(AReceiver);
    // Held in place and emptied at the right moment: moving a lambda copies what it holds
    // as const, and a copy left behind could be the last one.
    const bool started =
        AStart && AStart([receiver, work = std::optional<TWork>(std::move(AWork)),
                          onResult = std::optional<TOnResult>(std::move(AOnResult))](std::stop_token AStop) mutable {
            if constexpr (std::is_void_v<TResult>) {
                (*work)(AStop);
                work.reset();
                auto box = std::make_shared<std::optional<handoff_detail::TEndDelivery<TOnResult>>>(
                    std::in_place, std::move(*onResult));
                onResult.reset();
                handoff_detail::PostBoxed(receiver, std::move(box));
            } else {
                std::optional<TResult> result(std::in_place, (*work)(AStop));
                work.reset();
                auto box = std::make_shared<std::optional<handoff_detail::TDelivery<TOnResult, TResult>>>(
                    std::in_place, std::move(*onResult), std::move(*result));
                onResult.reset();
                result.reset();
                handoff_detail::PostBoxed(receiver, std::move(box));
            }
        });
    if (!started && AOnNotStarted)
        AOnNotStarted();
    return started;
}

template <class TWork, class TOnResult>
bool StartHandOff(TWorkerGroup &AGroup, QObject *AReceiver, TWork AWork, TOnResult AOnResult,
                  const std::function<void()> &AOnNotStarted = {})
{
    return StartHandOff(
        [&AGroup](TWorkerGroup::TWork AItem) { return AGroup.Start(std::move(AItem)); }, AReceiver,
        std::move(AWork), std::move(AOnResult), AOnNotStarted);
}
